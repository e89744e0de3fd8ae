#pragma once

#include <functional>

#include <QString>

#include "component/hv_request.h"
#include "platform/datetime.h"
#include "platform/json.h"

class TCalendarTbl;

// The central data module's calendar operations: filling the calendar store
// from the start-up answer and the master answers, and stepping over company
// working days. The data module hands in its store and, for the person
// table, its GET primitive.

// A GET below the server's "/api" with the session's headers, as the data
// module's synchronous primitive sends it.
using THVGetRequestFunc = std::function<THVResponseRec(const QString& Path)>;

// Reloads the store's person-to-group map from GET "/master/tantomst" and
// applies every month of CalArray (the "calendar" member of an answer).
//  - The map skips the answer's first element (the column-type header),
//    keeps the codes as the system code page holds them (10 and 6 bytes) and
//    is sorted by person code for the halving lookup. Any status but 200
//    leaves it empty and the months are still read; a 200 answer that is not
//    an object with an "items" array raises EJsonError.
//  - Months outside the store's window are skipped. "Z" months go straight
//    into the company days (blanks past the end of the text). The other kinds
//    replace a month already held for the same code, year and month, so
//    repeated loads of the same months keep one entry each; the lists end in
//    ascending (code, year, month) order.
//  - A year and month that form no date raise EConvertError; what was read
//    before stays. CalArray not an array, or an element not an object, raises
//    EJsonError.
// ChangeFlag is False afterwards.
void CalendarRead(TCalendarTbl& Store, const plat::Json& CalArray, const THVGetRequestFunc& GetRequest);

// Builds the person, machine and supplier pattern tables from the members
// "tanto", "kikai" and "gaicyu" of the start-up answer. Only the keys "@"
// and those beginning with 'A'..'Z' name a pattern (0 and 1..26); machine
// pattern 0 is always the whole day. A later key naming the same pattern
// replaces the earlier one; periods after the tenth are ignored. A missing
// member, or a value of the wrong JSON kind, raises EJsonError; a time,
// capacity or level that is no integer raises EConvertError.
void ReadTimePatterns(TCalendarTbl& Store, const plat::Json& Answer, plat::TDateTime DayChgTime);

// -1 when the company calendar marks the day a holiday, else the pattern
// number 0..62 of its company day code.
int GetZenshaKadoPtn(const TCalendarTbl& Store, plat::TDateTime KadoYMD);

// The day after the Days-th company working day counted from StartYMD
// itself, at 00:00 (that day may be a holiday); StartYMD unchanged for Days <= 0.
plat::TDateTime IncKadoDays(const TCalendarTbl& Store, plat::TDateTime StartYMD, int Days);
// The same counted backwards: the day before the Days-th working day.
plat::TDateTime DecKadoDays(const TCalendarTbl& Store, plat::TDateTime StartYMD, int Days);

// True, with the message in ErrMsg, when Date lies after CalEndDate (the
// end of the input horizon); False with ErrMsg untouched otherwise.
bool ErrorCheckCalDate(plat::TDateTime Date, plat::TDateTime CalEndDate, QString& ErrMsg);
bool ErrorCheckCalDate(plat::TDateTime Date, plat::TDateTime CalEndDate);
