/*
 * Tests the amount calculator TKingakuCal and the helper functions for splitting amounts and for
 * exact currency arithmetic. A table-driven test calls each conversion method on one calculator
 * and checks all five results. Other tests set fields by hand and call Calculate, and check that
 * the shared calculator is tied to the main thread. The remaining tests check that DivideEqually
 * and DistributeByRatio always hand out exactly the input amount, and how MulCurrency, DivCurrency
 * and the rounding helpers round and fail.
 */
#include <gtest/gtest.h>

#include <QThread>

#include "common/class_hv_calc.h"
#include "common/hv_calc_tax.h"
#include "util/orvel_numbers.h"
#include "platform/currency.h"
#include "platform/exception.h"
#include "platform/threads.h"

namespace {

// Parses a decimal string into a plat::Currency, so expected values can be written as text and
// compared exactly.
plat::Currency C(const char* text)
{
    return plat::StrToCurr(QString::fromLatin1(text));
}

// Relies on THVSimpleValueList converting to QStringList, so a whole split can be compared in one
// EXPECT_EQ.
QStringList Values(const THVSimpleValueList& list)
{
    return QStringList(list);
}

// Adds each entry's GetFloatValue into a default-constructed Currency; the split tests use it to
// prove that no part of the amount is lost or created by rounding.
plat::Currency Sum(const THVSimpleValueList& list)
{
    plat::Currency s;
    for (int i = 0; i < list.size(); ++i)
        s += list.GetFloatValue(i);
    return s;
}

} // namespace

TEST(KingakuCal, TheWorkedExamples)
{
    // Each row pairs a lambda that calls one calculator method with the five expected results; the
    // name is streamed with each failure to identify the row.
    struct Case
    {
        const char* name;
        std::function<TResKingakuCalc(TKingakuCal&)> run;
        const char *zeinukiTanka, *zeinukiKingaku, *zeikomiTanka, *zeikomiKingaku, *fcKingaku;
    };
    // Worked rows: 100 x 0.333 is 33.3, which rounds to 33 and gives 36 with tax; tkHikazei leaves
    // the tax-inclusive values equal to the net ones, while tkNone is taxed like tkKazei; quantity
    // 0 gives unit price 0 but still taxes the amount (300 to 330); 500 x 4 x 0.25 kg is 500; 12.5
    // x 3 x 2 faces is 75; 10 x rate 150 is 1500 per unit and 3000 for 2, and FcKingaku keeps the
    // foreign 10 x 2 = 20.
    const Case cases[] = {
        {"100 x 3 at 10 %", [](TKingakuCal& k) { return k.TankaSuryoToKingaku(C("100"), 3, 10, tkKazei, pftRoundOff, pftRoundDown); },
         "100", "300", "110", "330", "0"},
        {"100 x 0.333 at 10 %", [](TKingakuCal& k) { return k.TankaSuryoToKingaku(C("100"), 0.333, 10, tkKazei, pftRoundOff, pftRoundDown); },
         "100", "33", "110", "36", "0"},
        {"not taxable", [](TKingakuCal& k) { return k.TankaSuryoToKingaku(C("100"), 3, 10, tkHikazei, pftRoundOff, pftRoundDown); },
         "100", "300", "100", "300", "0"},
        {"tkNone is taxed", [](TKingakuCal& k) { return k.TankaSuryoToKingaku(C("100"), 3, 10, tkNone, pftRoundOff, pftRoundDown); },
         "100", "300", "110", "330", "0"},
        {"unit price from quantity 0", [](TKingakuCal& k) { return k.KingakuSuryoToTanka(C("300"), 0, 10, tkKazei, pftRoundOff, pftRoundDown); },
         "0", "300", "0", "330", "0"},
        {"unit price from 300 / 3", [](TKingakuCal& k) { return k.KingakuSuryoToTanka(C("300"), 3, 8, tkKazei, pftRoundOff, pftRoundUp); },
         "100", "300", "108", "324", "0"},
        {"by weight in kg", [](TKingakuCal& k) { return k.TankaSuryoJyuryoToKingaku(C("500"), 4, 0.25, 0, tkKazei, pftRoundOff, pftRoundOff); },
         "500", "500", "500", "500", "0"},
        {"by faces", [](TKingakuCal& k) { return k.TankaSuryoMensuToKingaku(C("12.5"), 3, 2, 0, tkKazei, pftRoundOff, pftRoundOff); },
         "12.5", "75", "12.5", "75", "0"},
        {"unit price by faces", [](TKingakuCal& k) { return k.KingakuSuryoMensuToTanka(C("75"), 3, 2, 0, tkKazei, pftRoundOff, pftRoundOff); },
         "12.5", "75", "12.5", "75", "0"},
        {"unit price by weight", [](TKingakuCal& k) { return k.KingakuSuryoJyuryoTanka(C("500"), 4, 0.25, 0, tkKazei, pftRoundOff, pftRoundOff); },
         "500", "500", "500", "500", "0"},
        {"a weight too small for a unit price", [](TKingakuCal& k) { return k.KingakuSuryoJyuryoTanka(C("500"), 1, 0.00004, 0, tkKazei, pftRoundOff, pftRoundOff); },
         "0", "500", "0", "500", "0"},
        {"foreign currency", [](TKingakuCal& k) { return k.FcTankaSuryoToKingaku(C("10"), 2, 150, 0, tkKazei); },
         "1500", "3000", "1500", "3000", "20"},
        {"foreign currency taxed", [](TKingakuCal& k) { return k.FcTankaSuryoToKingaku(C("10"), 2, 150, 10, tkKazei); },
         "1500", "3000", "1650", "3300", "20"},
    };
    // One calculator serves every row, so each row runs on whatever state the row before it left.
    TKingakuCal calc;
    for (const Case& c : cases) {
        const TResKingakuCalc r = c.run(calc);
        EXPECT_EQ(r.ZeinukiTanka, C(c.zeinukiTanka)) << c.name;
        EXPECT_EQ(r.ZeinukiKingaku, C(c.zeinukiKingaku)) << c.name;
        EXPECT_EQ(r.ZeikomiTanka, C(c.zeikomiTanka)) << c.name;
        EXPECT_EQ(r.ZeikomiKingaku, C(c.zeikomiKingaku)) << c.name;
        EXPECT_EQ(r.FcKingaku, C(c.fcKingaku)) << c.name;
    }
}

// Sets the input fields directly and lets Calculate choose the computation from CalcType and
// CalcKbn.
TEST(KingakuCal, CalculateByHand)
{
    TKingakuCal calc;
    // Grams: 250 g at 500 per kg, 4 pieces.
    calc.CalcType = ctZeinukiKingaku;
    calc.CalcKbn = ckTanakJyuryoSuryo;
    calc.JyuryoTani = jtg;
    // 250 g is 0.25 kg, so 500 x 4 x 0.25 gives the expected 500.
    calc.Jyuryo = 250;
    calc.Suryo = 4;
    calc.ZeinukiTanka = C("500");
    calc.Calculate();
    EXPECT_EQ(calc.ZeinukiKingaku, C("500"));

    // The tax-inclusive unit price kind computes nothing.
    calc.CalcType = ctZeikomiTanka;
    calc.ZeinukiKingaku = C("1");
    calc.Calculate();
    // The 1 set by hand survives, which is how the test shows this kind leaves the result
    // untouched.
    EXPECT_EQ(calc.ZeinukiKingaku, C("1"));

    // UserID 17 taxes whatever Taxkbn says.
    calc.prepareCalulate();
    calc.FcTanka = C("10");
    calc.FcRate = 150;
    calc.Suryo = 2;
    calc.Zeiritu = 10;
    calc.Taxkbn = tkHikazei;
    calc.CalcType = ctZeinukiKingaku;
    // 10 x 150 = 1500 per unit, x 2 = 3000, plus 10 % = 3300, even though Taxkbn says not taxable;
    // the user ID passed here changes the outcome.
    calc.Calculate(17);
    EXPECT_EQ(calc.ZeikomiKingaku, C("3300"));

    // Beyond the currency range raises instead of wrapping.
    calc.prepareCalulate();
    calc.CalcType = ctZeinukiKingaku;
    calc.ZeinukiTanka = C("900000000000000");
    calc.Suryo = 1000;
    // 900000000000000 x 1000 is 9e17, far above the largest Currency value, so an
    // EArgumentException is expected.
    EXPECT_THROW(calc.Calculate(), EArgumentException);
}

TEST(KingakuCal, TheSharedCalculatorIsForTheMainThread)
{
    // The first call creates the shared calculator and later calls on the main thread return the
    // same pointer.
    TKingakuCal* shared = KingakuCal();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(KingakuCal(), shared);
    bool raised = false;
    // The task runs off the main thread, where KingakuCal is expected to throw; raised is read
    // only after waitForFinished, so the worker's write is complete before the check.
    plat::RunTask([&] {
        try {
            KingakuCal();
        } catch (const Exception&) {
            raised = true;
        }
    }).waitForFinished();
    EXPECT_TRUE(raised);
    // Released so a later test gets a newly created shared calculator.
    FreeOfKingakuCal();
}

TEST(HvCalcTax, DivideEquallyKeepsTheSum)
{
    THVSimpleValueList list;
    // 100 / 3 rounds down to 33 each; the remaining 1 goes to the last entry when the flag is
    // false and to the first when it is true.
    DivideEqually(&list, C("100"), 3, false, pftRoundDown, 0);
    EXPECT_EQ(Values(list), QStringList({"33", "33", "34"}));
    DivideEqually(&list, C("100"), 3, true, pftRoundDown, 0);
    EXPECT_EQ(Values(list), QStringList({"34", "33", "33"}));
    DivideEqually(&list, C("10"), 4, false, pftRoundOff, 0);
    // 10 / 4 is 2.5 each; the rounded shares alternate between 3 and 2 and still add up to 10, and
    // the flag decides which position gets the first 3.
    EXPECT_EQ(Values(list), QStringList({"3", "2", "3", "2"}));
    DivideEqually(&list, C("10"), 4, true, pftRoundOff, 0);
    EXPECT_EQ(Values(list), QStringList({"2", "3", "2", "3"}));
    // A count of 0 leaves the list as the previous call filled it, with its 4 entries.
    DivideEqually(&list, C("10"), 0, true, pftRoundOff, 0);
    EXPECT_EQ(list.size(), 4);
    // Only checks that a null target list does not crash.
    DivideEqually(nullptr, C("10"), 2, true, pftRoundOff, 0);
}

TEST(HvCalcTax, DistributeByRatioAddsUpForEitherSignZeroAndLargeWeights)
{
    struct Case
    {
        const char* name;
        QStringList weights;
        const char* amount;
        THVProcFracType rule;
        bool remainderFirst;
    };
    // With pftRoundUp thirds of 100 round to 34 each, 102 in total, so the remainder step must
    // take 2 back for the sum to hold; the zero-weight and large-weight rows check the same sum
    // without dividing by zero or overflowing.
    const Case cases[] = {
        {"thirds rounded down", {"1", "1", "1"}, "100", pftRoundDown, false},
        {"thirds rounded up (too much given out)", {"1", "1", "1"}, "100", pftRoundUp, false},
        {"rounded up, remainder first", {"1", "2", "3"}, "100", pftRoundUp, true},
        {"negative amount", {"1", "1", "1"}, "-100", pftRoundOff, false},
        {"negative amount rounded up", {"2", "1", "1"}, "-101", pftRoundUp, false},
        {"zero weights", {"0", "0", "0"}, "10", pftRoundOff, false},
        {"a zero weight among others", {"0", "5", "5"}, "7", pftRoundOff, false},
        {"large weights", {"900000000000", "800000000000", "700000000000"}, "900000000000", pftRoundOff, false},
        {"no rounding", {"1", "1", "1"}, "100", pftNone, false},
    };
    for (const Case& c : cases) {
        THVSimpleValueList weights;
        for (const QString& w : c.weights)
            weights.append(w);
        THVSimpleValueList result;
        DistributeByRatio(&weights, &result, C(c.amount), c.remainderFirst, c.rule, 0);
        ASSERT_EQ(result.size(), weights.size()) << c.name;
        // The shares are joined into the failure message so a wrong split can be read directly.
        EXPECT_EQ(Sum(result), C(c.amount)) << c.name << ": " << Values(result).join(' ').toStdString();
    }

    // Shares by weight, the rest to the last position.
    THVSimpleValueList weights;
    weights << "1" << "2" << "3";
    THVSimpleValueList result;
    // 600 split 1:2:3 is exactly 100, 200 and 300, so no remainder is left to place.
    DistributeByRatio(&weights, &result, C("600"), false, pftRoundOff, 0);
    EXPECT_EQ(Values(result), QStringList({"100", "200", "300"}));
    // Only checks that a null result list does not crash.
    DistributeByRatio(&weights, nullptr, C("600"), false, pftRoundOff, 0);
}

TEST(HvCalcTax, ProductsWithQuantitiesAreExact)
{
    // 100 x 0.333 is exactly 33.3, with no floating-point drift from the quantity.
    EXPECT_EQ(MulCurrency(C("100"), 0.333), C("33.3"));
    EXPECT_EQ(MulCurrency(C("0.0001"), 0.5), C("0")); // a tie to the even neighbour
    // 0.0003 x 0.5 is 0.00015, a tie, which goes up to the even 0.0002.
    EXPECT_EQ(MulCurrency(C("0.0003"), 0.5), C("0.0002"));
    // 100 / 3 is cut to the four decimals a Currency holds, 33.3333.
    EXPECT_EQ(DivCurrency(C("100"), 3), C("33.3333"));
    EXPECT_EQ(DivCurrency(C("-1"), 0.25), C("-4"));
    EXPECT_THROW(DivCurrency(C("1"), 0), EArgumentException);
    // 922337203685477 x 2 exceeds the Currency range, so it raises instead of wrapping.
    EXPECT_THROW(MulCurrency(C("922337203685477"), 2), EArgumentException);
    // Rounding up at one decimal turns 1.21 into 1.3, while pftNone yields 0 and not the input.
    EXPECT_EQ(RoundCurrencyBy(pftRoundUp, C("1.21"), 1), C("1.3"));
    EXPECT_EQ(RoundCurrencyBy(pftNone, C("1.21"), 1), C("0"));
    EXPECT_FALSE(static_cast<bool>(RoundFuncOf(pftNone)));
    // RoundFuncOf(pftNone) is an empty function, but pftRoundOff rounds the tie 2.5 up to 3,
    // unlike the even-neighbour tie in MulCurrency.
    EXPECT_EQ(RoundFuncOf(pftRoundOff)(2.5), 3);
}
