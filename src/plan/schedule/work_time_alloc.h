#pragma once

#include <QString>

#include "platform/datetime.h"

class TCalendarContext;

// Working-time allocation: turning an amount of work into dates over the
// working calendars. The step placement calls these for every process step,
// once per kind of man-hours.
//
// Every routine reads the calendars, the time-pattern tables and the settings
// through the context and writes only its output arguments (and, backward,
// the step's fixed latest end). Minutes are first rounded up to the
// allocation unit (WaritukeTani; 0 leaves them as they are). Moments are
// read in whole minutes after rounding to the millisecond; a working day W
// runs from W + day change to W + 1 + day change, and minute M of W is the
// moment W + day change + M minutes (a minute of 1440 or more therefore lies
// after the next date's day change).
//
// A day search that walks past every day the calendars can still show (the
// store's window and a week of the default month beyond it) without a day to
// work on raises ECalendarNoWorkDay (common/calendar_context.h) instead of
// running on: an empty person table, or a pattern 0 above the order's
// overtime level.

// Minutes as a fraction of days, rounded to the allocation unit first.
double WaritukeMinutesToDays(const TCalendarContext& Ctx, int Minutes);

// Places Minutes in the working periods of the person time patterns, from
// Start on. Periods 1..10 are examined in order; one is usable when its
// overtime level is at most ZangyoLevel and it ends after it starts. The day
// pattern comes from the person's own month when TantoCode is not empty and
// the person has one for the month, else from the process month (holidays
// skipped). Start moves to the first usable minute at or after it; End is
// the moment the minutes are used up. With 0 minutes and no usable period
// left on the start's day, both are the first usable minute of the next
// working day.
void AllocateWorkTimeForward(TCalendarContext& Ctx, int ZangyoLevel, plat::TDateTime& Start, plat::TDateTime& End,
                             const QString& KouteiCode, int Minutes, const QString& TantoCode = QString());

// The mirror over the process calendar: End moves back to the last usable
// minute at or before it (an end exactly at a day change belongs to the
// day before), or becomes SaichiEdS when that is non-zero (SaichiEdS is
// then cleared; pass nullptr when there is none); Start is the moment from
// which the minutes, counted backward over periods 10..1, end there. A day
// without a usable period at or before the end is left for the previous
// working day, searched from the end counted from that day's start (at most
// its minute 2880), so that its periods past the day change count up to the
// end and no further.
void AllocateWorkTimeBackward(TCalendarContext& Ctx, int ZangyoLevel, plat::TDateTime* SaichiEdS,
                              plat::TDateTime& Start, plat::TDateTime& End, const QString& KouteiCode, int Minutes);

// Round the clock on company working days: Start becomes the working date of
// the start (moved past company holidays, no time of day); End the moment the
// minutes, counted from the start, are used up.
void AllocateDayTimeForward(TCalendarContext& Ctx, plat::TDateTime& Start, plat::TDateTime& End, int Minutes);
// The mirror: End becomes the working date of the end (moved back past
// company holidays, no time of day); Start the moment from which the minutes
// end at the given end.
void AllocateDayTimeBackward(TCalendarContext& Ctx, plat::TDateTime& End, plat::TDateTime& Start, int Minutes);

// An outsourced step over the supplier's days and time patterns: Start is the
// start of the period taken on the first supplier working day at or after
// Date (the first period starting at or after Date's time on Date's own day;
// the last one with Backward), End that period's end on the supplier working
// day Days - 1 working days later (a non-zero overtime level of the period
// replaces Days; day code 26 is skipped at the start but counted; the count
// looks 366 days ahead at most). An empty supplier code follows the company
// calendar for the start day.
void GaicyuCalendarForward(TCalendarContext& Ctx, const QString& Gaicyu, plat::TDateTime Date, int Days,
                           plat::TDateTime& Start, plat::TDateTime& End, bool Backward);
// The latest such placement that ends by X: the forward placement (Backward
// set) from X, X - 1 day, X - 2 days ... until one ends at or before X.
void GaicyuCalendarBackward(TCalendarContext& Ctx, const QString& Gaicyu, plat::TDateTime X, int Days,
                            plat::TDateTime& Start, plat::TDateTime& End);

// ---- Steps planned in whole days ---------------------------------------------------------

// The earliest dates of a step of Days (>= 1) working days: it starts at a
// day change (that of Start's date, or of the next date when Start lies after
// that day change), moved past the holidays of the process calendar, and ends
// at the day end of its Days-th process working day (one day later when the
// day end does not lie after the day change). With WholeLastDay the end is
// the day change after the last working day instead. Holidays of the start
// are looked up as GetKoteiCal gives them, the following days as GetKouteiCal
// does.
void PlaceDaysForward(TCalendarContext& Ctx, const QString& KouteiCode, int Days, plat::TDateTime& Start,
                      plat::TDateTime& End, bool WholeLastDay = false);
// The latest dates of such a step from its latest end: End becomes the day
// end of its date (of the date before when End lies before that day end),
// moved back past process holidays; Start the day change of the Days-th
// process working day counted back from End's date (a day earlier when day
// change and day end coincide).
void PlaceDaysBackward(TCalendarContext& Ctx, const QString& KouteiCode, int Days, plat::TDateTime& Start,
                       plat::TDateTime& End);
