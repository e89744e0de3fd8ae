// A save whose answer was lost, judged by the order as it is now: by what
// only that save can have made (a part at the serial it gave it, holding the
// step ids it drew or the part number it gave it; the values it set where
// they differ from those before), never by a part of equal values.

#include <gtest/gtest.h>

#include "plan/model/keikaku_save_check.h"
#include "platform/json.h"

namespace {

using plat::Json;

Json Values(const char* Name, double Suryo, std::vector<int> Steps)
{
    Json v = Json::object();
    for (const char* key : {"buban", "bucd", "bunm", "zuban", "zaisitu", "option1", "option2"})
        v[key] = "";
    v["bunm"] = Name;
    v["suryo"] = Suryo;
    v["steps"] = Steps;
    return v;
}

// A part as the save sent it.
Json Sent(int No, const Json& Values, bool Added, const Json* Before, std::vector<int> Lines)
{
    Json p = Values;
    p["buno"] = No;
    p["added"] = Added;
    if (Before)
        p["before"] = *Before;
    p["lines"] = Lines;
    return p;
}

// The order's answer: parts (number, values) and their steps.
Json Answer(const std::vector<std::pair<int, Json>>& Parts)
{
    Json a = Json::object();
    a["parts"] = Json::array();
    a["processes"] = Json::array();
    for (const auto& [no, v] : Parts) {
        Json p = v;
        p.erase("steps");
        p["buno"] = no;
        a["parts"].push_back(p);
        for (const Json& id : v["steps"]) {
            Json k = Json::object();
            k["buno"] = no;
            k["kmseqno"] = id;
            a["processes"].push_back(k);
        }
    }
    return a;
}

Json Expect(std::vector<Json> Parts)
{
    Json e = Json::object();
    e["seizono"] = "SZ0001";
    e["id"] = 1;
    e["parts"] = Parts;
    return e;
}

TEST(KeikakuJudgeSave, DecidesByWhatOnlyTheSaveMade)
{
    const Json shaft = Values("Shaft", 1, {});
    const Json shaftNew = Values("Shaft new", 2, {});
    const Json other = Values("Shaft by someone", 5, {});
    const Json added = Values("Bracket", 3, {901, 902});
    // The same values with the steps of another save (their ids drawn by it).
    const Json addedByOther = Values("Bracket", 3, {950, 951});
    const Json plain = Values("Washer", 4, {}); // a new part without steps
    Json numbered = Values("Flange", 2, {903});
    numbered["buban"] = "F-10";
    Json numberedChanged = numbered;
    numberedChanged["suryo"] = 20;
    Json addedChanged = added;
    addedChanged["suryo"] = 30;
    Json plainChanged = plain;
    plainChanged["suryo"] = 40;
    // Another part at the serial the save gave its part: the save never
    // stored, its number taken by a part added since.
    const Json plainOther = Values("Nut", 4, {});
    Json numberedOther = Values("Flange", 2, {});
    numberedOther["buban"] = "F-77";
    // A colleague's part of the same name but another code at the serial of
    // a save never stored (fault: the part known by its name alone).
    Json coded = plain;
    coded["bucd"] = "W-1";
    Json colleagues = plain;
    colleagues["bucd"] = "W-2";
    // One of the steps the save drew deleted since, and the part renamed
    // (fault: the part the save's only when all of its drawn step ids are
    // there).
    Json addedStepDeleted = Values("Bracket, welded", 3, {901});
    // Another file's part of the number the save gave its part, under the
    // step ids drawn by that file's save.
    Json numberedByOther = numbered;
    numberedByOther["bunm"] = "Flange v2";
    numberedByOther["steps"] = Json::array({960});
    Json numberedPlain = numbered;
    numberedPlain["steps"] = Json::array();
    Json numberedPlainChanged = numberedPlain;
    numberedPlainChanged["suryo"] = 25;
    numberedPlainChanged["bunm"] = "Flange, bought";
    struct TCase
    {
        const char* Name;
        Json Expect;
        Json Answer;
        TSaveFound Found;
        std::vector<int> Changed;
        // Lines of parts it added changed since, with their serials.
        std::map<int, int> ChangedSince = {};
    };
    const TCase cases[] = {
        {"an added part with the step ids the save drew", Expect({Sent(7, added, true, nullptr, {3})}),
         Answer({{7, added}}), TSaveFound::Saved, {}},
        // The pattern applied again: the same steps under new step ids.
        {"an added part whose steps were replaced, changed since", Expect({Sent(7, added, true, nullptr, {3})}),
         Answer({{7, addedByOther}}), TSaveFound::Saved, {}, {{3, 7}}},
        {"another part at the save's serial", Expect({Sent(7, plain, true, nullptr, {3})}),
         Answer({{7, plainOther}}), TSaveFound::Absent, {}},
        {"another numbered part at the save's serial", Expect({Sent(7, numberedPlain, true, nullptr, {3})}),
         Answer({{7, numberedOther}}), TSaveFound::Absent, {}},
        {"another part with other steps at the save's serial", Expect({Sent(7, added, true, nullptr, {3})}),
         Answer({{7, Values("Bolt", 3, {950})}}), TSaveFound::Absent, {}},
        {"another part of the same name and another code at the save's serial",
         Expect({Sent(7, coded, true, nullptr, {3})}), Answer({{7, colleagues}}), TSaveFound::Absent, {}},
        {"an added part with one of its drawn steps deleted and renamed, changed since",
         Expect({Sent(7, added, true, nullptr, {3})}), Answer({{7, addedStepDeleted}}), TSaveFound::Saved, {},
         {{3, 7}}},
        {"an added part missing, an equal part there before", Expect({Sent(7, plain, true, nullptr, {3})}),
         Answer({{2, plain}}), TSaveFound::Absent, {}},
        {"an update holding the row's values", Expect({Sent(1, shaftNew, false, &shaft, {2})}),
         Answer({{1, shaftNew}}), TSaveFound::Saved, {}},
        {"an update holding the values from before", Expect({Sent(1, shaftNew, false, &shaft, {2})}),
         Answer({{1, shaft}}), TSaveFound::Absent, {}},
        {"an update holding what someone set since", Expect({Sent(1, shaftNew, false, &shaft, {2, 5})}),
         Answer({{1, other}}), TSaveFound::Absent, {2, 5}},
        {"a save found by its added part: a changed update is no rest",
         Expect({Sent(1, shaftNew, false, &shaft, {2}), Sent(7, added, true, nullptr, {3})}),
         Answer({{1, other}, {7, added}}), TSaveFound::Saved, {}},
        {"a save not found: only the changed part's lines are left",
         Expect({Sent(1, shaftNew, false, &shaft, {2}), Sent(3, shaftNew, false, &shaft, {4})}),
         Answer({{1, other}, {3, shaft}}), TSaveFound::Absent, {2}},
        {"an update to the values it had tells nothing", Expect({Sent(1, shaft, false, &shaft, {2})}),
         Answer({{1, shaft}}), TSaveFound::Saved, {}},
        // Someone changed the parts the save added since: the step ids the
        // save drew tell they are its own, numbered or not; stored, so that
        // their rows are neither written back nor added again.
        {"an added numbered part changed since",
         Expect({Sent(1, shaftNew, false, &shaft, {2}), Sent(7, numbered, true, nullptr, {3})}),
         Answer({{1, other}, {7, numberedChanged}}), TSaveFound::Saved, {}, {{3, 7}}},
        {"an added part without number changed since", Expect({Sent(7, added, true, nullptr, {3})}),
         Answer({{7, addedChanged}}), TSaveFound::Saved, {}, {{3, 7}}},
        // Without steps its serial and part number (without one: its name
        // and code) tell it, whatever its other values.
        {"an added part without steps changed since", Expect({Sent(7, plain, true, nullptr, {3, 4})}),
         Answer({{7, plainChanged}}), TSaveFound::Saved, {}, {{3, 7}, {4, 7}}},
        {"an added numbered part without steps changed since", Expect({Sent(7, numberedPlain, true, nullptr, {3})}),
         Answer({{7, numberedPlainChanged}}), TSaveFound::Saved, {}, {{3, 7}}},
        // A save never stored; another file's save since added an equal
        // standard part at the serial it gave its own, and another part at
        // the serial of its numbered part. The standard part alike proves
        // nothing (fault: taken as the save's, the save judged stored and
        // its numbered parts lost).
        {"a standard part alike at its serial, another numbered part at the next",
         Expect({Sent(7, plain, true, nullptr, {3}), Sent(8, numberedPlain, true, nullptr, {4})}),
         Answer({{7, plain}, {8, numberedOther}}), TSaveFound::Absent, {}},
        {"a standard part alike at its serial, its numbered part missing",
         Expect({Sent(7, plain, true, nullptr, {3}), Sent(8, numbered, true, nullptr, {4})}), Answer({{7, plain}}),
         TSaveFound::Absent, {}},
        // Another file's row of the part the save added, at another
        // serial: added since, its values left (fault: imported, the older
        // values of the save over that file's).
        {"a part of the number the save added, at a serial of its own",
         Expect({Sent(7, numbered, true, nullptr, {3})}), Answer({{7, plainOther}, {9, numberedChanged}}),
         TSaveFound::Absent, {3}},
        {"a part of the number the save added, at a serial of its own, the save's serial empty",
         Expect({Sent(7, numbered, true, nullptr, {3}), Sent(8, plain, true, nullptr, {4})}),
         Answer({{9, numberedChanged}}), TSaveFound::Absent, {3}},
        // A save never stored; another file's row of the numbered part it
        // added (an update row of that part, which adds it) took the very
        // serial the save gave it, other parts the serials of its other
        // parts. The part number alone at its serial, with other values and
        // none of the save's step ids, proves nothing; the part is left as
        // it is (fault put back, the part number at its serial taken as the
        // save's own: Saved, and the numbered and standard parts the save
        // meant lost, as the simulator's seeds 285 and 339 showed).
        {"its numbered part at its serial with other values, another part at the serial of its standard part",
         Expect({Sent(7, plain, true, nullptr, {3}), Sent(8, numberedPlain, true, nullptr, {4})}),
         Answer({{7, plainOther}, {8, numberedPlainChanged}}), TSaveFound::Absent, {4}},
        {"its numbered part at its serial without the steps it drew, another part at the serial of its part",
         Expect({Sent(7, added, true, nullptr, {3}), Sent(8, numbered, true, nullptr, {4})}),
         Answer({{7, Values("Bolt", 3, {950})}, {8, numberedPlainChanged}}), TSaveFound::Absent, {4}},
        {"its numbered part at its serial with other values, its standard part missing",
         Expect({Sent(7, plain, true, nullptr, {3}), Sent(8, numberedPlain, true, nullptr, {4})}),
         Answer({{8, numberedPlainChanged}}), TSaveFound::Absent, {4}},
        // Nothing against it: taken as stored, the part changed since.
        {"its numbered part at its serial with other values beside its standard part, changed since",
         Expect({Sent(7, plain, true, nullptr, {3}), Sent(8, numberedPlain, true, nullptr, {4})}),
         Answer({{7, plain}, {8, numberedPlainChanged}}), TSaveFound::Saved, {}, {{4, 8}}},
        // Nothing against it: the save is taken as stored. An update
        // holding its values from before speaks not against it: another
        // file may have set them so since (fault: a stored save judged
        // not stored, its standard part doubled).
        {"a standard part alike at its serial beside an update holding the values from before",
         Expect({Sent(1, shaftNew, false, &shaft, {2}), Sent(7, plain, true, nullptr, {3})}),
         Answer({{1, shaft}, {7, plain}}), TSaveFound::Saved, {}},
        {"a standard part alike at its serial, nothing else sent", Expect({Sent(7, plain, true, nullptr, {3})}),
         Answer({{7, plain}}), TSaveFound::Saved, {}},
        {"a standard part alike at its serial beside its numbered part",
         Expect({Sent(7, plain, true, nullptr, {3}), Sent(8, numbered, true, nullptr, {4})}),
         Answer({{7, plain}, {8, numbered}}), TSaveFound::Saved, {}},
        // A save never stored; other files' saves since added a part of the
        // number it gave its numbered part, at the serial it gave it (the
        // same part number recurs in an order's day files), and other parts
        // at the serials of its other added parts. Without a step id the
        // save drew, the part of its number proves nothing; it was added
        // since, so its line is left as the part is (fault: the part of its
        // number taken as the save's, the save judged stored, and its
        // standard parts lost; the site simulator's seed 73).
        {"a part of its number at its serial without its steps, other parts at its other serials",
         Expect({Sent(3, numbered, true, nullptr, {2}), Sent(4, plain, true, nullptr, {3}),
                 Sent(5, Values("Bolt", 4, {}), true, nullptr, {4})}),
         Answer({{3, numberedByOther}, {4, numberedOther}, {5, plainOther}}), TSaveFound::Absent, {2}},
        // The same beside updates holding their values from before (fault:
        // stored, the updates not made and the added parts lost; seed 173).
        {"updates holding the values from before, a part of its number at its serial, a nut at the next",
         Expect({Sent(1, shaftNew, false, &shaft, {7}), Sent(8, numberedPlain, true, nullptr, {2}),
                 Sent(9, plain, true, nullptr, {3})}),
         Answer({{1, shaft}, {8, numberedPlainChanged}, {9, plainOther}}), TSaveFound::Absent, {2}},
        // Alone, the part of its number at its serial is the save's, its
        // pattern applied again under new step ids.
        {"a part of its number at its serial with other steps, changed since",
         Expect({Sent(3, numbered, true, nullptr, {2})}), Answer({{3, numberedByOther}}), TSaveFound::Saved, {},
         {{2, 3}}},
        // A step id the save drew proves it whatever else the order holds.
        {"an added part with a step id the save drew beside another part at its other serial",
         Expect({Sent(3, numbered, true, nullptr, {2}), Sent(4, plain, true, nullptr, {3})}),
         Answer({{3, numberedChanged}, {4, plainOther}}), TSaveFound::Saved, {}, {{2, 3}}},
        {"an added part missing beside an update to the values it had",
         Expect({Sent(1, shaft, false, &shaft, {2}), Sent(7, added, true, nullptr, {3})}), Answer({{1, shaft}}),
         TSaveFound::Absent, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSaveJudgement j = KeikakuJudgeSave(c.Expect, c.Answer);
        EXPECT_EQ(j.Found, c.Found) << j.Why.toStdString();
        EXPECT_EQ(j.ChangedLines, c.Changed);
        EXPECT_EQ(j.ChangedSince, c.ChangedSince);
        // Said where it decides.
        if (c.Found == TSaveFound::Saved && QString::fromLatin1(c.Name).contains(QLatin1String("changed since"))) {
            EXPECT_TRUE(j.Why.contains(QLatin1String("changed since the save by someone"))) << j.Why.toStdString();
        }
        if (c.Found == TSaveFound::Absent && QString::fromLatin1(c.Name).contains(QLatin1String("another"))) {
            EXPECT_TRUE(j.Why.contains(QLatin1String("another part in its place"))) << j.Why.toStdString();
        }
    }
}

// A save found only by standard parts alike at their serials, judged by the
// facts the memory of rows stored keeps: the equal rows other files stored
// since the save, against the parts the order holds of those values from
// the save's serials on (the client numbers new parts after the order's
// last one). Fault put back, the count left out: every row below that is
// not Saved was Saved (the save judged stored, its standard parts lost).
// A count that tells neither way proves nothing: the save is judged as
// without it, found (fault put back, such a count left Unknown: its rows
// went into a new check file whose import met the same count again, one
// check file after another, and rows were stored twice on the way).
TEST(KeikakuJudgeSave, CountsStandardPartsAlikeByTheEqualRowsOtherFilesStoredSince)
{
    const Json bolt = Values("Bolt", 4, {});
    Json boltChanged = bolt;
    boltChanged["suryo"] = 6;
    const Json nut = Values("Nut", 2, {});
    Json flange = Values("Flange", 2, {903});
    flange["buban"] = "F-10";
    const auto keyed = [](Json Part, const char* Digest, int Rank) {
        Part["keys"] = Json::array({Json::array({Digest, Rank})});
        return Part;
    };
    // The order's last part was 6 at the save's read: it gave 7 on.
    const Json sentBolt = keyed(Sent(7, bolt, true, nullptr, {3}), "b0", 1);
    const Json sentBolt2 = keyed(Sent(8, bolt, true, nullptr, {4}), "b0", 2);
    const Json sentNut = keyed(Sent(8, nut, true, nullptr, {4}), "n0", 1);
    const auto since = [](int Stored, int Undecided = 0, bool Known = true) {
        TEqualRowsSince f;
        f.Known = Known;
        f.Stored = Stored;
        f.Undecided = Undecided;
        return f;
    };
    struct TCase
    {
        const char* Name;
        Json Expect;
        Json Answer;
        TEqualRowsSince Since;
        TSaveFound Found;
    };
    const TCase cases[] = {
        {"not stored: another file's equal part since took its serial", Expect({sentBolt}), Answer({{7, bolt}}),
         since(1), TSaveFound::Absent},
        {"stored: another file's equal part since at the next serial", Expect({sentBolt}),
         Answer({{7, bolt}, {8, bolt}}), since(1), TSaveFound::Saved},
        {"stored: no other file's equal row since", Expect({sentBolt}), Answer({{7, bolt}}), since(0),
         TSaveFound::Saved},
        // An equal part the order held before the save is no part of the
        // count (fault: counted, the save taken as stored).
        {"not stored: an equal part before the save's serials", Expect({sentBolt}),
         Answer({{2, bolt}, {7, bolt}}), since(1), TSaveFound::Absent},
        {"another file's equal row not decided yet", Expect({sentBolt}), Answer({{7, bolt}}), since(0, 1),
         TSaveFound::Saved},
        {"the other files' rows not placed before or after the save", Expect({sentBolt}), Answer({{7, bolt}}),
         since(0, 0, false), TSaveFound::Saved},
        {"two equal parts sent, one other since, three there", Expect({sentBolt, sentBolt2}),
         Answer({{7, bolt}, {8, bolt}, {9, bolt}}), since(1), TSaveFound::Saved},
        {"two equal parts sent, one other since, two there: a count neither way", Expect({sentBolt, sentBolt2}),
         Answer({{7, bolt}, {8, bolt}}), since(1), TSaveFound::Saved},
        {"a bolt and a nut, each taken by another file's since", Expect({sentBolt, sentNut}),
         Answer({{7, bolt}, {8, nut}}), since(1), TSaveFound::Absent},
        // The bolt's count says stored (two there, the save's and another
        // file's since), the nut's not stored (one there, another file's).
        {"a bolt and a nut whose counts tell both ways", Expect({sentBolt, sentNut}),
         Answer({{7, bolt}, {8, nut}, {9, bolt}}), since(1), TSaveFound::Saved},
        // Held by its name and code only (its quantity changed since by
        // someone): not counted, for other files' equal rows are known by
        // their values; taken as the save's, as without the facts.
        {"a part alike by its name and code only, changed since", Expect({sentBolt}), Answer({{7, boltChanged}}),
         since(1), TSaveFound::Saved},
        {"a part alike whose rows the expectation does not name", Expect({Sent(7, bolt, true, nullptr, {3})}),
         Answer({{7, bolt}}), since(0), TSaveFound::Saved},
        // A step id the save drew proves it: nothing is counted.
        {"a part with a step id the save drew beside", Expect({sentBolt, Sent(8, flange, true, nullptr, {4})}),
         Answer({{7, bolt}, {8, flange}}), since(1), TSaveFound::Saved},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int asked = 0;
        const TSaveJudgement j = KeikakuJudgeSave(c.Expect, c.Answer, [&](const QByteArray& Digest, int MaxRank) {
            ++asked;
            EXPECT_TRUE(Digest == "b0" || Digest == "n0") << Digest.toStdString();
            // Every rank a file's equal rows can have in the order counted.
            EXPECT_GE(MaxRank, static_cast<int>(c.Answer["parts"].size()));
            return c.Since;
        });
        EXPECT_EQ(j.Found, c.Found) << j.Why.toStdString();
        if (c.Found == TSaveFound::Absent || QString::fromLatin1(c.Name).contains(QLatin1String("other since"))) {
            EXPECT_GT(asked, 0);
        }
        if (c.Found == TSaveFound::Absent) {
            EXPECT_TRUE(j.ChangedSince.empty());
        }
        // Without the facts, as in the read-back right after the save: stored.
        EXPECT_EQ(KeikakuJudgeSave(c.Expect, c.Answer).Found, TSaveFound::Saved);
    }
}

TEST(KeikakuJudgeSave, AnExpectationOfTheWrongKindIsNamed)
{
    const Json v = Values("Shaft", 1, {});
    Json wrongAdded = Expect({Sent(1, v, false, nullptr, {2})});
    wrongAdded["parts"][0]["added"] = "yes";
    Json wrongBefore = Expect({Sent(1, v, false, nullptr, {2})});
    wrongBefore["parts"][0]["before"] = 3;
    Json wrongLines = Expect({Sent(1, v, false, nullptr, {2})});
    wrongLines["parts"][0]["lines"] = Json::array({"two"});
    for (const auto& [e, member] : {std::pair{wrongAdded, "added"}, {wrongBefore, "before"}, {wrongLines, "line"}}) {
        try {
            KeikakuJudgeSave(e, Answer({{1, v}}));
            ADD_FAILURE() << member << " was taken";
        } catch (const EJsonError& E) {
            EXPECT_TRUE(E.Message().contains(QString::fromLatin1(member))) << E.Message().toStdString();
        }
    }

    // A standard part alike at its serial is counted by its rows' keys, read
    // strictly: a key of the wrong kind is named, never taken for a save
    // whose rows are not known (fault: the save judged as without the count).
    const Json bolt = Values("Bolt", 4, {});
    Json wrongKeys = Expect({Sent(7, bolt, true, nullptr, {3})});
    wrongKeys["parts"][0]["keys"] = "b0";
    Json wrongKey = Expect({Sent(7, bolt, true, nullptr, {3})});
    wrongKey["parts"][0]["keys"] = Json::array({Json::array({1, 1})});
    for (const Json& e : {wrongKeys, wrongKey}) {
        try {
            KeikakuJudgeSave(e, Answer({{7, bolt}}), [](const QByteArray&, int) {
                TEqualRowsSince f;
                f.Known = true;
                return f;
            });
            ADD_FAILURE() << "keys " << e["parts"][0]["keys"].dump() << " were taken";
        } catch (const EJsonError& E) {
            EXPECT_TRUE(E.Message().contains(QStringLiteral("\"keys\""))) << E.Message().toStdString();
        }
    }
}

} // namespace
