/*
 * Turns working-time pattern rows into minutes counted from the day-change time, and checks the
 * loaded tables. A reader resets a pattern with TimeRecReset and then drives TTimeRecBuilder in a
 * fixed order: Start first, then AddPeriod once per period in source order, then Finish. AddPeriod
 * keeps the previous period's end to place later periods on the right day, and keeps a running sum
 * that Finish stores as the working minutes. The builder's kind and rule set choose the per-table
 * differences: the name cut, capacity handling for suppliers, night correction and the regular
 * end. CheckTimeRecTbl lets the table store reload once when a pattern lacks its first period.
 */
#include "common/time_pattern.h"

#include <algorithm>

#include "common/calendar_tbl.h"
#include "util/orvel_messages.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/text.h"

namespace {

constexpr int kMinutesPerDay = 1440;
// FirstTIMES value for a pattern with no period; it is above any HHMM time, whose largest value is
// 2359.
constexpr int kNoFirstTimes = 9999999;
constexpr std::uint8_t kNouryokuNotSet = 9;
// The cut limit: 16 characters under the table rules, 16 system code-page bytes under the start-up
// answer rules.
constexpr int kNameLength = 16;

// Worked value: 830 gives 8 * 60 + 30 = 510 minutes after midnight.
int ClockToMinutes(int hhmm)
{
    return (hhmm / 100) * 60 + hhmm % 100;
}

// The name as the system code page stores it: characters it lacks become
// "?", as the runtime's conversion to a byte string does, and the cut never
// splits a double-byte character.
QString CutNameToBytes(const QString& name)
{
    // The round trip comes first, so characters the code page lacks are already "?" when the bytes
    // are counted.
    const QString stored = plat::FromSystemCodePage(plat::ToSystemCodePageLossy(name));
    return plat::CutToSystemBytes(stored, kNameLength);
}

} // namespace

std::uint8_t CheckNouryoku(int Value)
{
    // Worked values: 3 stays 3, 9 stays 9, and 0, 5 or -1 all become 9.
    switch (Value) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 9:
        return static_cast<std::uint8_t>(Value);
    default:
        return kNouryokuNotSet;
    }
}

void FillDefaultNouryoku(TTimeRecArray& Table, int N)
{
    // Clamped to pattern 62: an N of 100 fills patterns 0 to 62, and a negative N fills none.
    const int last = std::min(N, TimeRecPatternCount - 1);
    for (int p = 0; p <= last; ++p) {
        TTimeRec& rec = Table[static_cast<size_t>(p)];
        bool allUnset = true;
        // Index 0 is skipped because periods are numbered from 1.
        for (int j = 1; j <= TTimeRec::MaxPeriods; ++j) {
            if (rec.Periods[static_cast<size_t>(j)].NOURYOKU != kNouryokuNotSet) {
                allUnset = false;
                break;
            }
        }
        // Only period 1 gets the default, even when that period holds no times.
        if (allUnset)
            rec.Periods[1].NOURYOKU = 1;
    }
}

void TimeRecReset(TTimeRec& Rec, bool KeepFirstDay)
{
    Rec.PTNM.clear();
    Rec.PeriodCount = 0;
    Rec.FirstTIMES = kNoFirstTimes;
    Rec.LastTIMEE = 0;
    Rec.WorkMinutes = 0;
    Rec.RegularEndMinute = 0;
    // Every element is replaced by a default-constructed period, including unused index 0. The
    // first-day fields are copied over only when KeepFirstDay is set.
    for (TTimePeriod& p : Rec.Periods) {
        TTimePeriod cleared;
        if (KeepFirstDay) {
            cleared.FirstDayStartMinute = p.FirstDayStartMinute;
            cleared.FirstDayEndMinute = p.FirstDayEndMinute;
            cleared.FirstDayStart = p.FirstDayStart;
            cleared.FirstDayEnd = p.FirstDayEnd;
        }
        // Set explicitly because a default-constructed period has capacity 0, not the unset value
        // 9.
        cleared.NOURYOKU = kNouryokuNotSet;
        p = cleared;
    }
}

void TimeRecWholeDay(TTimeRec& Rec, int DayChgMinute)
{
    // Minutes back to HHMM: 510 (08:30) gives 830, so the start and end clock times both show the
    // day change.
    const int hhmm = (DayChgMinute / 60) * 100 + DayChgMinute % 60;
    Rec.PeriodCount = 1;
    Rec.FirstTIMES = hhmm;
    Rec.LastTIMEE = hhmm;
    TTimePeriod& p = Rec.Periods[1];
    p.TIMES = hhmm;
    p.TIMEE = hhmm;
    p.StartMinute = 0;
    // Minute 0 to 1440 covers one full working day, from day change to day change.
    p.EndMinute = kMinutesPerDay;
    p.LengthMinutes = kMinutesPerDay;
    p.KBN = 0;
    p.StartDay = 0;
    p.EndDay = 1;
    p.LengthDay = 1;
    p.FirstDayStartMinute = 0;
    p.FirstDayEndMinute = kMinutesPerDay;
    p.FirstDayStart = 0;
    p.FirstDayEnd = 1;
    // Left unset; FillDefaultNouryoku gives it 1 only if every other period of the pattern is
    // unset too.
    p.NOURYOKU = kNouryokuNotSet;
    Rec.WorkMinutes = kMinutesPerDay;
}

int DayChgMinuteOf(double DayChgTime)
{
    int h = 0, m = 0, s = 0, ms = 0;
    plat::DecodeTime(DayChgTime, h, m, s, ms);
    // Seconds and milliseconds are dropped: 08:30:45 gives 510.
    return h * 60 + m;
}

TTimeRecBuilder::TTimeRecBuilder(TTimeRec& ARec, TTimeRecTblCheckKind AKind, int ADayChgMinute,
                                 TTimeRecRules ARules)
    : FRec(ARec), FKind(AKind), FDayChgMinute(ADayChgMinute), FRules(ARules)
{
}

void TTimeRecBuilder::Start(const QString& Name)
{
    FRec.PTNM = FRules == trrStartUpAnswer ? CutNameToBytes(Name) : plat::LeftCut(Name, kNameLength);
    // Only persons clear the regular end; other kinds keep whatever value the record already
    // holds.
    if (FKind == tckTanto)
        FRec.RegularEndMinute = 0;
    // Restarts the state that AddPeriod relies on: the previous end, the minute sum and the
    // first-period capture.
    FPrevEnd = 0;
    FSum = 0;
    FFirst = true;
}

void TTimeRecBuilder::AddPeriod(int J, int Times, int Timee, const QString& Kbn, int Nouryoku)
{
    // An out-of-range J is ignored: nothing is stored and nothing is counted.
    if (J < 1 || J > TTimeRec::MaxPeriods)
        return;
    TTimePeriod& p = FRec.Periods[static_cast<size_t>(J)];
    // The times are stored before the empty check, so an empty period keeps its 0 / 0 times.
    p.TIMES = Times;
    p.TIMEE = Timee;
    if (Times == 0 && Timee == 0)
        return;

    const int k = FDayChgMinute;
    // A start earlier on the clock than the previous period's end belongs to
    // the next calendar day.
    int s = ClockToMinutes(Times);
    if (s < FPrevEnd)
        s += kMinutesPerDay;
    // Worked example with the day change at 05:00 (k = 300): a start of 08:30 is 510 - 300 = 210,
    // a start of 22:00 is 1020, and a start of exactly 05:00 is 0.
    s = s < k ? s + kMinutesPerDay - k : s - k;

    // An end exactly at the day change closes the working day (1440), never opens it.
    int e = ClockToMinutes(Timee);
    // With k = 300: an end of 17:30 gives 750, 02:00 gives 120 + 1440 - 300 = 1260, and 05:00
    // gives 1440.
    e = e > k ? e - k : e + kMinutesPerDay - k;

    // Level texts outside "0".."9" in sort order ("", letters, " 1") are
    // regular time; "10" sorts between and is read as 10.
    if (plat::CompareStr(Kbn, QStringLiteral("0")) < 0 || plat::CompareStr(Kbn, QStringLiteral("9")) > 0)
        p.KBN = 0;
    else
        p.KBN = plat::StrToInt(Kbn);

    // Suppliers keep the capacity 9 set by the reset.
    if (FKind != tckSiire) {
        p.NOURYOKU = CheckNouryoku(Nouryoku);
        // A regular-time period without a valid capacity gets 1; an overtime period keeps 9.
        if (p.KBN == 0 && p.NOURYOKU == kNouryokuNotSet)
            p.NOURYOKU = 1;
    }

    // With k = 0, a 22:00-02:00 period gives s = 1320 and e = 120. It becomes 1560 under the table
    // rules or for persons; under the start-up rules, machines and suppliers keep 120.
    const bool correctsNight = FRules == trrTable || FKind == tckTanto;
    if (correctsNight && e < s)
        e += kMinutesPerDay;
    p.StartMinute = s;
    p.EndMinute = e;

    ++FRec.PeriodCount;
    if (FFirst) {
        // FirstTIMES and LastTIMEE keep the HHMM clock times, not minutes.
        FRec.FirstTIMES = Times;
        FFirst = false;
    }
    FRec.LastTIMEE = Timee;
    // The text is compared exactly, so "00" or "" count as level 0 without setting the regular
    // end. The last "0" period wins.
    if (FKind == tckTanto && Kbn == QLatin1String("0"))
        FRec.RegularEndMinute = e;

    p.StartDay = s / double(kMinutesPerDay);
    p.EndDay = e / double(kMinutesPerDay);
    p.LengthDay = (e - s) / double(kMinutesPerDay);
    // Clipped to the first day: a period from 1020 to 1560 counts 1020 to 1440 here.
    p.FirstDayStartMinute = std::min(s, kMinutesPerDay);
    p.FirstDayEndMinute = std::min(e, kMinutesPerDay);
    p.FirstDayStart = p.FirstDayStartMinute / double(kMinutesPerDay);
    p.FirstDayEnd = p.FirstDayEndMinute / double(kMinutesPerDay);

    // For persons only regular-time minutes are summed; every other kind sums all its periods.
    if (FKind != tckTanto || p.KBN == 0)
        FSum += e - s;
    // Kept in day-change minutes for the next call's start check.
    FPrevEnd = e;
}

void TTimeRecBuilder::Finish()
{
    FRec.WorkMinutes = FSum;
    // A machine pattern with no periods counts as a whole working day; persons and suppliers keep
    // 0.
    if (FKind == tckKikai && FSum == 0)
        FRec.WorkMinutes = kMinutesPerDay;
}

// ---- Table check (a member of the store that holds the tables) ------------------------

bool TCalendarTbl::CheckTimeRecTbl(TTimeRecTblCheckKind ACheckKind, QString& ErrorMsg)
{
    const TTimeRecArray* table = nullptr;
    // The kind picks the table; tckNone, or any other value, passes without checking.
    switch (ACheckKind) {
    case tckTanto:
        table = &TTimeRecTbl;
        break;
    case tckKikai:
        table = &KTimeRecTbl;
        break;
    case tckSiire:
        table = &GTimeRecTbl;
        break;
    case tckNone:
    default:
        return true;
    }

    for (int p = 0; p < TimeRecPatternCount; ++p) {
        const TTimeRec& rec = (*table)[static_cast<size_t>(p)];
        // Pattern 0 is checked even without a name; any other unnamed pattern is skipped. A
        // checked pattern fails when period 1 has both times 0.
        const bool unnamed = p != 0 && rec.PTNM.isEmpty();
        const bool hasFirstPeriod = rec.Periods[1].TIMES != 0 || rec.Periods[1].TIMEE != 0;
        if (unnamed || hasFirstPeriod)
            continue;
        // FErrorFlg lives in the store: once it is set, any failing check reports the message
        // without a further reload.
        if (FErrorFlg) {
            ErrorMsg = gloOrvelLib_GetCaption(QStringLiteral("MES_ERRORCALENDAR"));
            return false;
        }
        // One reload per run; after it a failure is reported at once.
        FErrorFlg = true;
        ReloadStore();
        // The re-check starts again from pattern 0 of the same kind. Because the flag is now set,
        // the recursion goes at most one level deep.
        return CheckTimeRecTbl(ACheckKind, ErrorMsg);
    }
    return true;
}

bool TCalendarTbl::CheckTimeRecTbl_All(QString& ErrorMsg)
{
    // The chain stops at the first failing kind, whose message is left in ErrorMsg. A reload
    // caused by the person table also spends the single reload for the machine and supplier
    // tables.
    return CheckTimeRecTbl(tckTanto, ErrorMsg) && CheckTimeRecTbl(tckKikai, ErrorMsg) &&
           CheckTimeRecTbl(tckSiire, ErrorMsg);
}
