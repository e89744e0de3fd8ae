// The check after a save whose answer was lost: the order is read back and
// compared with what the save sent, so that a save the server committed is
// not reported as lost (and imported again) and one it never got is not
// reported as done.

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>

#include "plan/model/keikaku_save_check.h"

#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "util/orvel_dates.h"

namespace {

const plat::Json& ArrayOf(const plat::Json& Answer, const char* Key)
{
    const plat::Json* v = plat::JsonMember(Answer, Key);
    if (!v || !v->is_array())
        throw EJsonError(QStringLiteral("The member \"%1\" of the order answer is not an array.").arg(Key));
    return *v;
}

int IdOf(const plat::Json& Object, const char* Key)
{
    const plat::Json* v = plat::JsonMember(Object, Key);
    std::int64_t id = 0;
    if (!v || !plat::JsonTryInteger(*v, id))
        throw EJsonError(QStringLiteral("The member \"%1\" of an element of the order answer is not a number.").arg(Key));
    return static_cast<int>(id);
}

} // namespace

bool KeikakuAnswerIsFor(const plat::Json& Answer, const QString& SeizoNo, QString& Why)
{
    const plat::Json* product = Answer.is_object() ? plat::JsonMember(Answer, "product") : nullptr;
    if (!product || !product->is_array() || product->size() != 1) {
        Why = QStringLiteral("The order answer does not hold exactly one order (order %1 was asked for).").arg(SeizoNo);
        return false;
    }
    const plat::Json* number = plat::JsonMember(product->front(), "seizono");
    if (!number || !number->is_string()) {
        Why = QStringLiteral("The order answer names no order number (order %1 was asked for).").arg(SeizoNo);
        return false;
    }
    const QString answered = QString::fromStdString(number->get<std::string>());
    if (answered != SeizoNo) {
        Why = QStringLiteral("The order answer is for order %1, not for order %2.").arg(answered, SeizoNo);
        return false;
    }
    return true;
}

bool KeikakuSaveFoundIn(const TKeikaku& Plan, const plat::Json& Answer, QString& Why)
{
    std::map<int, const plat::Json*> parts;
    for (const plat::Json& p : ArrayOf(Answer, "parts"))
        parts[IdOf(p, "buno")] = &p;
    std::set<int> steps;
    std::map<int, int> stepsOfPart;
    for (const plat::Json& k : ArrayOf(Answer, "processes")) {
        steps.insert(IdOf(k, "kmseqno"));
        ++stepsOfPart[IdOf(k, "buno")];
    }

    for (int i = 1; i <= Plan.BuhinCount(); ++i) {
        const TBuhin* b = Plan.GetBuhin(i);
        const auto found = parts.find(b->No());
        if (found == parts.end()) {
            Why = QStringLiteral("the part %1 (%2) is not stored").arg(b->No()).arg(b->Bangou);
            return false;
        }
        const plat::Json& stored = *found->second;
        // The members a row of the import sets.
        const std::pair<const char*, QString> texts[] = {
            {"buban", b->Bangou},  {"bucd", b->BuhinCode},  {"bunm", b->BuhinName}, {"zuban", b->Zuban1},
            {"zaisitu", b->Zaisitu}, {"option1", b->OPTION1}, {"option2", b->OPTION2},
        };
        for (const auto& [key, value] : texts) {
            if (plat::JsonMemberText(stored, key) != value) {
                Why = QStringLiteral("the part %1 holds another \"%2\"").arg(b->No()).arg(QString::fromLatin1(key));
                return false;
            }
        }
        double suryo = 0;
        const plat::Json* storedSuryo = plat::JsonMember(stored, "suryo");
        if (storedSuryo && !storedSuryo->is_null() && !plat::JsonTryFloat(*storedSuryo, suryo)) {
            Why = QStringLiteral("the part %1 holds no number in \"suryo\"").arg(b->No());
            return false;
        }
        if (std::fabs(suryo - b->Suryo) > 1e-6) {
            Why = QStringLiteral("the part %1 holds another \"suryo\"").arg(b->No());
            return false;
        }
        const int count = stepsOfPart.count(b->No()) ? stepsOfPart[b->No()] : 0;
        if (count != b->KouteiCount()) {
            Why = QStringLiteral("the part %1 holds %2 steps, not %3").arg(b->No()).arg(count).arg(b->KouteiCount());
            return false;
        }
        for (int j = 1; j <= b->KouteiCount(); ++j) {
            const int id = b->GetKoutei(j)->KMSeqNo();
            if (!steps.count(id)) {
                Why = QStringLiteral("the step %1 of the part %2 is not stored").arg(id).arg(b->No());
                return false;
            }
        }
    }
    return true;
}

bool KeikakuReadBackSaved(const TKeikaku& Plan, int ASeizoID, QString& Why)
{
    try {
        std::unique_ptr<plat::Json> answer;
        const THVResponseRec read = KeikakuFetchAPI(ASeizoID, answer);
        if (read.StatusCode != 200 || !answer) {
            Why = QStringLiteral("the order could not be read back: ") + read.ResultText.left(200);
            return false;
        }
        return KeikakuSaveFoundIn(Plan, *answer, Why);
    } catch (const Exception& E) {
        Why = QStringLiteral("the order could not be read back: ") + E.Message();
    } catch (const std::exception& E) {
        Why = QStringLiteral("the order could not be read back: ") + QString::fromUtf8(E.what());
    }
    return false;
}

namespace {

// The members a row of the import sets, as the order answer names them.
const char* const kRowTexts[] = {"buban", "bucd", "bunm", "zuban", "zaisitu", "option1", "option2"};

QString TextOf(const TBuhin& B, const char* Key)
{
    const QString k = QString::fromLatin1(Key);
    if (k == QLatin1String("buban"))
        return B.Bangou;
    if (k == QLatin1String("bucd"))
        return B.BuhinCode;
    if (k == QLatin1String("bunm"))
        return B.BuhinName;
    if (k == QLatin1String("zuban"))
        return B.Zuban1;
    if (k == QLatin1String("zaisitu"))
        return B.Zaisitu;
    if (k == QLatin1String("option1"))
        return B.OPTION1;
    return B.OPTION2;
}

std::int64_t IntegerOf(const plat::Json& Object, const char* Key, const char* What)
{
    const plat::Json* v = plat::JsonMember(Object, Key);
    std::int64_t n = 0;
    if (!v || !plat::JsonTryInteger(*v, n))
        throw EJsonError(QStringLiteral("The member \"%1\" of %2 is not a number.").arg(QString::fromLatin1(Key),
                                                                                       QString::fromLatin1(What)));
    return n;
}

} // namespace

plat::Json KeikakuPartValues(const TBuhin& B)
{
    plat::Json part = plat::Json::object();
    for (const char* key : kRowTexts)
        part[key] = plat::ToUtf8(TextOf(B, key));
    part["suryo"] = B.Suryo;
    plat::Json steps = plat::Json::array();
    for (int j = 1; j <= B.KouteiCount(); ++j)
        steps.push_back(B.GetKoutei(j)->KMSeqNo());
    part["steps"] = std::move(steps);
    return part;
}

plat::Json KeikakuSaveExpect(const TKeikaku& Plan, int ASeizoID, const std::set<int>& PartNos,
                             const std::set<int>& AddedParts, const std::map<int, plat::Json>& Before,
                             const std::map<int, std::vector<int>>& Lines)
{
    plat::Json parts = plat::Json::array();
    for (int i = 1; i <= Plan.BuhinCount(); ++i) {
        const TBuhin* b = Plan.GetBuhin(i);
        if (!PartNos.count(b->No()))
            continue;
        plat::Json part = KeikakuPartValues(*b);
        part["buno"] = b->No();
        part["added"] = AddedParts.count(b->No()) > 0;
        if (const auto before = Before.find(b->No()); before != Before.end() && !AddedParts.count(b->No()))
            part["before"] = before->second;
        if (const auto lines = Lines.find(b->No()); lines != Lines.end())
            part["lines"] = lines->second;
        parts.push_back(std::move(part));
    }
    plat::Json expect = plat::Json::object();
    expect["seizono"] = plat::ToUtf8(Plan.SeizoNo);
    expect["id"] = ASeizoID;
    expect["parts"] = std::move(parts);
    return expect;
}

namespace {

// The step ids of a part's values (KeikakuPartValues).
std::set<int> StepIdsOf(const plat::Json& Want)
{
    const plat::Json* steps = plat::JsonMember(Want, "steps");
    if (!steps || !steps->is_array())
        throw EJsonError(QStringLiteral("The member \"steps\" of a part of the save's expectation is not an array."));
    std::set<int> ids;
    for (const plat::Json& id : *steps) {
        std::int64_t n = 0;
        if (!plat::JsonTryInteger(id, n))
            throw EJsonError(QStringLiteral("A step of the save's expectation is not a number."));
        ids.insert(static_cast<int>(n));
    }
    return ids;
}

// Whether the stored part holds Want's values (a part's values as
// KeikakuPartValues gives them): false with the member that differs in Why.
bool PartHolds(const plat::Json& Stored, const std::set<int>& StoredSteps, const plat::Json& Want, QString& Why)
{
    for (const char* key : kRowTexts) {
        const plat::Json* want = plat::JsonMember(Want, key);
        if (!want || !want->is_string())
            throw EJsonError(QStringLiteral("The member \"%1\" of a part of the save's expectation is not a text.")
                                 .arg(QString::fromLatin1(key)));
        if (plat::JsonMemberText(Stored, key) != QString::fromStdString(want->get<std::string>())) {
            Why = QStringLiteral("another \"%1\"").arg(QString::fromLatin1(key));
            return false;
        }
    }
    double want = 0, suryo = 0;
    const plat::Json* wantSuryo = plat::JsonMember(Want, "suryo");
    if (!wantSuryo || !plat::JsonTryFloat(*wantSuryo, want))
        throw EJsonError(QStringLiteral("The member \"suryo\" of a part of the save's expectation is not a number."));
    const plat::Json* storedSuryo = plat::JsonMember(Stored, "suryo");
    if (storedSuryo && !storedSuryo->is_null() && !plat::JsonTryFloat(*storedSuryo, suryo)) {
        Why = QStringLiteral("no number in \"suryo\"");
        return false;
    }
    if (std::fabs(suryo - want) > 1e-6) {
        Why = QStringLiteral("another \"suryo\"");
        return false;
    }
    const std::set<int> wantSteps = StepIdsOf(Want);
    if (StoredSteps != wantSteps) {
        Why = QStringLiteral("%1 steps, not the %2 the save sent").arg(StoredSteps.size()).arg(wantSteps.size());
        return false;
    }
    return true;
}

// Whether the stored part is the part Want names by what the save gave it
// besides its serial: its part number, or for a part without one its name
// and code. The serial alone is no proof: the client numbers a new part
// after the order's last number, and a save never stored leaves that number
// to the next part anyone adds.
bool SamePart(const plat::Json& Stored, const plat::Json& Want)
{
    const auto text = [&](const char* Key) {
        const plat::Json* v = plat::JsonMember(Want, Key);
        if (!v || !v->is_string())
            throw EJsonError(QStringLiteral("The member \"%1\" of a part of the save's expectation is not a text.")
                                 .arg(QString::fromLatin1(Key)));
        return QString::fromStdString(v->get<std::string>());
    };
    const QString number = text("buban");
    if (plat::JsonMemberText(Stored, "buban") != number)
        return false;
    return !number.isEmpty() ||
           (plat::JsonMemberText(Stored, "bunm") == text("bunm") && plat::JsonMemberText(Stored, "bucd") == text("bucd"));
}

// The values of a part of the save's expectation that tell equal standard
// parts (its texts and quantity), as one text.
std::string AlikeValues(const plat::Json& Want)
{
    plat::Json v = plat::Json::object();
    for (const char* key : kRowTexts)
        if (const plat::Json* m = plat::JsonMember(Want, key))
            v[key] = *m;
    if (const plat::Json* m = plat::JsonMember(Want, "suryo"))
        v["suryo"] = *m;
    return plat::JsonDump(v);
}

// The standard parts a save added that the order holds alike at their
// serials with every value sent, judged by counts (see KeikakuJudgeSave):
// Saved, Absent or Unknown, with the reason in Why.
TSaveFound CountedAlike(const std::vector<const plat::Json*>& Alike, int FirstAdded,
                        const std::map<int, const plat::Json*>& Parts, std::map<int, std::set<int>>& StepsOfPart,
                        const TEqualRowsSinceFn& Since, QString& Why)
{
    // Equal parts the save added, by their values.
    std::map<std::string, std::vector<const plat::Json*>> groups;
    for (const plat::Json* e : Alike)
        groups[AlikeValues(*e)].push_back(e);
    bool saved = false, absent = false;
    for (const auto& [values, group] : groups) {
        const plat::Json& e = *group.front();
        const QString name = plat::JsonMemberText(e, "bunm");
        // The digests of their rows (equal values may be rows of other
        // dates: each digest counted once).
        std::set<std::string> digests;
        for (const plat::Json* p : group) {
            // Named by every expectation this version writes; an older one
            // names none, and then nothing is counted. Named otherwise than
            // as a list of [digest, rank] is an error.
            const plat::Json* keys = plat::JsonMember(*p, "keys");
            if (keys && !keys->is_array())
                throw EJsonError(
                    QStringLiteral("The member \"keys\" of a part of the save's expectation is not an array."));
            if (keys)
                for (const plat::Json& k : *keys) {
                    if (!k.is_array() || k.empty() || !k[0].is_string())
                        throw EJsonError(QStringLiteral(
                            "An element of the member \"keys\" of a part of the save's expectation is not a row key."));
                    digests.insert(k[0].get<std::string>());
                }
            if (!keys || keys->empty()) {
                Why = QStringLiteral("the save's expectation names no row of its part %1 (%2): the equal rows of "
                                     "other files cannot be counted")
                          .arg(IdOf(*p, "buno"))
                          .arg(name);
                return TSaveFound::Unknown;
            }
        }
        int all = 0, after = 0;
        for (const auto& [no, part] : Parts) {
            QString unused;
            if (!PartHolds(*part, StepsOfPart[no], e, unused))
                continue;
            ++all;
            if (no >= FirstAdded)
                ++after;
        }
        const int m = static_cast<int>(group.size());
        int stored = 0, undecided = 0;
        for (const std::string& d : digests) {
            const TEqualRowsSince facts = Since(QByteArray::fromStdString(d), all + m + 1);
            if (!facts.Known) {
                Why = QStringLiteral("the rows of other files equal to its part %1 (%2) cannot be placed before or "
                                     "after the save")
                          .arg(IdOf(e, "buno"))
                          .arg(name);
                return TSaveFound::Unknown;
            }
            stored += facts.Stored;
            undecided += facts.Undecided;
        }
        const bool ifStored = after >= m + stored && after <= m + stored + undecided;
        const bool ifAbsent = after >= stored && after <= stored + undecided;
        const QString counts = QStringLiteral("the order holds %1 of its part %2 (%3) from the save's serials on, the "
                                              "save sent %4, other files stored %5 since")
                                   .arg(after)
                                   .arg(IdOf(e, "buno"))
                                   .arg(name)
                                   .arg(m)
                                   .arg(stored) +
                              (undecided > 0 ? QStringLiteral(" and %1 not decided yet").arg(undecided) : QString());
        if (ifStored == ifAbsent) {
            Why = counts + QStringLiteral(": the count tells neither way");
            return TSaveFound::Unknown;
        }
        (ifStored ? saved : absent) = true;
        if (saved && absent) {
            Why = counts + QStringLiteral(": its parts counted tell both ways");
            return TSaveFound::Unknown;
        }
        Why = counts;
    }
    return absent ? TSaveFound::Absent : TSaveFound::Saved;
}

} // namespace

TSaveJudgement KeikakuJudgeSave(const plat::Json& Expect, const plat::Json& Answer, const TEqualRowsSinceFn& Since)
{
    std::map<int, const plat::Json*> parts;
    for (const plat::Json& p : ArrayOf(Answer, "parts"))
        parts[IdOf(p, "buno")] = &p;
    std::map<int, std::set<int>> stepsOfPart;
    for (const plat::Json& k : ArrayOf(Answer, "processes"))
        stepsOfPart[IdOf(k, "buno")].insert(IdOf(k, "kmseqno"));

    const plat::Json* expected = plat::JsonMember(Expect, "parts");
    if (!expected || !expected->is_array())
        throw EJsonError(QStringLiteral("The member \"parts\" of the save's expectation is not an array."));
    TSaveJudgement j;
    // What the order shows of the save: a part it made or a value it set
    // (evidence of the save), a part it would have made missing or a part
    // holding what it held before (evidence against it), or a part someone
    // changed since.
    bool made = false, against = false;
    // A part the save added is known for sure only by a step id drawn for
    // this save alone. Held at its serial without one (by its part number,
    // or without number by its name and code, or by every value it sent,
    // steps none), it may be another file's equal part added since at that
    // serial (the client numbers a new part after the order's last number,
    // which a save never stored leaves to the next part added: the same
    // part number recurs in the day files of an order, a standard part in
    // all of them): such evidence decides only where no other part the
    // save added speaks against it (missing, or another part at its
    // serial). An update holding its values from before does not: another
    // file may have set them so since.
    bool madeAlike = false, againstAdded = false;
    QString madeWhy, againstWhy, alikeWhy;
    // Numbered parts held so at their serials, with their lines; standard
    // parts held so with every value the save sent (one held only by its
    // name and code, its values changed since by someone, is not counted:
    // the rows of other files equal to it are not known).
    std::vector<std::pair<int, std::vector<int>>> alikeNumbered;
    std::vector<const plat::Json*> alikeStandard;
    // The first serial the save gave a part it added.
    int firstAdded = INT_MAX;
    std::vector<std::pair<int, std::vector<int>>> changed;
    // Parts the save added, found by their step ids, changed since.
    std::vector<int> changedSince;
    for (const plat::Json& e : *expected) {
        if (!e.is_object())
            throw EJsonError(QStringLiteral("A part of the save's expectation is not an object."));
        const int no = static_cast<int>(IntegerOf(e, "buno", "a part of the save's expectation"));
        const plat::Json* addedMember = plat::JsonMember(e, "added");
        if (addedMember && !addedMember->is_boolean())
            throw EJsonError(QStringLiteral("The member \"added\" of a part of the save's expectation is not true or false."));
        const bool added = addedMember && addedMember->get<bool>();
        const plat::Json* before = plat::JsonMember(e, "before");
        if (before && !before->is_object())
            throw EJsonError(QStringLiteral("The member \"before\" of a part of the save's expectation is not an object."));
        std::vector<int> lines;
        if (const plat::Json* l = plat::JsonMember(e, "lines")) {
            if (!l->is_array())
                throw EJsonError(QStringLiteral("The member \"lines\" of a part of the save's expectation is not an array."));
            for (const plat::Json& n : *l) {
                std::int64_t line = 0;
                if (!plat::JsonTryInteger(n, line) || line < 1 || line > (1 << 30))
                    throw EJsonError(QStringLiteral("A line of the save's expectation is not a line number."));
                lines.push_back(static_cast<int>(line));
            }
        }
        const auto found = parts.find(no);
        QString why;
        // Checked for its form whatever the order holds.
        QString unused;
        const bool holdsNew = found != parts.end() && PartHolds(*found->second, stepsOfPart[no], e, why);
        if (found == parts.end()) {
            why = QStringLiteral("is not stored");
        } else {
            why = QStringLiteral("holds ") + why;
        }
        const bool holdsBefore =
            before && found != parts.end() && PartHolds(*found->second, stepsOfPart[no], *before, unused);
        if (added)
            firstAdded = std::min(firstAdded, no);
        if (holdsNew && holdsBefore)
            continue; // the save set what was there: no evidence either way
        if (added && found != parts.end()) {
            // A step id drawn for this save alone: its part, whatever its
            // values now (renamed, a quantity changed by someone, one of
            // its steps deleted). Stored: its values are kept, and it is
            // neither written back nor added again.
            const std::set<int> drawn = StepIdsOf(e);
            const std::set<int>& stored = stepsOfPart[no];
            if (std::any_of(drawn.begin(), drawn.end(), [&](int Id) { return stored.count(Id) > 0; })) {
                made = true;
                if (holdsNew) {
                    if (madeWhy.isEmpty())
                        madeWhy = QStringLiteral("the part %1 holds what the save sent").arg(no);
                } else {
                    changedSince.push_back(no);
                    for (const int l : lines)
                        j.ChangedSince[l] = no;
                }
                continue;
            }
            // Held by the same part (SamePart) or by every value the save
            // sent, none of its steps: its own, or another file's equal
            // part added since at that serial (see above).
            if (holdsNew || SamePart(*found->second, e)) {
                madeAlike = true;
                if (alikeWhy.isEmpty())
                    alikeWhy = QStringLiteral("the part %1 is the one the save added (its serial, and its part number "
                                              "or without one its name and code)")
                                   .arg(no);
                if (!holdsNew) {
                    changedSince.push_back(no);
                    for (const int l : lines)
                        j.ChangedSince[l] = no;
                }
                // Should the save prove not stored, a part of its number
                // there was added since by someone: left as it is.
                if (!plat::JsonMemberText(e, "buban").isEmpty())
                    alikeNumbered.emplace_back(no, lines);
                else if (drawn.empty() && holdsNew)
                    alikeStandard.push_back(&e);
                continue;
            }
            // Another part holds the serial the save gave it: the save was
            // not stored, and its number went to a part added since.
            why += QStringLiteral(", another part in its place (the save's serial went to a part added since)");
        } else if (holdsNew) {
            made = true;
            if (madeWhy.isEmpty())
                madeWhy = QStringLiteral("the part %1 holds what the save sent").arg(no);
            continue;
        }
        if (added) {
            // A part of the number the save gave its part, at another
            // serial: added since by someone (another file's row of that
            // part), for the save, had the order held it, would have
            // updated it. The save did not store it; that part is left as
            // it is.
            const QString number = plat::JsonMemberText(e, "buban");
            if (!number.isEmpty() &&
                std::any_of(parts.begin(), parts.end(), [&](const std::pair<const int, const plat::Json*>& P) {
                    return P.first != no && plat::JsonMemberText(*P.second, "buban") == number;
                })) {
                against = true;
                againstAdded = true;
                if (againstWhy.isEmpty())
                    againstWhy = QStringLiteral("the part %1 %2, a part of its number %3 added at another serial since")
                                     .arg(no)
                                     .arg(why, number);
                changed.emplace_back(no, lines);
                continue;
            }
        }
        if (added || !before || holdsBefore) {
            // A part the save would have made, with the step ids it drew,
            // is missing; or a part holds its values from before the save.
            against = true;
            againstAdded = againstAdded || added;
            if (againstWhy.isEmpty())
                againstWhy = QStringLiteral("the part %1 %2").arg(no).arg(why);
            continue;
        }
        changed.emplace_back(no, lines);
    }
    bool countedAbsent = false;
    if (!made && madeAlike && !againstAdded && Since && !alikeStandard.empty()) {
        QString why;
        const TSaveFound counted = CountedAlike(alikeStandard, firstAdded, parts, stepsOfPart, Since, why);
        // A count that tells neither way (a row of another save not decided
        // yet, rows not placed, groups telling both ways) proves nothing:
        // the save is judged as without it. Left undecided, its rows would
        // go into a new check file whose import meets the same count again,
        // and so on without end.
        if (counted == TSaveFound::Unknown) {
            alikeWhy += QStringLiteral(" (not told by the count: ") + why + u')';
        } else if (counted == TSaveFound::Absent) {
            countedAbsent = true;
            against = true;
            againstWhy = why;
        } else {
            alikeWhy += QStringLiteral(" (") + why + u')';
        }
    }
    if (made || (madeAlike && !againstAdded && !countedAbsent)) {
        j.Found = TSaveFound::Saved;
        j.Why = made ? madeWhy : alikeWhy;
        for (const int no : changedSince) {
            if (j.Why.isEmpty())
                j.Why = QStringLiteral("the part %1 is the one the save added (its serial, part number or step ids)")
                            .arg(no);
            j.Why += QStringLiteral("; the part %1 was changed since the save by someone").arg(no);
        }
        return j;
    }
    j.ChangedSince.clear();
    if (madeAlike)
        againstWhy += QStringLiteral(" (a part at its serial of the part number the save sent, or without number of "
                                     "its name and code, without a step id the save drew, may be another file's "
                                     "added since)");
    // The save did not store its numbered parts: a part of such a number at
    // the serial it gave it was added since by someone (another file's row
    // of that part), never to be set back to the save's older values.
    changed.insert(changed.end(), alikeNumbered.begin(), alikeNumbered.end());
    if (!against && changed.empty()) {
        j.Found = TSaveFound::Saved;
        return j;
    }
    j.Found = TSaveFound::Absent;
    j.Why = againstWhy;
    for (const auto& [no, lines] : changed) {
        j.ChangedParts.push_back(no);
        j.ChangedLines.insert(j.ChangedLines.end(), lines.begin(), lines.end());
        if (!j.Why.isEmpty())
            j.Why += QStringLiteral("; ");
        j.Why += QStringLiteral("the part %1 was changed since the save by someone").arg(no);
    }
    std::sort(j.ChangedLines.begin(), j.ChangedLines.end());
    return j;
}

bool KeikakuExpectFoundIn(const plat::Json& Expect, const plat::Json& Answer, QString& Why)
{
    const TSaveJudgement j = KeikakuJudgeSave(Expect, Answer);
    Why = j.Why;
    return j.Found == TSaveFound::Saved;
}

TSaveFound KeikakuDecideSave(const plat::Json& Expect, QString& Why, bool* Away, std::vector<int>* ChangedLines)
{
    if (Away)
        *Away = false;
    if (ChangedLines)
        ChangedLines->clear();
    try {
        const plat::Json* number = plat::JsonMember(Expect, "seizono");
        if (!Expect.is_object() || !number || !number->is_string())
            throw EJsonError(QStringLiteral("The save's expectation names no order."));
        const int id = static_cast<int>(IntegerOf(Expect, "id", "the save's expectation"));
        if (id < 1)
            throw EJsonError(QStringLiteral("The save's expectation names no order id."));
        std::unique_ptr<plat::Json> answer;
        const THVResponseRec read = KeikakuFetchAPI(id, answer, true);
        if (read.StatusCode != 200 || !answer) {
            if (Away)
                *Away = KeikakuLastAnswer().Away || KeikakuLastAnswer().RetryAfterS >= 0;
            Why = QStringLiteral("the order could not be read back: ") + read.ResultText.left(200);
            return TSaveFound::Unknown;
        }
        if (!KeikakuAnswerIsFor(*answer, QString::fromStdString(number->get<std::string>()), Why))
            return TSaveFound::Unknown;
        TSaveJudgement j = KeikakuJudgeSave(Expect, *answer);
        Why = j.Why;
        if (ChangedLines)
            *ChangedLines = std::move(j.ChangedLines);
        return j.Found;
    } catch (const Exception& E) {
        Why = QStringLiteral("the order could not be read back: ") + E.Message();
    } catch (const std::exception& E) {
        Why = QStringLiteral("the order could not be read back: ") + QString::fromUtf8(E.what());
    }
    return TSaveFound::Unknown;
}
