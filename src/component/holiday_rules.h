#pragma once

// The built-in public-holiday rules of the calendar pop-up (Japan's national
// holidays as the program knows them). They apply to a month that the
// company calendar (hv_cal_list.h) does not hold. The rules are fixed; no
// setting adds or removes a day.

// True when day Day of month Month of year Year is a public holiday by the
// rules. Months without a rule and years before a rule's first year give
// false; a date that does not exist gives false.
bool IsPublicHoliday(int Year, int Month, int Day);

// The spring (March) and autumn (September) equinox day of a year, by the
// fixed formula of the rules; the fraction is dropped toward zero.
int SpringEquinoxDay(int Year);
int AutumnEquinoxDay(int Year);
