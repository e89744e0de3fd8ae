// A new order from a read one, on plans built in code: renumbering, ids and
// group numbers from a scripted number service, the man-hour conversion, the
// unit switches, the parts copy with its links and parents, and refused
// numbers that leave the plan as it was.

#include <QStringList>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "plan/clip_switch_guard.h"
#include "plan/clipboard/koutei_clip_rows.h"
#include "plan/editing/keikaku_new_seizo.h"
#include "plan/model/keikaku.h"
#include "plan/module/lqp_switches.h"
#include "plan/plan_edit_helpers.h"
#include "plan/plan_scripted_env.h"
#include "plan/plan_test_env.h"

namespace {

bool GLogin14 = false;
bool LoginCodes(int n)
{
    // Installed over LqpLoginUserCode in SetUp; true only for code 14 while GLogin14 is on.
    return n == 14 && GLogin14;
}

// Parts with the given step counts; parts numbered 10, 20, ..., steps
// numbered 5, 6, ... with ids part * 100 + position, chained in each part.
void BuildPlan(TKeikaku& Plan, const std::vector<int>& Steps)
{
    for (size_t i = 0; i < Steps.size(); ++i) {
        TBuhin* b = Plan.BuhinAdd();
        b->FBuNo = static_cast<int>(i + 1) * 10;
        b->Bangou = QStringLiteral("B%1").arg(i + 1);
        TKoutei* prev = nullptr;
        for (int k = 1; k <= Steps[i]; ++k) {
            TKoutei* s = b->KouteiAdd();
            // Step numbers start at 5 and part numbers at 10, so a whole-order copy's renumbering
            // to 1, 2, ... is visible.
            s->FKoteiNo = k + 4;
            s->FKMSEQNO = static_cast<int>(i + 1) * 100 + k;
            s->KouteiName = QStringLiteral("P%1S%2").arg(i + 1).arg(k);
            if (prev)
                prev->LinkTo(s);
            prev = s;
        }
        b->FLastNoK = Steps[i] + 4;
    }
    // The last issued numbers match what was handed out, so an appended part gets FLastNoB + 1: 41
    // after four parts, 11 after one.
    Plan.FLastNoB = static_cast<int>(Steps.size()) * 10;
}

// Renders each part as number[step number:id ...], for example 1[1:1001 2:1002].
QString Ids(const TKeikaku& Plan)
{
    QStringList parts;
    for (const auto& b : Plan.BuhinList) {
        QStringList steps;
        for (const auto& k : b->KouteiList)
            steps << QStringLiteral("%1:%2").arg(k->No()).arg(k->KMSeqNo());
        parts << QStringLiteral("%1[%2]").arg(b->FBuNo).arg(steps.join(u' '));
    }
    return parts.join(u' ');
}

class NewSeizoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSavedLogin = LqpLoginUserCode;
        LqpLoginUserCode = &LoginCodes;
        GLogin14 = false;
        Plan = std::make_unique<TKeikaku>();
        Plan->DontCareLockInNewSeizoFlg = true;
        // Both the order number and the read order number start as OLD-1; a whole-order copy must
        // set both to the new number.
        Plan->SeizoNo = Plan->ReadSeizoNo = QStringLiteral("OLD-1");
    }
    void TearDown() override
    {
        Plan.reset();
        LqpLoginUserCode = FSavedLogin;
    }
    // Step ids come from 1001 and group numbers from 501, so an expected value shows which
    // sequence it was drawn from.
    void ScriptNumbers()
    {
        Scripted.ScriptSequence(QStringLiteral("keikakumst"), 1001, 1999);
        Scripted.ScriptSequence(QStringLiteral("grseqno"), 501, 599);
    }
    // Lists the sequence-service request paths with the 23-character "/api/function/sequence/"
    // prefix cut off, for example "keikakumst/5": the sequence name, then the count asked for.
    QStringList SequencePaths() const
    {
        QStringList paths;
        for (const TRecordedRequest& r : Scripted.Server.Requests())
            if (r.Path.startsWith(QStringLiteral("/api/function/sequence/")))
                paths << r.Path.mid(23);
        return paths;
    }
    // Copies OLD-1 to NEW-1 as a whole order with no source plan, passing KosuHenkan and the clear
    // set through.
    void Whole(int KosuHenkan = 1, const TClearFieldSet& Clear = {})
    {
        ASSERT_TRUE(Plan->NewSeizo(QStringLiteral("OLD-1"), QStringLiteral("NEW-1"), KosuHenkan, cmSeizo, Clear,
                                   nullptr));
    }

    TPlanTestEnv Env;
    TPlanScriptedEnv Scripted;
    TClipSwitchGuard Switches;
    TLqpLoginUserCodeFunc FSavedLogin = nullptr;
    std::unique_ptr<TKeikaku> Plan;
};

TEST_F(NewSeizoTest, WholeOrderRenumbersPartsAndStepsWithBlocksOfTheStepCount)
{
    ScriptNumbers();
    BuildPlan(*Plan, {3, 2});
    Plan->FSaveTagID = 44;
    Whole();
    // Parts become 1 and 2 and the steps 1..n in each; the five ids come from the block 1001..1005
    // in plan order, and LastNoB and LastNoK follow the new numbers.
    EXPECT_EQ(Ids(*Plan), QStringLiteral("1[1:1001 2:1002 3:1003] 2[1:1004 2:1005]"));
    EXPECT_EQ(Plan->LastNoB(), 2);
    EXPECT_EQ(Plan->GetBuhin(1)->LastNoK(), 3);
    EXPECT_EQ(Plan->GetBuhin(2)->LastNoK(), 2);
    // The saved tag id goes back to 0 in the new order.
    EXPECT_EQ(Plan->TagID(), 0);
    EXPECT_EQ(Plan->SeizoNo, QStringLiteral("NEW-1"));
    EXPECT_EQ(Plan->ReadSeizoNo, QStringLiteral("NEW-1"));
    for (const auto& b : Plan->BuhinList)
        for (const auto& k : b->KouteiList)
            EXPECT_TRUE(k->AddFlg());
    // One block as large as the order; the links stay with the steps.
    EXPECT_EQ(SequencePaths(), QStringList{QStringLiteral("keikakumst/5")});
    EXPECT_EQ(LinkIds(*Plan), QStringLiteral("1001>1002 1002>1003 1004>1005"));
    ExpectPlanConsistent(*Plan);
}

TEST_F(NewSeizoTest, GroupNumbersFollowTheTableAndTheRuns)
{
    ScriptNumbers();
    BuildPlan(*Plan, {4, 2});
    TBuhin* b1 = Plan->GetBuhin(1);
    TBuhin* b2 = Plan->GetBuhin(2);
    // GRSEQNO 7 in both parts: one new value for the whole call.
    b1->GetKoutei(1)->GRSEQNO = 7;
    b1->GetKoutei(2)->GRSEQNO = 7;
    b2->GetKoutei(2)->GRSEQNO = 7;
    b1->GetKoutei(4)->GRSEQNO = 8;
    // Any-order runs A, A, 0, A in part 1; A again first in part 2.
    const int A = 3;
    b1->GetKoutei(1)->JUNFUDOGRSEQNO = A;
    b1->GetKoutei(2)->JUNFUDOGRSEQNO = A;
    b1->GetKoutei(4)->JUNFUDOGRSEQNO = A;
    b2->GetKoutei(1)->JUNFUDOGRSEQNO = A;
    Whole();
    // Drawn in the order of use: a step's GRSEQNO, then its run's number.
    const int expected[][4] = {
        {1, 1, 501, 502}, {1, 2, 501, 502}, {1, 3, 0, 0}, {1, 4, 503, 504}, {2, 1, 0, 505}, {2, 2, 501, 0},
    };
    // Trace: 101 draws 501 for GRSEQNO 7, then 502 for its run, and 102 reuses both. 103 breaks
    // the run. 104 draws 503 for 8 and, because A resumes after the break, a new 504. In part 2,
    // run A starts again and draws 505, and 7 still maps to 501 across parts.
    for (const auto& e : expected) {
        const TKoutei* k = Plan->GetKoutei(e[0], e[1]);
        EXPECT_EQ(k->GRSEQNO, e[2]) << e[0] << "/" << e[1];
        EXPECT_EQ(k->JUNFUDOGRSEQNO, e[3]) << e[0] << "/" << e[1];
    }
}

TEST_F(NewSeizoTest, KosuHenkanTable)
{
    struct Case {
        int KosuHenkan;
        int TadaiSet;   // TADAISETKBN
        bool Actuals;   // the step has actual minutes
        int Fixed[5];   // KEIKOMAEDANH .. KEIKONAKADANH
        int PerUnit[5]; // KEIMAEDANH .. KEINAKADANH
        int NissuK;
        bool ActualsCleared;
        int Gaicyuh;
    };
    // Planned: per unit 1..5, fixed 11..15, NissuK 9; actuals 21..24, NissuJ 6, GAICYUH 30.
    const std::vector<Case> cases = {
        {0, 0, true, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0, true, 0},
        {1, 0, true, {11, 12, 13, 14, 15}, {1, 2, 3, 4, 5}, 9, true, 30},
        {2, 0, true, {21, 22, 23, 24, 0}, {0, 0, 0, 0, 0}, 6, true, 0},
        {2, 1, true, {0, 0, 0, 0, 0}, {21, 22, 23, 24, 0}, 6, true, 0},
        {2, 0, false, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 6, true, 0},
        {3, 0, true, {21, 22, 23, 24, 0}, {0, 0, 0, 0, 0}, 6, true, 0},
        {3, 1, false, {11, 12, 13, 14, 15}, {1, 2, 3, 4, 5}, 6, true, 0},
        {4, 0, true, {11, 12, 13, 14, 15}, {1, 2, 3, 4, 5}, 9, false, 30},
        {-1, 0, true, {11, 12, 13, 14, 15}, {1, 2, 3, 4, 5}, 9, false, 30},
    };
    BuildPlan(*Plan, {1});
    // Rows by KosuHenkan: 0 clears the plan and 1 keeps it. 2 and 3 take the actuals into the
    // plan: into the fixed fields with TADAISETKBN 0, the per-unit ones with 1, and NissuK from
    // NissuJ. 2 without actuals leaves the plan empty, while 3 without actuals keeps it. 4 and -1
    // change nothing, actuals included. GAICYUH survives only with 1, 4 and -1.
    for (const Case& c : cases) {
        // The same step is refilled at the start of each case, so no case carries values over to
        // the next.
        TKoutei& k = *Plan->GetKoutei(1, 1);
        k.KEIMAEDANH = 1, k.KEIYUJINH = 2, k.KEIMUJINH = 3, k.KEIATODANH = 4, k.KEINAKADANH = 5;
        k.KEIKOMAEDANH = 11, k.KEIKOYUJINH = 12, k.KEIKOMUJINH = 13, k.KEIKOATODANH = 14, k.KEIKONAKADANH = 15;
        k.NissuK = 9;
        k.NissuJ = 6;
        k.MaedanJ = c.Actuals ? 21 : 0, k.YuujinJ = c.Actuals ? 22 : 0;
        k.MujinJ = c.Actuals ? 23 : 0, k.AtodanJ = c.Actuals ? 24 : 0;
        k.MissJ = 2;
        k.GAICYUH = 30;
        k.TADAISETKBN = c.TadaiSet;
        // The date, allocation, overtime-minute and order fields are set so the cleared rows can
        // check that they go too.
        k.KOTEINOUKIYMD = 46000;
        k.WaritukeKotei = 1;
        k.JCYOUKAYUJINH = 8;
        k.Hacyu.Edit().HHACYUNO = QStringLiteral("H1");
        k.Hacyu.Edit().HHACYUKIN = 500;
        // Source and target are the same step here, so the conversion reads and writes one record.
        NewSeizoKosuHenkan(k, k, c.KosuHenkan);
        const std::string at = "KosuHenkan " + std::to_string(c.KosuHenkan) + " tadai " +
                               std::to_string(c.TadaiSet) + " actuals " + std::to_string(c.Actuals);
        const std::vector<int> fixed{k.KEIKOMAEDANH, k.KEIKOYUJINH, k.KEIKOMUJINH, k.KEIKOATODANH, k.KEIKONAKADANH};
        const std::vector<int> perUnit{k.KEIMAEDANH, k.KEIYUJINH, k.KEIMUJINH, k.KEIATODANH, k.KEINAKADANH};
        EXPECT_EQ(fixed, std::vector<int>(c.Fixed, c.Fixed + 5)) << at;
        EXPECT_EQ(perUnit, std::vector<int>(c.PerUnit, c.PerUnit + 5)) << at;
        qint64 sum = 0;
        for (int v : c.Fixed)
            sum += v;
        for (int v : c.PerUnit)
            sum += v;
        // KousuK() must be the sum of all ten planned fields, for example 65 + 15 = 80 when the
        // plan is kept.
        EXPECT_EQ(k.KousuK(), sum) << at;
        EXPECT_EQ(k.NissuK, c.NissuK) << at;
        EXPECT_EQ(k.GAICYUH, c.Gaicyuh) << at;
        if (c.ActualsCleared) {
            EXPECT_EQ(k.KousuJ(), 0) << at;
            EXPECT_EQ(k.MissJ + k.NissuJ + k.JCYOUKAYUJINH + k.WaritukeKotei, 0) << at;
            EXPECT_EQ(k.KOTEINOUKIYMD, 0) << at;
            EXPECT_TRUE(k.Hacyu->HHACYUNO.isEmpty()) << at;
            EXPECT_EQ(k.Hacyu->HHACYUKIN, 0) << at;
        } else {
            // 21 + 22 + 23 + 24 = 90 when the actuals are kept.
            EXPECT_EQ(k.KousuJ(), c.Actuals ? 90 : 0) << at;
            EXPECT_EQ(k.NissuJ, 6) << at;
            EXPECT_EQ(k.Hacyu->HHACYUNO, QStringLiteral("H1")) << at;
        }
    }
}

TEST_F(NewSeizoTest, WholeOrderConvertsFromTheActualsBeforeClearingThem)
{
    ScriptNumbers();
    BuildPlan(*Plan, {2});
    TKoutei& a = *Plan->GetKoutei(1, 1);
    a.MaedanJ = 5, a.YuujinJ = 6, a.MujinJ = 7, a.AtodanJ = 8;
    a.NissuJ = 3;
    a.KEIKOYUJINH = 99;
    // KosuHenkan 3, a step without actuals: plan kept, NissuK from NissuJ.
    TKoutei& b = *Plan->GetKoutei(1, 2);
    b.KEIKOYUJINH = 40;
    b.NissuK = 9;
    b.NissuJ = 2;
    Whole(3);
    // Step a's plan is replaced by its actuals, 5 + 6 + 7 + 8 = 26, so the 99 is gone; this only
    // holds if the actuals are read before they are cleared.
    EXPECT_EQ(a.KousuK(), 26);
    EXPECT_EQ(a.KEIKOMAEDANH, 5);
    EXPECT_EQ(a.NissuK, 3);
    EXPECT_EQ(a.KousuJ(), 0);
    EXPECT_EQ(a.NissuJ, 0);
    // Step b has no actuals, so it keeps its planned 40 but still takes NissuK 2 from NissuJ.
    EXPECT_EQ(b.KousuK(), 40);
    EXPECT_EQ(b.NissuK, 2);
    EXPECT_EQ(Plan->GetBuhin(1)->KousuJ, 0);
}

// A step fully in execution: actuals, an allocation, a fixed allocation,
// resources planned and allocated.
void MakeExecuted(TKoutei& K)
{
    K.JoutaiKubun = 1;
    K.KJyoutaiKbn = 2;
    K.JisekiFlg = true;
    K.KeikakuSt = 46001, K.KeikakuMd = 46002, K.KeikakuEd = 46003;
    K.JissekiSt = 46004, K.JissekiEd = 46005;
    K.WakuSt = 46006, K.WakuEd = 46007;
    K.KOTEINOUKIYMD = 46008;
    K.WaritukeKotei = 1;
    // The planned codes (M1, T1, MG) differ from the allocated ones (M9, T9), so each test can
    // tell which set a step kept.
    K.SetKikaiCode(QStringLiteral("M1"));
    K.KikaiName = QStringLiteral("Mill");
    K.SetTantoCode(QStringLiteral("T1"));
    K.TantoName = QStringLiteral("Tanaka");
    K.SetKikaiFukaGr(QStringLiteral("MG"));
    K.KIKAIFUKANM = QStringLiteral("Mills");
    K.KikaiCodeJ = QStringLiteral("M9");
    K.KikaiNM_J = QStringLiteral("Lathe");
    K.TantoCodeJ = QStringLiteral("T9");
    K.TantoNM_J = QStringLiteral("Sato");
    K.MotoSeizoNo = QStringLiteral("M-1");
    K.HacyuNo = QStringLiteral("PO-1");
    K.OptionFile3 = QStringLiteral("f3");
}

TEST_F(NewSeizoTest, TheUnitSwitchesKeepOrClearDatesPrioritiesAndResources)
{
    struct Case {
        const char* Name;
        // The Copy* members set the clip switches; the members that follow are the expected
        // results.
        bool CopyDate, CopySeizoDate, CopyBuhinDate, CopyYuusendo, CopyResource, CopyPlanResource;
        bool HeaderDates, PartDates, FixedAllocation;
        const char* Yuusendo;
        const char* KikaiCode; // the step's machine afterwards
        const char* KikaiFukaGr;
    };
    const std::vector<Case> cases = {
        {"defaults", false, false, false, true, true, true, false, false, false, "A", "M9", "MG"},
        {"CopyDateFlg", true, false, false, true, true, true, true, true, true, "A", "M9", "MG"},
        {"CopySeizoDateFlg", false, true, false, true, true, true, true, false, false, "A", "M9", "MG"},
        {"CopyBuhinDateFlg", false, false, true, true, true, true, false, true, false, "A", "M9", "MG"},
        {"no CopyYuusendoFlg", false, false, false, false, true, true, false, false, false, "B", "M9", "MG"},
        {"no CopyResourceFlg", false, false, false, true, false, true, false, false, false, "A", "M1", "MG"},
        {"no CopyPlanResourceFlg", false, false, false, true, true, false, false, false, false, "A", "M9", "MG"},
        {"no resource switch", false, false, false, true, false, false, false, false, false, "A", "", ""},
    };
    // From the rows: CopyDateFlg keeps the header dates, the part dates and the fixed allocation.
    // CopySeizoDateFlg keeps only the header's dates, and CopyBuhinDateFlg only the part's.
    // Without CopyYuusendoFlg the priorities become B. The machine is the allocated M9 by default,
    // the planned M1 without CopyResourceFlg, and empty with both resource switches off.
    for (const Case& c : cases) {
        // The server, the number blocks and the plan are reset for each case, so each case draws
        // its ids afresh.
        Scripted.Server.Reset();
        ClearHatubanBlocksForTest();
        ScriptNumbers();
        Plan = std::make_unique<TKeikaku>();
        Plan->DontCareLockInNewSeizoFlg = true;
        BuildPlan(*Plan, {2});
        KoteiClipSwitches().CopyDateFlg = c.CopyDate;
        KoteiClipSwitches().CopySeizoDateFlg = c.CopySeizoDate;
        KoteiClipSwitches().CopyBuhinDateFlg = c.CopyBuhinDate;
        KoteiClipSwitches().CopyYuusendoFlg = c.CopyYuusendo;
        KoteiClipSwitches().CopyResourceFlg = c.CopyResource;
        KoteiClipSwitches().CopyPlanResourceFlg = c.CopyPlanResource;
        Plan->Jucyu = 45000;
        Plan->KakouNouki = 45100;
        Plan->KanryoYmd = 45200;
        Plan->Yuusendo = QStringLiteral("A");
        Plan->ZangyoLevel = 3;
        TBuhin& b = *Plan->GetBuhin(1);
        b.Cyakusyu = 45010;
        b.Nouki = 45090;
        b.Yuusendo = QStringLiteral("A");
        b.KousuJ = 77;
        b.PRINTOUTFLG = 1;
        MakeExecuted(*b.GetKoutei(1));
        Whole();
        const std::string at = c.Name;
        EXPECT_EQ(Plan->Jucyu, c.HeaderDates ? 45000 : 0) << at;
        EXPECT_EQ(Plan->KakouNouki, c.HeaderDates ? 45100 : 0) << at;
        // KanryoYmd and ZangyoLevel are cleared whatever the switches.
        EXPECT_EQ(Plan->KanryoYmd, 0) << at;
        EXPECT_EQ(Plan->ZangyoLevel, 0) << at;
        EXPECT_EQ(Plan->Yuusendo, QString::fromLatin1(c.Yuusendo)) << at;
        EXPECT_EQ(b.Cyakusyu, c.PartDates ? 45010 : 0) << at;
        EXPECT_EQ(b.Nouki, c.PartDates ? 45090 : 0) << at;
        EXPECT_EQ(b.Yuusendo, QString::fromLatin1(c.Yuusendo)) << at;
        EXPECT_EQ(b.KousuJ, 0) << at;
        EXPECT_EQ(b.PRINTOUTFLG, 0) << at;
        const TKoutei& k = *b.GetKoutei(1);
        EXPECT_EQ(k.JoutaiKubun, c.FixedAllocation ? 1 : 0) << at;
        EXPECT_EQ(k.WakuSt, c.FixedAllocation ? 46006 : 0) << at;
        EXPECT_EQ(k.KOTEINOUKIYMD, c.FixedAllocation ? 46008 : 0) << at;
        EXPECT_EQ(k.WaritukeKotei, c.FixedAllocation ? 1 : 0) << at;
        EXPECT_EQ(k.KeikakuSt, c.FixedAllocation ? 46001 : 0) << at;
        EXPECT_EQ(k.KeikakuEd, c.FixedAllocation ? 46003 : 0) << at;
        EXPECT_EQ(k.KikaiCode(), QString::fromLatin1(c.KikaiCode)) << at;
        EXPECT_EQ(k.KikaiFukaGr(), QString::fromLatin1(c.KikaiFukaGr)) << at;
        // A step that keeps the allocated machine takes that machine's name too.
        if (QString::fromLatin1(c.KikaiCode) == QStringLiteral("M9")) {
            EXPECT_EQ(k.KikaiName, QStringLiteral("Lathe")) << at;
        }
        // Always cleared: actuals, allocation, origin, order number.
        EXPECT_EQ(k.KJyoutaiKbn, 0) << at;
        EXPECT_FALSE(k.JisekiFlg) << at;
        EXPECT_EQ(k.JissekiSt, 0) << at;
        EXPECT_TRUE(k.KikaiCodeJ.isEmpty()) << at;
        EXPECT_TRUE(k.TantoNM_J.isEmpty()) << at;
        EXPECT_TRUE(k.MotoSeizoNo.isEmpty()) << at;
        EXPECT_TRUE(k.HacyuNo.isEmpty()) << at;
        // OptionFile3 stays, because the clear set here does not name it.
        EXPECT_EQ(k.OptionFile3, QStringLiteral("f3")) << at;
        // The part's planned span comes from its steps again.
        EXPECT_EQ(b.KeikakuSt, c.FixedAllocation ? 46001 : 0) << at;
    }
}

TEST_F(NewSeizoTest, SiteSwitchesClearPartAndStepFields)
{
    ScriptNumbers();
    BuildPlan(*Plan, {1, 1});
    THVSetUp& s = HVSetUp();
    s.SetUserCode(11, true);
    s.SetUserCode(14, true);
    s.SetUserCode(100, true);
    s.SetUserCode(54, true);
    TBuhin& b = *Plan->GetBuhin(1);
    b.OPTION1 = QStringLiteral("o1");
    b.OPTIONNUM2 = 4;
    b.KOUNYUSICD = QStringLiteral("S1");
    b.MAKERNM_S = QStringLiteral("Maker");
    b.BuhinName = QStringLiteral("Shaft");
    b.Zuban1 = QStringLiteral("Z-1");
    b.KSizeW = 10;
    b.Sizebikou = QStringLiteral("big");
    b.Zaisitu = QStringLiteral("SUS");
    b.Cyakusyu = 45010;
    TBuhin& b2 = *Plan->GetBuhin(2);
    b2.MAKERCD = QStringLiteral("MK");
    b2.MAKERNM_S = QStringLiteral("Kept");
    MakeExecuted(*b.GetKoutei(1));
    Plan->OptionFile3 = QStringLiteral("order f3");
    // The clear set names the part name, drawing number, size and both OptionFile3 fields; with
    // the user codes set above, part 1's options, purchase and maker fields are cleared as well,
    // while Zaisitu and Bangou stay.
    Whole(1, {cleBuNM, cleBuZuban, cleBuSize, cleKoOptFile3, cleSzOptFile3});
    EXPECT_TRUE(b.OPTION1.isEmpty());
    EXPECT_EQ(b.OPTIONNUM2, 0);
    EXPECT_TRUE(b.KOUNYUSICD.isEmpty());
    EXPECT_TRUE(b.MAKERNM_S.isEmpty());
    // Part 2 has a maker code and keeps its maker name; part 1 has none, and its maker name is
    // cleared.
    EXPECT_EQ(b2.MAKERNM_S, QStringLiteral("Kept"));
    EXPECT_TRUE(b.BuhinName.isEmpty());
    EXPECT_TRUE(b.Zuban1.isEmpty());
    EXPECT_EQ(b.KSizeW, 0);
    EXPECT_TRUE(b.Sizebikou.isEmpty());
    EXPECT_EQ(b.Zaisitu, QStringLiteral("SUS"));
    EXPECT_EQ(b.Bangou, QStringLiteral("B1"));
    // UserCode54 keeps the part's start and the step's fixed allocation.
    EXPECT_EQ(b.Cyakusyu, 45010);
    EXPECT_EQ(b.GetKoutei(1)->WaritukeKotei, 1);
    EXPECT_EQ(b.GetKoutei(1)->JoutaiKubun, 1);
    EXPECT_TRUE(b.GetKoutei(1)->OptionFile3.isEmpty());
    EXPECT_TRUE(Plan->OptionFile3.isEmpty());
}

TEST_F(NewSeizoTest, CamReferencesFollowTheNewIds)
{
    ScriptNumbers();
    HVSetUp().SetUserCode(78, true);
    BuildPlan(*Plan, {2});
    // Step 1 is a CAM step, and step 2's OPTIONNUM1 holds step 1's old id, 101.
    Plan->GetKoutei(1, 1)->CAMMAKEFLG = true;
    Plan->GetKoutei(1, 2)->OPTIONNUM1 = 101;
    Whole();
    EXPECT_EQ(Plan->GetKoutei(1, 1)->KMSeqNo(), 1001);
    // The reference follows step 1 to its new id 1001, and the old-to-new pair is recorded as
    // 101=1001.
    EXPECT_EQ(Plan->GetKoutei(1, 2)->OPTIONNUM1, 1001);
    EXPECT_EQ(Datatype2_KMSeqNoMapLines(), QStringList{QStringLiteral("101=1001")});
}

TEST_F(NewSeizoTest, ResourceRecordKeepsPlannedOrAllocatedCodes)
{
    BuildPlan(*Plan, {1});
    TKoutei& k = *Plan->GetKoutei(1, 1);
    MakeExecuted(k);
    k.SetSiCode(QStringLiteral("S1"));
    k.SiName = QStringLiteral("Plating");
    // With the first flag off, nothing is kept.
    SaveResourceCodes(false, true, &k);
    EXPECT_TRUE(KeptResourceCodes().KikaiCode.isEmpty());
    // JoutaiKubun is 1 from MakeExecuted, so the allocated codes are kept: M9 and Sato, no process
    // code since none was allocated, and the planned group MG.
    SaveResourceCodes(true, true, &k);
    EXPECT_EQ(KeptResourceCodes().KikaiCode, QStringLiteral("M9"));
    EXPECT_EQ(KeptResourceCodes().TantoName, QStringLiteral("Sato"));
    EXPECT_TRUE(KeptResourceCodes().SiCode.isEmpty());
    EXPECT_EQ(KeptResourceCodes().KikaiFukaGr, QStringLiteral("MG"));
    // Once the step is no longer allocated, the planned codes are kept instead: M1 and Plating.
    k.JoutaiKubun = 0;
    SaveResourceCodes(true, true, &k);
    EXPECT_EQ(KeptResourceCodes().KikaiCode, QStringLiteral("M1"));
    EXPECT_EQ(KeptResourceCodes().SiName, QStringLiteral("Plating"));
    // Without the planned codes an unallocated step keeps nothing: the
    // restore empties its codes and their names.
    SaveResourceCodes(true, false, &k);
    // Restoring with the flag off leaves the step's codes as they are.
    RestoreResourceCodes(false, &k);
    EXPECT_EQ(k.KikaiCode(), QStringLiteral("M1"));
    RestoreResourceCodes(true, &k);
    EXPECT_TRUE(k.KikaiCode().isEmpty());
    EXPECT_TRUE(k.KikaiName.isEmpty());
    EXPECT_TRUE(k.SiName.isEmpty());
}

TEST_F(NewSeizoTest, DefectDeletionNeedsTheLoginSwitchAndTheSetMember)
{
    // No central data module: a query would raise, so nothing is asked.
    ASSERT_EQ(HelvinDM, nullptr);
    BuildPlan(*Plan, {2, 1});
    TKeikaku other;
    // Part 1 points at a part of another plan, so a cleared Data shows that the delete path ran.
    Plan->GetBuhin(1)->Data = other.BuhinAdd();
    // GLogin14 is still off, so nothing happens even with cleFuryoKotei in the set.
    DeleteFuryoBuhinKoutei(Plan.get(), QStringLiteral("OLD-1"), {cleFuryoKotei, cleBuNM});
    GLogin14 = true;
    // Login code 14 on, HVSetUp user code 14 off and no cleFuryoKotei: still no request and no
    // change.
    HVSetUp().SetUserCode(14, false);
    DeleteFuryoBuhinKoutei(Plan.get(), QStringLiteral("OLD-1"), {cleBuNM});
    EXPECT_EQ(Plan->BuhinCount(), 2);
    EXPECT_NE(Plan->GetBuhin(1)->Data.get(), nullptr);
    EXPECT_EQ(Scripted.Server.RequestCount(), 0);
    // On, with the member: the query is needed.
    EXPECT_THROW(DeleteFuryoBuhinKoutei(Plan.get(), QStringLiteral("OLD-1"), {cleFuryoKotei}), Exception);
    // Data is already cleared when the query throws.
    EXPECT_EQ(Plan->GetBuhin(1)->Data.get(), nullptr);
}

TEST_F(NewSeizoTest, ARefusedNumberRaisesAndRenumbersNothing)
{
    struct Case {
        const char* Name;
        const char* KeikakuAnswer; // the second block answer
        const char* GroupAnswer;
    };
    const std::vector<Case> cases = {
        {"step id", R"({"message":"no"})", R"({"from":501,"to":599})"},
        {"group number", R"({"from":1003,"to":1009})", R"({"message":"no"})"},
    };
    for (const Case& c : cases) {
        // Each refusal is tried with both the whole-order copy and the parts copy.
        for (TCopyStyle style : {cmSeizo, cmKotei}) {
            Scripted.Server.Reset();
            ClearHatubanBlocksForTest();
            const bool groupRefused = QByteArray(c.Name) == "group number";
            // The first block holds two ids; the next request answers as scripted.
            Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/"),
                                   TScriptedAnswer::Json(200, R"({"from":1001,"to":1002})"), true);
            // The plan has four steps, so a two-id block is not enough and a second one is asked
            // for; in the group case it is granted, and the group-number request is refused
            // instead.
            Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/"),
                                   TScriptedAnswer::Json(groupRefused ? 200 : 403, c.KeikakuAnswer), true);
            Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/grseqno/"),
                                   TScriptedAnswer::Json(groupRefused ? 403 : 200, c.GroupAnswer), true);
            Plan = std::make_unique<TKeikaku>();
            Plan->DontCareLockInNewSeizoFlg = true;
            Plan->SeizoNo = QStringLiteral("OLD-1");
            BuildPlan(*Plan, {2, 2});
            TKeikaku source;
            BuildPlan(source, {2, 2});
            // The plan and the source share ids and group number 5, and the source carries bst2nd,
            // so any half-done copy would show in the checks below.
            source.BuseqTypeSet.Include(bst2nd);
            source.GetKoutei(2, 1)->GRSEQNO = 5;
            Plan->GetKoutei(2, 1)->GRSEQNO = 5;
            const QString before = Ids(*Plan);
            const QString linksBefore = LinkIds(*Plan);
            const std::string at = std::string(c.Name) + (style == cmSeizo ? " whole order" : " parts");
            try {
                Plan->NewSeizo(QStringLiteral("OLD-1"), QStringLiteral("NEW-1"), 1, style, {}, &source);
                ADD_FAILURE() << "no exception: " << at;
            } catch (const EPatternInsertError&) {
            }
            // The refusal must throw EPatternInsertError before the plan changes: ids, links,
            // order number, group number and the part-type set all stay as before.
            EXPECT_EQ(Ids(*Plan), before) << at;
            EXPECT_EQ(LinkIds(*Plan), linksBefore) << at;
            EXPECT_EQ(Plan->SeizoNo, QStringLiteral("OLD-1")) << at;
            EXPECT_EQ(Plan->GetKoutei(2, 1)->GRSEQNO, 5) << at;
            EXPECT_FALSE(Plan->BuseqTypeSet.Contains(bst2nd)) << at;
        }
    }
}

TEST_F(NewSeizoTest, PartsWithStepsAreAppendedWithTheirLinks)
{
    ScriptNumbers();
    BuildPlan(*Plan, {1, 1, 1, 1});
    // Part 2 has actuals that must survive, since appending leaves existing parts alone.
    Plan->GetBuhin(2)->KousuJ = 30;
    Plan->GetKoutei(2, 1)->YuujinJ = 30;
    const QString before = Ids(*Plan);
    TKeikaku source;
    BuildPlan(source, {2, 2});
    // A cross-part link in the source, from step 2 of part 1 to step 1 of part 2.
    source.GetKoutei(1, 2)->LinkTo(source.GetKoutei(2, 1));
    // The source's bst1st is merged into the plan's set.
    source.BuseqTypeSet.Include(bst1st);
    TBuhin& sp = *source.GetBuhin(1);
    sp.BuhinName = QStringLiteral("Frame");
    sp.CLEARANCE = 0.05;
    sp.Yuusendo = QStringLiteral("A");
    sp.Cyakusyu = 45010;
    sp.KousuJ = 99;
    sp.PRINTOUTFLG = 1;
    TKoutei& sk = *source.GetKoutei(1, 1);
    MakeExecuted(sk);
    sk.KEIKOYUJINH = 40;
    sk.NissuK = 4;
    sk.GAICYUH = 12;
    sk.Memo = QStringLiteral("memo");
    sk.SetWaritukeKbn(wkTadai);
    // A parts copy ignores the new order number, so the plan keeps OLD-1.
    ASSERT_TRUE(Plan->NewSeizo(QStringLiteral("SRC"), QStringLiteral("ignored"), 1, cmKotei, {}, &source));

    // The parts already here are untouched; the copies follow them.
    EXPECT_EQ(Ids(*Plan), before + QStringLiteral(" 41[1:1001 2:1002] 42[1:1003 2:1004]"));
    EXPECT_EQ(Plan->SeizoNo, QStringLiteral("OLD-1"));
    EXPECT_EQ(Plan->GetBuhin(2)->KousuJ, 30);
    EXPECT_TRUE(Plan->BuseqTypeSet.Contains(bst1st));
    // One block of four ids covers the four copied steps.
    EXPECT_EQ(SequencePaths(), QStringList{QStringLiteral("keikakumst/4")});
    // Source part 1 step 2 -> part 2 step 1 is now part 5 step 2 -> part 6 step 1.
    EXPECT_TRUE(Plan->GetKoutei(5, 2)->Precedes(Plan->GetKoutei(6, 1)));
    EXPECT_TRUE(Plan->GetKoutei(5, 1)->Precedes(Plan->GetKoutei(5, 2)));
    EXPECT_TRUE(Plan->GetKoutei(6, 1)->Precedes(Plan->GetKoutei(6, 2)));
    // The copied cross link is there exactly once.
    EXPECT_EQ(Plan->GetKoutei(5, 2)->KetugouACount(), 1);
    ExpectPlanConsistent(*Plan);

    const TBuhin& np = *Plan->GetBuhin(5);
    EXPECT_TRUE(np.AddFlg);
    EXPECT_EQ(np.BuhinName, QStringLiteral("Frame"));
    EXPECT_EQ(np.CLEARANCE, 0.05);
    EXPECT_EQ(np.Yuusendo, QStringLiteral("A"));
    // The part's name, clearance and priority are carried; its dates, print flag and actuals are
    // not.
    EXPECT_EQ(np.Cyakusyu, 0);
    EXPECT_EQ(np.PRINTOUTFLG, 0);
    EXPECT_EQ(np.KousuJ, 0);
    const TKoutei& nk = *np.GetKoutei(1);
    EXPECT_TRUE(nk.AddFlg());
    EXPECT_EQ(nk.KouteiName, QStringLiteral("P1S1"));
    EXPECT_EQ(nk.KEIKOYUJINH, 40);
    EXPECT_EQ(nk.NissuK, 4);
    EXPECT_EQ(nk.GAICYUH, 12);
    EXPECT_EQ(nk.Memo, QStringLiteral("memo"));
    EXPECT_EQ(nk.WaritukeKbn(), wkTadai);
    // The step keeps its plan, memo and allocation kind, but loses its state, its deadline, its
    // actuals and its origin order.
    EXPECT_EQ(nk.JoutaiKubun, 0);
    EXPECT_EQ(nk.KOTEINOUKIYMD, 0);
    EXPECT_EQ(nk.KousuJ(), 0);
    EXPECT_TRUE(nk.MotoSeizoNo.isEmpty());
    // The allocated machine of the source step.
    EXPECT_EQ(nk.KikaiCode(), QStringLiteral("M9"));
    // The source keeps its own ids.
    EXPECT_EQ(source.GetKoutei(1, 1)->KMSeqNo(), 101);
}

TEST_F(NewSeizoTest, PartsOnlyDrawNoIdsAndTakeTheDefaultPriorityWhenAsked)
{
    // With CopyYuusendoFlg off, the copied part takes priority B instead of the source's A.
    KoteiClipSwitches().CopyYuusendoFlg = false;
    BuildPlan(*Plan, {1});
    TKeikaku source;
    BuildPlan(source, {2, 1});
    source.GetBuhin(1)->Yuusendo = QStringLiteral("A");
    // cmBuhin copies parts without their steps, numbers the first copy 11 from FLastNoB 10, and
    // asks the number service for nothing.
    ASSERT_TRUE(Plan->NewSeizo(QStringLiteral("SRC"), QString(), 1, cmBuhin, {}, &source));
    ASSERT_EQ(Plan->BuhinCount(), 3);
    EXPECT_EQ(Plan->GetBuhin(2)->KouteiCount(), 0);
    EXPECT_EQ(Plan->GetBuhin(2)->No(), 11);
    EXPECT_EQ(Plan->GetBuhin(2)->Yuusendo, QStringLiteral("B"));
    EXPECT_EQ(Scripted.Server.RequestCount(), 0);
}

TEST_F(NewSeizoTest, AnAppendedPartHangsUnderTheCopyOfItsParent)
{
    ScriptNumbers();
    HVSetUp().BuhinLevelKanri = true;
    Plan = std::make_unique<TKeikaku>();
    Plan->DontCareLockInNewSeizoFlg = true;
    BuildPlan(*Plan, {1, 1});
    // Source: A, B under A, C under D, D.
    TKeikaku source;
    BuildPlan(source, {1, 1, 1, 1});
    source.GetBuhin(2)->SetParentBuhin(source.GetBuhin(1));
    source.GetBuhin(3)->SetParentBuhin(source.GetBuhin(4));
    ASSERT_TRUE(Plan->NewSeizo(QStringLiteral("SRC"), QString(), 1, cmKotei, {}, &source));
    ASSERT_EQ(Plan->BuhinCount(), 6);
    // A had no parent, so its copy hangs under the level-0 part.
    EXPECT_EQ(Plan->GetBuhin(3)->ParentBuhin(), Plan->Lv0Buhin());
    // P0 (2) plus the parent's position.
    EXPECT_EQ(Plan->GetBuhin(4)->ParentBuhin(), Plan->GetBuhin(3));
    // D's copy does not exist yet when C is copied.
    EXPECT_EQ(Plan->GetBuhin(5)->ParentBuhin(), Plan->Lv0Buhin());
    EXPECT_EQ(Plan->GetBuhin(6)->ParentBuhin(), Plan->Lv0Buhin());
}

} // namespace

namespace {

// A step with two sub-operations (one with actuals) and a jig sub-record.
void AddSubRecords(TKoutei& K)
{
    for (int n = 1; n <= 2; ++n) {
        TSagyoKotei* s = K.SagyoKAdd();
        ASSERT_NE(s, nullptr);
        s->SagyoCd = QStringLiteral("W%1").arg(n);
        s->SeqNo = n * 10;
        // SNo starts at 6, so a renumbered copy (1, 2) can be told apart from a kept one (6, 7).
        s->SNo = n + 5;
        s->Maedanh = n;
        // JKbn, JMaedanh and JYmds are the actual values the copies must clear.
        s->JKbn = 2;
        s->JMaedanh = 7;
        s->JYmds = 46000;
    }
    // The step owns a new sub-record with KOROGASISUU 3 and one jig whose MaedanH is 15 and
    // JMaedanH is 4.
    K.KeikakuSub = std::make_unique<TKeikakuSub>(&K, nullptr, dsNew);
    K.KeikakuSub->SetKOROGASISUU(3);
    K.KeikakuSub->JiguList[0].JiguCD = QStringLiteral("J1");
    K.KeikakuSub->JiguList[0].JiguNM = QStringLiteral("Jig one");
    K.KeikakuSub->JiguList[0].MaedanH = 15;
    K.KeikakuSub->JiguList[0].JMaedanH = 4;
}

TEST_F(NewSeizoTest, SubOperationsAndJigRecordsStartWithoutActuals)
{
    ScriptNumbers();
    HVSetUp().SetUserCode(13, true);
    // KosuHenkan 0, 1 and 2 each get a fresh plan and a fresh source.
    for (int kosuHenkan : {0, 1, 2}) {
        const std::string at = "KosuHenkan " + std::to_string(kosuHenkan);
        Plan = std::make_unique<TKeikaku>();
        Plan->DontCareLockInNewSeizoFlg = true;
        BuildPlan(*Plan, {1});
        TKeikaku source;
        BuildPlan(source, {1});
        AddSubRecords(*Plan->GetKoutei(1, 1));
        AddSubRecords(*source.GetKoutei(1, 1));

        // The whole order keeps the records; actuals and (with 0) the jig minutes go.
        Whole(kosuHenkan);
        const TKoutei& w = *Plan->GetKoutei(1, 1);
        ASSERT_EQ(w.SagyoKCount(), 2) << at;
        EXPECT_EQ(w.GetSKoutei(1)->JKbn, 0) << at;
        EXPECT_EQ(w.GetSKoutei(1)->JMaedanh, 0) << at;
        EXPECT_EQ(w.GetSKoutei(1)->JYmds, 0) << at;
        EXPECT_EQ(w.GetSKoutei(2)->SNo, 7) << at;
        ASSERT_TRUE(w.KeikakuSub) << at;
        // Only KosuHenkan 0 clears the jig's planned 15 in the whole-order copy.
        EXPECT_EQ(w.KeikakuSub->JiguList[0].MaedanH, kosuHenkan == 0 ? 0 : 15) << at;

        // A copied step gets new records: positions as numbers, no actuals,
        // the jig minutes only when the plan is carried over.
        ASSERT_TRUE(Plan->NewSeizo(QStringLiteral("SRC"), QString(), kosuHenkan, cmKotei, {}, &source));
        const TKoutei& c = *Plan->GetKoutei(2, 1);
        ASSERT_EQ(c.SagyoKCount(), 2) << at;
        EXPECT_EQ(c.GetSKoutei(2)->SagyoCd, QStringLiteral("W2")) << at;
        EXPECT_EQ(c.GetSKoutei(2)->SeqNo, 20) << at;
        EXPECT_EQ(c.GetSKoutei(2)->SNo, 2) << at;
        EXPECT_EQ(c.GetSKoutei(2)->Maedanh, 2) << at;
        EXPECT_EQ(c.GetSKoutei(2)->JKbn, 0) << at;
        EXPECT_EQ(c.GetSKoutei(2)->JMaedanh, 0) << at;
        ASSERT_TRUE(c.KeikakuSub) << at;
        // The copied step has its own sub-record, not the source's.
        EXPECT_NE(c.KeikakuSub.get(), source.GetKoutei(1, 1)->KeikakuSub.get()) << at;
        EXPECT_EQ(c.KeikakuSub->KOROGASISUU(), 3) << at;
        EXPECT_EQ(c.KeikakuSub->JiguList[0].JiguNM, QStringLiteral("Jig one")) << at;
        // In the parts copy the jig keeps 15 only with KosuHenkan 1; with 2 it goes as well,
        // unlike in the whole-order copy.
        EXPECT_EQ(c.KeikakuSub->JiguList[0].MaedanH, kosuHenkan == 1 ? 15 : 0) << at;
        EXPECT_EQ(c.KeikakuSub->JiguList[0].JMaedanH, 0) << at;
    }
}

} // namespace
