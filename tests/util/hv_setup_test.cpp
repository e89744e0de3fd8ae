/*
 * Tests the settings object itself: its creation and freeing as a singleton, the defaults that a
 * read of an empty folder gives, and the accessors that clamp, check bounds or depend on user
 * codes. They also cover the day-change arithmetic, rounding by the configured decimals, the
 * digit-limit check, the text forms of the three man-hour types, the API version text and the
 * program-wide short date format.
 */
#include <gtest/gtest.h>

#include <QString>

#include <QDir>
#include <QFile>

#include "util/hv_setup.h"
#include "orvel_test_env.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/format_settings.h"

namespace {

// Every test reads its settings from an empty temporary application folder
// that holds only the shipped defaults file.
class HVSetUpTest : public ::testing::Test
{
protected:
    // The same reset as the catalogue tests, but without a fixed clock or user. The few tests that
    // need a clock create their own.
    void SetUp() override
    {
        FreeHVSetUp();
        plat::ResetFormatSettings();
        QDir().mkpath(FApp.Sub(QStringLiteral("SetUp")));
        QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/SetUpDefaults.Ini"),
            FApp.Sub(QStringLiteral("SetUp/SetUpDefaults.Ini")));
    }
    void TearDown() override
    {
        FreeHVSetUp();
        plat::ResetFormatSettings();
    }

    TempAppDir FApp;
};

TEST_F(HVSetUpTest, SingletonIsCreatedOnFirstUseAndFreedExplicitly)
{
    EXPECT_FALSE(HVSetUpAssigned());
    THVSetUp& first = HVSetUp();
    EXPECT_TRUE(HVSetUpAssigned());
    EXPECT_EQ(&first, &HVSetUp());
    first.KousuType = 2;
    // After FreeHVSetUp(), the next HVSetUp() builds and reads a new object, so KousuType is back
    // at its default.
    FreeHVSetUp();
    EXPECT_FALSE(HVSetUpAssigned());
    EXPECT_EQ(HVSetUp().KousuType, 0); // a new object with its defaults
}

TEST_F(HVSetUpTest, DefaultsOfARepresentativeSetOfFields)
{
    // The clock is fixed before the first HVSetUp(), so the clock-based defaults below are taken
    // from it: JisekInpDateS and SaisyuJisseki are the clock's date and time.
    plat::FixedClock clock(plat::EncodeDateTime(2024, 11, 21, 10, 30, 0));
    const THVSetUp& s = HVSetUp();

    // Creation state.
    EXPECT_EQ(s.TantoCDLength, 6);
    EXPECT_EQ(s.TantoCDJustify, 0);
    EXPECT_EQ(s.TantoCDBlock, 0);
    EXPECT_FALSE(s.GlobalMode);
    EXPECT_FALSE(s.HvLiteMode);
    EXPECT_FALSE(s.NoConnectBasicArea);
    EXPECT_FALSE(s.OnAfterReadSetUp);
    EXPECT_FALSE(s.OnWriteSetUp);
    for (int i = 0; i < 6; ++i) {
        const THB_Nouhinsyo& note = s.HB_Nouhinsyos[static_cast<std::size_t>(i)];
        EXPECT_EQ(note.LSyamei, hbtstAitesakimei);
        EXPECT_EQ(note.RSyamei, hbtstZisyamei);
        EXPECT_FALSE(note.LSealMarkFlg);
        EXPECT_TRUE(note.Title.isEmpty());
        EXPECT_EQ(note.KingakuPrtFlg, i < 3); // the read's defaults: delivery notes True, provisional False
    }
    for (int n = 1; n <= 180; ++n)
        EXPECT_FALSE(s.GetUserCode(n)) << n;

    // Key defaults as an empty settings file gives them.
    EXPECT_EQ(s.YMD, QStringLiteral("yyyy/mm/dd"));
    EXPECT_EQ(s.ShortYMD, QStringLiteral("yy/mm/dd"));
    EXPECT_EQ(s.OracleDateFormat, QStringLiteral("YY/MM/DD"));
    EXPECT_DOUBLE_EQ(s.DayChgTime, plat::EncodeTime(8, 0, 0));
    EXPECT_DOUBLE_EQ(s.DayChgTimeE, plat::EncodeTime(17, 0, 0));
    EXPECT_DOUBLE_EQ(s.YakanStartTime, plat::EncodeTime(15, 0, 0));
    EXPECT_DOUBLE_EQ(s.SaichiTime, plat::EncodeTime(8, 0, 0));
    EXPECT_EQ(s.WaritukeTani, 60);
    EXPECT_EQ(s.KeikakuTani, 1);
    EXPECT_EQ(s.KousuType, 0);
    EXPECT_EQ(s.TanmatuCD, QStringLiteral("LOCAL"));
    EXPECT_EQ(s.CalStart, 2024);
    EXPECT_DOUBLE_EQ(s.JisekInpDateS, plat::EncodeDate(2024, 11, 21));
    EXPECT_DOUBLE_EQ(s.JisekInpDateE, plat::EncodeDate(2025, 1, 20));
    EXPECT_DOUBLE_EQ(s.KanDateS, 0.0);
    EXPECT_DOUBLE_EQ(s.SaisyuJisseki, plat::EncodeDateTime(2024, 11, 21, 10, 30, 0));
    EXPECT_EQ(s.NendBeginMonth, 4);
    EXPECT_EQ(s.DecimalType1, 0);
    EXPECT_EQ(s.DecimalType2, 1);
    EXPECT_EQ(s.DecimalType3, 2);
    EXPECT_EQ(s.GTanka, 2);
    EXPECT_EQ(s.TaxRate, 5);
    EXPECT_DOUBLE_EQ(s.ShouhiZeiritu, 5.0);
    EXPECT_EQ(s.JishaSimebi, 20);
    EXPECT_EQ(s.JishaSiharaiJouken2, 10);
    EXPECT_EQ(s.Kotei_Edit_Permission, QStringLiteral("A"));
    EXPECT_EQ(s.Master_Edit_Level, QStringLiteral("Z"));
    EXPECT_EQ(s.WrbInpOnlyTodayLV, QStringLiteral("B"));
    EXPECT_EQ(s.CommaSeparator, QStringLiteral(","));
    EXPECT_EQ(s.ShousuTenMoji, QStringLiteral("."));
    EXPECT_EQ(s.TimeZone, QStringLiteral("09:00"));
    EXPECT_EQ(s.JyucyuNoFormat, QStringLiteral("<SEQNO8>"));
    EXPECT_EQ(s.ColTitle, 0xFEAC98);
    EXPECT_EQ(s.ColPanelLight, 0xFEE9E2);
    EXPECT_EQ(s.ColPanelDark, 0xFED1C2);
    EXPECT_EQ(s.ColGrid_Stripe, THVSetUp::clWindow);
    EXPECT_EQ(s.ColKeikakuNG, 255);
    EXPECT_EQ(s.ColMikeikaku, 16777215);
    EXPECT_TRUE(s.JisekInp);
    EXPECT_TRUE(s.GaiInp);
    EXPECT_TRUE(s.GaicyuKouho_buhin_Use);
    EXPECT_TRUE(s.KB_Overwrite_Renkei_Koutei_KNaiyou); // True without UserCode92
    EXPECT_FALSE(s.Use_Calendar);
    EXPECT_TRUE(s.Use_TimePanel);
    EXPECT_FALSE(s.BuhinLevelKanri);
    EXPECT_EQ(s.Rate_Calc_IntOrDec, riINTEGER);
    EXPECT_EQ(s.Rate_Calc_CutType, rcCUTOFF);
    EXPECT_EQ(s.SuryoDecimal(), 0);
    EXPECT_EQ(s.KBTyouhyo_Tyumonsyos[0].LSyamei, kbtstHacyusakimei);
    EXPECT_EQ(s.KBTyouhyo_Tyumonsyos[2].RSyamei, kbtstHacyusakimei);
    EXPECT_TRUE(s.KBTyouhyo_Tyumonsyos[1].DispLoginTantoFlg);
    EXPECT_TRUE(s.KBTyouhyo_Tyumonsyos[1].DispTankaColFlg);
    EXPECT_FALSE(s.KBTyouhyo_Tyumonsyos[1].DispZipCdFlg);
    EXPECT_EQ(s.DatabaseName, QStringLiteral("HELVIN"));
    EXPECT_EQ(s.UserName, QStringLiteral("HELVIN_PRO_DATA"));

    // The read leaves YMD as the program-wide short date format.
    EXPECT_EQ(s.GetShortDateFormat(), QStringLiteral("yyyy/mm/dd"));
}

TEST_F(HVSetUpTest, AccessorsWithBehaviour)
{
    THVSetUp& s = HVSetUp();
    // A negative count is clamped to 0.
    s.SetSuryoDecimal(-3);
    EXPECT_EQ(s.SuryoDecimal(), 0);
    s.SetSuryoDecimal(3);
    EXPECT_EQ(s.SuryoDecimal(), 3);

    s.JisekiTanka = 5;
    EXPECT_EQ(s.JisekiTankaKbn(), dsujtankaTantoKikai);
    s.JisekiTanka = 2;
    EXPECT_EQ(s.JisekiTankaKbn(), dsujtankaKouteiK);
    s.JisekiTanka = -1;
    EXPECT_EQ(s.JisekiTankaKbn(), dsujtankaTantoKikai);

    // The flag takes effect only when UserCode22 is also set.
    s.SetWrbInpOnlyToday(true);
    EXPECT_FALSE(s.WrbInpOnlyToday());
    s.UserCode[22] = true;
    EXPECT_TRUE(s.WrbInpOnlyToday());

    // The index range is 0 to 2 (the high index is 2). A set outside the range is ignored, and a
    // get outside it returns empty text.
    s.SetKBTyouhyo_Tyumonsyo15_TyukiStrs(2, QStringLiteral("note"));
    s.SetKBTyouhyo_Tyumonsyo15_TyukiStrs(3, QStringLiteral("ignored"));
    s.SetKBTyouhyo_Tyumonsyo15_StampFrameNMs(-1, QStringLiteral("ignored"));
    EXPECT_EQ(s.GetKBTyouhyo_Tyumonsyo15_TyukiStrs(2), QStringLiteral("note"));
    EXPECT_EQ(s.GetKBTyouhyo_Tyumonsyo15_TyukiStrs(3), QString());
    EXPECT_EQ(s.GetKBTyouhyo_Tyumonsyo15_StampFrameNMs(-1), QString());
    EXPECT_EQ(s.KBTyouhyo_Tyumonsyo15_TyukiStrs_High(), 2);

    // KariNouhinTitle2 is kept in HB_Nouhinsyos[4], and NouhinTitle2 reads HB_Nouhinsyos[1].
    s.SetKariNouhinTitle2(QStringLiteral("K2"));
    EXPECT_EQ(s.HB_Nouhinsyos[4].Title, QStringLiteral("K2"));
    s.HB_Nouhinsyos[1].Title = QStringLiteral("N2");
    EXPECT_EQ(s.NouhinTitle2(), QStringLiteral("N2"));

    // Numbers up to 180 are accepted and index UserCode directly; 181 is ignored.
    s.SetUserCode(181, true);
    EXPECT_FALSE(s.GetUserCode(181));
    s.SetUserCode(180, true);
    EXPECT_TRUE(s.UserCode[180]);

    // The offset is OffsetHour / 24 of a day: 6 / 24 = 0.25, and -3 / 24 = -0.125.
    s.OffsetHour = 6;
    EXPECT_DOUBLE_EQ(s.OffsetTime(), 0.25);
    s.OffsetHour = -3;
    EXPECT_DOUBLE_EQ(s.OffsetTime(), -0.125);
}

// Without UserCode122, the result is DayChgTimeE: 17 / 24. With it, a SaichiTime at or before the
// 8:00 day change is moved to the next calendar day: 6:00 gives 1 + 6 / 24 = 1.25, and 0:00 gives
// 1.0. A later time such as 20:00 stays at 20 / 24.
TEST_F(HVSetUpTest, DaySaichiTime)
{
    THVSetUp& s = HVSetUp();
    s.DayChgTime = plat::EncodeTime(8, 0, 0);
    s.DayChgTimeE = plat::EncodeTime(17, 0, 0);
    const struct
    {
        bool userCode122;
        int saichiHour;
        double expected;
    } cases[] = {
        {false, 6, 17.0 / 24},
        {true, 6, 1.25},      // before the day change: the next calendar day
        {true, 8, 1 + 8.0 / 24}, // at the day change still the next day
        {true, 20, 20.0 / 24},
        {true, 0, 1.0},
    };
    for (const auto& c : cases) {
        s.UserCode[122] = c.userCode122;
        s.SaichiTime = plat::EncodeTime(c.saichiHour, 0, 0);
        EXPECT_NEAR(s.Day_SaichiTime(), c.expected, 1e-12) << c.userCode122 << " " << c.saichiHour;
    }
}

// UserCode30 rounds amounts up instead of cutting them, and an exact value stays as it is. A tiny
// excess such as 12.00004 at 0 decimals is not rounded up. Negative amounts move toward zero
// either way: -1.239 gives -1.23. Counts of 7 and -1 give whole numbers here.
TEST_F(HVSetUpTest, RoundingByTheConfiguredDecimals)
{
    THVSetUp& s = HVSetUp();
    const struct
    {
        int decimals;
        bool userCode30;
        double x, expected;
    } kingaku[] = {
        {2, false, 1.231, 1.23}, {2, true, 1.231, 1.24}, {2, true, 1.23, 1.23}, {0, true, 12.00004, 12},
        {2, true, -1.239, -1.23}, {7, false, 1.9, 1}, {7, true, 1.2, 2}, {-1, false, 5.5, 5},
        {2, false, -1.239, -1.23}, {5, false, 1.123456, 1.1235}, // fixed to 1.1235 before the cut
    };
    for (const auto& c : kingaku) {
        s.KingakuDecimal = c.decimals;
        s.UserCode[30] = c.userCode30;
        EXPECT_DOUBLE_EQ(s.RoundKingaku(c.x), c.expected) << c.decimals << " " << c.userCode30 << " " << c.x;
    }
    // RoundTanka cuts 1.239 to 1.23 even with UserCode30 set, while 1.99999999 comes out as
    // exactly 2.0.
    s.UserCode[30] = true; // rounds up amounts only
    s.TankaDecimal = 2;
    EXPECT_DOUBLE_EQ(s.RoundTanka(1.239), 1.23);
    EXPECT_DOUBLE_EQ(s.RoundTanka(1.99999999), 2.0);
    s.SetSuryoDecimal(1);
    // With one decimal, -2.59 is cut toward zero to -2.5; the free RoundSuryo gives the same
    // result through the singleton.
    EXPECT_DOUBLE_EQ(s.RoundSuryo(-2.59), -2.5);
    EXPECT_DOUBLE_EQ(RoundSuryo(-2.59), -2.5); // the unit routine through the singleton
}

// Without UserCode71, a value is over the limit once its magnitude reaches 10^10; 9999999999.5 is
// over. With UserCode71, the text of the number is limited to 15 characters, counting the sign and
// a leading "0", and a text in exponent form is always over.
TEST_F(HVSetUpTest, IsKetaOverAtItsBoundaries)
{
    THVSetUp& s = HVSetUp();
    const struct
    {
        bool userCode71;
        double x;
        bool over;
    } cases[] = {
        {false, 9999999999.0, false},
        {false, 10000000000.0, true},
        {false, -9999999999.0, false},
        {false, -10000000000.0, true},
        {false, 9999999999.5, true},
        {true, 999999999999999.0, false},    // 15 digits
        {true, -999999999999999.0, true},    // 15 digits and a sign
        {true, 1234567890123456.0, true},    // exponent form 1.23456789012346E15
        {true, 12345678901234.5, false},     // 14 + 1
        {true, 12345678901234.56, false},    // the text keeps 15 digits: 14 + 1
        {true, -1234567890123.45, true},     // a sign, 13 + 2
        {true, 0.12345678901234, false},     // "0" + 14
        {true, 0.123456789012345, true},     // "0" + 15
    };
    for (const auto& c : cases) {
        s.UserCode[71] = c.userCode71;
        EXPECT_EQ(s.IsKetaOver(c.x), c.over) << c.userCode71 << " " << c.x;
    }
}

TEST_F(HVSetUpTest, ManHourTextsOverTheThreeTypes)
{
    THVSetUp& s = HVSetUp();
    const struct
    {
        int type;
        bool userCode30;
        int minutes;
        const char* text;
    } cases[] = {
        {0, false, 0, ""},     {1, false, 0, ""},     {2, false, 0, ""},
        {0, false, 125, "2.05"}, {1, false, 125, "2.08"}, {1, true, 125, "2.08"}, {2, false, 125, "125"},
        {1, false, 100, "1.66"}, {1, true, 100, "1.67"}, {0, false, 90, "1.30"}, {1, false, 90, "1.50"},
        {0, false, -90, "-1.30"}, {1, false, 45, "0.75"}, {0, false, 60, "1.00"}, {0, false, 59, "0.59"},
        {1, false, -100, "-1.66"}, {1, true, -100, "-1.67"},
    };
    for (const auto& c : cases) {
        s.KousuType = c.type;
        s.UserCode[30] = c.userCode30;
        EXPECT_EQ(s.FormatKousu(c.minutes), QString::fromLatin1(c.text))
            << "type " << c.type << " uc30 " << c.userCode30 << " " << c.minutes;
    }
    s.UserCode[30] = false;
    // A fractional minute count that rounds up to .60 is carried into the hour.
    EXPECT_EQ(s.MiniteToKousuCore(59.999, 0), QStringLiteral("1.00"));
    EXPECT_EQ(s.MiniteToKousuCore(-59.999, 0), QStringLiteral("-1.00"));
    // Type 2 drops the fraction: 90.7 gives "90".
    EXPECT_EQ(s.MiniteToKousuCore(90.7, 2), QStringLiteral("90"));
    // The numeric form of type 0 reads the minutes as a fraction: 90 minutes gives 1.3. Type 2
    // keeps 90.5 as it is.
    EXPECT_DOUBLE_EQ(s.MiniteToKousuCoreToExtended(90, 0), 1.3);
    EXPECT_DOUBLE_EQ(s.MiniteToKousuCoreToExtended(-90, 0), -1.3);
    EXPECT_DOUBLE_EQ(s.MiniteToKousuCoreToExtended(100, 1), 1.66);
    EXPECT_DOUBLE_EQ(s.MiniteToKousuCoreToExtended(90.5, 2), 90.5);
}

// The text is "API:" followed by the year's last two digits, the month, a dot and the day without
// a leading zero: 2024-11-05 gives "API:2411.5". A time part is ignored, and a date that is
// incomplete or not numeric gives empty text.
TEST_F(HVSetUpTest, ApiVersionText)
{
    const struct
    {
        const char* date;
        const char* text;
    } cases[] = {
        {"2024-11-21", "API:2411.21"},
        {"2024-11-05", "API:2411.5"},
        {"2024-11-05T10:00:00", "API:2411.5"},
        {"2024-11", ""},
        {"", ""},
        {"2024-11-xx", ""},
    };
    for (const auto& c : cases) {
        TRecVersion v;
        v.date = QString::fromLatin1(c.date);
        EXPECT_EQ(v.GetAPIVersion(), QString::fromLatin1(c.text)) << c.date;
    }
}

// SetShortDateFormat changes the program-wide format. ReadSetUp puts YMD back to its key default
// and makes that the format again.
TEST_F(HVSetUpTest, ShortDateFormatIsTheProgramWideOne)
{
    THVSetUp& s = HVSetUp();
    s.SetShortDateFormat(QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(plat::FormatSettings().ShortDateFormat, QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(s.GetShortDateFormat(), QStringLiteral("dd/mm/yyyy"));
    s.YMD = QStringLiteral("mm/dd/yyyy");
    s.ReadSetUp(); // key defaults again, then YMD becomes the format
    EXPECT_EQ(s.GetShortDateFormat(), QStringLiteral("yyyy/mm/dd"));
}

} // namespace
