// The plan data module's supplier rates and foreign amounts: the display
// text of a foreign amount and the foreign amount whose conversion reaches a
// home amount.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "common/dm_rates.h"
#include "plan/module/dam_lqpdm.h"
#include "util/hv_setup.h"
#include "plan/lqp_test_env.h"
#include "support/timing.h"

namespace {

class DamLQPDMRatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        THVSetUp& s = HVSetUp();
        SavedTanka = s.TankaDecimal;
        SavedKingaku = s.KingakuDecimal;
        SavedStd = s.StdRateCD;
        s.StdRateCD = QStringLiteral("JPY");
        Module = std::make_unique<TdamLQPDM>(Central.Central());
        Module->DataModuleCreate({}, 219);
    }
    void TearDown() override
    {
        Module.reset();
        THVSetUp& s = HVSetUp();
        s.TankaDecimal = SavedTanka;
        s.KingakuDecimal = SavedKingaku;
        s.StdRateCD = SavedStd;
    }

    TLqpTestEnv Env;
    TCentralObjects Central;
    std::unique_ptr<TdamLQPDM> Module;
    int SavedTanka = 0, SavedKingaku = 0;
    QString SavedStd;
};

// The stepping as written, one step at a time; nothing when it has not
// ended after Limit steps.
std::optional<double> LiteralRateCalcBack(double Rate, int K1, int K2, int K3, double Z, int Decimals,
                                          long Limit = 1000000)
{
    if (Rate == 0)
        return 0.0;
    const double scale = Decimals == 1 ? 10 : Decimals == 2 ? 100 : Decimals == 3 ? 1000 : 1;
    long long k = static_cast<long long>(std::trunc(Z / Rate * scale));
    const auto f = [&](long long n) { return RateCalc(Rate, K1, K2, K3, static_cast<double>(n) / scale); };
    const double first = f(k);
    long steps = 0;
    if (first > Z) {
        while (f(k) > Z) {
            if (++steps > Limit)
                return std::nullopt;
            --k;
        }
        if (f(k) < Z)
            ++k;
    } else if (first < Z) {
        while (f(k) < Z) {
            if (++steps > Limit)
                return std::nullopt;
            ++k;
        }
    }
    return static_cast<double>(k) / scale;
}

} // namespace

TEST_F(DamLQPDMRatesTest, ForeignAmountTextFollowsTheKindsAndTheSpecialDecimals)
{
    THVSetUp& s = HVSetUp();
    struct Case
    {
        bool RateUse;
        bool UC70;
        const char* RateCD;
        int K1, K2;
        double Value;
        const char* Text;
    } cases[] = {
        {false, false, "", 2, 3, 1234.26, "1234.26"},
        {false, false, "", 2, 2, 1234.26, "1234.3"},
        {false, false, "", 1, 0, 1234.26, "1,234"},
        {false, false, "", 0, 0, 1234.26, "1,234"},
        {false, false, "", 2, 4, 1234.26, "1,234"},
        {false, false, "", 1, 0, -1234.26, "-1,234"},
        {false, false, "", 2, 3, 0, ""},
        // A foreign code of the special decimal length: two decimals with
        // separators, whatever the kinds.
        {true, true, "USD", 1, 0, 1234.26, "1,234.26"},
        {true, true, "USD", 1, 0, 0, ""},
        // The standard code, an empty code, or either switch off: the kinds.
        {true, true, "JPY", 1, 0, 1234.26, "1,234"},
        {true, true, "", 2, 2, 1234.26, "1234.3"},
        {false, true, "USD", 1, 0, 1234.26, "1,234"},
        {true, false, "USD", 2, 3, 1234.26, "1234.26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3/%4 %5").arg(QLatin1String(c.RateCD)).arg(c.RateUse).arg(c.K1).arg(c.K2).arg(c.Value).toStdString());
        s.Rate_use = c.RateUse;
        TLqpTestEnv::SetUserCode(70, c.UC70);
        Module->SiireInfo.RATECALCKBN1 = c.K1;
        Module->SiireInfo.RATECALCKBN2 = c.K2;
        EXPECT_EQ(Module->FormatFcKingaku(c.Value, QLatin1String(c.RateCD)), QLatin1String(c.Text));
    }
}

TEST_F(DamLQPDMRatesTest, RateInfoWithoutForeignCurrenciesClearsTheKindsAndKeepsTheRate)
{
    HVSetUp().Rate_use = false;
    Module->SiireInfo.CONVRATE = 150;
    Module->SiireInfo.RATECALCKBN1 = 2;
    Module->SiireInfo.RATECALCKBN2 = 3;
    Module->SiireInfo.RATECALCKBN3 = 1;
    QString code = QStringLiteral("USD"), name = QStringLiteral("dollar");
    Module->GetRateInf(QStringLiteral("S01"), code, name);
    EXPECT_TRUE(code.isEmpty());
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(Module->SiireInfo.RATECALCKBN1, 0);
    EXPECT_EQ(Module->SiireInfo.RATECALCKBN2, 0);
    EXPECT_EQ(Module->SiireInfo.RATECALCKBN3, 0);
    EXPECT_EQ(Module->SiireInfo.CONVRATE, 150);
    // Formatting then falls back to whole amounts.
    EXPECT_EQ(Module->FormatFcKingaku(1234.26, QString()), QStringLiteral("1,234"));
}

TEST_F(DamLQPDMRatesTest, RateCalcBackFindsTheForeignAmountInBoundedWork)
{
    THVSetUp& s = HVSetUp();
    s.TankaDecimal = 2;
    s.KingakuDecimal = 0;
    s.Rate_use = false;
    TLqpTestEnv::SetUserCode(70, false);
    struct Case
    {
        const char* Name;
        double Rate;
        int K1, K2, K3;
        double Z;
        bool Tanka;
        double Result;
    } cases[] = {
        // 6.66 converts to 999 (below), 6.67 to 1000.5 cut to 1000.
        {"below then up", 150, 1, 0, 0, 1000, true, 6.67},
        {"exact", 100, 1, 0, 0, 1000, true, 10},
        // 6.67 converts to 1000.5 rounded up to 1001 (above 1000.5); 6.66
        // gives 999, below, so one step back up.
        {"from above", 150, 2, 1, 2, 1000.5, true, 6.67},
        // Whole amounts: 6 gives 900, 7 gives 1050.
        {"whole amounts", 150, 1, 0, 0, 1000, false, 7},
        {"zero amount", 150, 1, 0, 0, 0, true, 0},
        {"negative amount", 150, 1, 0, 0, -1000, true, -6.67},
        {"rate zero", 0, 1, 0, 0, 1000, true, 0},
        {"negative rate", -150, 1, 0, 0, 1000, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const double r = Module->RateCalcBack(c.Rate, c.K1, c.K2, c.K3, c.Z, QString(), c.Tanka);
        EXPECT_NEAR(r, c.Result, 1e-9);
        // Where the stepping as written ends, the answer is the same.
        if (c.Rate > 0) {
            const auto literal = LiteralRateCalcBack(c.Rate, c.K1, c.K2, c.K3, c.Z, c.Tanka ? 2 : 0);
            ASSERT_TRUE(literal.has_value());
            EXPECT_NEAR(r, *literal, 1e-9);
        }
    }

    // A sweep of amounts against the literal stepping, both directions.
    for (int k3 = 1; k3 <= 3; ++k3)
        for (double z = 1; z < 3000; z += 97.3) {
            SCOPED_TRACE(z);
            const auto literal = LiteralRateCalcBack(37.25, 2, 2, k3, z, 2);
            ASSERT_TRUE(literal.has_value());
            EXPECT_NEAR(Module->RateCalcBack(37.25, 2, 2, k3, z, QString(), true), *literal, 1e-9);
        }
}

TEST_F(DamLQPDMRatesTest, RateCalcBackTakesTwoDecimalsForAForeignCodeEvenWithoutRateUse)
{
    THVSetUp& s = HVSetUp();
    s.TankaDecimal = 0;
    s.KingakuDecimal = 0;
    s.Rate_use = false;
    TLqpTestEnv::SetUserCode(70, true);
    EXPECT_NEAR(Module->RateCalcBack(150, 1, 0, 0, 1000, QStringLiteral("USD"), true), 6.67, 1e-9);
    EXPECT_NEAR(Module->RateCalcBack(150, 1, 0, 0, 1000, QStringLiteral("JPY"), true), 7, 1e-9);
    EXPECT_NEAR(Module->RateCalcBack(150, 1, 0, 0, 1000, QString(), false), 7, 1e-9);
    // The display rule asks for foreign currencies in use; this one does not.
    EXPECT_FALSE(Module->IsUsed_SpDecimalLenght(QStringLiteral("USD")));
    TLqpTestEnv::SetUserCode(70, false);
    EXPECT_NEAR(Module->RateCalcBack(150, 1, 0, 0, 1000, QStringLiteral("USD"), true), 7, 1e-9);
}

TEST_F(DamLQPDMRatesTest, RateCalcBackEndsPromptlyWhenNoAmountReaches)
{
    HVSetUp().TankaDecimal = 3;
    const TThreadCpuStopwatch cpu;
    // The start is already past the amount range.
    EXPECT_EQ(Module->RateCalcBack(1e-9, 1, 0, 0, 1e9, QString(), true), 0);
    EXPECT_LT(cpu.Seconds(), 1.0);
}

TEST_F(DamLQPDMRatesTest, HomeAmountOfAForeignAmount)
{
    HVSetUp().KingakuDecimal = 0;
    Module->SiireInfo.CONVRATE = 150;
    Module->SiireInfo.RATECALCKBN1 = 1;
    EXPECT_EQ(Module->GetCalcGaikaKinToZikokuKin(6.67), QStringLiteral("1,000"));
    Module->SiireInfo.RATECALCKBN1 = 2;
    Module->SiireInfo.RATECALCKBN2 = 3;
    EXPECT_EQ(Module->GetGaikaKin(2, 1.5, QString()), QStringLiteral("3.00"));
}
