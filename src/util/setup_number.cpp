#include "util/setup_number.h"

#include <QStringList>

#include "util/cv_ini_file.h"
#include "util/orvel_messages.h"

namespace {

// A plain decimal number: an optional "-", then digits only.
bool IsDecimal(const QString& Text)
{
    const qsizetype first = Text.startsWith(u'-') ? 1 : 0;
    if (Text.size() <= first)
        return false;
    for (qsizetype i = first; i < Text.size(); ++i)
        if (Text[i] < u'0' || Text[i] > u'9')
            return false;
    return true;
}

} // namespace

TSetupNumber SetupNumberOf(const QString& Text, const TSetupNumberRule& Rule)
{
    const QString name = QString::fromLatin1(Rule.Name);
    const QString unit = QString::fromLatin1(Rule.Unit);
    if (Text.isNull())
        return {Rule.Default, QString()};
    const auto byDefault = [&](const char* Key) {
        return TSetupNumber{Rule.Default,
                            gloOrvelLib_GetMessageArgs(QString::fromLatin1(Key),
                                                       {name, Text, QString::number(Rule.Default), unit})};
    };
    if (!IsDecimal(Text))
        return byDefault("MES_SETUPNOTNUMBER");
    // Leading zeros do not make a number larger; a number of more digits
    // than an int holds is beyond either bound.
    QString digits = Text.mid(Text.startsWith(u'-') ? 1 : 0);
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    const bool negative = Text.startsWith(u'-') && digits != u"0";
    if (digits == u"0")
        return byDefault("MES_SETUPZERO");
    const bool huge = digits.size() > 9;
    const int magnitude = huge ? 0 : digits.toInt();
    int used = 0;
    if (negative || (!huge && magnitude < Rule.Low))
        used = Rule.Low;
    else if (huge || magnitude > Rule.High)
        used = Rule.High;
    else
        return {magnitude, QString()};
    // "1 second", "1 minute".
    const QString usedUnit = used == 1 && unit.endsWith(u's') ? unit.chopped(1) : unit;
    return {used, gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SETUPBOUND"),
                                             {name, Text, QString::number(Rule.Low), QString::number(Rule.High), unit,
                                              QString::number(used), usedUnit})};
}

TSetupNumber ReadSetupNumber(const TCvMemIniFile& Ini, const TSetupNumberRule& Rule)
{
    // A value can never be this text (values are trimmed of control
    // characters), so it marks a key that is missing or has no value.
    const QString missing(QChar(1));
    const QString text = Ini.ReadString(QStringLiteral("Setting"), QString::fromLatin1(Rule.Name), missing);
    return SetupNumberOf(text == missing ? QString() : text, Rule);
}
