// Loads the calendar store from the stand-in server with 40 000 and then
// 80 000 month rows in the calendar table and prints the times. The load of
// 40 000 rows must take under 3 s, and twice the rows at most 2.2 times as
// long; the exit code is 1 when either is missed.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "common/calendar_tbl.h"
#include "util/hv_setup.h"
#include "support/standin_server.h"
#include "support/test_session.h"

namespace {

constexpr int kYear = 2026;

// Rows of months for codes Code(first) .. : 120 months (the window) per code,
// kinds taking turns.
QString InsertMonths(int first, int rows)
{
    return QStringLiteral(
               "WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
               "INSERT INTO CALENDAR (CKBN, CCD, CYEAR, CMONTH, CTABLE) "
               "SELECT CASE (i / 120) % 4 WHEN 0 THEN 'K' WHEN 1 THEN 'T' WHEN 2 THEN 'G' ELSE 'B' END, "
               "printf('B%06d', i / 120), %3 + (i % 120) / 12, i % 12 + 1, 'A#AAAAA#AAAAA#AAAAA#AAAAA#AAA' FROM n")
        .arg(first)
        .arg(first + rows - 1)
        .arg(kYear);
}

double TimeLoad(int repeat)
{
    double best = 1e9;
    for (int i = 0; i < repeat; ++i) {
        TCalendarTbl store;
        QElapsedTimer timer;
        timer.start();
        store.CalendarDBRead();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TStandInServer server(TStandInOptions::FixedAt(QStringLiteral("2026-03-05 10:00:00")));
    if (!server.Running()) {
        std::fprintf(stderr, "the stand-in server did not start\n");
        return 2;
    }
    TTestSession session;
    if (!server.Login(session)) {
        std::fprintf(stderr, "no session\n");
        return 2;
    }
    HVSetUp().CalStart = kYear;

    QString error;
    if (!server.RunSql(InsertMonths(0, 40000), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const double t40 = TimeLoad(3);
    if (!server.RunSql(InsertMonths(40000, 40000), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const double t80 = TimeLoad(3);
    const double ratio = t80 / t40;
    std::printf("calendar load: 40000 rows %.3f s, 80000 rows %.3f s, ratio %.2f\n", t40, t80, ratio);
    const bool met = t40 < 3.0 && ratio <= 2.2;
    std::printf("%s (limits: under 3 s, ratio at most 2.2)\n", met ? "met" : "NOT met");
    FreeHVSetUp();
    return met ? 0 : 1;
}
