#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <variant>

// The runtime's Format() for the directives this program uses: "%d", "%s",
// "%f", "%n" with optional "-" (left-justify), width and precision, each of
// which may be "*" (taken from the next argument). "%%" is a percent sign.
//   %d   an integer; the precision is the least number of digits ("%2.2d" of
//        5 gives "05").
//   %s   a text; the precision cuts it, the width pads it with blanks.
//   %f   a number with a fixed number of decimals (2 when none is given),
//        rounded half away from zero, no thousands separators.
//   %n   as %f, with thousands separators.
// The decimal point and the thousands separator are the program's fixed
// ones. A directive without an argument of a fitting kind, or an unknown
// directive, raises EConvertError.
namespace plat {

using TFormatArg = std::variant<std::int64_t, double, QString>;

QString Format(const QString& pattern, std::initializer_list<TFormatArg> args);

} // namespace plat
