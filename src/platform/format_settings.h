#pragma once

#include <QChar>
#include <QString>

namespace plat {

// The program-wide format settings that every number and date conversion uses
// when it is given none. They are fixed at start-up and never follow the C
// locale or the desktop's regional settings.
struct TFormatSettings
{
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
    QString ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    QString LongDateFormat = QStringLiteral("yyyy/mm/dd");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    int TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings. Changed only on the main thread during start-up
// and settings reads; read from any thread afterwards.
TFormatSettings& FormatSettings();

// Restores the start-up defaults (tests use it between cases).
void ResetFormatSettings();

} // namespace plat
