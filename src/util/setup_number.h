#pragma once

#include <QString>

class TCvMemIniFile;

// A whole number of the site's settings file (Setup/setup.ini, [Setting]),
// read strictly: only a plain decimal number ("-" allowed before it, nothing
// else: no "+", "0x", exponent, point or other text) within the setting's
// range is taken as it is. Every other text has a stated meaning and is
// said once, in a note for the info log that names the setting, the text
// and what the program uses instead:
// - missing: the default, no note (the setting is not set);
// - empty, or no decimal number (abc, 1e3, 0x3C, 12.5): the default;
// - 0: the default (0 has stood for "not set" in sites' files);
// - another decimal number outside the range: the nearest bound.
struct TSetupNumberRule
{
    const char* Name; // the key in [Setting]
    int Default;
    int Low;
    int High;
    const char* Unit; // "seconds", "minutes", "MiB"
};

struct TSetupNumber
{
    int Value = 0;
    // The info log's line; empty when the text was taken as it is or missing.
    QString Note;
};

TSetupNumber ReadSetupNumber(const TCvMemIniFile& Ini, const TSetupNumberRule& Rule);
// The same for the text of the setting as the file gives it (Text null:
// missing).
TSetupNumber SetupNumberOf(const QString& Text, const TSetupNumberRule& Rule);
