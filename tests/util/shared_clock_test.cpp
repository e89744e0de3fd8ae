// The clock the PCs share: this PC's offset to the server's time, learnt
// from answers bounded by their requests' moments.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "util/shared_clock.h"

namespace {

constexpr double kSecond = 1.0 / plat::SecsPerDay;

// The server's time as it answers it: whole seconds, or with milliseconds.
QString Answer(plat::TDateTime Server, bool Millis)
{
    return plat::FormatDateTime(Millis ? QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz") : QStringLiteral("yyyy-mm-dd hh:nn:ss"),
                                Server);
}

class SharedClockTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetSharedClockForTesting(); }
    void TearDown() override { ResetSharedClockForTesting(); }
};

} // namespace

// PCs whose clocks are 20 s, 10 min ahead of the server's or 2 min behind
// it: after the answers of a login and a few requests (each answer read
// between its request's moments, 30 ms apart, the server's clock read
// somewhere in between), SharedNow() is the server's time within what the
// answers can tell, and the offset is said once when over 5 s.
TEST_F(SharedClockTest, APCsClockOffIsTakenOutWithinWhatTheAnswersTell)
{
    struct TCase
    {
        double PcAhead; // seconds
        bool Millis;
        double Within; // seconds SharedNow may be off
    };
    const TCase cases[] = {{20, false, 0.55}, {600, false, 0.55}, {-120, false, 0.55}, {0.4, false, 0.55},
                           {20, true, 0.05},  {600, true, 0.05},  {-120, true, 0.05}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.PcAhead << (c.Millis ? " ms" : " s"));
        ResetSharedClockForTesting();
        // The server's clock and this PC's, 0.37 s into a second.
        plat::TDateTime server = plat::EncodeDateTime(2027, 1, 4, 9, 0, 0) + 0.37 * kSecond;
        plat::FixedClock pc(server + c.PcAhead * kSecond);
        const auto ask = [&](double ServerReadsAfter) {
            const plat::TDateTime sent = plat::Now();
            server += ServerReadsAfter * kSecond;
            const QString text = Answer(server, c.Millis);
            server += (0.03 - ServerReadsAfter) * kSecond;
            pc.Set(server + c.PcAhead * kSecond);
            ASSERT_TRUE(NoteServerTime(text, sent, plat::Now()));
            // Later requests: 0.29 s on, so that answers fall across a
            // second's boundary.
            server += 0.29 * kSecond;
            pc.Set(server + c.PcAhead * kSecond);
        };
        for (const double reads : {0.01, 0.02, 0.0, 0.025, 0.015})
            ask(reads);
        const double off = (SharedNow() - server) / kSecond;
        EXPECT_LE(std::abs(off), c.Within) << off;
        const TSharedClockState state = SharedClockState();
        EXPECT_TRUE(state.Known);
        EXPECT_LE(std::abs(state.Offset + c.PcAhead), c.Within);
        double said = 0;
        EXPECT_EQ(SharedClockNoticeDue(said), std::abs(c.PcAhead) > kSharedClockNoticeSeconds);
        if (std::abs(c.PcAhead) > kSharedClockNoticeSeconds) {
            EXPECT_LE(std::abs(-said - c.PcAhead), c.Within);
        }
        EXPECT_FALSE(SharedClockNoticeDue(said)) << "said once";
    }
}

// Before any answer the PC's own clock; an answer that cannot be the same
// clock's (the server's clock was set, or another server answers) starts
// afresh from it; what is not a server's time is not noted.
TEST_F(SharedClockTest, NoAnswerAContradictingAnswerAndNoTime)
{
    const plat::TDateTime at = plat::EncodeDateTime(2027, 1, 4, 9, 0, 0);
    plat::FixedClock pc(at);
    EXPECT_EQ(SharedNow(), at);
    EXPECT_FALSE(SharedClockState().Known);
    ASSERT_TRUE(NoteServerTime(QStringLiteral("2027-01-04 09:01:00"), at, at));
    EXPECT_NEAR((SharedNow() - at) / kSecond, 60.5, 0.01);
    // The server's clock set back an hour.
    ASSERT_TRUE(NoteServerTime(QStringLiteral("2027-01-04 08:01:00.250"), at, at + 0.01 * kSecond));
    EXPECT_NEAR((SharedNow() - at) / kSecond, -3540 + 0.25 - 0.0045, 0.01);
    for (const char* bad : {"", "2027-01-04", "2027-01-04 09:01", "2027/01/04 09:01:00", "2027-01-04 09:01:00.5",
                            "2027-01-04T09:01:00", "2027-02-30 09:01:00", "2027-01-04 25:01:00", " 2027-01-04 09:01:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(NoteServerTime(QString::fromLatin1(bad), at, at));
    }
    // Answered before it was asked: no bound.
    EXPECT_FALSE(NoteServerTime(QStringLiteral("2027-01-04 09:01:00"), at, at - kSecond));
    EXPECT_NEAR((SharedNow() - at) / kSecond, -3540 + 0.25 - 0.0045, 0.01);
}
