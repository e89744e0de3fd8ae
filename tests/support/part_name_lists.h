#pragma once

#include <QString>
#include <QStringList>

// Part names as parts lists of a European and of a Japanese site hold them,
// for the tests and the benchmark of the UTF-8 look of CSV files.
namespace partnames {

// 129 names of electronic and mechanical parts in European languages,
// each with a letter or sign beyond ASCII: umlauts and accents, the units
// and signs of their sizes (μF, µF, kΩ, °C, ±5 %, mm², 3×1,5, Ø 40), Greek
// and Cyrillic ones.
const QStringList& European();

// 1,316 names of parts in half-width katakana with ASCII sizes and
// materials, as older Japanese systems keep them ("ﾎﾞﾙﾄ M10x25", "ｺﾝﾃﾞﾝｻ 24V",
// "ﾗｲﾅｰSUS304").
const QStringList& HalfWidth();

// Names of parts in ASCII alone, for lists that mix them with the others.
const QStringList& Ascii();

// The text of a CSV file of a parts list: a title, then one row per name
// with an order number, a part number and a quantity, lines ended by CR LF.
QString CsvOf(const QStringList& Names);

// Count lists of Rows names each: one name in four drawn from Names, the
// rest from Ascii(); the same lists for the same seed.
QList<QStringList> Lists(const QStringList& Names, int Count, int Rows, unsigned Seed);

} // namespace partnames
