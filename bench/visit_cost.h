#pragma once

#include <QByteArray>

#include <optional>

// The arithmetic of what a visit of a large order costs the program beyond a
// small one's, and the texts it is read from.
//
// A visit's fixed costs (the window, the session, the import's own files,
// the libraries' first use) do not grow with the order: they would weigh on a
// figure per record of the order alone, and more on a small order than on a
// large one. The cost a record adds is the difference of two visits over the
// difference of their records (parts and steps): the fixed costs cancel.

// What a record adds from a visit of BaseRecords records that cost Base to
// one of LargeRecords that cost Large; none when the larger visit has no more
// records than the base, or a cost is unknown (negative).
std::optional<double> PerExtraRecord(double Large, double LargeRecords, double Base, double BaseRecords);

// The value on the line "Name value ..." of a benchmark's output (the first
// such line; Name whole, not a prefix of a longer name); none when no line
// names it or its value is not a number.
std::optional<double> OutputValue(const QByteArray& Output, const QByteArray& Name);

// The load of the last minute from the text of /proc/loadavg; none when the
// text does not start with a number.
std::optional<double> LoadOfLastMinute(const QByteArray& LoadAvg);
