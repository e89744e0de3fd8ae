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
// read as a server's time or Received is before Sent.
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

// A clock of its own for a test: nothing noted; the notice given already
// when NoticeGiven (a test comparing logs with examples that lack it).
void ResetSharedClockForTesting(bool NoticeGiven = false);
