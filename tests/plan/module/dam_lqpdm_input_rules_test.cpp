/*
 * Checks that BuhinItemCheck and KoteiItemCheck hand every part or step field, as text and in a
 * fixed order, to the item store under its check ID, and that the first refused ID ends the check.
 * TRecordingItemStore::Install supplies the store, whose Calls keeps each (ID, text) pair and
 * whose FailAt names the ID to refuse; TPlanCheckEnv supplies Module() and the site switches. Each
 * test starts from a plan with one numbered part whose number text is cleared, and TearDown clears
 * ItemSetMstManagerFactory.
 */
#include <gtest/gtest.h>

#include "common/dm_formats.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/plan_check_env.h"
#include "platform/datetime.h"
#include "recording_item_store.h"

namespace {

using TCalls = std::vector<std::pair<QString, QString>>;

class InputRulesTest : public ::testing::Test
{
protected:
    TPlanCheckEnv Env;
    TRecordingItemStore& Store = TRecordingItemStore::Install();
    TKeikaku Plan;
    TBuhin* Part = nullptr;

    void SetUp() override
    {
        // NewNo gives the part its number; Bangou is cleared so an untouched part passes an empty
        // BUBAN.
        Part = Plan.BuhinAdd();
        Part->NewNo();
        Part->Bangou.clear();
    }
    void TearDown() override { ItemSetMstManagerFactory = nullptr; }
};

TEST_F(InputRulesTest, FilledPartInOrder)
{
    TBuhin& b = *Part;
    b.BuhinCode = QStringLiteral("P1");
    b.BuhinName = QStringLiteral("Shaft");
    b.Bangou = QStringLiteral("B-1");
    b.BuzaiCD = QStringLiteral("Z9");
    b.ZaisituCd = 7;
    b.Cyakusyu = plat::EncodeDate(2026, 11, 21);
    b.Nouki = plat::EncodeDate(2026, 12, 3);
    b.LOTSURYO = 2.5;
    b.Suryo = 12;
    b.Zuban1 = QStringLiteral("Z1");
    b.Zuban2 = QStringLiteral("Z2");
    b.Bikou = QStringLiteral("note");
    b.OPTION1 = QStringLiteral("o1");
    b.OPTION8 = QStringLiteral("o8");
    b.SetSagyoCode(QStringLiteral("S1"));
    b.FURYOCD = QStringLiteral("F1");
    b.FuryoBumonCd = QStringLiteral("D1");
    b.KSizeW = 1.5;
    b.KSizeD = -2;
    b.Sizebikou = QStringLiteral("size");
    b.OyaBuban = QStringLiteral("Q1");
    b.BSYUBETUCD = QStringLiteral("T1");
    b.BuKBN = 3;
    b.BSYUSYANIKBN = 1;
    // The message starts non-empty to show that a passing check leaves it alone.
    QString msg = QStringLiteral("kept");
    EXPECT_TRUE(Env.Module().BuhinItemCheck(&b, msg));
    EXPECT_EQ(msg, QStringLiteral("kept"));
    // The 33 calls in order: dates as yyyy/MM/dd, quantities through OrvelSuryoFormatFloat, sizes
    // with three decimals (1.5 gives "1.500", -2 gives "-2.000"), and unset options and sizes as
    // empty text.
    const TCalls expected = {
        {"BUCD", "P1"},         {"BUNM1", "Shaft"},
        {"BUBAN", "B-1"},       {"BUZAICD", "Z9"},
        {"ZAISITU", "7"},       {"BUCYAKUYMD", "2026/11/21"},
        {"BUNOUKIYMD", "2026/12/03"}, {"LOTSURYO", OrvelSuryoFormatFloat(QString(), 2.5)},
        {"BUHINSURYO", OrvelSuryoFormatFloat(QString(), 12)},
        {"ZUBAN1", "Z1"},       {"ZUBAN2", "Z2"},
        {"BBIKOU", "note"},     {"BOPTION1", "o1"},
        {"BOPTION2", ""},       {"BOPTION3", ""},
        {"BOPTION4", ""},       {"BOPTION5", ""},
        {"BOPTION6", ""},       {"BOPTION7", ""},
        {"BOPTION8", "o8"},     {"BUSAGYOCD", "S1"},
        {"FURYOCD", "F1"},      {"FURYOBUMONCD", "D1"},
        {"KSIZEW", "1.500"},    {"KSIZED", "-2.000"},
        {"KSIZEH", ""},         {"MSIZEP", ""},
        {"MSIZEL", ""},    {"SIZEBIKOU", "size"},
        {"OYABUBAN", "Q1"},     {"BSYUBETUCD", "T1"},
        {"BUHINKBN", "3"},      {"SYANIKBN", "1"},
    };
    EXPECT_EQ(Store.Calls, expected);
}

TEST_F(InputRulesTest, AllZeroPartPassesEmptyTextsButTheKinds)
{
    // Even with the quantity at zero every field passes as empty text, except the two kind fields,
    // which pass "0".
    Part->Suryo = 0;
    QString msg;
    EXPECT_TRUE(Env.Module().BuhinItemCheck(Part, msg));
    ASSERT_EQ(Store.Calls.size(), 33u);
    for (const auto& [id, text] : Store.Calls) {
        if (id == QLatin1String("BUHINKBN") || id == QLatin1String("SYANIKBN"))
            EXPECT_EQ(text, QStringLiteral("0")) << id.toStdString();
        else
            EXPECT_EQ(text, QString()) << id.toStdString();
    }
}

TEST_F(InputRulesTest, FirstFailureEndsTheCheck)
{
    Store.FailAt = QStringLiteral("BUCD");
    QString msg;
    EXPECT_FALSE(Env.Module().BuhinItemCheck(Part, msg));
    // The refusal's text comes back in msg and no later ID is asked.
    EXPECT_EQ(msg, QStringLiteral("rule BUCD"));
    EXPECT_EQ(Store.Ids(), QStringList{"BUCD"});

    Store.Calls.clear();
    Store.FailAt = QStringLiteral("KOSAGYOCD");
    TKoutei* k = Part->KouteiInsL();
    EXPECT_FALSE(Env.Module().KoteiItemCheck(k, msg));
    EXPECT_EQ(msg, QStringLiteral("rule KOSAGYOCD"));
    EXPECT_EQ(Store.Ids(), QStringList{"KOSAGYOCD"});
    EXPECT_TRUE(Env.Module().KoteiItemCheck(nullptr, msg));
}

// Every step list is head, a middle chosen by allocation kind and TADAISETKBN, then tail. With
// TADAISETKBN 1 the multi-stage list, which asks the first five IDs twice, takes the place of the
// four fixed IDs; for example wkRenzoku at 0 gives head, MAEDAN YUJIN MUJIN ATODAN, KIKAICD
// TANTOCD KEIH, then tail, while wkSiireGaicyu at 0 has no fixed four at all.
TEST_F(InputRulesTest, StepIdentifiersByAllocationKind)
{
    const QString head = QStringLiteral("KOSAGYOCD KOFURYOCD");
    const QString fixed4 = QStringLiteral("MAEDAN YUJIN MUJIN ATODAN");
    const QString tadai = QStringLiteral("MAEDAN YUJIN MUJIN ATODAN NAKADAN MAEDAN YUJIN MUJIN ATODAN NAKADAN "
                                         "JIOKURISUU TADAIKIKAIMIN TADAIKIKAI SETSUU");
    const QString gaicyu = QStringLiteral("SICD SIWARICD KNAIYOU KOTEIBIKOU HACYUSUU HACYUTANKA HACYUKIN MUJIN "
                                          "HACYUTANI HACYUTANI HACYUYOTEIBI NYUKAYOTEIYMD");
    const QString tail = QStringLiteral("SAGYOWAKUYMD SAGYOWAKUYMD KOTEIOPT1 KOTEIOPT2 KOTEIOPT3");
    struct Case {
        TWaritukeKbn kbn;
        int tadaiSet;
        QString middle;
    };
    const Case cases[] = {
        {wkTujyo, 0, fixed4 + " NISUU JIKANKAKUD JIKANKAKUH KIKAICD TANTOCD KNOUKI KEIH"},
        {wkTadai, 0, fixed4 + " NISUU JIKANKAKUD JIKANKAKUH KIKAICD TANTOCD KNOUKI KEIH"},
        {wkSiireGaicyu, 0, "NISUU JIKANKAKUD JIKANKAKUH " + gaicyu},
        {wkRenzoku, 0, fixed4 + " KIKAICD TANTOCD KEIH"},
        {wkKorogasi, 0, fixed4 + " KIKAICD TANTOCD KEIH"},
        {wkBucket, 0, fixed4 + " NISUU KIKAICD TANTOCD KEIH"},
        {wkTujyo, 1, tadai + " NISUU JIKANKAKUD JIKANKAKUH KIKAICD TANTOCD KNOUKI KEIH"},
        {wkTadai, 1, tadai + " NISUU JIKANKAKUD JIKANKAKUH KIKAICD TANTOCD KNOUKI KEIH"},
        {wkSiireGaicyu, 1, tadai + " NISUU JIKANKAKUD JIKANKAKUH " + gaicyu},
        {wkRenzoku, 1, tadai + " KIKAICD TANTOCD KEIH"},
        {wkKorogasi, 1, tadai + " KIKAICD TANTOCD KEIH"},
        {wkBucket, 1, tadai + " NISUU KIKAICD TANTOCD KEIH"},
    };
    for (const Case& c : cases) {
        // A new step for each case keeps the previous case's settings out, and the calls are
        // cleared so only this check is compared.
        TKoutei* k = Part->KouteiInsL();
        k->FWaritukeKbn = c.kbn;
        k->TADAISETKBN = c.tadaiSet;
        Store.Calls.clear();
        QString msg;
        EXPECT_TRUE(Env.Module().KoteiItemCheck(k, msg));
        EXPECT_EQ(Store.Ids().join(u' '), head + u' ' + c.middle + u' ' + tail)
            << int(c.kbn) << " TADAISETKBN " << c.tadaiSet;
    }
}

TEST_F(InputRulesTest, OutsourcedStepTexts)
{
    TKoutei* k = Part->KouteiInsL();
    k->FWaritukeKbn = wkSiireGaicyu;
    k->HacyuSuu = 2.5;
    k->HACYUTANI = QStringLiteral("pcs");
    k->KeikakuSt = plat::EncodeDateTime(2026, 11, 21, 8, 30, 0);
    // Reruns the check and keeps only the HACYU IDs and NYUKAYOTEIYMD, each as ID=text, joined by
    // a bar.
    const auto texts = [&] {
        Store.Calls.clear();
        QString msg;
        Env.Module().KoteiItemCheck(k, msg);
        QStringList t;
        for (const auto& [id, text] : Store.Calls)
            if (id.startsWith(QLatin1String("HACYU")) || id == QLatin1String("NYUKAYOTEIYMD"))
                t << id + u'=' + text;
        return t.join(u'|');
    };
    // The order quantity prints as "2.5", not with fixed decimals; the first HACYUTANI is the unit
    // text and the second the unit code, empty by default; the order date is KeikakuSt with its
    // minutes.
    EXPECT_EQ(texts(), QStringLiteral("HACYUSUU=2.5|HACYUTANKA=|HACYUKIN=|HACYUTANI=pcs|HACYUTANI=|"
                                      "HACYUYOTEIBI=2026/11/21 08:30|NYUKAYOTEIYMD="));
    // Under UserCode74 a unit code of 0 is a code; a negative one is none.
    TPlanCheckEnv::SetUserCode(74, true);
    EXPECT_TRUE(texts().contains(QStringLiteral("HACYUTANI=pcs|HACYUTANI=0|")));
    k->HACYUTANICD = -1;
    EXPECT_TRUE(texts().contains(QStringLiteral("HACYUTANI=pcs|HACYUTANI=|")));
}

} // namespace
