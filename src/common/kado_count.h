#pragma once

#include <QString>

#include "platform/datetime.h"

class TCalendarTbl;

// Counts of working days and working minutes over the calendar store and its
// time-pattern tables. The central data module offers them as its own
// operations; they take the store it holds.
//
// The minute counts measure the working day from the day-change time of the
// settings (HVSetUp().DayChgTime), as the pattern minutes are: a moment
// before the day change belongs to the previous operating day.

// Company working days from the day of YMDS through the day of YMDE, both
// included; 0 when YMDE's day lies before YMDS's. Days outside the store's
// window follow the default month (only Sundays are holidays there).
int GetKadoNissu(const TCalendarTbl& Store, plat::TDateTime YMDS, plat::TDateTime YMDE);

// A machine's working minutes between two moments, counting the periods of
// its day patterns whose overtime level is at most ZangyoLevel; whole days
// between the two operating days count those periods in full. 0 when
// EndDate is not after StartDate.
int GetKikaiKadoM(TCalendarTbl& Store, const QString& KikaiCD, plat::TDateTime StartDate,
                  plat::TDateTime EndDate, int ZangyoLevel);

// A person's working minutes between two moments. On the first and the last
// operating day the periods up to ZangyoLevel count; every whole day between
// them counts its pattern's regular (level 0) minutes only, whatever
// ZangyoLevel is. 0 when EndDate is not after StartDate.
int GetTantoKadoM(TCalendarTbl& Store, const QString& TantoCD, plat::TDateTime StartDate,
                  plat::TDateTime EndDate, int ZangyoLevel);

// A supplier's working days from an order date to an arrival date: the days
// from HacyuDate's through NyukaDate's that the supplier's month does not
// mark '#'. The order day itself is left out when the order's time of day is
// later than the arrival's. 0 when NyukaDate's day lies before HacyuDate's.
int CalcGaicyuNissu(const TCalendarTbl& Store, const QString& SiCD, plat::TDateTime HacyuDate,
                    plat::TDateTime NyukaDate);
