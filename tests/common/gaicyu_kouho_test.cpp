/*
 * Tests for the candidate list TGaicyuKouhoManager and its THVGaicyuKouhoData items, first in
 * memory and then through the statements they build on a THVQuery. The manager either creates
 * candidates with AddGaicyuKouhoData or replaces its whole list from a JSON array with ReadJson.
 * Each candidate keeps its own change flags, its list of IGaicyuKouhoTarget objects and a type
 * that decides what LinksJson reports. TFakeTarget records the candidate handed to it, so a test
 * can see the free notification arrive. The SQL tests inspect the lines and parameters left on the
 * query.
 */
#include <QSet>

#include <gtest/gtest.h>

#include "common/gaicyu_kouho.h"
#include "component/hv_query.h"
#include "platform/json.h"

namespace {

// A plan object as the candidates see it.
class TFakeTarget : public IGaicyuKouhoTarget
{
public:
    TFakeTarget(int BuNo, int KMSeqNo) : FBuNo(BuNo), FKMSeqNo(KMSeqNo) {}
    int GaicyuKouhoBuNo() const override { return FBuNo; }
    int GaicyuKouhoKMSeqNo() const override { return FKMSeqNo; }
    // Clears Held only when the freed candidate is the one stored, so a notification about another
    // candidate leaves it in place.
    void GaicyuKouhoFreed(THVGaicyuKouhoData* Data) override
    {
        if (Held == Data)
            Held = nullptr;
    }
    // The candidate a test stored here; it becomes null once that candidate announces it is freed.
    THVGaicyuKouhoData* Held = nullptr;

private:
    int FBuNo, FKMSeqNo;
};

// A record with the eighteen members ReadJson expects plus one it does not know. Nisuu is given as
// a numeric text, sigrcd and noukiymd are null, and some texts are empty, so the reading tests can
// check each conversion.
plat::Json Element(int No, int Type)
{
    plat::Json e = {{"gkseqno", No},         {"gaicyudasitype", Type}, {"seizono", "S1"},    {"title", "T"},
                    {"sigrcd", nullptr},     {"sicd", "S001"},         {"keikoteicd", "K040"}, {"ratecd", "JPY"},
                    {"tanka", 1200.5},       {"suryo", 10},            {"kingaku", 12005},    {"nisuu", "5"},
                    {"gtehaikbn", 0},        {"miraikbn", 1},          {"jsicd", ""},          {"hacyuymd", "2026-01-02 10:20:30"},
                    {"noukiymd", nullptr},   {"nyukaymd", ""},         {"unknown", 1}};
    return e;
}

// Member names in the order the object iterates them, so comparing against a list also checks the
// order in which ToJson writes them.
QStringList Keys(const plat::Json& Object)
{
    QStringList keys;
    for (auto it = Object.begin(); it != Object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

TEST(GaicyuKouhoTest, ANewCandidateHasEightColumnsMarked)
{
    TGaicyuKouhoManager manager(nullptr);
    THVGaicyuKouhoData* d = manager.AddGaicyuKouhoData();
    EXPECT_EQ(d->GaicyuKouhoManager(), &manager);
    EXPECT_FALSE(d->Changed || d->NewFlg || d->KaijyoFlg);
    // An untouched candidate writes only its eight numeric members, each 0; text and date members
    // are left out.
    const plat::Json json = d->ToJson(true);
    EXPECT_EQ(Keys(json),
              (QStringList{"gkseqno", "gaicyudasitype", "tanka", "suryo", "kingaku", "nisuu", "gtehaikbn", "miraikbn"}));
    EXPECT_EQ(plat::JsonDump(json), R"({"gkseqno":0,"gaicyudasitype":0,"tanka":0,"suryo":0,"kingaku":0,"nisuu":0,"gtehaikbn":0,"miraikbn":0})");
    EXPECT_TRUE(d->LinksJson().empty()) << "type 0 has no links";
}

TEST(GaicyuKouhoTest, ReadJsonTakesTheEighteenMembers)
{
    TGaicyuKouhoManager manager(nullptr);
    // Element(0, 2) gives the second candidate the number 0, which is used below to show that
    // searching for 0 finds a real candidate.
    manager.ReadJson(QStringLiteral("S1"), plat::Json::array({Element(5, 1), Element(0, 2)}));
    ASSERT_EQ(manager.Count(), 2);
    THVGaicyuKouhoData* d = manager.GetItems(0);
    EXPECT_EQ(d->GKSEQNO(), 5);
    // The text "5" is read as the number 5; the null sigrcd becomes an empty string and the null
    // noukiymd the date 0.
    EXPECT_EQ(d->NISUU(), 5);
    EXPECT_EQ(d->SIGRCD(), QString());
    EXPECT_DOUBLE_EQ(d->TANKA(), 1200.5);
    EXPECT_NE(d->HACYUYMD(), 0);
    EXPECT_EQ(d->NOUKIYMD(), 0);
    EXPECT_FALSE(d->Changed);
    const plat::Json json = d->ToJson(true);
    // Eighteen members: the record's unknown member is not carried over, and the null date comes
    // back as JSON null.
    EXPECT_EQ(json.size(), 18u);
    EXPECT_EQ(json["hacyuymd"], "2026-01-02 10:20:30");
    EXPECT_TRUE(json["noukiymd"].is_null());
    EXPECT_EQ(manager.SearchGaicyuKouhoData(0), manager.GetItems(1));
    EXPECT_EQ(manager.SearchGaicyuKouhoData(9), nullptr);
    EXPECT_THROW(manager.GetItems(2), EArgumentException);

    // A later read replaces the list, so an empty array leaves no candidates.
    manager.ReadJson(QStringLiteral("S1"), plat::Json::array());
    EXPECT_EQ(manager.Count(), 0);
}

TEST(GaicyuKouhoTest, AMissingMemberFailsTheReadAndKeepsWhatWasRead)
{
    TGaicyuKouhoManager manager(nullptr);
    plat::Json broken = Element(7, 2);
    broken.erase("jsicd");
    EXPECT_THROW(manager.ReadJson(QStringLiteral("S1"), plat::Json::array({Element(6, 1), broken})),
                 EGaicyuKouhoReadError);
    // The read throws only after the broken record has been added with its number, so both
    // candidates stay and a caller catching the error sees a partial list.
    ASSERT_EQ(manager.Count(), 2);
    EXPECT_EQ(manager.GetItems(0)->GKSEQNO(), 6);
    EXPECT_EQ(manager.GetItems(1)->GKSEQNO(), 7);
}

TEST(GaicyuKouhoTest, WatchedWritersMarkOnlyARealChange)
{
    TGaicyuKouhoManager manager(nullptr);
    manager.ReadJson(QString(), plat::Json::array({Element(1, 1)}));
    THVGaicyuKouhoData* d = manager.GetItems(0);
    // Writing the values already held leaves Changed false, and SetJSICD does not touch the flag
    // even with a new value.
    d->SetTITLE(QStringLiteral("T"));
    d->SetTANKA(1200.5);
    d->SetNISUU(5);
    d->SetJSICD(QStringLiteral("X")); // not watched
    EXPECT_FALSE(d->Changed);
    d->SetTITLE(QStringLiteral("T2"));
    EXPECT_TRUE(d->Changed);
}

TEST(GaicyuKouhoTest, TargetsAndLinks)
{
    TGaicyuKouhoManager manager(nullptr);
    THVGaicyuKouhoData* d = manager.AddGaicyuKouhoData();
    TFakeTarget part(3, 0), step(0, 44);
    d->AddTarget(&part);
    // The second add of the same target is ignored, so two targets remain.
    d->AddTarget(&part);
    d->AddTarget(&step);
    EXPECT_EQ(d->TargetCount(), 2);
    d->SetGAICYUDASITYPE(1);
    // With type 1 the links are part's two numbers, with type 3 they are step's; type 4, like type
    // 0, has none.
    EXPECT_EQ(d->LinksJson(), plat::JsonParse("[3,0]"));
    d->SetGAICYUDASITYPE(3);
    EXPECT_EQ(d->LinksJson(), plat::JsonParse("[0,44]"));
    d->SetGAICYUDASITYPE(4);
    EXPECT_EQ(d->LinksJson(), plat::Json::array());
    d->RemoveTargets(QSet<IGaicyuKouhoTarget*>{&part});
    EXPECT_EQ(d->TargetCount(), 1);
    EXPECT_EQ(d->GetTargets(0), &step);
    EXPECT_THROW(d->GetTargets(1), EArgumentException);
}

TEST(GaicyuKouhoTest, AFreedCandidateTellsItsTargets)
{
    // Declared outside the manager's scope so it still exists when the manager's destruction
    // notifies it.
    TFakeTarget step(0, 1);
    {
        TGaicyuKouhoManager manager(nullptr);
        THVGaicyuKouhoData* d = manager.AddGaicyuKouhoData();
        step.Held = d;
        d->AddTarget(&step);
        // Clear frees the candidate and calls GaicyuKouhoFreed on its target, which drops Held.
        manager.Clear();
        EXPECT_EQ(step.Held, nullptr);
        step.Held = manager.AddGaicyuKouhoData();
        step.Held->AddTarget(&step);
    }
    EXPECT_EQ(step.Held, nullptr) << "the manager's destruction frees its candidates";
}

// ---- The SQL path ---------------------------------------------------------------------------

TEST(GaicyuKouhoSqlTest, DeleteInvalidDataListsTheCandidatesWithoutTargets)
{
    THVQuery query;
    TGaicyuKouhoManager manager(&query);
    TFakeTarget target(1, 0);
    for (int no : {5, 6, 9, 12}) {
        THVGaicyuKouhoData* d = manager.AddGaicyuKouhoData();
        d->SetGKSEQNO(no);
        // Only number 6 gets a target, so 5, 9 and 12 are the candidates without one.
        if (no == 6)
            d->AddTarget(&target);
    }
    // The three numbers go into one comma-separated line of the DELETE, and the candidates
    // themselves stay in the manager.
    EXPECT_EQ(manager.DeleteInvalidData(), 3);
    EXPECT_TRUE(query.SQL().Lines().contains(QStringLiteral("5,9,12")));
    EXPECT_EQ(query.SQL().Lines().first(), QStringLiteral(" DELETE FROM"));
    EXPECT_EQ(manager.Count(), 4);
    manager.GetItems(0)->AddTarget(&target);
    manager.GetItems(2)->AddTarget(&target);
    manager.GetItems(3)->AddTarget(&target);
    // The lines are cleared first, so a count of 0 proves the second call built no statement.
    query.SQL().Clear();
    EXPECT_EQ(manager.DeleteInvalidData(), 0);
    EXPECT_EQ(query.SQL().Count(), 0);
}

TEST(GaicyuKouhoSqlTest, SaveFailsWhileItHasAStatementItCannotSendAndKeepsTheFlags)
{
    THVQuery query;
    TGaicyuKouhoManager manager(&query);
    manager.ReadJson(QString(), plat::Json::array({Element(8, 2)}));
    THVGaicyuKouhoData* d = manager.GetItems(0);
    // Nothing changed after reading, so Save returns true without building anything.
    EXPECT_TRUE(d->Save(QStringLiteral("S1"))) << "nothing changed: nothing to write";
    d->SetSICD(QStringLiteral("S002"));
    // A changed candidate builds the UPDATE, but the query cannot send it, so Save returns false
    // and Changed stays set for another attempt.
    EXPECT_FALSE(d->Save(QStringLiteral("S1")));
    EXPECT_TRUE(d->Changed);
    const QStringList lines = query.SQL().Lines();
    EXPECT_EQ(lines.first(), QStringLiteral(" UPDATE GAICYUKOUHODATA SET"));
    EXPECT_EQ(lines.last(), QStringLiteral("   GKSEQNO        =:GKSEQNO"));
    // UPDYMD takes SYSDATE rather than a parameter; GKSEQNO is bound as the text 8, and the
    // record's null noukiymd as a null parameter.
    EXPECT_TRUE(lines.contains(QStringLiteral("  ,UPDYMD         =SYSDATE")));
    EXPECT_EQ(query.ParamByName(QStringLiteral("SICD"))->AsString(), QStringLiteral("S002"));
    EXPECT_EQ(query.ParamByName(QStringLiteral("GKSEQNO"))->AsString(), QStringLiteral("8"));
    EXPECT_TRUE(query.ParamByName(QStringLiteral("NOUKIYMD"))->IsNull());
    EXPECT_FALSE(query.ParamByName(QStringLiteral("HACYUYMD"))->IsNull());

    // The prepared query for a caller that can run it clears the flags.
    EXPECT_EQ(d->Save_ResQuery(QStringLiteral("S1")), &query);
    EXPECT_FALSE(d->Changed);
    // Save_ResQuery hands back the prepared query and clears the flags, so a second call has
    // nothing to write and returns null.
    EXPECT_EQ(d->Save_ResQuery(QStringLiteral("S1")), nullptr);

    d->KaijyoFlg = true;
    d->Changed = true;
    // A released candidate returns true and clears both flags.
    EXPECT_TRUE(d->Save(QStringLiteral("S1"))) << "a released candidate writes nothing";
    EXPECT_FALSE(d->KaijyoFlg || d->Changed);
}

TEST(GaicyuKouhoSqlTest, ANewCandidateWithoutANumberFails)
{
    THVQuery query;
    TGaicyuKouhoManager manager(&query);
    THVGaicyuKouhoData* d = manager.AddGaicyuKouhoData();
    d->NewFlg = true;
    // No central data module: no number can be drawn.
    EXPECT_FALSE(d->Save(QStringLiteral("S1")));
    // With no number to draw, the candidate stays new and Save_ResQuery has no query to return.
    EXPECT_TRUE(d->NewFlg);
    EXPECT_EQ(d->Save_ResQuery(QStringLiteral("S1")), nullptr);
}

TEST(GaicyuKouhoSqlTest, ReadAndDeleteStatements)
{
    THVQuery query;
    TGaicyuKouhoManager manager(&query);
    // DeleteData removes every candidate row of one production number, bound as SEIZONO.
    manager.DeleteData(QStringLiteral("S1"));
    EXPECT_EQ(query.SQL().Lines(),
              (QStringList{" DELETE FROM", "   GAICYUKOUHODATA", " WHERE SEIZONO =:SEIZONO"}));
    EXPECT_EQ(query.ParamByName(QStringLiteral("SEIZONO"))->AsString(), QStringLiteral("S1"));
    manager.AddGaicyuKouhoData()->SetGKSEQNO(4);
    // Delete on a single candidate builds a delete keyed by its GKSEQNO.
    manager.GetItems(0)->Delete();
    EXPECT_EQ(query.SQL().Lines().last(), QStringLiteral(" WHERE GKSEQNO =:GKSEQNO"));
}

} // namespace
