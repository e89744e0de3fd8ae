/*
 * Tests how CalendarRead fills a TCalendarTbl from the login answer's month list plus a
 * person-to-group table fetched through a caller-given GET function. Also tests how
 * ReadTimePatterns turns the answer's pattern objects into period minutes, and the company day
 * lookups, working-day stepping and date-horizon check built on them. The fixture parses
 * login_answer.json, keeps master_tantomst.json as the text the GET function returns, and gives
 * each test a fresh store prepared for 2024. Server() records every requested path and can answer
 * with an error status instead. TimePatternReadTest reads the patterns once in SetUp with the day
 * change at 08:00, and its tests check what that read left in the pattern tables.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

#include "common/calendar_read.h"
#include "common/calendar_tbl.h"
#include "util/hv_resource.h"
#include "util/orvel_test_env.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/json.h"

namespace {

QByteArray ReadFixture(const char* name)
{
    // A file that cannot be opened gives empty bytes; the ASSERTs in SetUp turn that into a
    // failure.
    QFile file(QStringLiteral(QTX_SOURCE_DIR "/tests/common/data/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The months of the login fixture, as the server sends them.
const QString JanCompany = QStringLiteral("###  ##") + QStringLiteral(" c5  # ") + QStringLiteral("     ##") +
                           QStringLiteral("     ##") + QStringLiteral("   ");
const QString GroupJan = QStringLiteral("#BBCB##BBBBB##BBBBB##BBBBB##BBB");
// The company month with days 21 to 24 replaced by A: left(20) keeps days 1–20 and mid(24) keeps
// days 25–31.
const QString KoteiJan = JanCompany.left(20) + QStringLiteral("AAAA") + JanCompany.mid(24);
// Day 1 closed, then one code for the other 30 days; the supplier month below has days 1 and 2
// closed and the rest blank.
const QString MachineJan = QStringLiteral("#") + QString(30, QLatin1Char('K'));
const QString SupplierJan = QStringLiteral("##") + QString(29, QLatin1Char(' '));
const QString LineJan = QStringLiteral("#") + QString(30, QLatin1Char('L'));
const QString JigJan = QStringLiteral("#") + QString(30, QLatin1Char('J'));

plat::TDateTime Day(int y, int m, int d) { return plat::EncodeDate(y, m, d); }

class CalendarReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Answer = plat::JsonParse(ReadFixture("login_answer.json"));
        TantoAnswer = QString::fromUtf8(ReadFixture("master_tantomst.json"));
        ASSERT_TRUE(Answer.is_object());
        ASSERT_FALSE(TantoAnswer.isEmpty());
        // A fresh store per test; PrepareLoad(2024) gives the window that the first test reads
        // back as 1 January 2024 to 31 December 2033.
        Store = std::make_unique<TCalendarTbl>();
        Store->PrepareLoad(2024);
    }

    THVGetRequestFunc Server(int status = 200)
    {
        // Captures this and status by value; each call records the path, and any status other than
        // 200 answers with an error text and sets RaiseException.
        return [this, status](const QString& path) {
            Paths << path;
            THVResponseRec r;
            r.StatusCode = status;
            r.ResultText = status == 200 ? TantoAnswer : QStringLiteral("server error");
            r.RaiseException = status != 200;
            return r;
        };
    }

    // Every load uses the fixture's month list and the normal person answer.
    void LoadCalendars() { CalendarRead(*Store, Answer["calendar"], Server()); }

    plat::Json Answer;
    QString TantoAnswer;
    QStringList Paths;
    std::unique_ptr<TCalendarTbl> Store;
};

// ---- Month calendars ---------------------------------------------------------------

TEST_F(CalendarReadTest, TheWindowKeepsItsFirstAndLastMonthAndSkipsTheMonthsAround)
{
    LoadCalendars();
    EXPECT_EQ(Store->ZensyaCalStart, Day(2024, 1, 1));
    EXPECT_EQ(Store->ZensyaCalEnd, Day(2033, 12, 31));

    EXPECT_EQ(Store->GetCal(2024, 1), JanCompany);
    // Codes beyond the month's last day are ignored.
    EXPECT_EQ(Store->GetCal(2033, 12), QString(31, QLatin1Char('Q')));
    // Months just outside the window, before and after, stay at the default.
    EXPECT_EQ(Store->GetCal(2034, 1), Store->GetDefCal(2034, 1));
    EXPECT_EQ(Store->GetCal(2023, 12), Store->GetDefCal(2023, 12));

    // The person's December 2033 is kept, the January 2034 of another is not.
    ASSERT_EQ(Store->TantoCalRecCount(), 2);
    // Person months come back longer than the month, so the check takes the first 31 characters.
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("T001"), 2033, 12).left(31), QString(31, QLatin1Char('A')));
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("T002"), 2034, 1), Store->GetDefCal(2034, 1));
    // Reading does not mark the store changed.
    EXPECT_FALSE(Store->ChangeFlag);
}

TEST_F(CalendarReadTest, CompanyDaysStartAsSundaysAndServerMonthsOverrideThem)
{
    // Before the read: every Sunday of the window is a holiday.
    EXPECT_EQ(Store->GetCal(2024, 1), QStringLiteral("      #      #      #      #   "));
    LoadCalendars();

    const struct
    {
        int month, day;
        QChar code;
    } cases[] = {
        {1, 6, '#'},  // a Saturday the server closed
        {1, 7, '#'},  // a Sunday the server keeps closed
        {1, 14, ' '}, // a Sunday the server opened
        {1, 9, 'c'},
        {2, 4, '#'},  // inside the short February text
        {2, 25, ' '}, // a Sunday past the end of the short text: a working day
        {2, 29, ' '},
        {3, 3, '#'},  // March has no server month: Sundays stay
        {3, 4, ' '},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.month).arg(c.day).toStdString());
        EXPECT_EQ(Store->GetCal(2024, c.month).at(c.day - 1), c.code);
    }
    // 2024 is a leap year: February stays 29 characters even though the server text is shorter.
    EXPECT_EQ(Store->GetCal(2024, 2).size(), 29);
}

TEST_F(CalendarReadTest, EachKindGoesToItsOwnList)
{
    LoadCalendars();
    EXPECT_EQ(Store->GetKoteiCal(QStringLiteral("KOTEI1"), 2024, 1), KoteiJan);
    // GetKouteiCal trims the code, so " KOTEI1 " finds the KOTEI1 month.
    EXPECT_EQ(Store->GetKouteiCal(QStringLiteral(" KOTEI1 "), 2024, 1), KoteiJan);
    EXPECT_EQ(Store->GetTantoGRCal(QStringLiteral("G1"), 2024, 1), GroupJan);
    EXPECT_EQ(Store->GetKikaiCal(QStringLiteral("M01"), 2024, 1), MachineJan);
    EXPECT_EQ(Store->GetGaicyuCal(QStringLiteral("S01"), 2024, 1), SupplierJan);
    EXPECT_EQ(Store->GetKouzaCal(QStringLiteral("L01"), 2024, 1), LineJan);
    EXPECT_EQ(Store->GetJiguCal(QStringLiteral("J01"), 2024, 1), JigJan);

    EXPECT_EQ(Store->KoteiCalRecCount(), 1);
    EXPECT_EQ(Store->TantoGRCalRecCount(), 1);
    EXPECT_EQ(Store->KikaiCalRecCount(), 1);
    EXPECT_EQ(Store->GaicyuCalRecCount(), 1);
    EXPECT_EQ(Store->KouzaCalRecCount(), 1);
    EXPECT_EQ(Store->JiguCalRecCount(), 1);
    // "t" (lower case) and "X" are no kinds: nothing of them is stored.
    EXPECT_EQ(Store->TantoCalRecCount(), 2);
    // Both entries are T001 (January 2024 and December 2033), so no other person's month was
    // stored.
    for (int i = 1; i <= Store->TantoCalRecCount(); ++i)
        EXPECT_EQ(Store->TantoCalRec()[static_cast<size_t>(i)].Code, QStringLiteral("T001"));
}

TEST_F(CalendarReadTest, APersonsBlankDaysFollowTheGroup)
{
    LoadCalendars();
    // Own codes on days 1, 4, 6 and 7; every other day from the group G1.
    const QString merged = QStringLiteral("#BBAB##BBBBB##BBBBB##BBBBB##BBB    ");
    // Positions 32 to 35 are blank: person months are returned 35 characters long.
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("T001"), 2024, 1), merged);
    // A person without months of their own has the group's month ...
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("T003"), 2024, 1), GroupJan);
    // ... and a person missing from the map the company's.
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("T999"), 2024, 1), JanCompany);
    // Day 4 takes the person's own code and day 5 the group's; each is turned into its pattern
    // number.
    EXPECT_EQ(Store->GetTantoKadoPtn(QStringLiteral("T001"), Day(2024, 1, 4)), 1);
    EXPECT_EQ(Store->GetTantoKadoPtn(QStringLiteral("T001"), Day(2024, 1, 5)), 2);
}

TEST_F(CalendarReadTest, HolidayWorkingReadsHashAsZForPersonsGroupsAndProcessesOnly)
{
    LoadCalendars();
    // Holiday working turns each '#' of person, group and process months into 'Z'; the other kinds
    // keep '#'.
    Store->SetKyujitsuShukkin(true);
    const struct
    {
        const char* what;
        QString month;
        QChar day1;
    } cases[] = {
        {"person", Store->GetTantoCal(QStringLiteral("T001"), 2024, 1), 'Z'},
        {"person via group", Store->GetTantoCal(QStringLiteral("T003"), 2024, 1), 'Z'},
        {"group", Store->GetTantoGRCal(QStringLiteral("G1"), 2024, 1), 'Z'},
        {"process", Store->GetKoteiCal(QStringLiteral("KOTEI1"), 2024, 1), 'Z'},
        {"process, linear", Store->GetKouteiCal(QStringLiteral("KOTEI1"), 2024, 1), 'Z'},
        {"process without month", Store->GetKoteiCal(QStringLiteral("NONE"), 2024, 1), 'Z'},
        {"machine", Store->GetKikaiCal(QStringLiteral("M01"), 2024, 1), '#'},
        {"supplier", Store->GetGaicyuCal(QStringLiteral("S01"), 2024, 1), '#'},
        {"line", Store->GetKouzaCal(QStringLiteral("L01"), 2024, 1), '#'},
        {"jig", Store->GetJiguCal(QStringLiteral("J01"), 2024, 1), '#'},
        {"company", Store->GetCal(2024, 1), '#'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.month.isEmpty());
        EXPECT_EQ(c.month.at(0), c.day1);
        // A month read as Z on day 1 must have no '#' left anywhere.
        EXPECT_FALSE(c.day1 == QLatin1Char('Z') && c.month.contains(QLatin1Char('#')));
    }
}

TEST_F(CalendarReadTest, AMonthLikeTheCompanyMonthIsNotKeptForGroupsAndProcesses)
{
    LoadCalendars();
    EXPECT_EQ(Store->TantoGRCalRecCount(), 1); // G2 equals the company month
    EXPECT_EQ(Store->KoteiCalRecCount(), 1);   // KOTEI2 too
    // Such a month is dropped from the list, yet the getters still answer with the company month.
    EXPECT_EQ(Store->GetTantoGRCal(QStringLiteral("G2"), 2024, 1), JanCompany);
    EXPECT_EQ(Store->GetKoteiCal(QStringLiteral("KOTEI2"), 2024, 1), JanCompany);
}

TEST_F(CalendarReadTest, RepeatedLoadsOfTheSameMonthsKeepOneEntryEach)
{
    LoadCalendars();
    const int counts[] = {Store->TantoCalRecCount(), Store->TantoGRCalRecCount(), Store->KoteiCalRecCount(),
                          Store->KikaiCalRecCount(), Store->GaicyuCalRecCount(), Store->KouzaCalRecCount(),
                          Store->JiguCalRecCount()};
    // Every master answer hands its months in again.
    LoadCalendars();
    LoadCalendars();
    const int again[] = {Store->TantoCalRecCount(), Store->TantoGRCalRecCount(), Store->KoteiCalRecCount(),
                         Store->KikaiCalRecCount(), Store->GaicyuCalRecCount(), Store->KouzaCalRecCount(),
                         Store->JiguCalRecCount()};
    // Each list keeps its size after the second and third loads.
    for (size_t i = 0; i < std::size(counts); ++i)
        EXPECT_EQ(again[i], counts[i]) << "list " << i;

    // A later answer with a changed month replaces it, and the lists stay
    // ordered for the halving search.
    plat::Json later = plat::Json::array();
    // Only day 1 is given: the replaced T001 month takes day 2 from the group again, and T000
    // sorts before T001, giving three entries.
    later.push_back({{"cyear", 2024}, {"cmonth", 1}, {"ckbn", "T"}, {"ccd", "T001"}, {"ctable", "A"}});
    later.push_back({{"cyear", 2024}, {"cmonth", 1}, {"ckbn", "T"}, {"ccd", "T000"}, {"ctable", "C"}});
    CalendarRead(*Store, later, Server());
    EXPECT_EQ(Store->TantoCalRecCount(), 3);
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("T001"), 2024, 1).left(2), QStringLiteral("AB"));
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("T000"), 2024, 1).left(1), QStringLiteral("C"));
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("T001"), 2033, 12).left(1), QStringLiteral("A"));
    const auto& rec = Store->TantoCalRec();
    // Adjacent entries must be in strict order of code, then year, then month.
    for (int i = 2; i <= Store->TantoCalRecCount(); ++i) {
        const auto& a = rec[static_cast<size_t>(i) - 1];
        const auto& b = rec[static_cast<size_t>(i)];
        EXPECT_TRUE(a.Code < b.Code || (a.Code == b.Code && (a.Year < b.Year || (a.Year == b.Year && a.Month < b.Month))));
    }
}

// ---- Person map --------------------------------------------------------------------

TEST_F(CalendarReadTest, ThePersonMapSkipsTheTypeHeaderAndIsSortedOrdinally)
{
    LoadCalendars();
    // Exactly one GET per read, for the person table.
    EXPECT_EQ(Paths, QStringList{QStringLiteral("/master/tantomst")});
    // The fixture's table holds four persons once the header row "S" is dropped; "T000000000"
    // sorts before "T001" by character codes.
    ASSERT_EQ(Store->TantoMstRecCount(), 4);
    const QString codes[] = {QStringLiteral("T000000000"), QStringLiteral("T001"), QStringLiteral("T002"),
                             QStringLiteral("T003")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Store->TantoMst[static_cast<size_t>(i)].TantoCD, codes[i]);
    EXPECT_EQ(Store->TantoMst[0].TantoGRCD, QStringLiteral("GROUP9")); // cut to 6
    EXPECT_EQ(Store->GetTantoGRCD(QStringLiteral("T003")), QStringLiteral("G1"));
    EXPECT_EQ(Store->GetTantoGRCD(QStringLiteral("T001")), QStringLiteral("G1"));
    EXPECT_EQ(Store->GetTantoGRCD(QStringLiteral("T002")), QString()); // null group
    EXPECT_EQ(Store->GetTantoGRCD(QStringLiteral("S")), QString());    // the header is no person
}

TEST_F(CalendarReadTest, PersonCodesAreCutInBytesOfTheSystemCodePage)
{
    // The cut counts bytes in CP932, where each of these characters takes two bytes, so 10 bytes
    // keep five characters and 6 bytes keep three.
    plat::TCodePageScope cp(QStringLiteral("CP932"));
    TantoAnswer = QStringLiteral(R"({"items":[{"tantocd":"S","tantogrcd":"S"},)"
                                 R"({"tantocd":"担当者コード長い","tantogrcd":"班グループ"}]})");
    // An empty month list still fetches the person table; the header row "S" is skipped, leaving
    // one person.
    CalendarRead(*Store, plat::Json::array(), Server());
    ASSERT_EQ(Store->TantoMstRecCount(), 1);
    EXPECT_EQ(Store->TantoMst[0].TantoCD, QStringLiteral("担当者コー")); // 10 bytes
    EXPECT_EQ(Store->TantoMst[0].TantoGRCD, QStringLiteral("班グル"));    // 6 bytes
}

TEST_F(CalendarReadTest, AFailedPersonTableLeavesTheMapEmptyAndStillReadsTheMonths)
{
    LoadCalendars();
    ASSERT_EQ(Store->TantoMstRecCount(), 4);
    // A 500 answer empties the map built by the earlier read, while the months are read again as
    // before.
    CalendarRead(*Store, Answer["calendar"], Server(500));
    EXPECT_EQ(Store->TantoMstRecCount(), 0);
    EXPECT_EQ(Store->GetCal(2024, 1), JanCompany);
    // Without the map the person's blanks take the company's codes.
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("T001"), 2024, 1).left(7), QStringLiteral("###A ##"));
}

TEST_F(CalendarReadTest, MalformedAnswersAreReportedAndKeepWhatWasRead)
{
    // An array instead of an object.
    TantoAnswer = QStringLiteral("[1, 2]");
    EXPECT_THROW(CalendarRead(*Store, Answer["calendar"], Server()), EJsonError);
    // An object without items.
    TantoAnswer = QStringLiteral("{\"rows\": []}");
    EXPECT_THROW(CalendarRead(*Store, Answer["calendar"], Server()), EJsonError);
    // A good person answer, but the month list is an object, not an array.
    TantoAnswer = QStringLiteral("{\"items\": []}");
    EXPECT_THROW(CalendarRead(*Store, plat::Json::object(), Server()), EJsonError);
    // An empty function object for the GET gives EArgumentException.
    EXPECT_THROW(CalendarRead(*Store, Answer["calendar"], THVGetRequestFunc()), EArgumentException);

    // A month that is no date stops the read; the months before it stay.
    plat::Json months = plat::Json::array();
    months.push_back({{"cyear", 2024}, {"cmonth", 5}, {"ckbn", "T"}, {"ccd", "P9"}, {"ctable", "A"}});
    months.push_back({{"cyear", 2024}, {"cmonth", 13}, {"ckbn", "T"}, {"ccd", "P9"}, {"ctable", "B"}});
    months.push_back({{"cyear", 2024}, {"cmonth", 6}, {"ckbn", "T"}, {"ccd", "P9"}, {"ctable", "C"}});
    // The read stops at month 13 after storing May; June comes after it and is never stored, so
    // one entry remains.
    EXPECT_THROW(CalendarRead(*Store, months, Server()), EConvertError);
    EXPECT_EQ(Store->TantoCalRecCount(), 1);
    EXPECT_EQ(Store->GetTantoCal(QStringLiteral("P9"), 2024, 5).left(1), QStringLiteral("A"));
    months[0]["cyear"] = "abc"; // neither number nor numeric text: year 0, no date
    EXPECT_THROW(CalendarRead(*Store, months, Server()), EConvertError);
}

// ---- Company working days -----------------------------------------------------------

TEST_F(CalendarReadTest, CompanyDayPatternOfADate)
{
    LoadCalendars();
    // Walks forward from 1 January 2034, just after the window, until DayOfWeek answers 1, which
    // the cases treat as Sunday.
    plat::TDateTime sunday = Day(2034, 1, 1);
    while (plat::DayOfWeek(sunday) != 1)
        sunday += 1;
    const struct
    {
        plat::TDateTime date;
        int expected;
    } cases[] = {
        {Day(2024, 1, 9) + 0.75, 29}, // 'c'
        {Day(2024, 1, 10), 58},       // '5'
        {Day(2024, 1, 6), -1},
        {Day(2024, 1, 4), 0},
        {Day(2024, 1, 14), 0},        // a Sunday the server opened
        {Day(2033, 12, 31), 17},      // 'Q'
        {sunday, -1},                 // outside the window: the default week
        {sunday + 1, 0},
    };
    for (const auto& c : cases) {
        // The free function and the member must agree on every date; a time of day, as 0.75 in the
        // first case, does not change the answer.
        EXPECT_EQ(GetZenshaKadoPtn(*Store, c.date), c.expected) << c.date;
        EXPECT_EQ(Store->GetZensyaKadoPtn(c.date), c.expected) << c.date;
    }
}

TEST_F(CalendarReadTest, SteppingOverCompanyWorkingDays)
{
    LoadCalendars();
    // 5 January 2024 is a Friday; Saturday and Sunday are closed.
    const plat::TDateTime fridayAfternoon = Day(2024, 1, 5) + 14.0 / 24;
    // A non-zero step answers midnight of the found date, while a step of 0 gives back the input
    // with its time.
    const struct
    {
        const char* what;
        plat::TDateTime got, expected;
    } cases[] = {
        {"Friday 14:00 + 1", IncKadoDays(*Store, fridayAfternoon, 1), Day(2024, 1, 6)},
        {"Saturday + 1", IncKadoDays(*Store, Day(2024, 1, 6), 1), Day(2024, 1, 9)},
        {"Friday 14:00 + 2", IncKadoDays(*Store, fridayAfternoon, 2), Day(2024, 1, 9)},
        {"+ 0 keeps the time", IncKadoDays(*Store, fridayAfternoon, 0), fridayAfternoon},
        {"- 0 keeps the time", DecKadoDays(*Store, fridayAfternoon, 0), fridayAfternoon},
        {"Monday - 1", DecKadoDays(*Store, Day(2024, 1, 8) + 0.4, 1), Day(2024, 1, 7)},
        {"Monday - 2", DecKadoDays(*Store, Day(2024, 1, 8), 2), Day(2024, 1, 4)},
    };
    // Dates are compared as doubles, so the time part of a stepped result must be exactly zero.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.got, c.expected) << c.what;
}

TEST(CalendarDateCheck, DatesAfterTheHorizonAreRejected)
{
    // A temporary application folder and a fixed identity; FreeHVResource runs before the resource
    // file is written and again at the end, bracketing the only use of these captions.
    TempAppDir app;
    FixedIdentity identity;
    FreeHVResource();
    {
        QFile file(app.Sub(QStringLiteral("Setup")) + QStringLiteral("/Resource.txt"));
        ASSERT_TRUE(QDir().mkpath(app.Sub(QStringLiteral("Setup"))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The assertion below shows <MES> replaced by "3" followed by the YEAR caption.
        file.write("MES_ERRORHIDUKEHANI=Enter a date within <MES>.\nYEAR= years\n");
    }
    const plat::TDateTime end = plat::EncodeDate(2027, 3, 31);
    QString msg = QStringLiteral("untouched");
    // A date equal to the end passes and leaves msg as it was.
    EXPECT_FALSE(ErrorCheckCalDate(end, end, msg));
    EXPECT_EQ(msg, QStringLiteral("untouched"));
    EXPECT_FALSE(ErrorCheckCalDate(end - 1, end));
    // One second past the end already fails and fills msg.
    EXPECT_TRUE(ErrorCheckCalDate(end + 1.0 / 86400, end, msg));
    EXPECT_EQ(msg, QStringLiteral("Enter a date within 3 years."));
    // The overload without a message answers the same way.
    EXPECT_TRUE(ErrorCheckCalDate(end + 1, end));
    FreeHVResource();
}

// ---- Time patterns ------------------------------------------------------------------

class TimePatternReadTest : public CalendarReadTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so Answer and Store exist before the patterns are read with
        // the day change at 08:00.
        CalendarReadTest::SetUp();
        ReadTimePatterns(*Store, Answer, plat::EncodeTime(8, 0, 0));
    }

    struct Minutes
    {
        int start, end;
    };
    // Checks only the periods listed, from period 1 on; later periods are not looked at.
    static void ExpectPeriods(const TTimeRec& rec, std::initializer_list<Minutes> expected)
    {
        int j = 1;
        for (const Minutes& m : expected) {
            SCOPED_TRACE(j);
            EXPECT_EQ(rec.Periods[static_cast<size_t>(j)].StartMinute, m.start);
            EXPECT_EQ(rec.Periods[static_cast<size_t>(j)].EndMinute, m.end);
            ++j;
        }
    }
};

TEST_F(TimePatternReadTest, TheWorkedExamplesWithTheDayChangeAt0800)
{
    const TTimeRec& day = Store->TTimeRecTbl[0];
    // Minutes count from the 08:00 day change: 08:00 is minute 0, 12:00 is minute 240, and the
    // last end 200 (02:00 of the next day) is minute 1080. WorkMinutes 480 is periods 1 and 2, 240
    // each; period 3 has level 1 and does not count.
    ExpectPeriods(day, {{0, 240}, {300, 540}, {900, 1080}});
    EXPECT_EQ(day.PTNM, QStringLiteral("Day"));
    EXPECT_EQ(day.PeriodCount, 3);
    EXPECT_EQ(day.FirstTIMES, 800);
    EXPECT_EQ(day.LastTIMEE, 200);
    EXPECT_EQ(day.RegularEndMinute, 540);
    EXPECT_EQ(day.WorkMinutes, 480);
    EXPECT_EQ(day.Periods[3].KBN, 1);
    EXPECT_EQ(day.Periods[1].NOURYOKU, 1);
    EXPECT_EQ(day.Periods[2].NOURYOKU, 2);
    EXPECT_EQ(day.Periods[3].NOURYOKU, 9); // overtime keeps "not set"
    // StartDay and LengthDay are the minutes as fractions of 1440.
    EXPECT_DOUBLE_EQ(day.Periods[3].StartDay, 900 / 1440.0);
    EXPECT_DOUBLE_EQ(day.Periods[3].LengthDay, 180 / 1440.0);

    // A period after midnight that starts before the previous end moves to the next day.
    const TTimeRec& longDay = Store->TTimeRecTbl[1];
    ExpectPeriods(longDay, {{0, 240}, {300, 540}, {570, 720}, {840, 1080}, {1140, 1260}});
    EXPECT_EQ(longDay.WorkMinutes, 480);
    EXPECT_EQ(longDay.RegularEndMinute, 540);
    EXPECT_EQ(longDay.Periods[2].NOURYOKU, 1); // capacity given as text
}

TEST_F(TimePatternReadTest, NightPeriodsOfPersonsAndMachines)
{
    // A person's end before its start moves to the next day; a machine's does not.
    ExpectPeriods(Store->TTimeRecTbl[2], {{840, 1320}});
    ExpectPeriods(Store->TTimeRecTbl[3], {{1380, 1500}});
    // Person pattern 3 runs from 1380 to 1500; its first-day part stops at 1440, and it works 120
    // minutes.
    EXPECT_EQ(Store->TTimeRecTbl[3].Periods[1].FirstDayEndMinute, 1440);
    EXPECT_EQ(Store->TTimeRecTbl[3].WorkMinutes, 120);
    // The machine period keeps its end at 60, before its start.
    ExpectPeriods(Store->KTimeRecTbl[1], {{1380, 60}});
    ExpectPeriods(Store->KTimeRecTbl[2], {{840, 1320}});
    EXPECT_EQ(Store->KTimeRecTbl[1].Periods[1].NOURYOKU, 3);
}

TEST_F(TimePatternReadTest, KeysOtherThanAtAndCapitalLettersAreSkipped)
{
    // "Dx" names pattern 4; "a", "1" and "" name none.
    const TTimeRec& quoted = Store->TTimeRecTbl[4];
    EXPECT_EQ(quoted.PTNM, QStringLiteral("Quoted name"));
    EXPECT_EQ(quoted.PeriodCount, 1);
    EXPECT_EQ(quoted.Periods[1].TIMES, 0);
    EXPECT_EQ(quoted.Periods[1].NOURYOKU, 9); // the empty period keeps its reset values
    ExpectPeriods(quoted, {{0, 0}, {0, 240}});
    EXPECT_EQ(quoted.Periods[2].NOURYOKU, 1);
    // FirstTIMES is 800, the start of period 2 at minute 0, while period 1 is empty.
    EXPECT_EQ(quoted.FirstTIMES, 800);
    // Patterns 9 up to TimeRecPatternCount - 1 are not in the answer and show the reset state: an
    // empty name and FirstTIMES 9999999.
    for (int p = 9; p < TimeRecPatternCount; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(Store->TTimeRecTbl[static_cast<size_t>(p)].PTNM.isEmpty());
        EXPECT_EQ(Store->TTimeRecTbl[static_cast<size_t>(p)].FirstTIMES, 9999999);
    }
    // Machine and supplier patterns beyond 27 are not touched by the reset.
    EXPECT_EQ(Store->KTimeRecTbl[27].FirstTIMES, 9999999);
    EXPECT_EQ(Store->KTimeRecTbl[28].FirstTIMES, 0);
    EXPECT_EQ(Store->GTimeRecTbl[28].Periods[1].NOURYOKU, 0);

}

TEST_F(TimePatternReadTest, LevelsCapacitiesNamesAndPeriodLimits)
{
    plat::TCodePageScope cp(QStringLiteral("CP932"));
    // Patterns are read again under CP932, since the name cut counts bytes in the code page in
    // use.
    ReadTimePatterns(*Store, Answer, plat::EncodeTime(8, 0, 0));
    const TTimeRec& e = Store->TTimeRecTbl[5];
    EXPECT_EQ(e.PTNM, QStringLiteral("日勤パターン長い")); // 16 bytes
    // A level text of "10" gives KBN 10; period 1 keeps its capacity of 3.
    EXPECT_EQ(e.Periods[1].KBN, 10);
    EXPECT_EQ(e.Periods[1].NOURYOKU, 3);
    EXPECT_EQ(e.Periods[2].KBN, 0);      // empty level text
    EXPECT_EQ(e.Periods[2].NOURYOKU, 1); // capacity 0 is "not set", then regular time gets 1
    EXPECT_EQ(e.Periods[3].NOURYOKU, 9);
    EXPECT_EQ(e.WorkMinutes, 60);        // only the level-0 period
    EXPECT_EQ(e.RegularEndMinute, 0);    // no level text is exactly "0"

    // Twelve periods given: the pattern keeps ten.
    const TTimeRec& many = Store->TTimeRecTbl[8];
    EXPECT_EQ(many.PeriodCount, 10);
    // LastTIMEE is the tenth period's end, and WorkMinutes 300 is counted over the ten kept
    // periods.
    EXPECT_EQ(many.LastTIMEE, 1730);
    EXPECT_EQ(many.WorkMinutes, 300);
}

TEST_F(TimePatternReadTest, MachineAndSupplierRules)
{
    // Machine pattern 0 is one period of 1440 minutes starting at the day change, TIMES 800.
    const TTimeRec& whole = Store->KTimeRecTbl[0];
    EXPECT_TRUE(whole.PTNM.isEmpty()); // "@" of the answer is not read
    EXPECT_EQ(whole.PeriodCount, 1);
    ExpectPeriods(whole, {{0, 1440}});
    EXPECT_EQ(whole.Periods[1].TIMES, 800);
    EXPECT_EQ(whole.Periods[1].LengthMinutes, 1440);
    EXPECT_EQ(whole.Periods[1].NOURYOKU, 9);
    EXPECT_EQ(whole.WorkMinutes, 1440);

    // A machine pattern with no periods still counts the whole day, while a supplier pattern with
    // none counts 0.
    EXPECT_EQ(Store->KTimeRecTbl[3].PeriodCount, 0);
    EXPECT_EQ(Store->KTimeRecTbl[3].WorkMinutes, 1440);
    EXPECT_EQ(Store->GTimeRecTbl[1].PeriodCount, 0);
    EXPECT_EQ(Store->GTimeRecTbl[1].WorkMinutes, 0);
    EXPECT_EQ(Store->GTimeRecTbl[0].Periods[1].NOURYOKU, 9);
    // Supplier pattern 0 works 540 minutes and keeps capacity 9 on period 1.
    EXPECT_EQ(Store->GTimeRecTbl[0].WorkMinutes, 540);
}

TEST_F(TimePatternReadTest, MalformedPatternsAreReported)
{
    const struct
    {
        const char* what;
        plat::Json period;
        bool conversion; // EConvertError, else EJsonError
    } cases[] = {
        {"time with a colon", {{"times", "8:00"}, {"timee", 1200}, {"kbn", "0"}, {"nouryoku", 1}}, true},
        {"null time", {{"times", 800}, {"timee", nullptr}, {"kbn", "0"}, {"nouryoku", 1}}, true},
        {"level digit and letter", {{"times", 800}, {"timee", 1200}, {"kbn", "1a"}, {"nouryoku", 1}}, true},
        {"capacity missing", {{"times", 800}, {"timee", 1200}, {"kbn", "0"}}, false},
        {"period not an object", plat::Json::array(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits its own copy of the answer, so one case's change does not reach the
        // next.
        plat::Json answer = Answer;
        // Replaces the first period of person pattern A.
        answer["tanto"]["A"]["tbl"][0] = c.period;
        if (c.conversion)
            EXPECT_THROW(ReadTimePatterns(*Store, answer, plat::EncodeTime(8, 0, 0)), EConvertError);
        else
            EXPECT_THROW(ReadTimePatterns(*Store, answer, plat::EncodeTime(8, 0, 0)), EJsonError);
    }
    plat::Json noMachines = Answer;
    // Without the machine member, the whole read fails with EJsonError.
    noMachines.erase("kikai");
    EXPECT_THROW(ReadTimePatterns(*Store, noMachines, plat::EncodeTime(8, 0, 0)), EJsonError);
}

} // namespace
