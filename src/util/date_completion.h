#pragma once

#include <QString>

#include "platform/datetime.h"

// Completion of short typed date texts ("7", "1231", "26/11/21", ...) into a
// full date text in the layout of the short date format. Missing parts come
// from today's date; the order of year, month and day from the configured
// order text. The rules are the same for every caller apart from the few rows
// that a caller's variant leaves out or tests differently (see
// TDateCompletion). Nothing here reads the clock or the settings: the caller
// passes today, the order and the short date format, and converts the result
// under the format settings whose clock gave today.
//
// A substitution fills only tokens of the template: text already filled in
// (a pasted "DD" or "MM" included) is never scanned again, so letters typed
// where digits belong leave the text unconvertible.

enum class TDateCompletion {
    // The date edit's check: lengths 1 to 6, 8 and 10 with the table's
    // separator rows; eight characters with a separator test the order with
    // "contains".
    dcDateEdit,
    // The calendar pop-up: as dcDateEdit, but eight characters with a
    // separator test the order for equality with the four-digit-year orders.
    dcCalendar,
    // The plan module's field check: completes nothing for five characters,
    // nor for four or eight characters holding a separator.
    dcFieldCheck,
};

// The template of a short date format: upper-cased; a lone "M" becomes "MM"
// and a lone "D" becomes "DD" (YYYY/M/D becomes YYYY/MM/DD).
QString DateCompletionTemplate(const QString& ShortDateFormat);

// Completes S (trimmed by the caller, not empty) under Order (the configured
// order text, any case) into the template of ShortDateFormat, with the year and
// month of Today where the text leaves them out. A text that no rule completes
// comes back with the template's tokens still in it, which no date conversion
// reads.
QString CompleteDateText(const QString& S, const QString& Order, const QString& ShortDateFormat,
                         plat::TDateTime Today, TDateCompletion Variant);

// The year-month edit's pre-step: turns a typed year and month into a date
// text with day 01 for CompleteDateText (or a direct conversion). Texts of
// lengths it cannot place get "/XX" appended, which no rule completes.
QString YearMonthToDateText(const QString& S, const QString& Order);
