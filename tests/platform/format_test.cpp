/*
 * Checks plat::Format, which fills a printf-style pattern from a list of TFormatArg values, for
 * the directives the program uses, and checks that it throws EConvertError for a missing argument,
 * an argument of the wrong type, an unknown directive or a lone '%'.
 */
#include <gtest/gtest.h>

#include "platform/exception.h"
#include "platform/format.h"

TEST(Format, TheDirectivesInUse)
{
    struct Case
    {
        QString pattern;
        std::initializer_list<plat::TFormatArg> args;
        QString expected;
    };
    // A '*' takes its number from an int64 argument placed before the value: "%.*f" with 1 and
    // 12.25 gives "12.3". "%n" groups thousands with commas, "%2.2d" pads to two digits, and in
    // "%-*.*s" the precision cuts "abcd" to "ab" while the width left-justifies "ab" to four
    // places.
    const Case cases[] = {
        {"%.3f", {12.5}, "12.500"},
        {"%.3f", {12.0004}, "12.000"},
        {"%.3f", {-0.25}, "-0.250"},
        {"%.*f", {std::int64_t(1), 12.25}, "12.3"},
        {"%.*f", {std::int64_t(0), 30.0}, "30"},
        {"%s%.*f", {QString("x"), std::int64_t(2), 3.0}, "x3.00"},
        {"%.2n", {1234567.891}, "1,234,567.89"},
        {"%.0n", {-1234.5}, "-1,235"},
        {"%2.2d", {std::int64_t(5)}, "05"},
        {"%2.2d", {std::int64_t(10)}, "10"},
        {"%d%%", {std::int64_t(-7)}, "-7%"},
        {"[%-*.*s]", {std::int64_t(4), std::int64_t(4), QString("ab")}, "[ab  ]"},
        {"[%-*.*s]", {std::int64_t(2), std::int64_t(2), QString("abcd")}, "[ab]"},
        {"times%2.2d", {std::int64_t(1)}, "times01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::Format(c.pattern, c.args), c.expected) << c.pattern.toStdString();
}

TEST(Format, MissingOrWrongArgumentsRaise)
{
    EXPECT_THROW(plat::Format("%d", {}), EConvertError);
    EXPECT_THROW(plat::Format("%d", {QString("x")}), EConvertError);
    EXPECT_THROW(plat::Format("%s", {std::int64_t(1)}), EConvertError);
    EXPECT_THROW(plat::Format("%q", {std::int64_t(1)}), EConvertError);
    EXPECT_THROW(plat::Format("%", {}), EConvertError);
}
