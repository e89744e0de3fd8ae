// The colour of a step's box on the chart.

#include <gtest/gtest.h>

#include <functional>

#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/module/lqp_switches.h"
#include "plan/plan_test_env.h"
#include "util/hv_setup.h"

namespace {

bool LoginCode37On(int n) { return n == 37; }
bool LoginCodesOff(int) { return false; }

// Each state colour is set to a distinct small value so that a result names its state. The two
// globals changed here are restored in TearDown.
class StepColourTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TdamLQPDM& m = Env.Module();
        // Distinct BGR colours, one per state.
        m.ColMikeikaku = 0x000001;
        m.ColKeikaku = 0x000002;
        m.ColHacyuZumi = 0x000003;
        m.ColChakkou = 0x000004;
        m.ColZaikoShort = 0x000005;
        m.ColZaikoEnough = 0x000006;
        m.ColChudan = 0x000007;
        m.ColKanryo = 0x000008;
        m.ColKensyuKan = 0x000009;
        m.ColFETDelete = 0x00000A;
        m.ColUkeire = 0x00000B;
        FSavedNG = HVSetUp().ColKeikakuNG;
        // This is the late colour expected in MasterColourAndLateness.
        HVSetUp().ColKeikakuNG = 0x0000FF; // red as BGR
        FSavedLogin = LqpLoginUserCode;
        LqpLoginUserCode = &LoginCodesOff;
    }
    void TearDown() override
    {
        HVSetUp().ColKeikakuNG = FSavedNG;
        LqpLoginUserCode = FSavedLogin;
    }
    TPlanTestEnv Env;
    THVSetUp::TColor FSavedNG = 0;
    TLqpLoginUserCodeFunc FSavedLogin = nullptr;
};

TEST_F(StepColourTest, StatesAndOverrides)
{
    TdamLQPDM& m = Env.Module();
    struct TCase
    {
        const char* What;
        std::function<void(TKoutei&)> Set;
        TLqpColor Expected;
    };
    // Each lambda sets fields on a fresh step and may turn on a switch. Some switches gate a
    // colour. The ordered flag needs settings UserCode70, and the stock colours need login code 37
    // rather than the settings. Received needs UserCode101 and a state below 3; at state 3 it
    // falls back to started.
    const TCase cases[] = {
        {"not planned", [](TKoutei&) {}, 0x01},
        {"planned", [](TKoutei& k) { k.JoutaiKubun = 1; }, 0x02},
        {"fixed allocation", [](TKoutei& k) { k.WaritukeKotei = 1; }, 0x02},
        {"ordered without UserCode70", [](TKoutei& k) { k.KB_OptionFlg1_Tehai = 1; }, 0x01},
        {"ordered",
         [](TKoutei& k) {
             k.KB_OptionFlg1_Tehai = 1;
             HVSetUp().SetUserCode(70, true);
         },
         0x03},
        {"started", [](TKoutei& k) { k.JoutaiKubun = 2; }, 0x04},
        {"started, stock short, login code 37 off",
         [](TKoutei& k) {
             k.JoutaiKubun = 3;
             k.ZaikoStatus = zsShort;
         },
         0x04},
        {"started, stock short",
         [](TKoutei& k) {
             k.JoutaiKubun = 3;
             k.ZaikoStatus = zsShort;
             LqpLoginUserCode = &LoginCode37On;
         },
         0x05},
        {"started, stock enough",
         [](TKoutei& k) {
             k.JoutaiKubun = 2;
             k.ZaikoStatus = zsEnough;
             LqpLoginUserCode = &LoginCode37On;
         },
         0x06},
        {"interrupted", [](TKoutei& k) { k.KJyoutaiKbn = 1; }, 0x07},
        {"interrupted start, hidden",
         [](TKoutei& k) {
             k.JoutaiKubun = 2;
             // Cyaku state 9 together with the hide flag gives the not-planned colour even though
             // the state is 2.
             k.JoutaiCyakuKbn = 9;
             k.NonDisplayFlg = 1;
         },
         0x01},
        {"complete", [](TKoutei& k) { k.JoutaiKubun = 4; }, 0x08},
        {"complete and inspected",
         [](TKoutei& k) {
             k.JoutaiKubun = 4;
             // The inspected colour needs both an order number and HKENSYUKBN 2 on a complete
             // step.
             k.Hacyu.Edit().HHACYUNO = QStringLiteral("H1");
             k.Hacyu.Edit().HKENSYUKBN = 2;
         },
         0x09},
        {"deleted by the front end",
         [](TKoutei& k) {
             k.JoutaiKubun = 4;
             k.OPTIONFLG1 = 9;
             HVSetUp().SetUserCode(25, true);
         },
         0x0A},
        {"received",
         [](TKoutei& k) {
             k.JoutaiKubun = 2;
             k.OPTIONFLG1 = 1;
             HVSetUp().SetUserCode(101, true);
         },
         0x0B},
        {"received needs a state below 3",
         [](TKoutei& k) {
             k.JoutaiKubun = 3;
             k.OPTIONFLG1 = 1;
             HVSetUp().SetUserCode(101, true);
         },
         0x04},
    };
    for (const TCase& c : cases) {
        // The settings codes and the login copy are global and the lambdas set them, so both are
        // cleared before each case. Otherwise UserCode70 from the ordered case would leak into
        // later cases.
        HVSetUp().UserCode.fill(false);
        LqpLoginUserCode = &LoginCodesOff;
        TKoutei k;
        c.Set(k);
        // Flags 0 ask for neither the master colour nor lateness.
        EXPECT_EQ(m.GetKouteiBoxColor(&k, 0), c.Expected) << c.What;
    }
}

TEST_F(StepColourTest, MasterColourAndLateness)
{
    TdamLQPDM& m = Env.Module();
    const auto both = TdamLQPDM::kbfDispMaster | TdamLQPDM::kbfDispOkure;
    TKoutei k;
    k.JoutaiKubun = 4;
    k.SaichiEd = 45000.5;
    k.JissekiEd = 45000.25;
    k.KeikakuEd = 45009; // not read for a complete step
    // No colour of its own: white.
    EXPECT_EQ(m.GetKouteiBoxColor(&k, both), 0xFFFFFFu);
    k.KouteiColor = 0x123456;
    EXPECT_EQ(m.GetKouteiBoxColor(&k, TdamLQPDM::kbfDispMaster), 0x123456u);
    // Ended after its latest end: the late colour.
    k.JissekiEd = 45000.75;
    EXPECT_EQ(m.GetKouteiBoxColor(&k, both), 0x0000FFu);
    // A planned step compares its planned end; no latest end, no lateness.
    k.JoutaiKubun = 1;
    k.KeikakuEd = 45001;
    // KeikakuEd 45001 is after SaichiEd 45000.5, so the step is late. With SaichiEd 0 nothing is
    // compared, and the planned colour 0x02 shows.
    EXPECT_EQ(m.GetKouteiBoxColor(&k, TdamLQPDM::kbfDispOkure), 0x0000FFu);
    k.SaichiEd = 0;
    EXPECT_EQ(m.GetKouteiBoxColor(&k, TdamLQPDM::kbfDispOkure), 0x02u);
    // State 0 is never late.
    k.JoutaiKubun = 0;
    k.SaichiEd = 45000.5;
    EXPECT_EQ(m.GetKouteiBoxColor(&k, TdamLQPDM::kbfDispOkure), 0x01u);
}

} // namespace
