#include "util/shared_clock.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/clock.h"

namespace {

struct TState
{
    std::mutex Mutex;
    bool Known = false;
    double Low = 0, High = 0; // the offset's interval, seconds
    plat::TDateTime At = 0;   // this PC's clock at the last answer
    plat::TDateTime Last = 0; // the latest SharedNow() answered
    bool Noticed = false;
};

TState& State()
{
    static TState state;
    return state;
}

double Seconds(plat::TDateTime Days)
{
    return Days * plat::SecsPerDay;
}

int Digits(const QString& Text, int At, int Count)
{
    int v = 0;
    for (int i = At; i < At + Count; ++i)
        v = v * 10 + (Text[i].unicode() - u'0');
    return v;
}

} // namespace

bool ReadServerTimeText(const QString& Text, plat::TDateTime& Value, double& Resolution)
{
    static const QString kShape = QStringLiteral("dddd-dd-dd dd:dd:dd");
    const bool millis = Text.size() == kShape.size() + 4;
    if (Text.size() != kShape.size() && !millis)
        return false;
    for (int i = 0; i < Text.size(); ++i) {
        const QChar shape = i < kShape.size() ? kShape[i] : (i == kShape.size() ? u'.' : u'd');
        const bool digit = Text[i] >= u'0' && Text[i] <= u'9';
        if (shape == u'd' ? !digit : Text[i] != shape)
            return false;
    }
    if (!plat::TryEncodeDateTime(Digits(Text, 0, 4), Digits(Text, 5, 2), Digits(Text, 8, 2), Digits(Text, 11, 2),
                                 Digits(Text, 14, 2), Digits(Text, 17, 2), millis ? Digits(Text, 20, 3) : 0, Value))
        return false;
    Resolution = millis ? 0.001 : 1.0;
    return true;
}

bool NoteServerTime(const QString& Text, plat::TDateTime Sent, plat::TDateTime Received)
{
    plat::TDateTime server = 0;
    double resolution = 0;
    if (!ReadServerTimeText(Text, server, resolution) || Received < Sent)
        return false;
    const double low = Seconds(server - Received);
    const double high = Seconds(server - Sent) + resolution;
    TState& s = State();
    const std::lock_guard<std::mutex> lock(s.Mutex);
    // A time no clock near it gives (far from this PC's and from the shared
    // clock's) is no answer to follow: a server whose clock jumped.
    if (s.Known && std::abs(low) > kServerTimeFarSeconds &&
        std::abs(low - (s.Low + s.High) / 2) > kServerTimeFarSeconds)
        return false;
    if (s.Known) {
        const double drift = std::abs(Seconds(Received - s.At)) * kSharedClockDriftPerSecond;
        const double l = std::max(s.Low - drift, low);
        const double h = std::min(s.High + drift, high);
        if (l <= h) {
            s.Low = l;
            s.High = h;
            s.At = Received;
            return true;
        }
    }
    s.Known = true;
    s.Low = low;
    s.High = high;
    s.At = Received;
    return true;
}

plat::TDateTime SharedNow()
{
    const TSharedClockState state = SharedClockState();
    const plat::TDateTime now = plat::Now() + state.Offset / plat::SecsPerDay;
    TState& s = State();
    const std::lock_guard<std::mutex> lock(s.Mutex);
    // A later answer narrows the offset and may move its middle back by up
    // to the answers' resolution: the clock then waits rather than answer
    // a moment it has passed, so that a stamp taken after another is never
    // the earlier. A clock set back further is followed at once.
    if (now < s.Last && (s.Last - now) * plat::SecsPerDay <= kSharedClockHoldSeconds)
        return s.Last;
    s.Last = now;
    return now;
}

TClickMomentVerdict JudgeClickMoment(plat::TDateTime Server, plat::TDateTime Pc, plat::TDateTime FolderNewest,
                                     plat::TDateTime& Moment)
{
    // Whole seconds, as the stamps hold them.
    const auto whole = [](plat::TDateTime T) { return std::floor(T * plat::SecsPerDay + 1e-6) / plat::SecsPerDay; };
    Moment = whole(Server);
    // A folder that holds no moment yet has nothing to set the answer
    // against: this PC's clock alone does not refuse it (a PC may be off).
    if (FolderNewest > 0 && std::abs(Seconds(Server - Pc)) > kServerTimeFarSeconds &&
        std::abs(Seconds(Server - FolderNewest)) > kServerTimeFarSeconds)
        return TClickMomentVerdict::Far;
    const plat::TDateTime newest = whole(FolderNewest);
    if (FolderNewest > 0 && Moment < newest && Seconds(newest - Moment) <= kServerTimeFarSeconds) {
        Moment = newest + 1.0 / plat::SecsPerDay;
        return TClickMomentVerdict::Raised;
    }
    return TClickMomentVerdict::Taken;
}

TSharedClockState SharedClockState()
{
    TState& s = State();
    const std::lock_guard<std::mutex> lock(s.Mutex);
    TSharedClockState state;
    state.Known = s.Known;
    if (s.Known) {
        state.Offset = (s.Low + s.High) / 2;
        state.Within = (s.High - s.Low) / 2;
    }
    return state;
}

bool SharedClockNoticeDue(double& Offset)
{
    const TSharedClockState state = SharedClockState();
    TState& s = State();
    const std::lock_guard<std::mutex> lock(s.Mutex);
    if (s.Noticed || !state.Known || std::abs(state.Offset) <= kSharedClockNoticeSeconds)
        return false;
    s.Noticed = true;
    Offset = state.Offset;
    return true;
}

void ResetSharedClockForTesting(bool NoticeGiven)
{
    TState& s = State();
    const std::lock_guard<std::mutex> lock(s.Mutex);
    s.Known = false;
    s.Low = s.High = 0;
    s.At = 0;
    s.Last = 0;
    s.Noticed = NoticeGiven;
}
