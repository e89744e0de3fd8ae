/*
 * Checks the number-formatting helpers against the shared settings object returned by HVSetUp().
 * It covers pattern builders and the split formatter that fills their patterns, plus display
 * functions that pick decimals from settings and a rate code. It also covers value checks that
 * trim or reject numbers, the size remark builder, and attachment calls that store nothing. Tests
 * change settings step by step inside one test, so the order of assignments decides each
 * expectation. The fixture snapshots every setting the tests write and puts it back, because a
 * flag left over in the shared object would change later tests.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "common/dm_formats.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"
#include "platform/dialogs.h"

namespace {

// Puts the settings these rules read back as they were.
class DmFormatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        THVSetUp& s = HVSetUp();
        // SuryoDecimal is read through its getter and written back through SetSuryoDecimal in
        // TearDown, so the restore goes through the same accessor pair the tests use.
        FSuryo = s.SuryoDecimal();
        FKingaku = s.KingakuDecimal;
        FTanka = s.TankaDecimal;
        FDecimalSuryo = s.Decimal_Suryo;
        FRateUse = s.Rate_use;
        FStdRate = s.StdRateCD;
        // The whole UserCode flag array is copied, so every index the tests flip (18, 30, 70 and
        // 71) comes back together.
        FCodes = s.UserCode;
    }
    void TearDown() override
    {
        THVSetUp& s = HVSetUp();
        s.SetSuryoDecimal(FSuryo);
        s.KingakuDecimal = FKingaku;
        s.TankaDecimal = FTanka;
        s.Decimal_Suryo = FDecimalSuryo;
        s.Rate_use = FRateUse;
        s.StdRateCD = FStdRate;
        s.UserCode = FCodes;
    }

    int FSuryo = 0, FKingaku = 0, FTanka = 0, FDecimalSuryo = 0;
    bool FRateUse = false;
    QString FStdRate;
    std::array<bool, 181> FCodes{};
};

} // namespace

TEST_F(DmFormatsTest, PatternBuilders)
{
    struct Case
    {
        int n;
        const char *amount, *quantity, *nformat;
    };
    // Each row pairs a decimal count with its three patterns. -1 gives "#," for amounts but "0,"
    // for quantities, and the printf-style form stops at %.0n. From two decimals on, every decimal
    // digit but the last is an optional '#' and the last stays '0'.
    const Case cases[] = {
        {-1, "#,", "0,", "%.0n"},
        {0, "0,", "0,", "%.0n"},
        {1, "0.0,", "0.0,", "%.1n"},
        {2, "0.#0,", "0.#0,", "%.2n"},
        {3, "0.##0,", "0.##0,", "%.3n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildAmountFormat(c.n), c.amount) << c.n;
        EXPECT_EQ(BuildQuantityFormat(c.n), c.quantity) << c.n;
        EXPECT_EQ(BuildNFormat(c.n), c.nformat) << c.n;
    }
    // BuildQuantityFormat(3) is "0.##0," yet 1.5 prints as 1.500, so the split formatter pads to
    // the full count of decimal places instead of dropping the optional '#' digits.
    EXPECT_EQ(OrvelSplitFormat(1.5, BuildQuantityFormat(3)), "1.500");
}

TEST_F(DmFormatsTest, SplitFormatting)
{
    struct Case
    {
        double x;
        int decimals;
        const char* expected;
    };
    // With 0 decimals the fraction is cut, and -0.5 loses its sign. With decimals the value is
    // rounded half away from zero at the last place, for example 1234567.25 at 1 gives 1,234,567.3
    // and 0.996 at 2 gives 1.00.
    const Case cases[] = {
        {1234.5, 0, "1,234"},      // the fraction is dropped, not rounded up
        {1234.5, 2, "1,234.50"},
        {-1234.5, 1, "-1,234.5"},
        {-1234.5, 0, "-1,234"},
        {-0.5, 1, "-0.5"},         // the sign stays
        {-0.5, 0, "0"},
        {1234.996, 2, "1,235.00"}, // the decimals carry into the integer part
        {0.996, 2, "1.00"},
        {1234567.25, 1, "1,234,567.3"},
        {0, 2, "0.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrvelSplitFormat(c.x, BuildQuantityFormat(c.decimals)), c.expected) << c.x << " " << c.decimals;
}

TEST_F(DmFormatsTest, DisplayMethodsFollowTheSettingsAndTheRateCode)
{
    THVSetUp& s = HVSetUp();
    s.UserCode[71] = false;
    s.SetSuryoDecimal(2);
    // With flag 71 off, SuryoDecimal 2 is not used: 1234.56 is cut to 1,234 and the n-format is
    // %.0n, while the purchase quantity still shows three decimals.
    EXPECT_EQ(OrvelSuryoFormatFloat(QString(), 1234.56), "1,234");
    EXPECT_EQ(OrvelSuryoKeisiki(), "%.0n");
    EXPECT_EQ(OrvelSiireSuryoFormatFloat(1.5), "1.500");
    s.UserCode[71] = true;
    // With flag 71 on, SuryoDecimal 2 reaches all three results, and the purchase quantity drops
    // from three decimals to two.
    EXPECT_EQ(OrvelSuryoFormatFloat(QString(), 1234.56), "1,234.56");
    EXPECT_EQ(OrvelSuryoKeisiki(), "%.2n");
    EXPECT_EQ(OrvelSiireSuryoFormatFloat(1.5), "1.50");

    s.UserCode[18] = true;
    s.Decimal_Suryo = 1;
    // With flag 18 on, Decimal_Suryo 1 rounds 2.25 to 2.3; with it off, the same value is shown
    // unrounded.
    EXPECT_EQ(OrvelKBSuryoFormatFloat(QString(), 2.25), "2.3");
    s.UserCode[18] = false;
    EXPECT_EQ(OrvelKBSuryoFormatFloat(QString(), 2.25), "2.25");

    // The rate-code rule: a foreign rate shows two decimals.
    s.KingakuDecimal = 0;
    s.TankaDecimal = 1;
    s.Rate_use = true;
    s.UserCode[70] = true;
    s.StdRateCD = QStringLiteral("JPY");
    struct Case
    {
        const char* rate;
        const char *amount, *unitPrice;
    };
    // USD differs from StdRateCD JPY, so both amount and unit price get two decimals. JPY and an
    // empty code fall back to KingakuDecimal 0 (1,234, the half cut) and TankaDecimal 1 (1,234.5).
    const Case cases[] = {{"USD", "1,234.50", "1,234.50"}, {"JPY", "1,234", "1,234.5"}, {"", "1,234", "1,234.5"}};
    for (const Case& c : cases) {
        EXPECT_EQ(OrvelKingakuFormatFloat(QString(), 1234.5, c.rate), c.amount) << c.rate;
        EXPECT_EQ(OrvelTankaFormatFloat(QString(), 1234.5, c.rate), c.unitPrice) << c.rate;
    }
    s.UserCode[70] = false;
    // With flag 70 off the rate code is not consulted, so USD formats the same as a call with no
    // rate argument.
    EXPECT_EQ(OrvelKingakuFormatFloat(QString(), 1234.5, "USD"), "1,234");
    EXPECT_EQ(OrvelKingakuFormatFloat(QString(), 1234.5), "1,234");
}

TEST_F(DmFormatsTest, ValueChecks)
{
    THVSetUp& s = HVSetUp();
    s.UserCode[71] = false;
    // Quantities are cut toward zero at three decimals and keep their sign, as the negative row
    // shows.
    EXPECT_DOUBLE_EQ(OrvelSuryoCheck(1.23456), 1.234);
    EXPECT_DOUBLE_EQ(OrvelSuryoCheck(0.29), 0.29); // not a floor's 0.289
    EXPECT_DOUBLE_EQ(OrvelSuryoCheck(-1.23456), -1.234);

    // Message boxes are recorded instead of shown, for as long as this object lives, so the test
    // can count them.
    plat::ScopedRecordingDialogs dialogs;
    s.KingakuDecimal = 0;
    s.UserCode[30] = false;
    const double tooLong = 123456789012.0;
    // With the second argument false the over-long value is not rejected and comes back as
    // RoundKingaku gives it.
    EXPECT_DOUBLE_EQ(OrvelKingakuCheck(tooLong, false, true), s.RoundKingaku(tooLong));
    // A rejected value gives 0, and with the third argument false no box is raised, which the next
    // line confirms.
    EXPECT_DOUBLE_EQ(OrvelKingakuCheck(tooLong, true, false), 0);
    EXPECT_TRUE(dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox).empty());
    EXPECT_DOUBLE_EQ(OrvelKingakuCheck(tooLong, true, true), 0);
    const auto boxes = dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Box.Text, gloOrvelLib_GetCaption(QStringLiteral("MES_OVERPRICE")));
    // A value in range still follows KingakuDecimal 0: 12.7 comes back as 12, cut rather than
    // rounded.
    EXPECT_DOUBLE_EQ(OrvelKingakuCheck(12.7, true, true), 12);
}

TEST_F(DmFormatsTest, SizeRemark)
{
    const QString x = gloOrvelLib_GetCaption(QStringLiteral("KAKERU"));
    const QString phi = gloOrvelLib_GetCaption(QStringLiteral("FAI"));
    struct Case
    {
        double w, l, h, p, mh;
        QString expected;
    };
    // Zero dimensions are left out and the rest are joined by the KAKERU caption; a non-zero
    // fourth value switches to the FAI-prefixed form. The rows show decimals widened to match a
    // companion value: 12.25 makes 3 print as 3.00, 0.125 makes 7 print as 7.000, while 12.0004
    // alone prints as 12.
    const Case cases[] = {
        {0, 0, 0, 0, 0, ""},
        {100, 50, 20, 0, 0, "100" + x + "50" + x + "20"},
        {0, 0, 0, 12.5, 30, phi + "12.5" + x + "30.0"},
        {12.25, 0, 3, 0, 0, "12.25" + x + "3.00"},
        {12.0004, 0, 0, 0, 0, "12"},
        {0, 7, 0, 0, 0.125, "7.000" + x + "0.125"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SizeBikouSet(c.w, c.l, c.h, c.p, c.mh), c.expected) << c.expected.toStdString();
}

TEST_F(DmFormatsTest, AttachmentsAreNotStored)
{
    int seq = 5;
    const QByteArray data("abc");
    EXPECT_FALSE(BlobUpload(seq, &data, "a.txt", "remark"));
    EXPECT_FALSE(BlobUpload(seq, nullptr, "a.txt", "remark"));
    // A failed upload leaves seq as it was, whether or not data was passed.
    EXPECT_EQ(seq, 5);
    QString file = "x", remark = "y";
    EXPECT_FALSE(BlobDownload(5, nullptr, file, remark));
    // A failed download still clears both out parameters.
    EXPECT_TRUE(file.isEmpty());
    EXPECT_TRUE(remark.isEmpty());
    // Delete fails for sequence 0 as well as for an ordinary sequence number.
    EXPECT_FALSE(BlobDelete(0));
    EXPECT_FALSE(BlobDelete(5));
}
