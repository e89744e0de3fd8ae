#include <gtest/gtest.h>

#include <QString>

#include <memory>

#include "common/calendar_context.h"
#include "common/calendar_read.h"
#include "common/calendar_tbl.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/json.h"

namespace {

using plat::EncodeDate;
using plat::EncodeDateTime;

TEST(CalendarContextTime, WholeMinutesAfterTheMillisecondRounding)
{
    // 10:00 built from fractions is minute 600, not 599.
    const plat::TDateTime ten = EncodeDate(2024, 3, 5) + 600.0 / 1440;
    EXPECT_EQ(caltime::MinuteOfDay(ten), 600);
    EXPECT_EQ(caltime::MinuteOfDay(EncodeDate(2024, 3, 5) + 10.0 / 24 - 1e-10), 600);
    EXPECT_EQ(caltime::HHMM(ten), 1000);
    // Seconds are dropped, not rounded.
    EXPECT_EQ(caltime::MinuteOfDay(EncodeDateTime(2024, 3, 5, 9, 59, 59, 0)), 599);

    // Exactly at the day change a moment opens its own working day; a
    // millisecond before it belongs to the day before.
    const int K = 480;
    const plat::TDateTime change = EncodeDate(2024, 3, 5) + 8.0 / 24;
    caltime::TWorkMinute w = caltime::WorkMinuteOf(change, K);
    EXPECT_EQ(w.Day, static_cast<int>(EncodeDate(2024, 3, 5)));
    EXPECT_EQ(w.Minute, 0);
    w = caltime::WorkMinuteOf(EncodeDateTime(2024, 3, 5, 7, 59, 0, 0), K);
    EXPECT_EQ(w.Day, static_cast<int>(EncodeDate(2024, 3, 4)));
    EXPECT_EQ(w.Minute, 1439);
    w = caltime::WorkMinuteOf(EncodeDateTime(2024, 3, 6, 2, 0, 0, 0), K);
    EXPECT_EQ(w.Day, static_cast<int>(EncodeDate(2024, 3, 5)));
    EXPECT_EQ(w.Minute, 1080);

    // Minute 1440 and beyond lie after the next date's day change.
    EXPECT_EQ(caltime::MinuteStamp(caltime::WorkMoment(static_cast<int>(EncodeDate(2024, 3, 5)), 1500, K)),
              caltime::MinuteStamp(EncodeDateTime(2024, 3, 6, 9, 0, 0, 0)));
}

TEST(CalendarContextMaster, RowsAreAskedOncePerRun)
{
    TCalendarTbl store;
    TCalendarContext ctx(store);
    int asked = 0;
    ctx.KouteiMstLookup = [&](const QString& code) {
        ++asked;
        if (code == QStringLiteral("BAD"))
            throw Exception(QStringLiteral("lookup failed"));
        TKouteiMstCols c;
        c.Found = code == QStringLiteral("P1");
        c.PERSONS = 2;
        c.MACHINES = 0;
        return c;
    };
    EXPECT_TRUE(ctx.KouteiMst(QStringLiteral("P1")).Found);
    EXPECT_EQ(ctx.KouteiMst(QStringLiteral("P1")).PERSONS, 2);
    EXPECT_FALSE(ctx.KouteiMst(QStringLiteral("P2")).Found);
    EXPECT_EQ(asked, 2);
    // A failing lookup passes its exception on and is asked again next time.
    EXPECT_THROW(ctx.KouteiMst(QStringLiteral("BAD")), Exception);
    EXPECT_THROW(ctx.KouteiMst(QStringLiteral("BAD")), Exception);
    EXPECT_EQ(asked, 4);
    ctx.BeginRun();
    ctx.KouteiMst(QStringLiteral("P1"));
    EXPECT_EQ(asked, 5);

    // Without lookups: no rows, 0 lead days.
    EXPECT_FALSE(ctx.SiireMst(QStringLiteral("S1")).Found);
    EXPECT_EQ(ctx.SiireMst(QStringLiteral("S1")).HNISUU, 0);
}

TEST(CalendarContextCalendars, DecodedMonthsFollowTheStore)
{
    TCalendarTbl store;
    store.PrepareLoad(2024);
    TCalendarContext ctx(store);
    const TCalSource p1 = ctx.Source(cskKoutei, QStringLiteral(" P1 "));
    const int mar5 = static_cast<int>(EncodeDate(2024, 3, 5));
    EXPECT_EQ(ctx.DayPtn(p1, mar5), 0);
    // The process walk compares trimmed codes, like the store's own getter.
    store.SetKoteiCal(QStringLiteral("P1"), 2024, 3, QString(31, QLatin1Char('C')), false);
    EXPECT_EQ(ctx.DayPtn(p1, mar5), 3);
    EXPECT_EQ(ctx.DayPtn(ctx.Source(cskKotei, QStringLiteral("P1")), mar5), 3);
    // Sundays of the default months outside the window, with holiday
    // attendance read as pattern 26 for processes but not for the company.
    const int sunday2040 = static_cast<int>(EncodeDate(2040, 1, 1));
    EXPECT_EQ(ctx.DayPtn(p1, sunday2040), -1);
    store.SetKyujitsuShukkin(true);
    EXPECT_EQ(ctx.DayPtn(p1, sunday2040), 26);
    EXPECT_EQ(ctx.DayPtn(ctx.Source(cskZensya, QString()), sunday2040), -1);

    // A company month read from an answer replaces the decoded one.
    const TCalSource company = ctx.Source(cskZensya, QString());
    EXPECT_EQ(ctx.DayPtn(company, mar5), 0);
    plat::Json months = plat::Json::array();
    months.push_back({{"cyear", 2024}, {"cmonth", 3}, {"ckbn", "Z"}, {"ccd", ""}, {"ctable", "    #"}});
    CalendarRead(store, months, [](const QString&) { return THVResponseRec(); });
    EXPECT_EQ(ctx.DayPtn(company, mar5), -1);

    // The search bounds: a week beyond the window, or beyond the start when
    // that lies outside.
    EXPECT_EQ(ctx.ForwardLimit(mar5), static_cast<int>(EncodeDate(2033, 12, 31)) + 7);
    EXPECT_EQ(ctx.ForwardLimit(sunday2040), sunday2040 + 7);
    EXPECT_EQ(ctx.BackwardLimit(mar5), static_cast<int>(EncodeDate(2024, 1, 1)) - 7);
}

} // namespace
