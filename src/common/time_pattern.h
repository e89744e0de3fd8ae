#pragma once

#include <array>
#include <cstdint>

#include <QString>

// Working-time patterns: what a day code's pattern number means in hours.
// Times inside a pattern are minutes from the day-change time, not from
// midnight: minute 0 is the day change, 1440 the next one, so a night period
// after midnight lies beyond the evening's minutes.

// One working period of a pattern.
struct TTimePeriod
{
    std::int32_t TIMES = 0;      // start clock time HHMM (830 = 08:30); TIMES and TIMEE 0: no period
    std::int32_t TIMEE = 0;      // end clock time HHMM
    std::int32_t StartMinute = 0;
    std::int32_t EndMinute = 0;
    std::int32_t LengthMinutes = 0; // 1440 in machine pattern 0 only
    double StartDay = 0;
    double EndDay = 0;
    double LengthDay = 0;
    std::int32_t KBN = 0;          // overtime level; a caller at level >= KBN may use the period
    std::uint8_t NOURYOKU = 0;     // capacity 1..4, 9 = not set
    std::int32_t FirstDayStartMinute = 0; // StartMinute, at most 1440
    std::int32_t FirstDayEndMinute = 0;   // EndMinute, at most 1440
    double FirstDayStart = 0;
    double FirstDayEnd = 0;
};

// One pattern. Periods are numbered 1 to 10; Periods[0] is not used.
struct TTimeRec
{
    static constexpr int MaxPeriods = 10;

    QString PTNM; // name; empty for a pattern that was not read
    std::int32_t PeriodCount = 0;
    std::int32_t FirstTIMES = 0; // 9999999 when the pattern has no period
    std::int32_t LastTIMEE = 0;
    std::int32_t WorkMinutes = 0;
    std::int32_t RegularEndMinute = 0; // persons: end of the last level-0 period
    std::array<TTimePeriod, MaxPeriods + 1> Periods{};
};

// Patterns 0..62, indexed by the pattern number of a day code.
inline constexpr int TimeRecPatternCount = 63;
using TTimeRecArray = std::array<TTimeRec, TimeRecPatternCount>;

// Which table a check or a build concerns: persons, machines, suppliers.
enum TTimeRecTblCheckKind
{
    tckNone,
    tckTanto,
    tckKikai,
    tckSiire,
};

// The two readers of patterns build them by the same steps but differ in a
// few rules; each reader names the rules it follows.
enum TTimeRecRules
{
    // The store's own rules (database load): the name is cut to 16
    // characters, every table corrects an end before its start by a day, and
    // a reset clears every field of a period.
    trrTable,
    // The start-up answer's rules: the name is cut to 16 bytes of the system
    // code page, only person periods correct an end before their start, and a
    // reset leaves the first-day fields alone.
    trrStartUpAnswer,
};

// The capacity rule: 1..4 and 9 stay, everything else becomes 9 (not set).
std::uint8_t CheckNouryoku(int Value);

// Patterns 0..N whose ten periods all have capacity 9 get capacity 1 in period 1.
void FillDefaultNouryoku(TTimeRecArray& Table, int N);

// The empty pattern: no name, no periods, FirstTIMES 9999999, every period
// zero with capacity 9. With KeepFirstDay the first-day fields of the
// periods stay as they are.
void TimeRecReset(TTimeRec& Rec, bool KeepFirstDay = false);

// Machine pattern 0: one period over the whole day, from day change to day
// change. DayChgMinute is the day-change time in minutes after midnight.
void TimeRecWholeDay(TTimeRec& Rec, int DayChgMinute);

// The day-change minute (hours * 60 + minutes) of a day-change time.
int DayChgMinuteOf(double DayChgTime);

// Fills one pattern, period by period, in the order the source gives them.
// The pattern should have been reset first.
class TTimeRecBuilder
{
public:
    TTimeRecBuilder(TTimeRec& ARec, TTimeRecTblCheckKind AKind, int ADayChgMinute, TTimeRecRules ARules);

    // Starts the pattern: its name (cut by the rules) and, for persons, no
    // regular end yet. A name that the system code page cannot hold keeps "?"
    // for the characters it lacks.
    void Start(const QString& Name);
    // Period J (1..10). A period whose times are both 0 stays empty and is
    // not counted. Kbn is the overtime level as text: a text that sorts below
    // "0" or above "9" is level 0, any other must be an integer
    // (EConvertError otherwise). Nouryoku is ignored for suppliers.
    void AddPeriod(int J, int Times, int Timee, const QString& Kbn, int Nouryoku);
    // Sets WorkMinutes from the periods added.
    void Finish();

private:
    TTimeRec& FRec;
    TTimeRecTblCheckKind FKind;
    int FDayChgMinute;
    TTimeRecRules FRules;
    int FPrevEnd = 0;
    int FSum = 0;
    bool FFirst = true;
};
