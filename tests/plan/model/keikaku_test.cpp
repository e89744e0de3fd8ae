/*
 * Tests TKeikaku, the plan model that holds an ordered list of parts (TBuhin), each carrying steps
 * (TKoutei), through its public members. Each test builds a fresh plan inside a TPlanTestEnv,
 * usually filled by BuildChainedPlan. The tests check numbering and insertion order, what Clear
 * resets and what it keeps, how the changed flag spreads, lookups by number, the process
 * dictionary, links between steps, and outsourcing candidates that follow the objects they point
 * at. The edit-mode tests run against a scripted HTTP server that answers the unlock DELETE, and
 * they count its recorded requests to see when leaving edit mode releases the server lock.
 */
#include <QSet>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "plan/model/keikaku.h"
#include "plan/plan_test_env.h"
#include "platform/http_client.h"
#include "support/scripted_server.h"

namespace {

class KeikakuTest : public ::testing::Test
{
protected:
    // Declared before Plan, so the environment is constructed before the plan and is still alive
    // while the plan is destroyed.
    TPlanTestEnv Env;
    TKeikaku Plan;
};

TEST_F(KeikakuTest, PartsAreAddedInsertedAndFoundByPosition)
{
    int actions = 0;
    // Counts acAdd notifications; each one must name a part and no step.
    Plan.OnAction = [&actions](QObject*, TBuhin* b, TKoutei* k, TD2Action a) {
        EXPECT_NE(b, nullptr);
        EXPECT_EQ(k, nullptr);
        EXPECT_EQ(a, acAdd);
        ++actions;
    };
    TBuhin* first = Plan.BuhinAdd();
    EXPECT_EQ(first->SeqNo, 1);
    EXPECT_EQ(first->SaveSeqNo, 1);
    EXPECT_EQ(first->No(), 0) << "no number until NewNo";
    EXPECT_EQ(first->Yuusendo, QStringLiteral("B"));
    EXPECT_TRUE(first->Changed);
    first->NewNo();
    EXPECT_EQ(first->No(), 1);
    TBuhin* last = Plan.BuhinAdd();
    // BuhinInsB(2) goes before position 2 (first, before, last) and BuhinInsA(1) after position 1
    // (first, after, before, last); SeqNo is then renumbered 1..4 to match that order.
    TBuhin* before = Plan.BuhinInsB(2);
    TBuhin* after = Plan.BuhinInsA(1);
    EXPECT_EQ(actions, 2) << "only BuhinAdd fires the event";
    EXPECT_EQ(Plan.BuhinCount(), 4);
    EXPECT_EQ(Plan.DispBuhinCount(), 2) << "the insertions are not displayed";
    const TBuhin* order[] = {first, after, before, last};
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(Plan.GetBuhin(i), order[i - 1]);
        EXPECT_EQ(Plan.GetBuhin(i)->SeqNo, i);
    }
    EXPECT_EQ(before->SaveSeqNo, 3) << "count + 1 before the insertion";
    // BuhinInsA leaves SaveSeqNo at 0, unlike BuhinInsB, which stored 3 because two parts existed
    // when it ran.
    EXPECT_EQ(after->SaveSeqNo, 0);
    // Positions are 1-based, and one past the end throws EListError rather than returning null;
    // only two parts are displayed, so display position 3 is out of range.
    EXPECT_THROW(Plan.GetBuhin(5), EListError);
    EXPECT_THROW(Plan.GetDispBuhin(3), EListError);

    first->Bangou = QStringLiteral("X");
    last->Bangou = QStringLiteral("X");
    // With two parts sharing Bangou "X", the lookup returns the earlier one, and an empty number
    // finds no part.
    EXPECT_EQ(Plan.GetBuhin_Buban(QStringLiteral("X")), first);
    EXPECT_EQ(Plan.GetBuhin_Buban(QString()), nullptr);
}

TEST_F(KeikakuTest, ClearResetsTheHeaderAndKeepsModeLockAndEvents)
{
    BuildChainedPlan(Plan, 2, 2);
    Plan.SeizoNo = QStringLiteral("S1");
    Plan.Memo00 = QStringLiteral("m");
    Plan.Jucyu = 45000;
    Plan.SuuRyo = 3;
    Plan.Coef = 7;
    Plan.KeizanH = 11;
    Plan.KousuZ = 12;
    Plan.MissJ = 13;
    Plan.ReadID = 14;
    Plan.OriginNo = QStringLiteral("O");
    Plan.LockSEIZONO = QStringLiteral("S1");
    Plan.SetBumonCD(QStringLiteral("D01"));
    Plan.FSaveTagID = 5;
    Plan.SetFEditMode(emEdit);
    Plan.SetChanged(true);
    // Stores an ordering under bst2nd so that Clear has a non-empty BuseqTypeSet to empty.
    Plan.SaveBuseqNos(bst2nd);
    int selectionEvents = 0;
    Plan.OnSelBuSeqNoChange = [&selectionEvents](TKeikaku* sender) {
        EXPECT_EQ(sender, nullptr);
        ++selectionEvents;
    };
    // selectionEvents counts every notification from here through Clear, and the test expects two
    // in total.
    Plan.SetSelBuSeqNo(2);
    Plan.SetSelKoStSeqNo(1);
    Plan.Clear();

    EXPECT_EQ(Plan.BuhinCount(), 0);
    EXPECT_EQ(Plan.DispBuhinCount(), 0);
    EXPECT_EQ(Plan.Lv0Buhin()->ChildBuhinCount(), 0);
    EXPECT_EQ(Plan.ProcessDictionaryCount(), 0);
    EXPECT_TRUE(Plan.SeizoNo.isEmpty());
    EXPECT_TRUE(Plan.Memo00.isEmpty());
    EXPECT_EQ(Plan.Jucyu, 0);
    EXPECT_EQ(Plan.SuuRyo, 0);
    EXPECT_EQ(Plan.LastNoB(), 0);
    // Clear sets Coef to 100 and BuhinSagyoColor to 0, whereas a new plan starts with 0xFFFFFF, so
    // clearing is not the same as constructing.
    EXPECT_EQ(Plan.Coef, 100);
    EXPECT_EQ(Plan.BuhinSagyoColor, 0);
    EXPECT_TRUE(Plan.BuseqTypeSet.Empty());
    EXPECT_EQ(Plan.SelBuSeqNo(), 0);
    EXPECT_EQ(Plan.SelKoStSeqNo(), 0);
    EXPECT_EQ(selectionEvents, 2);
    // What Clear keeps.
    EXPECT_EQ(Plan.EditMode(), emEdit);
    EXPECT_EQ(Plan.KeizanH, 11);
    EXPECT_EQ(Plan.KousuZ, 12);
    EXPECT_EQ(Plan.MissJ, 13);
    EXPECT_EQ(Plan.ReadID, 14);
    EXPECT_EQ(Plan.OriginNo, QStringLiteral("O"));
    EXPECT_EQ(Plan.LockSEIZONO, QStringLiteral("S1"));
    EXPECT_EQ(Plan.BumonCD(), QStringLiteral("D01"));
    EXPECT_EQ(Plan.TagID(), 5);
    // Clear leaves Changed() as it was, true here, and leaves the handler assigned.
    EXPECT_TRUE(Plan.Changed());
    EXPECT_TRUE(Plan.OnSelBuSeqNoChange);
}

TEST_F(KeikakuTest, ANewPlanHasWhiteWorkColourAndDefaults)
{
    EXPECT_EQ(Plan.BuhinSagyoColor, 0xFFFFFF);
    EXPECT_EQ(Plan.EditMode(), emNone);
    EXPECT_EQ(Plan.ActiveGrid(), agBuhin);
    EXPECT_TRUE(Plan.UseTransactionSaveFlg);
    // The root part exists from construction at level 0, and added parts hang under it.
    EXPECT_EQ(Plan.Lv0Buhin()->Level(), 0);
}

TEST_F(KeikakuTest, ChangedFalseClearsEveryPartAndStep)
{
    BuildChainedPlan(Plan, 2, 2);
    Plan.GetKoutei(2, 1)->Changed = true;
    int redraws = 0;
    // UpdateEvent fires only when the flag really changes: two SetChanged(true) calls give one
    // redraw.
    Plan.UpdateEvent = [&redraws](TKeikaku*) { ++redraws; };
    bool seenOld = true;
    Plan.OnAfterKeikakuChanged = [&seenOld](TKeikaku*, bool oldValue, bool&) { seenOld = oldValue; };
    Plan.SetChanged(true);
    Plan.SetChanged(true);
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(seenOld);
    // Setting the plan's flag to false also clears Changed on every part and step, including step
    // (2,1), which was set true above.
    Plan.SetChanged(false);
    EXPECT_FALSE(Plan.GetBuhin(1)->Changed);
    EXPECT_FALSE(Plan.GetKoutei(2, 1)->Changed);
}

TEST_F(KeikakuTest, DepartmentOfADefectCodeAcrossTwoKeys)
{
    // The i-th two-character key pairs with the i-th three-character department code, so K1 maps
    // to D01 and K2 to D02.
    const QString keys = QStringLiteral(" K1K2 ");
    const QString departments = QStringLiteral("D01D02");
    EXPECT_EQ(Plan.GetSeisakuBumonCD(keys, departments, QStringLiteral("K2")), QStringLiteral("D02"));
    EXPECT_EQ(Plan.GetSeisakuBumonCD(keys, departments, QStringLiteral("K1")), QStringLiteral("D01"));
    // "1K" occurs only across the boundary of the two keys.
    EXPECT_EQ(Plan.GetSeisakuBumonCD(keys, departments, QStringLiteral("1K")), QString());
    EXPECT_EQ(Plan.GetSeisakuBumonCD(keys, departments, QStringLiteral("K9")), QString());
    // Without a departments string, even a key that is found gives an empty result.
    EXPECT_EQ(Plan.GetSeisakuBumonCD(keys, QString(), QStringLiteral("K1")), QString());
}

TEST_F(KeikakuTest, TheProcessDictionaryRefusesADuplicateAndForgetsFreedSteps)
{
    // Step (1,1) carries FKMSEQNO 101, the same value given to extra below.
    BuildChainedPlan(Plan, 1, 2);
    Plan.ProcessDictionaryAdd(Plan.GetKoutei(1, 1));
    Plan.ProcessDictionaryAdd(Plan.GetKoutei(1, 2));
    TKoutei* extra = Plan.GetBuhin(1)->KouteiAdd();
    extra->FKMSEQNO = 101;
    // Registering a second step under an FKMSEQNO already present throws EDuplicateKMSeqNo and
    // keeps the first entry.
    EXPECT_THROW(Plan.ProcessDictionaryAdd(extra), EDuplicateKMSeqNo);
    EXPECT_EQ(Plan.ProcessDictionaryFind(101), Plan.GetKoutei(1, 1));
    // Deleting step 1 frees it, and the dictionary drops its entry: 101 is no longer found and
    // only step 2 remains.
    Plan.GetBuhin(1)->KouteiDel(1);
    EXPECT_EQ(Plan.ProcessDictionaryFind(101), nullptr);
    EXPECT_EQ(Plan.ProcessDictionaryCount(), 1);
}

TEST_F(KeikakuTest, ElectrodeChainEndsOnARepeatedPart)
{
    // Part 1 is an electrode whose step links to part 3's step, so the walk from part 1 ends at
    // part 3 and returns 3 with the name Holder.
    BuildChainedPlan(Plan, 3, 1);
    Plan.GetBuhin(3)->BuhinName = QStringLiteral("Holder");
    Plan.GetBuhin(1)->DenKyoku = true;
    Plan.GetKoutei(1, 1)->LinkTo(Plan.GetKoutei(3, 1));
    QString name;
    EXPECT_EQ(Plan.GetOYADENBNO(1, name), 3);
    EXPECT_EQ(name, QStringLiteral("Holder"));
    // Two electrodes that lead to each other.
    Plan.GetBuhin(2)->DenKyoku = true;
    Plan.GetBuhin(3)->DenKyoku = true;
    Plan.GetKoutei(3, 1)->LinkTo(Plan.GetKoutei(2, 1));
    Plan.GetKoutei(2, 1)->LinkTo(Plan.GetKoutei(3, 1));
    // Once parts 2 and 3 are electrodes that link to each other, the walk would revisit a part, so
    // it stops and returns 0.
    EXPECT_EQ(Plan.GetOYADENBNO(1, name), 0);
}

TEST_F(KeikakuTest, LinksAddRemoveAndCheck)
{
    BuildChainedPlan(Plan, 2, 2);
    // Arguments are (from part, from step, to part, to step), and KetugouCheck reports whether
    // that link exists.
    Plan.OnReadKetugouAdd(1, 2, 2, 1);
    EXPECT_TRUE(Plan.KetugouCheck(1, 2, 2, 1));
    Plan.KetugouAdd(2, 2, 1, 1);
    EXPECT_TRUE(Plan.KetugouCheck(2, 2, 1, 1));
    // Deletion also removes the source step from the target step's KetugouBList.
    Plan.KetugouDel(1, 2, 2, 1);
    EXPECT_FALSE(Plan.KetugouCheck(1, 2, 2, 1));
    EXPECT_FALSE(Plan.GetKoutei(2, 1)->KetugouBList.contains(Plan.GetKoutei(1, 2)));
    // Each part has only two steps, so step 3 is out of range and throws EListError.
    EXPECT_THROW(Plan.OnReadKetugouAdd(1, 3, 2, 1), EListError);
    // GroupCheck: a step of part 2 from position 1 has a successor numbered 1.
    EXPECT_TRUE(Plan.GroupCheck(0, 1, 2, 1));
    EXPECT_TRUE(Plan.GroupCheck(0, 2, 2, 1));
    EXPECT_FALSE(Plan.GroupCheck(0, 5, 2, 1));
}

// ---- Outsourcing candidates and the plan's objects ------------------------------------

TEST_F(KeikakuTest, FreedPartsAndStepsLeaveTheirCandidates)
{
    BuildChainedPlan(Plan, 2, 2);
    TGaicyuKouhoManager* manager = Plan.GaicyuKouhoManager();
    THVGaicyuKouhoData* parts = manager->AddGaicyuKouhoData();
    parts->SetGAICYUDASITYPE(1);
    THVGaicyuKouhoData* steps = manager->AddGaicyuKouhoData();
    steps->SetGAICYUDASITYPE(2);
    for (int b = 1; b <= 2; ++b) {
        // Each part, and the plan itself, is a target of parts, and each step is a target of
        // steps; the object's own GaicyuKouhoData field points back at its candidate.
        Plan.GetBuhin(b)->GaicyuKouhoData = parts;
        parts->AddTarget(Plan.GetBuhin(b));
        for (int k = 1; k <= 2; ++k) {
            Plan.GetKoutei(b, k)->GaicyuKouhoData = steps;
            steps->AddTarget(Plan.GetKoutei(b, k));
        }
    }
    Plan.GaicyuKouhoData = parts;
    parts->AddTarget(&Plan);
    // Targets are listed in the order they were added: the parts as 1 and 2, the plan as 0, and
    // the steps as their FKMSEQNO (101 and 102 for part 1, 201 and 202 for part 2).
    EXPECT_EQ(parts->LinksJson(), plat::JsonParse("[1,2,0]"));
    EXPECT_EQ(steps->LinksJson(), plat::JsonParse("[101,102,201,202]"));

    // Deleting step 2 of part 1 drops 102 from the step candidate.
    Plan.GetBuhin(1)->KouteiDel(2);
    EXPECT_EQ(steps->LinksJson(), plat::JsonParse("[101,201,202]"));
    // Deleting the part object itself removes it from the plan's list and from the part candidate,
    // and its steps 201 and 202 leave the step candidate with it.
    delete Plan.GetBuhin(2);
    EXPECT_EQ(parts->LinksJson(), plat::JsonParse("[1,0]"));
    EXPECT_EQ(steps->LinksJson(), plat::JsonParse("[101]"));
    EXPECT_EQ(Plan.BuhinCount(), 1);

    // Clear empties every candidate's target list but keeps both candidates in the manager.
    Plan.Clear();
    EXPECT_EQ(parts->TargetCount(), 0);
    EXPECT_EQ(steps->TargetCount(), 0);
    EXPECT_EQ(manager->Count(), 2) << "Clear keeps the candidates";
}

TEST_F(KeikakuTest, AFreedCandidateIsForgottenByItsTargets)
{
    BuildChainedPlan(Plan, 1, 1);
    THVGaicyuKouhoData* c = Plan.GaicyuKouhoManager()->AddGaicyuKouhoData();
    TKoutei* k = Plan.GetKoutei(1, 1);
    k->GaicyuKouhoDataGR = c;
    c->AddTarget(k);
    // Rereading from an empty JSON array frees the existing candidate, and the step's
    // GaicyuKouhoDataGR is reset to null rather than left pointing at it.
    Plan.GaicyuKouhoManager()->ReadJson(QString(), plat::Json::array());
    EXPECT_EQ(k->GaicyuKouhoDataGR, nullptr);
}

// ---- Edit mode and the server lock -----------------------------------------------------

class KeikakuEditModeTest : public KeikakuTest
{
protected:
    // Configures DM with the scripted server's CA file and base URL, a session and a log id, and
    // scripts a 200 answer for the unlock DELETE that Unlocks() counts.
    KeikakuEditModeTest()
    {
        DM.SetCaFile(TScriptedServer::CaFile());
        DM.SetRestURL(Server.BaseUrl());
        DM.SetSessionID(QStringLiteral("sid-1"));
        DM.SetLogID(12);
        Server.Script("DELETE", "/api/lock/seizomst/12", TScriptedAnswer::Json(200, "{}"));
    }
    // The central module's CA file is the process's: the next test must not
    // inherit it.
    ~KeikakuEditModeTest() override { plat::SetHttpCaFile(FPreviousCa); }
    int Unlocks() const
    {
        // Adds 1 for each recorded request whose method and path both match the unlock, because
        // the bool converts to 0 or 1.
        int n = 0;
        for (const TRecordedRequest& r : Server.Requests())
            n += r.Method == QLatin1String("DELETE") && r.Path == QLatin1String("/api/lock/seizomst/12");
        return n;
    }

    // Initialized before the constructor body runs, so it captures the CA file in effect before
    // DM.SetCaFile changes it; the destructor restores that value.
    QString FPreviousCa = plat::HttpCaFile();
    TScriptedServer Server;
    THelvinDM DM;
};

TEST_F(KeikakuEditModeTest, LeavingEditUnlocksAndResetsTheSavedTag)
{
    // Entering edit mode sends no unlock, and Clear leaves the mode unchanged.
    Plan.SetEditMode(emEdit);
    EXPECT_EQ(Unlocks(), 0);
    Plan.Clear();
    EXPECT_EQ(Plan.EditMode(), emEdit);
    DM.SetSaveTagID(7);
    // Leaving emEdit sends one unlock and resets SaveTagID from 7 to 0.
    Plan.SetEditMode(emNone);
    EXPECT_EQ(Unlocks(), 1);
    EXPECT_EQ(DM.SaveTagID(), 0);
    // A second switch to emNone sends no new request but still resets SaveTagID to 0.
    DM.SetSaveTagID(7);
    Plan.SetEditMode(emNone);
    EXPECT_EQ(Unlocks(), 1) << "no request from emNone";
    EXPECT_EQ(DM.SaveTagID(), 0);
}

TEST_F(KeikakuEditModeTest, AHandlerThatKeepsEditKeepsTheLock)
{
    Plan.SetEditMode(emEdit);
    // The handler replaces the requested mode with emEdit, so the plan stays in edit mode and no
    // unlock is sent.
    Plan.OnBeforeChangeEditMode = [](TKeikaku*, TEditMode oldValue, TEditMode& newValue) {
        EXPECT_EQ(oldValue, emEdit);
        newValue = emEdit;
    };
    Plan.SetEditMode(emNone);
    EXPECT_EQ(Plan.EditMode(), emEdit);
    EXPECT_EQ(Unlocks(), 0);
    Plan.OnBeforeChangeEditMode = nullptr;
    // With the handler removed, leaving edit mode for emNew also unlocks.
    Plan.SetEditMode(emNew);
    EXPECT_EQ(Unlocks(), 1);
}

TEST_F(KeikakuEditModeTest, ViewAndResultModesAreKept)
{
    Plan.SetFEditMode(emView);
    TEditMode before = emNone, after = emNone;
    Plan.OnBeforeChangeEditMode = [&before](TKeikaku*, TEditMode, TEditMode& v) { before = v; };
    Plan.OnAfterChangeEditMode = [&after](TKeikaku*, TEditMode, TEditMode& v) { after = v; };
    // From emView the request for emEdit is refused: the before handler sees emEdit as requested,
    // the after handler sees emView as the result, and nothing is unlocked.
    Plan.SetEditMode(emEdit);
    EXPECT_EQ(Plan.EditMode(), emView);
    EXPECT_EQ(before, emEdit);
    EXPECT_EQ(after, emView);
    EXPECT_EQ(Unlocks(), 0);
}

} // namespace
