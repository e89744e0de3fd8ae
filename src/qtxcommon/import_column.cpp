/*
 * Reads a column's single value slot as an integer, a float or a date-time. An ftString column
 * parses its text instead, and each reader answers 0 when parsing fails.
 */
#include "qtxcommon/import_column.h"

#include <cmath>
#include <limits>

#include "platform/date_format.h"
#include "platform/float_format.h"
#include "platform/text.h"
#include "qtxcommon/csv_file.h"

namespace {

double SlotAsDouble(const std::variant<int, double>& value)
{
    return std::holds_alternative<int>(value) ? std::get<int>(value) : std::get<double>(value);
}

} // namespace

int TColumnInfo::AsInteger() const
{
    if (FieldType == ftString) {
        int value = 0;
        return TryStrToDecimalInt(FAsString, value) ? value : 0;
    }
    if (std::holds_alternative<int>(FValue))
        return std::get<int>(FValue);
    const double d = std::get<double>(FValue);
    // NaN, infinities and values that leave the int range once rounded give 0. For example,
    // 2147483647.6 gives 0, while 2147483647.4 gives 2147483647.
    if (!std::isfinite(d) || d >= 2147483647.5 || d < -2147483648.5)
        return 0;
    return static_cast<int>(plat::Round(d));
}

double TColumnInfo::AsFloat() const
{
    if (FieldType == ftString) {
        double value = 0;
        return plat::TryStrToFloat(FAsString, value) ? value : 0;
    }
    return SlotAsDouble(FValue);
}

plat::TDateTime TColumnInfo::AsDateTime() const
{
    if (FieldType == ftString) {
        plat::TDateTime value = 0;
        return plat::TryStrToDateTime(FAsString, value) ? value : 0;
    }
    return SlotAsDouble(FValue);
}
