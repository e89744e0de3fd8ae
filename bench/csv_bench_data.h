#pragma once

#include <QString>

#include <cstdint>

// A deterministic file shaped like the parts import: 13 columns per row in the
// system code page (CP932 by default), CR LF line ends. Double-byte part names
// (some with the trail byte 0x5C, the backslash byte), a quoted drawing note
// with commas and doubled quotes, dates as text and packed, quantities,
// decimals and quoted amounts with thousands separators. The same rows count
// always gives the same bytes. Raises EInOutError when the file cannot be
// written.
struct TCsvBenchFile
{
    std::int64_t Rows = 0;
    std::int64_t Bytes = 0;
};
TCsvBenchFile GenerateImportCsv(const QString& path, std::int64_t rows, bool tsv);
