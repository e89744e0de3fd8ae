// The step paste of a USD supplier's step against the stand-in server: the
// rate of the day the platform clock gives, the supplier's rounding kinds
// and the order amount at the part's quantity.

#include <QString>
#include <QStringList>

#include <memory>

#include <gtest/gtest.h>

#include "common/master_dm.h"
#include "component/hatuban.h"
#include "plan/clipboard/koutei_clip_rows.h"
#include "plan/model/keikaku.h"
#include "plan/plan_standin_env.h"
#include "platform/clipboard.h"
#include "platform/clock.h"

namespace {

class KoteiPasteStandInTest : public TPlanStandInTest
{
protected:
    static void SetUpTestSuite()
    {
        TPlanStandInTest::SetUpTestSuite();
        if (!Server->Running())
            return;
        // USD closed over the first quarter of 2024 and open from April; a
        // USD supplier rounding to two decimals, half up.
        FixturesOk = Server->RunSql(
            QStringLiteral("DELETE FROM RATEMST WHERE RATECD = 'USD';"
                           "INSERT INTO RATEMST (RATECD, YMDS, YMDE, RATENM, CONVRATE) VALUES "
                           "('USD', '2024-01-01 00:00:00', '2024-03-31 00:00:00', 'US Dollar', 140.5),"
                           "('USD', '2024-04-01 00:00:00', NULL, 'US Dollar', 151.25);"
                           "INSERT INTO SIIREMST (SICD, SINM_S, RATECD, RATECALCKBN1, RATECALCKBN2, RATECALCKBN3) "
                           "VALUES ('SUSD', 'USD supplier', 'USD', 2, 3, 3);"),
            &FixtureError);
    }

    void SetUp() override
    {
        TPlanStandInTest::SetUp();
        ASSERT_TRUE(FixturesOk) << FixtureError.toStdString();
        ClearHatubanBlocksForTest();
        ASSERT_TRUE(Server->Login());
        Masters = std::make_unique<TMasterDM>();
        FTankaDecimal = HVSetUp().TankaDecimal;
        HVSetUp().TankaDecimal = 2;
        HVSetUp().KingakuDecimal = 2;
        HVSetUp().Rate_use = true;
        HVSetUp().SetUserCode(70, true);
    }
    void TearDown() override
    {
        HVSetUp().TankaDecimal = FTankaDecimal;
        Masters.reset();
        TPlanStandInTest::TearDown();
        ClearHatubanBlocksForTest();
    }

    static inline bool FixturesOk = false;
    static inline QString FixtureError;
    int FTankaDecimal = 0;
    std::unique_ptr<TMasterDM> Masters;
    plat::ScopedMemoryClipboard Clipboard;
};

TEST_F(KoteiPasteStandInTest, AUsdSuppliersPriceAtTheDayOfThePaste)
{
    struct TCase
    {
        int Y, M, D;
        double Rate, Tanka;
    };
    // 12.345 USD at 140.5 is 1734.4725, at 151.25 1867.18125.
    const TCase cases[] = {{2024, 2, 1, 140.5, 1734.47}, {2024, 4, 2, 151.25, 1867.18}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1-%2-%3").arg(c.Y).arg(c.M).arg(c.D).toStdString());
        plat::FixedClock clock(plat::EncodeDate(c.Y, c.M, c.D) + 0.5);
        TKeikaku plan;
        TBuhin* part = plan.BuhinAdd();
        part->NewNo();
        part->Suryo = 2;
        plan.SetSelBuSeqNo(1);

        QStringList row(KoteiClipFieldCount);
        row[4] = QStringLiteral("Plating");
        row[20] = QStringLiteral("SUSD");
        row[57] = QStringLiteral("3");
        row[176] = QStringLiteral("12.345");
        row[177] = QStringLiteral("37.04");
        plat::SetClipboardText(KoteiClipHeader() + row.join(QLatin1Char('\t')) + QStringLiteral("\r\n"));
        KoteiPaste(&plan, imBefore);

        ASSERT_EQ(part->KouteiCount(), 1);
        const TKoutei* k = part->GetKoutei(1);
        EXPECT_GT(k->KMSeqNo(), 0) << "the id comes from the stand-in";
        EXPECT_EQ(k->RateCD, QStringLiteral("USD"));
        EXPECT_DOUBLE_EQ(k->ConvRate, c.Rate);
        EXPECT_EQ(k->RateCalcKbn1, 2);
        EXPECT_EQ(k->RateCalcKbn2, 3);
        EXPECT_EQ(k->RateCalcKbn3, 3);
        EXPECT_DOUBLE_EQ(k->GaikaTanka, 12.345);
        EXPECT_DOUBLE_EQ(k->HacyuTanka, c.Tanka);
        // The part's quantity replaces the pasted 3: the foreign amount
        // keeps two decimals, the order amount is the unit price times 2.
        EXPECT_DOUBLE_EQ(k->HacyuSuu, 2);
        EXPECT_DOUBLE_EQ(k->GaikaKingaku, 24.69);
        EXPECT_NEAR(k->HacyuKingaku, c.Tanka * 2, 1e-9);
    }
}

} // namespace
