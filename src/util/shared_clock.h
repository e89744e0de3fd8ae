#pragma once

#include <QString>

#include "platform/datetime.h"

// The clock the PCs of a site share: the application server's. Moments that
// PCs compare through a shared folder (when an import read its file's
// values, when it noted a row, how old a note is) are taken on it, never on
// each PC's own clock, which may run minutes apart from the others'.
//
// This PC keeps its offset to the server's time, learnt from the answers
// that carry the server's time (the login's "sysdate", GET /sysdate). An
// answer read at this PC's moments Sent (the request went) and Received
// (its answer came) says the server's clock stood at its time, within the
// answer's resolution (a whole second, or a millisecond when it carries
// ".zzz"), at some moment in between: the offset lies in
// [Server - Received, Server + Resolution - Sent]. Each answer narrows the
// interval the earlier ones left (widened by the drift two clocks may show,
// kSharedClockDriftPerSecond, since), and SharedNow() is this PC's clock
// plus the interval's middle: within half the interval of the server's,
// however far this PC's clock is off. An answer outside the interval (the
// server's or this PC's clock was set, or another server answers) starts it
// afresh from that answer. Before any answer SharedNow() is this PC's clock.
// SharedNow() never goes back by kSharedClockHoldSeconds or less (a later
// answer moving the interval's middle back): it holds until it is passed.
// Safe from any thread.
inline constexpr double kSharedClockDriftPerSecond = 1e-4;
// A PC whose clock is further than this from the server's says so once.
inline constexpr double kSharedClockNoticeSeconds = 5;
inline constexpr double kSharedClockHoldSeconds = 1.5;

// Reads a server's time text, "yyyy-mm-dd hh:nn:ss" or with ".zzz": false
// for anything else. Resolution: the seconds one step of the text spans.
bool ReadServerTimeText(const QString& Text, plat::TDateTime& Value, double& Resolution);

// Notes an answer of the server's time Text read between this PC's moments
// Sent and Received (plat::Now()): false, noting nothing, when Text does not
// read as a server's time, Received is before Sent, or an answer was noted
// and this one is more than kServerTimeFarSeconds from this PC's clock and
// from the shared clock (a server whose clock jumped: the first answer of a
// process has nothing to be judged by, and an import's click judges its
// own, see JudgeClickMoment).
bool NoteServerTime(const QString& Text, plat::TDateTime Sent, plat::TDateTime Received);

// Now on the shared clock.
plat::TDateTime SharedNow();

struct TSharedClockState
{
    bool Known = false;   // an answer was noted
    double Offset = 0;    // the server's clock less this PC's, seconds
    double Within = 0;    // the offset is known within +- this, seconds
};
TSharedClockState SharedClockState();

// True once (for the process) when this PC's clock is further than
// kSharedClockNoticeSeconds from the server's: the offset, for the info log.
bool SharedClockNoticeDue(double& Offset);

// The moment an import's values are read: taken once, at its Import click,
// from the server's time asked for that click (its answer: the server's
// clock stood there between the request's going and its answer's coming,
// within the answer's round trip and resolution), never from an offset
// learnt earlier, so that a question read for minutes or this PC's clock
// stepped since the login does not move it. What no clock of the site comes
// near is not taken: a server's time more than kServerTimeFarSeconds from
// this PC's clock and from the newest moment the shared folder's memory
// holds (Far). Moments in the folder never go back: an answer before that
// newest moment by no more than kServerTimeFarSeconds (a server clock set
// back) gives the newest moment plus one second, the smallest step the
// stamps ("yyyymmdd-hhnnss") tell apart (Raised); the same second stays that
// second (two imports within one second are told apart by their PCs, see
// ValuesOlder). A newest moment further ahead than that is itself off and
// raises nothing. FolderNewest 0: the folder holds none, and nothing is
// refused (there is no moment of the site to hold the answer against; this
// PC's clock alone may be the one off).
inline constexpr double kServerTimeFarSeconds = 86400;
enum class TClickMomentVerdict { Taken, Raised, Far };
TClickMomentVerdict JudgeClickMoment(plat::TDateTime Server, plat::TDateTime Pc, plat::TDateTime FolderNewest,
                                     plat::TDateTime& Moment);

// A clock of its own for a test: nothing noted; the notice given already
// when NoticeGiven (a test comparing logs with examples that lack it).
void ResetSharedClockForTesting(bool NoticeGiven = false);
