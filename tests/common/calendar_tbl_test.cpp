/*
 * Checks TCalendarTbl, which keeps month strings of day codes for the company and for several
 * kinds of resource, keyed by code, year and month. The static helpers are tested first: day codes
 * to pattern numbers and back, month lengths, and cutting a code at ';'. Each fixture test then
 * starts from a new store prepared by PrepareLoad(2024) and drives the Set*Cal setters and Get*Cal
 * getters. It checks record counts, how capacity grows, the record limit and its error box, keys
 * built with pattern numbers, fallback months for unknown codes, the cached day-pattern getters,
 * OnTableChange events and sorted insertion under EditingFlg. CalendarRead is also used to load
 * JSON month rows into a store that is already full.
 */
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <tuple>
#include <vector>

#include "common/calendar_read.h"
#include "common/calendar_tbl.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/json.h"

namespace {

// Builds a month of `days` copies of one code, e.g. Month('A', 3) is "AAA", so whole stored months
// can be compared in one check.
QString Month(QChar code, int days) { return QString(days, code); }

// Gives each test its own store, prepared for 2024 so that 2024 months fall inside the store's
// window while 2034 and 2040 lie outside it.
class CalendarTblTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Store = std::make_unique<TCalendarTbl>();
        Store->PrepareLoad(2024);
    }
    std::unique_ptr<TCalendarTbl> Store;
};

TEST(CalendarTblCodes, DayCodesAndPatternNumbers)
{
    // Expected pattern numbers: blank, '@' and any character outside A-Z, a-z and 0-9 give 0, and
    // '#' gives -1. Letters and digits run 1..62 in the order A-Z, a-z, 0-9, e.g. 'a' is 26 + 1 =
    // 27 and '0' is 52 + 1 = 53.
    const struct
    {
        QChar code;
        int number;
    } cases[] = {{' ', 0}, {'#', -1}, {'@', 0}, {'A', 1}, {'Z', 26}, {'a', 27}, {'z', 52},
                 {'0', 53}, {'9', 62}, {'[', 0}, {'`', 0}, {QChar(0x65E5), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TCalendarTbl::PTCDToInt(c.code), c.number) << QString(c.code).toStdString();

    // The reverse mapping gives one character for 0..62, with 0 mapped to '@', and an empty string
    // for -1 or 63; the loop then checks the round trip for every pattern 1..62.
    EXPECT_EQ(TCalendarTbl::IntToPTCD(0), QStringLiteral("@"));
    EXPECT_EQ(TCalendarTbl::IntToPTCD(26), QStringLiteral("Z"));
    EXPECT_EQ(TCalendarTbl::IntToPTCD(27), QStringLiteral("a"));
    EXPECT_EQ(TCalendarTbl::IntToPTCD(62), QStringLiteral("9"));
    EXPECT_EQ(TCalendarTbl::IntToPTCD(-1), QString());
    EXPECT_EQ(TCalendarTbl::IntToPTCD(63), QString());
    for (int n = 1; n <= 62; ++n)
        EXPECT_EQ(TCalendarTbl::PTCDToInt(TCalendarTbl::IntToPTCD(n).at(0)), n);

    // February has 29 days in 2024 and 28 in 2023, and month 13 throws EConvertError rather than
    // returning a length.
    EXPECT_EQ(TCalendarTbl::GetTukiNissu(2024, 2), 29);
    EXPECT_EQ(TCalendarTbl::GetTukiNissu(2023, 2), 28);
    EXPECT_EQ(TCalendarTbl::GetTukiNissu(2024, 12), 31);
    EXPECT_THROW(TCalendarTbl::GetTukiNissu(2024, 13), EConvertError);
    // CommaCut keeps the part before the first ';' and returns a code without ';' unchanged.
    EXPECT_EQ(TCalendarTbl::CommaCut(QStringLiteral("T01;3;x")), QStringLiteral("T01"));
    EXPECT_EQ(TCalendarTbl::CommaCut(QStringLiteral("T01")), QStringLiteral("T01"));
}

TEST_F(CalendarTblTest, SettersKeepTheMonthLengthAndTheWindow)
{
    // Cleared first, so the next check shows that the setter itself raises the flag.
    Store->ChangeFlag = false;
    Store->SetTantoCal(QStringLiteral("T1"), 2034, 1, Month('A', 31), false);
    EXPECT_EQ(Store->TantoCalRecCount(), 0);
    EXPECT_TRUE(Store->ChangeFlag); // set even for a month outside the window

    Store->SetTantoCal(QStringLiteral("T1"), 2024, 2, Month('A', 40), false); // cut to 29
    Store->SetTantoCal(QStringLiteral("T2"), 2024, 2, QStringLiteral("B"), false); // padded
    ASSERT_EQ(Store->TantoCalRecCount(), 2);
    // Record lists are read from index 1, so [1] is T1's month and [2] is T2's.
    EXPECT_EQ(Store->TantoCalRec()[1].Table, Month('A', 29));
    EXPECT_EQ(Store->TantoCalRec()[2].Table, QStringLiteral("B") + Month(' ', 28));

    // A company month of 20 codes leaves the rest of the month blank.
    Store->SetCal(2024, 3, Month('#', 20));
    EXPECT_EQ(Store->GetCal(2024, 3), Month('#', 20) + Month(' ', 11));
}

TEST_F(CalendarTblTest, GroupsProcessesAndJigsDropMonthsLikeTheCompanysOthersKeepThem)
{
    // The default company month for April 2024 is the baseline against which process, jig and
    // group months are compared.
    const QString company = Store->GetCal(2024, 4);
    // Differs from the company month only on 1 April.
    const QString other = QStringLiteral("A") + company.mid(1);

    // With the last argument true the setter searches for an existing record. So the first call
    // stores nothing, the second adds P1, and the third finds P1 and removes it.
    Store->SetKoteiCal(QStringLiteral("P1"), 2024, 4, company, true);
    EXPECT_EQ(Store->KoteiCalRecCount(), 0);
    Store->SetKoteiCal(QStringLiteral("P1"), 2024, 4, other, true);
    EXPECT_EQ(Store->KoteiCalRecCount(), 1);
    Store->SetKoteiCal(QStringLiteral("P1"), 2024, 4, company, true); // back to the company: removed
    EXPECT_EQ(Store->KoteiCalRecCount(), 0);

    Store->SetJiguCal(QStringLiteral("J1"), 2024, 4, other);
    Store->SetJiguCal(QStringLiteral("J1"), 2024, 4, other); // replaces
    EXPECT_EQ(Store->JiguCalRecCount(), 1);
    Store->SetJiguCal(QStringLiteral("J1"), 2024, 4, company);
    EXPECT_EQ(Store->JiguCalRecCount(), 0);

    // The Tanto, Kikai, Gaicyu and Kouza lists keep a month even when it equals the company's, one
    // record each.
    Store->SetTantoCal(QStringLiteral("T1"), 2024, 4, company, false);
    Store->SetKikaiCal(QStringLiteral("M1"), 2024, 4, company, false);
    Store->SetGaicyuCal(QStringLiteral("S1"), 2024, 4, company, false);
    Store->SetKouzaCal(QStringLiteral("L1"), 2024, 4, company);
    EXPECT_EQ(Store->TantoCalRecCount(), 1);
    EXPECT_EQ(Store->KikaiCalRecCount(), 1);
    EXPECT_EQ(Store->GaicyuCalRecCount(), 1);
    EXPECT_EQ(Store->KouzaCalRecCount(), 1);

    // Without the search a repeated month is appended again.
    Store->SetTantoCal(QStringLiteral("T1"), 2024, 4, other, false);
    EXPECT_EQ(Store->TantoCalRecCount(), 2);
}

TEST_F(CalendarTblTest, ListsGrowInStepsOf500)
{
    // Capacity starts at 500. A count of 498 leaves it there, while 499 raises it to 1000.
    EXPECT_EQ(Store->TantoCalMax(), 500);
    Store->SetTantoCalRecCount(498);
    EXPECT_EQ(Store->TantoCalMax(), 500);
    Store->SetTantoCalRecCount(499);
    EXPECT_EQ(Store->TantoCalMax(), 1000);
    // Lowering the count never shrinks the capacity, and the vector keeps at least that many
    // entries.
    Store->SetTantoCalRecCount(10);
    EXPECT_EQ(Store->TantoCalMax(), 1000);
    EXPECT_GE(static_cast<int>(Store->TantoCalRec().size()), 1000);
    Store->SetTantoCalRecCount(2600); // a jump of several steps still has room
    // With a count of 2600, capacity must end above 2601, several 500-steps beyond 1000.
    EXPECT_GT(Store->TantoCalMax(), 2601);
}

TEST_F(CalendarTblTest, TheRecordLimitShowsItsMessageAndTheLoadGoesOn)
{
    // Captures the dialogs raised during the test so the error box can be checked.
    plat::ScopedRecordingDialogs dialogs;
    // 100,000 months of one kind: codes in order, ten years of months each.
    for (int i = 0; i < TCalendarTbl::CalRecLimit; ++i) {
        // Each code takes 120 months in a row from January 2024, e.g. i = 121 gives T00001, year
        // 2024 + 1/12 = 2024 and month 121 % 12 + 1 = 2. The codes run T00000..T00833.
        const QString code = QStringLiteral("T%1").arg(i / 120, 5, 10, QLatin1Char('0'));
        Store->SetTantoCal(code, static_cast<std::uint16_t>(2024 + (i % 120) / 12),
                           static_cast<std::uint16_t>(i % 12 + 1), QStringLiteral("A"), false);
    }
    // The limit itself is reached without any dialog.
    ASSERT_EQ(Store->TantoCalRecCount(), 100000);
    EXPECT_TRUE(dialogs->Calls().empty());

    Store->ChangeFlag = false;
    // T99999 is a new key, so the 100001st record is refused. The count stays the same, ChangeFlag
    // stays false and exactly one error box is shown.
    Store->SetTantoCal(QStringLiteral("T99999"), 2024, 1, QStringLiteral("B"), false);
    EXPECT_EQ(Store->TantoCalRecCount(), 100000);
    EXPECT_FALSE(Store->ChangeFlag);
    const auto boxes = dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Box.Type, plat::TMsgDlgType::mtError);
    EXPECT_EQ(boxes[0].Box.Title, QStringLiteral("DLG_ERROR"));
    EXPECT_EQ(boxes[0].Box.Text, QStringLiteral("MES_CAL_KIKANOVER"));
    ASSERT_EQ(boxes[0].Box.Buttons.size(), 1u);
    EXPECT_EQ(boxes[0].Box.Buttons[0].Caption, QStringLiteral("E_OK"));
    EXPECT_EQ(boxes[0].Box.Buttons[0].ModalResult, plat::mr::Ok);

    // An existing month can still be replaced, and a load carries on past
    // the month that did not fit.
    dialogs->Clear();
    // The rows are a new code, T99998, that cannot fit; a replacement of T00000's January month,
    // which needs no new record; and a row of kind U, which lands in the group list.
    plat::Json months = plat::Json::array();
    months.push_back({{"cyear", 2024}, {"cmonth", 1}, {"ckbn", "T"}, {"ccd", "T99998"}, {"ctable", "C"}});
    months.push_back({{"cyear", 2024}, {"cmonth", 1}, {"ckbn", "T"}, {"ccd", "T00000"}, {"ctable", "D"}});
    months.push_back({{"cyear", 2024}, {"cmonth", 1}, {"ckbn", "U"}, {"ccd", "G1"}, {"ctable", "E"}});
    // The callback answers every request that CalendarRead makes with status 404.
    CalendarRead(*Store, months, [](const QString&) {
        THVResponseRec r;
        r.StatusCode = 404;
        return r;
    });
    // Only the refused T99998 row adds a box, and the two rows after it are still applied.
    EXPECT_EQ(dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox).size(), 1u);
    EXPECT_EQ(Store->TantoCalRecCount(), 100000);
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("T00000"), 2024, 1).left(1), QStringLiteral("D"));
    EXPECT_EQ(Store->TantoGRCalRecCount(), 1);
}

TEST_F(CalendarTblTest, KeysWithCalendarPatternNumbersAndTrimmedCodes)
{
    // With CalendarPTN 2, a Tanto or group code is stored as its part before ';' followed by ";2",
    // so "T1;x" becomes "T1;2". Lookups by "T1" or "T1;" still find it.
    Store->CalendarPTN = 2;
    Store->SetTantoCal(QStringLiteral("T1;x"), 2024, 5, Month('A', 31), false);
    ASSERT_EQ(Store->TantoCalRecCount(), 1);
    EXPECT_EQ(Store->TantoCalRec()[1].Code, QStringLiteral("T1;2"));
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("T1"), 2024, 5).left(1), QStringLiteral("A"));
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("T1;"), 2024, 5).left(1), QStringLiteral("A"));
    Store->SetTantoGRCal(QStringLiteral("G1"), 2024, 5, Month('B', 31), false);
    EXPECT_EQ(Store->TantoGRCalRec()[1].Code, QStringLiteral("G1;2"));
    EXPECT_EQ(Store->GetTantoGRCal(QStringLiteral("G1"), 2024, 5).left(1), QStringLiteral("B"));

    // With CalendarKPTN 0 a machine code is only trimmed. So " M1 " and "M1" are one key, the
    // second searched set replaces the first, and a lookup with trailing blanks finds it.
    Store->CalendarKPTN = 0;
    Store->SetKikaiCal(QStringLiteral(" M1 "), 2024, 5, Month('K', 31), true);
    Store->SetKikaiCal(QStringLiteral("M1"), 2024, 5, Month('L', 31), true); // same machine
    ASSERT_EQ(Store->KikaiCalRecCount(), 1);
    EXPECT_EQ(Store->KikaiCalRec()[1].Code, QStringLiteral("M1"));
    EXPECT_EQ(Store->GetKikaiCal(QStringLiteral("M1  "), 2024, 5).left(1), QStringLiteral("L"));
}

TEST_F(CalendarTblTest, HalvingFindsEveryEntryAndNothingBetween)
{
    const QString codes[] = {QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("F")};
    // For 1, 2 and 3 stored codes, every stored code must be found. Codes sorting before, between
    // and after them must not be found, nor may another month of a stored code.
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        Store->PrepareLoad(2024);
        for (int i = 0; i < n; ++i)
            Store->SetGaicyuCal(codes[i], 2024, 6, Month('S', 30), false);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(Store->GetGaicyuCal(codes[i], 2024, 6), Month('S', 30)) << i;
        for (const char* between : {"A", "C", "E", "G"})
            EXPECT_NE(Store->GetGaicyuCal(QString::fromLatin1(between), 2024, 6), Month('S', 30));
        EXPECT_NE(Store->GetGaicyuCal(codes[0], 2024, 7), Month('S', 31));
    }
}

TEST_F(CalendarTblTest, MonthsOfResourcesWithoutOneFollowTheirKindsFallback)
{
    QString company = Store->GetCal(2024, 7);
    // Index 1 of the month string is the second day.
    company[1] = QLatin1Char('C'); // a pattern code on 2 July
    Store->SetCal(2024, 7, company);
    // The company month with each 'C' replaced by a blank.
    const QString holidaysOnly = QString(company).replace(QLatin1Char('C'), QLatin1Char(' '));

    // Unknown machines and jigs fall back to an all-blank month, even for 2040. Unknown Gaicyu and
    // Kouza codes get the company month without its pattern codes inside the window and GetDefCal
    // outside it. Unknown processes and groups get the full company month.
    EXPECT_EQ(Store->GetKikaiCal(QStringLiteral("M9"), 2024, 7), Month(' ', 31));
    EXPECT_EQ(Store->GetKikaiCal(QStringLiteral("M9"), 2040, 2), Month(' ', 31));
    EXPECT_EQ(Store->GetJiguCal(QStringLiteral("J9"), 2024, 7), Month(' ', 31));
    EXPECT_EQ(Store->GetGaicyuCal(QStringLiteral("S9"), 2024, 7), holidaysOnly);
    EXPECT_EQ(Store->GetKouzaCal(QStringLiteral("L9"), 2024, 7), holidaysOnly);
    EXPECT_EQ(Store->GetGaicyuCal(QStringLiteral("S9"), 2040, 2), Store->GetDefCal(2040, 2));
    EXPECT_EQ(Store->GetKoteiCal(QStringLiteral("P9"), 2024, 7), company);
    EXPECT_EQ(Store->GetTantoGRCal(QStringLiteral("G9"), 2024, 7), company);
    // For 7 July 2024 the expected day pattern is 0 for an unknown machine and -1 for an unknown
    // Gaicyu code.
    EXPECT_EQ(Store->GetKikaiKadoPtn(QStringLiteral("M9"), plat::EncodeDate(2024, 7, 7)), 0);
    EXPECT_EQ(Store->GetGaicyuKadoPtn(QStringLiteral("S9"), plat::EncodeDate(2024, 7, 7)), -1);
}

TEST_F(CalendarTblTest, DayPatternGettersServeTheMonthTheyFetchedFromTheirCache)
{
    Store->SetTantoCal(QStringLiteral("T1"), 2024, 8, Month('A', 31), false);
    Store->SetTantoCal(QStringLiteral("T2"), 2024, 8, Month('C', 31), false);
    // Noon of 5 August 2024. The fraction of a day does not change the result, and day + 1 is 6
    // August.
    const plat::TDateTime day = plat::EncodeDate(2024, 8, 5) + 0.5;
    EXPECT_EQ(Store->GetTantoKadoPtn(QStringLiteral("T1"), day), 1);

    // A later change is not seen until another person or month is asked.
    Store->SetTantoCal(QStringLiteral("T1"), 2024, 8, Month('B', 31), true);
    // T1 now holds 'B' (2), but the same person and month still return the cached 'A' (1). Asking
    // for T2 gives 'C' (3) and replaces the cache, after which T1 is read afresh and gives 2.
    EXPECT_EQ(Store->GetTantoKadoPtn(QStringLiteral("T1"), day + 1), 1);
    EXPECT_EQ(Store->GetTantoKadoPtn(QStringLiteral("T2"), day), 3);
    EXPECT_EQ(Store->GetTantoKadoPtn(QStringLiteral("T1"), day), 2);
}

TEST_F(CalendarTblTest, TableChangeEvents)
{
    std::vector<std::tuple<THVCalendarType, QString, int>> events;
    // Records the type, code and month of each OnTableChange call and checks that the sender is
    // the store.
    Store->OnTableChange = [&](TCalendarTbl* sender, THVCalendarType type, const QString& code, std::uint16_t,
                               std::uint16_t month) {
        EXPECT_EQ(sender, Store.get());
        events.emplace_back(type, code, month);
    };
    const QString company = Store->GetCal(2024, 9);
    Store->SetTantoCal(QStringLiteral("T1"), 2024, 9, company, false);     // stored
    Store->SetTantoGRCal(QStringLiteral("G1"), 2024, 9, company, false);   // not stored, still told
    Store->SetKoteiCal(QStringLiteral("P1"), 2024, 9, company, false);     // not stored, still told
    Store->SetKikaiCal(QStringLiteral(" M1"), 2024, 9, company, false);    // stored, trimmed key
    Store->SetGaicyuCal(QStringLiteral("S1"), 2024, 9, company, false);
    Store->SetJiguCal(QStringLiteral("J1"), 2024, 9, QStringLiteral("A"));  // never told
    Store->SetKouzaCal(QStringLiteral("L1"), 2024, 9, QStringLiteral("A")); // never told
    Store->SetTantoCal(QStringLiteral("T1"), 2040, 9, company, false);     // outside: not told
    Store->SetCal(2024, 9, company);
    // One event per call in call order, with the machine code trimmed to M1 and SetCal reported as
    // hvcalAll with an empty code.
    const std::vector<std::tuple<THVCalendarType, QString, int>> expected = {
        {hvcalTanto, QStringLiteral("T1"), 9},  {hvcalTantoGR, QStringLiteral("G1"), 9},
        {hvcalKoutei, QStringLiteral("P1"), 9}, {hvcalKikai, QStringLiteral("M1"), 9},
        {hvcalSiire, QStringLiteral("S1"), 9},  {hvcalAll, QString(), 9},
    };
    EXPECT_EQ(events, expected);
}

TEST_F(CalendarTblTest, EditingKeepsTheListsSorted)
{
    Store->SetGaicyuCal(QStringLiteral("S2"), 2024, 1, QStringLiteral("A"), false);
    Store->SetGaicyuCal(QStringLiteral("S1"), 2024, 2, QStringLiteral("B"), false);
    EXPECT_EQ(Store->GaicyuCalRec()[1].Code, QStringLiteral("S2")); // order of arrival
    // With EditingFlg set, a new record is placed so that the list stays sorted by code and then
    // by month.
    Store->EditingFlg = true;
    Store->SetGaicyuCal(QStringLiteral("S1"), 2024, 1, QStringLiteral("C"), false);
    const auto& rec = Store->GaicyuCalRec();
    // Code plus month makes the order visible: S1 January, S1 February, S2 January.
    EXPECT_EQ(rec[1].Code + QString::number(rec[1].Month), QStringLiteral("S11"));
    EXPECT_EQ(rec[2].Code + QString::number(rec[2].Month), QStringLiteral("S12"));
    EXPECT_EQ(rec[3].Code + QString::number(rec[3].Month), QStringLiteral("S21"));
    EXPECT_EQ(Store->GetGaicyuCal(QStringLiteral("S2"), 2024, 1).left(1), QStringLiteral("A"));
}

} // namespace
