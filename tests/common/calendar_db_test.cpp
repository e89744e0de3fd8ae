/*
 * Checks the calendar store against a running TStandInServer. A database read must equal what the
 * login answer gives. A save must survive a reload. Refused or unauthorised posts must leave the
 * CALENDAR and TIMETBL rows byte for byte as they were. Failed saves or queries must be reported
 * without touching the store. The fixture sets the global calendar start year and day-change time,
 * logs in through the initialize endpoint to learn its log id, and restores both globals in
 * TearDown; Dump and Difference turn two stores into comparable text lines, and the last test runs
 * its own server with request logging so it can count SQL queries.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QThread>

#include "common/calendar_read.h"
#include "common/calendar_tbl.h"
#include "component/hv_query.h"
#include "component/hv_request.h"
#include "component/hv_request_test_env.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/json.h"
#include "support/standin_server.h"
#include "support/test_session.h"

namespace {

// Start year written into HVSetUp().CalStart; Dump walks the ten years kYear to kYear + 9, and the
// 2040 rows used below lie after them.
constexpr int kYear = 2026;

// Every month of every list, the company days of the window and the person
// map, one line each, so that two stores compare as texts.
QStringList Dump(const TCalendarTbl& s)
{
    QStringList out;
    // The window comes first, so stores whose windows differ fail even when their months agree.
    out << QStringLiteral("window %1 %2").arg(s.ZensyaCalStart).arg(s.ZensyaCalEnd);
    // Ten years of twelve company months, 120 lines, all read through GetCal.
    for (int y = kYear; y <= kYear + 9; ++y)
        for (int m = 1; m <= 12; ++m)
            out << QStringLiteral("Z %1 %2 [%3]").arg(y).arg(m).arg(s.GetCal(y, m));
    // Each record list is read from index 1 through count, so entry 0 is never dumped and each
    // vector must hold count + 1 entries.
    const auto list = [&](const char* kind, const std::vector<TCalendarRec>& rec, int count) {
        for (int i = 1; i <= count; ++i)
            out << QStringLiteral("%1 %2 %3 %4 [%5]")
                       .arg(QLatin1String(kind), rec[i].Code)
                       .arg(rec[i].Year)
                       .arg(rec[i].Month)
                       .arg(rec[i].Table);
    };
    // The first letter only labels the list inside this dump; the filter in the save test depends
    // on "K" marking the machine list.
    list("T", s.TantoCalRec(), s.TantoCalRecCount());
    list("U", s.TantoGRCalRec(), s.TantoGRCalRecCount());
    list("P", s.KoteiCalRec(), s.KoteiCalRecCount());
    list("K", s.KikaiCalRec(), s.KikaiCalRecCount());
    list("G", s.GaicyuCalRec(), s.GaicyuCalRecCount());
    list("J", s.JiguCalRec(), s.JiguCalRecCount());
    list("B", s.KouzaCalRec(), s.KouzaCalRecCount());
    // Map entries in the store's order; Difference ignores order, so only their presence is
    // compared.
    for (const TTantoCalMst& m : s.TantoMst)
        out << QStringLiteral("map %1 %2").arg(m.TantoCD, m.TantoGRCD);
    return out;
}

// The lines of A that B lacks and the other way round, for a readable failure.
QString Difference(const QStringList& A, const QStringList& B)
{
    // Only membership counts: two lists with the same lines in another order, or with a line
    // repeated, give an empty text, which the tests take as equal.
    QString out;
    for (const QString& line : A)
        if (!B.contains(line))
            out += QStringLiteral("- ") + line + QLatin1Char('\n');
    for (const QString& line : B)
        if (!A.contains(line))
            out += QStringLiteral("+ ") + line + QLatin1Char('\n');
    return out;
}

// The stand-in with a demo site, a logged-in token session and the window
// of the demo's calendar year.
class CalendarDbTest : public ::testing::Test
{
protected:
    // The globals are saved before any assertion, so TearDown, which gtest runs even after a
    // failed ASSERT here, puts back the values from before the test.
    void SetUp() override
    {
        FSavedCalStart = HVSetUp().CalStart;
        FSavedDayChg = HVSetUp().DayChgTime;
        HVSetUp().CalStart = kYear;
        // Day change at 08:00, as a fraction of a day.
        HVSetUp().DayChgTime = 8.0 / 24;
        // A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_TRUE(FServer.Running()) << "the stand-in server did not start";
        FSession.UseBearer(FServer.BaseURL, FServer.Token);
        FSession.FRestURL2 = QStringLiteral("/client");
        // The initialize answer holds both the log id and the calendar month list that the first
        // test reads from FLogin.
        const THVResponseRec login = SendPostRequest(0, &FSession.FIdHTTP,
                                                     FServer.BaseURL + QStringLiteral("/api/client/setting/initialize"),
                                                     QStringLiteral("{}"));
        ASSERT_EQ(login.StatusCode, 200) << login.ResultText.toStdString();
        FLogin = plat::JsonParse(login.ResultText);
        // The log id arrives as a 64-bit number and is narrowed to int for the session.
        FSession.FLogID = static_cast<int>(FLogin["setting_data"]["logid"].get<long long>());
    }
    void TearDown() override
    {
        HVSetUp().CalStart = FSavedCalStart;
        HVSetUp().DayChgTime = FSavedDayChg;
    }

    // The raw rows of a table as the SQL endpoint gives them.
    QByteArray Rows(const QString& Sql)
    {
        // Returns the raw answer bytes, so comparing two calls shows whether anything in the table
        // changed.
        THVQuery q;
        q.SQL().Add(Sql);
        q.Open();
        return q.LastResponse();
    }

    THVResponseRec Post(const QString& Path, const QString& Body)
    {
        // Every post goes through the same session HTTP client as the login.
        return SendPostRequest(0, &FSession.FIdHTTP, FServer.BaseURL + QStringLiteral("/api/client") + Path, Body);
    }

    // Members are built in the order declared, so the request environment exists before the server
    // and session and is torn down after them.
    TRequestTestEnv FEnv;
    // The server's clock is fixed on a day inside kYear.
    TStandInServer FServer{TStandInOptions::FixedAt(QStringLiteral("2026-03-05 10:00:00"))};
    TTestSession FSession;
    plat::Json FLogin;
    int FSavedCalStart = 0;
    plat::TDateTime FSavedDayChg = 0;
};

TEST_F(CalendarDbTest, DatabaseLoadMatchesTheLoginsMonthsCompanyDaysAndPersonMap)
{
    TCalendarTbl fromLogin;
    // PrepareLoad sets up the window before CalendarRead; the database store below is read without
    // it.
    fromLogin.PrepareLoad(kYear);
    CalendarRead(fromLogin, FLogin["calendar"], [&](const QString& Path) {
        // The person-map fetch is answered by a real GET on the logged-in session.
        return SendGetRequest(0, &FSession.FIdHTTP, Path, FSession.FSessionID, 0);
    });

    TCalendarTbl fromDb;
    // Both flags are set first so the read can be seen to keep EditingFlg and clear ChangeFlag.
    fromDb.EditingFlg = true;
    fromDb.ChangeFlag = true;
    fromDb.CalendarDBRead();
    EXPECT_TRUE(fromDb.EditingFlg);
    EXPECT_FALSE(fromDb.ChangeFlag);
    // These non-empty checks stop two empty stores from passing the comparison below.
    EXPECT_GT(fromDb.TantoMstRecCount(), 0);
    EXPECT_GT(fromDb.KikaiCalRecCount(), 0);
    EXPECT_EQ(Difference(Dump(fromDb), Dump(fromLogin)), QString());
    // A group month is also compared through the getter, not only as stored records.
    EXPECT_EQ(fromDb.GetTantoGRCal(QStringLiteral("G01"), kYear, 7), fromLogin.GetTantoGRCal("G01", kYear, 7));
}

TEST_F(CalendarDbTest, TimePatternsLoadWithTheTablesOwnRules)
{
    TCalendarTbl store;
    store.TimeTblRead(0);
    // KijunTime gives 480 minutes, the same as pattern 0's WorkMinutes below.
    EXPECT_EQ(store.KijunTime(), 480);
    const TTimeRec& standard = store.TTimeRecTbl[0];
    EXPECT_EQ(standard.PeriodCount, 4);
    EXPECT_EQ(standard.Periods[4].StartMinute, 840);
    EXPECT_EQ(standard.Periods[4].EndMinute, 1080);
    EXPECT_EQ(standard.WorkMinutes, 480);
    // RegularEndMinute (540) lies before the end of period 4 (1080), so regular time ends before
    // the last period does.
    EXPECT_EQ(standard.RegularEndMinute, 540);
    // Machine pattern 0 stays the whole day; machine pattern 1 is the two shifts.
    EXPECT_EQ(store.KTimeRecTbl[0].WorkMinutes, 1440);
    EXPECT_EQ(store.KTimeRecTbl[1].PeriodCount, 2);
    // Patterns not read get the default capacity on persons and machines only.
    EXPECT_EQ(store.TTimeRecTbl[40].Periods[1].NOURYOKU, 1);
    EXPECT_EQ(store.GTimeRecTbl[40].Periods[1].NOURYOKU, 9);
    QString message;
    // A store freshly read from the database passes the check of all pattern tables.
    EXPECT_TRUE(store.CheckTimeRecTbl_All(message));
}

TEST_F(CalendarDbTest, SaveThenReloadKeepsDefaultsBlanksAndClearedPatternsAndLeavesOtherYears)
{
    // Year 2040 lies outside the window kYear..kYear + 9, so the save must leave this row alone,
    // as checked at the end.
    ASSERT_TRUE(FServer.RunSql(QStringLiteral(
        "INSERT INTO CALENDAR (CKBN, CCD, CYEAR, CMONTH, CTABLE) VALUES ('K', 'M001', 2040, 1, 'AAAA')")));

    TCalendarTbl store;
    store.CalendarDBRead();
    store.TimeTblRead(0);

    // January back to the default month, the machine's March all blank, a
    // new person month, person pattern B cleared.
    store.SetCal(kYear, 1, store.GetDefCal(kYear, 1));
    store.SetKikaiCal(QStringLiteral("M003"), kYear, 3, QString(31, QLatin1Char(' ')), true);
    store.SetTantoCal(QStringLiteral("000001"), kYear + 1, 4, QStringLiteral("#AB"), true);
    TimeRecReset(store.TTimeRecTbl[2], false);
    // Both saves must succeed and show no page; the reload below then reads what they wrote.
    ASSERT_TRUE(store.CalendarSave());
    ASSERT_TRUE(store.TimeTblSave());
    EXPECT_TRUE(FEnv.ShownPages().isEmpty());

    TCalendarTbl reloaded;
    reloaded.CalendarDBRead();
    reloaded.TimeTblRead(0);
    EXPECT_EQ(reloaded.GetCal(kYear, 1), reloaded.GetDefCal(kYear, 1));
    EXPECT_EQ(reloaded.GetKikaiCal(QStringLiteral("M003"), kYear, 3), QString(31, QLatin1Char(' ')));
    EXPECT_EQ(reloaded.GetTantoCal(QStringLiteral("000001"), kYear + 1, 4).left(3), QStringLiteral("#AB"));
    // A cleared pattern comes back with an empty name, while an untouched one keeps its name.
    EXPECT_TRUE(reloaded.TTimeRecTbl[2].PTNM.isEmpty());
    EXPECT_EQ(reloaded.TTimeRecTbl[1].PTNM, store.TTimeRecTbl[1].PTNM);
    EXPECT_EQ(reloaded.KTimeRecTbl[1].WorkMinutes, store.KTimeRecTbl[1].WorkMinutes);

    // Apart from the blank machine month (which the store need not keep),
    // the reloaded store is the saved one.
    QStringList saved = Dump(store);
    // The trailing space keeps the filter to March of 2026 only.
    saved.removeIf([](const QString& line) { return line.startsWith(QLatin1String("K M003 2026 3 ")); });
    EXPECT_EQ(Difference(Dump(reloaded), saved), QString());

    // The year outside the window is still there.
    EXPECT_TRUE(Rows(QStringLiteral("SELECT * FROM CALENDAR")).contains("2040"));
}

TEST_F(CalendarDbTest, RefusedSavesWriteNothing)
{
    // Snapshots taken before any post; TIMETBL is ordered so that row order cannot differ between
    // the two reads.
    const QByteArray calendarBefore = Rows(QStringLiteral("SELECT * FROM CALENDAR"));
    const QByteArray timeBefore = Rows(QStringLiteral("SELECT * FROM TIMETBL ORDER BY PTCD"));
    // A valid month, used inside a refused batch and in the 403 and 401 checks.
    const QString good = QStringLiteral(R"({"ckbn":"P","ccd":"K010","cyear":2026,"cmonth":4,"ctable":"#A"})");
    // Ten periods with only the first in use; the unused ones carry zero times, a null level and
    // capacity 9.
    const QString period = QStringLiteral(
        R"("times01":800,"timee01":1700,"kbn01":"0","nouryoku01":1,"times02":0,"timee02":0,"kbn02":null,"nouryoku02":9,)"
        R"("times03":0,"timee03":0,"kbn03":null,"nouryoku03":9,"times04":0,"timee04":0,"kbn04":null,"nouryoku04":9,)"
        R"("times05":0,"timee05":0,"kbn05":null,"nouryoku05":9,"times06":0,"timee06":0,"kbn06":null,"nouryoku06":9,)"
        R"("times07":0,"timee07":0,"kbn07":null,"nouryoku07":9,"times08":0,"timee08":0,"kbn08":null,"nouryoku08":9,)"
        R"("times09":0,"timee09":0,"kbn09":null,"nouryoku09":9,"times10":0,"timee10":0,"kbn10":null,"nouryoku10":9)");
    // replace needs the exact text "times01":800 in period, so only the first start time can be
    // varied; "875" gives a time whose minute part exceeds 59.
    const auto pattern = [&](const QString& head, const QString& times01 = QStringLiteral("800")) {
        QString p = period;
        p.replace(QStringLiteral("\"times01\":800"), QStringLiteral("\"times01\":") + times01);
        return QStringLiteral(R"({"timetbl":[{%1,%2}]})").arg(head, p);
    };

    struct Case
    {
        const char* name;
        QString path;
        QString body;
        int status;
    };
    // "bad month" puts a valid month before the invalid one, so a 400 must also mean the valid one
    // was not written, which the byte comparison below confirms; "too many days" gives 31 days for
    // April.
    const QList<Case> cases = {
        {"bad kind", "/calendar", R"({"calendar":[{"ckbn":"X","ccd":"A","cyear":2026,"cmonth":4,"ctable":""}]})", 400},
        {"bad month", "/calendar", R"({"calendar":[)" + good + R"(,{"ckbn":"P","ccd":"K010","cyear":2026,"cmonth":13,"ctable":""}]})", 400},
        {"outside the window", "/calendar", R"({"calendar":[{"ckbn":"P","ccd":"K010","cyear":2040,"cmonth":4,"ctable":""}]})", 400},
        {"bad day code", "/calendar", R"({"calendar":[{"ckbn":"P","ccd":"K010","cyear":2026,"cmonth":4,"ctable":"!"}]})", 400},
        {"too many days", "/calendar", R"({"calendar":[{"ckbn":"P","ccd":"K010","cyear":2026,"cmonth":4,"ctable":")" + QString(31, ' ') + R"("}]})", 400},
        {"bad code", "/calendar", R"({"calendar":[{"ckbn":"T","ccd":"12345678901;1","cyear":2026,"cmonth":4,"ctable":""}]})", 400},
        {"no array", "/calendar", R"({"calendar":{}})", 400},
        {"bad pattern code", "/timetbl", pattern(R"("rkbn":"T","ptcd":"!","ptnm":"x")"), 400},
        {"pattern beyond the range", "/timetbl", pattern(R"("rkbn":"K","ptcd":"a","ptnm":"x")"), 400},
        {"bad time", "/timetbl", pattern(R"("rkbn":"T","ptcd":"A","ptnm":"x")", QStringLiteral("875")), 400},
        {"bad pattern kind", "/timetbl", pattern(R"("rkbn":"Q","ptcd":"A","ptnm":"x")"), 400},
    };
    for (const Case& c : cases) {
        const THVResponseRec rec = Post(c.path, c.body);
        // The case name labels a failing status.
        EXPECT_EQ(rec.StatusCode, c.status) << c.name;
    }

    // Someone else's log id, then no session at all.
    const int own = FSession.FLogID;
    // A log id that is not the session's gives 403; a token the server does not know gives 401 for
    // both endpoints.
    FSession.FLogID = own + 1000;
    EXPECT_EQ(Post("/calendar", R"({"calendar":[)" + good + "]}").StatusCode, 403);
    FSession.FLogID = own;
    FSession.FSessionID = QStringLiteral("not-a-token");
    EXPECT_EQ(Post("/calendar", R"({"calendar":[)" + good + "]}").StatusCode, 401);
    EXPECT_EQ(Post("/timetbl", pattern(R"("rkbn":"T","ptcd":"A","ptnm":"x")")).StatusCode, 401);
    // The token is put back before the table reads and the last post.
    FSession.FSessionID = FServer.Token;

    // Equal bytes show that none of the refused or unauthorised posts wrote a row.
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM CALENDAR")), calendarBefore);
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM TIMETBL ORDER BY PTCD")), timeBefore);

    // A code with the pattern number's suffix is accepted.
    EXPECT_EQ(Post("/calendar", R"({"calendar":[{"ckbn":"T","ccd":"000001;1","cyear":2026,"cmonth":4,"ctable":"#"}]})")
                  .StatusCode,
              200);
}

TEST_F(CalendarDbTest, AFailedSaveIsShownAndAnswersFalse)
{
    TCalendarTbl store;
    store.CalendarDBRead();
    // Both saves then fail on the unknown token.
    FSession.FSessionID = QStringLiteral("not-a-token");
    EXPECT_FALSE(store.CalendarSave());
    EXPECT_FALSE(store.TimeTblSave());
    FSession.FSessionID = FServer.Token;
    // One shown dialog per failed save, whether as an error page or a message box.
    EXPECT_EQ(FEnv.Dialogs().CallsOf(plat::RecordingDialogs::Kind::ErrorPage).size() +
                  FEnv.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox).size(),
              2u);
    // A server that cannot be reached is a failure too, not a success.
    FSession.FRestURL = QStringLiteral("https://127.0.0.1:1");
    EXPECT_FALSE(store.CalendarSave());
}

TEST_F(CalendarDbTest, AFailingQueryLeavesTheStoreUnchanged)
{
    TCalendarTbl store;
    store.CalendarDBRead();
    // Dump taken after a good read; the failing reads below must throw without changing any dumped
    // line.
    const QStringList before = Dump(store);
    FSession.FSessionID = QStringLiteral("not-a-token");
    EXPECT_THROW(store.CalendarDBRead(), Exception);
    EXPECT_THROW(store.TimeTblRead(0), Exception);
    EXPECT_EQ(Difference(Dump(store), before), QString());
}

TEST(CalendarDbReload, CheckTimeRecTblReloadsOnceThenReportsTheCalendarError)
{
    // A test without the fixture: its own server with request logging, so the SQL queries made by
    // the check can be counted.
    TRequestTestEnv env;
    TStandInOptions options = TStandInOptions::FixedAt(QStringLiteral("2026-03-05 10:00:00"));
    options.LogRequests = true;
    TStandInServer server(options);
    ASSERT_TRUE(server.Running());
    TTestSession session;
    ASSERT_TRUE(server.Login(session));
    // Only EXPECTs follow, so the restore at the end is always reached.
    const int saved = HVSetUp().CalStart;
    HVSetUp().CalStart = kYear;

    TCalendarTbl store; // no patterns: person pattern 0 has no period
    QString message;
    // The failed check reloads the store once, which makes two SQL open requests, and still fails
    // with the calendar error.
    EXPECT_FALSE(store.CheckTimeRecTbl(tckTanto, message));
    EXPECT_EQ(message, gloOrvelLib_GetCaption(QStringLiteral("MES_ERRORCALENDAR")));
    // The server logs a request just after answering it.
    const auto sqlRequests = [&] {
        int n = 0;
        for (int i = 0; i < 50; ++i) {
            n = server.CountRequests(QStringLiteral("POST /api/client/sql/sqltool/open"));
            if (n >= 2)
                break;
            QThread::msleep(20);
        }
        return n;
    };
    const int afterFirst = sqlRequests();
    EXPECT_EQ(afterFirst, 2) << server.Requests().join(QLatin1Char('\n')).toStdString();
    // Machine months present after the check show that the reload read the calendars.
    EXPECT_GT(store.KikaiCalRecCount(), 0);

    message.clear();
    // A second failing check makes no new SQL request: the reload is not repeated for this store.
    EXPECT_FALSE(store.CheckTimeRecTbl(tckTanto, message));
    EXPECT_EQ(message, gloOrvelLib_GetCaption(QStringLiteral("MES_ERRORCALENDAR")));
    EXPECT_EQ(sqlRequests(), afterFirst);
    HVSetUp().CalStart = saved;
}

} // namespace
