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

// Answers of one round trip each (30 ms), read at other moments of the
// server's second: the offset is what all of them leave (their
// intersection), within a quarter of a second, and SharedNow() the server's
// time within it. Fault seen failing: the answers united at one bound
// (the interval as wide as the widest answer's).
TEST_F(SharedClockTest, AnswersOfOneRoundTripNarrowTheOffsetTogether)
{
    // The server's clock and this PC's the same, the first answer read
    // 0.37 s into a second, the second 0.97 s into it.
    const plat::TDateTime second = plat::EncodeDateTime(2027, 1, 4, 9, 0, 0);
    plat::FixedClock pc(second);
    for (const double into : {0.37, 0.97}) {
        const plat::TDateTime sent = second + into * kSecond;
        ASSERT_TRUE(NoteServerTime(Answer(second, false), sent, sent + 0.03 * kSecond));
    }
    const TSharedClockState state = SharedClockState();
    EXPECT_LE(state.Within, 0.25) << state.Within;
    EXPECT_LE(std::abs(state.Offset), state.Within + 1e-9) << state.Offset;
    pc.Set(second + 1.5 * kSecond);
    EXPECT_LE(std::abs((SharedNow() - (second + 1.5 * kSecond)) / kSecond), 0.25);
}

// A later answer that moves the interval's middle back does not make
// SharedNow() answer a moment before one it answered: it holds until this
// PC's clock passes it. A clock set back by more than the hold is followed.
// Fault seen failing: SharedNow() without its hold.
TEST_F(SharedClockTest, SharedNowDoesNotStepBackWhenALaterAnswerMovesTheMiddleBack)
{
    const plat::TDateTime second = plat::EncodeDateTime(2027, 1, 4, 9, 0, 0);
    plat::FixedClock pc(second + 0.37 * kSecond);
    ASSERT_TRUE(NoteServerTime(Answer(second, false), second + 0.37 * kSecond, second + 0.40 * kSecond));
    pc.Set(second + 0.98 * kSecond);
    const plat::TDateTime first = SharedNow();
    // Read at 0.97-1.00 s as still 09:00:00: the offset lies lower.
    ASSERT_TRUE(NoteServerTime(Answer(second, false), second + 0.97 * kSecond, second + 1.00 * kSecond));
    pc.Set(second + 0.99 * kSecond);
    EXPECT_GE(SharedNow(), first) << (SharedNow() - first) / kSecond;
    // This PC's clock passes it: it runs on.
    pc.Set(second + 2.0 * kSecond);
    EXPECT_GT(SharedNow(), first);
    // A server set back an hour: followed at once.
    ASSERT_TRUE(NoteServerTime(Answer(second - 3600 * kSecond + 2 * kSecond, true), second + 2.0 * kSecond,
                               second + 2.01 * kSecond));
    EXPECT_NEAR((SharedNow() - second) / kSecond, -3600 + 2, 0.1);
}

// Two answers an hour apart from a PC whose clock gains 100 ppm (0.36 s an
// hour): the first, to the millisecond, still bounds the second by what the
// two clocks may drift apart since, so the offset is the second's truth
// within 0.1 s. Fault seen failing: the drift allowance left out (the first
// answer's interval no longer meets the second's, which alone then decides,
// 0.4 s off).
TEST_F(SharedClockTest, TheDriftAllowanceKeepsAnAnswerAnHourOldInTheBound)
{
    const plat::TDateTime start = plat::EncodeDateTime(2027, 1, 4, 9, 0, 0) + 0.5 * kSecond;
    plat::FixedClock pc(start);
    ASSERT_TRUE(NoteServerTime(Answer(start, true), start, start + 0.01 * kSecond));
    // An hour later by the server: this PC reads 0.36 s more. The server's
    // whole-second answer is read 0.9 s into its second.
    const plat::TDateTime server = plat::EncodeDateTime(2027, 1, 4, 10, 0, 0) + 0.9 * kSecond;
    const plat::TDateTime later = server + 0.36 * kSecond;
    pc.Set(later);
    ASSERT_TRUE(NoteServerTime(Answer(server, false), later - 0.005 * kSecond, later + 0.005 * kSecond));
    EXPECT_LE(std::abs((SharedNow() - server) / kSecond), 0.1) << (SharedNow() - server) / kSecond;
}

// The moment of an import's click: the server's answer, in whole seconds;
// refused when no clock of the site comes near it; never before the newest
// moment of the folder's memory by a server clock set back. Each case: the
// server's time, this PC's and the folder's newest as seconds from a base
// (none: no newest), the verdict and the moment.
TEST_F(SharedClockTest, AClicksMomentIsTheServersAnswerHeldAgainstTheSitesClocks)
{
    const plat::TDateTime base = plat::EncodeDateTime(2027, 3, 20, 9, 0, 0);
    constexpr double kNone = 1e18, kDay = 86400;
    struct TCase
    {
        const char* Name;
        double Server, Pc, Newest;
        TClickMomentVerdict Verdict;
        double Moment;
    };
    const TCase cases[] = {
        {"as asked", 10.4, 12, 5, TClickMomentVerdict::Taken, 10},
        {"no memory yet", 10.4, 12, kNone, TClickMomentVerdict::Taken, 10},
        {"the PC's clock stepped 10 min back", 10.4, 10.4 - 600, 5, TClickMomentVerdict::Taken, 10},
        {"the PC's clock a year off, the memory near", 10, 10 + 365 * kDay, 5, TClickMomentVerdict::Taken, 10},
        {"the memory's newest a year ahead, the PC near", 10, 11, 365 * kDay, TClickMomentVerdict::Taken, 10},
        {"2099", 72.0 * 365 * kDay, 0, 0, TClickMomentVerdict::Far, 72.0 * 365 * kDay},
        {"a day and a second from both", kDay + 1, 0, 0, TClickMomentVerdict::Far, kDay + 1},
        {"2099 with no memory: nothing to hold it against", 72.0 * 365 * kDay, 0, kNone, TClickMomentVerdict::Taken,
         72.0 * 365 * kDay},
        {"the server set back 10 min", 0, 0, 600, TClickMomentVerdict::Raised, 601},
        {"the same second as the newest", 600.7, 600, 600, TClickMomentVerdict::Taken, 600},
        {"set back a day", 0, 0, kDay, TClickMomentVerdict::Raised, kDay + 1},
        {"the newest more than a day ahead: itself off", 0, 0, kDay + 1, TClickMomentVerdict::Taken, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        plat::TDateTime moment = 0;
        const TClickMomentVerdict verdict =
            JudgeClickMoment(base + c.Server * kSecond, base + c.Pc * kSecond,
                             c.Newest == kNone ? 0 : base + c.Newest * kSecond, moment);
        EXPECT_EQ(verdict, c.Verdict);
        if (verdict != TClickMomentVerdict::Far) {
            EXPECT_EQ(plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), moment),
                      plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), base + c.Moment * kSecond));
        }
    }
}

// A server whose clock jumps far from this PC's and from the shared clock
// after the login is not followed by the shared clock (the click refuses
// its time, see above); the first answer of a process, with nothing to
// judge it by, is.
TEST_F(SharedClockTest, AServersJumpFarFromEveryClockIsNotNoted)
{
    const plat::TDateTime at = plat::EncodeDateTime(2027, 1, 4, 9, 0, 0);
    plat::FixedClock pc(at);
    ASSERT_TRUE(NoteServerTime(QStringLiteral("2027-01-04 09:00:10"), at, at));
    EXPECT_FALSE(NoteServerTime(QStringLiteral("2099-01-01 00:00:00"), at, at));
    EXPECT_NEAR((SharedNow() - at) / kSecond, 10.5, 0.01);
    ResetSharedClockForTesting();
    EXPECT_TRUE(NoteServerTime(QStringLiteral("2099-01-01 00:00:00"), at, at));
}
