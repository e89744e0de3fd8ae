#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

#include "platform/datetime.h"
#include "platform/json.h"

// Dates in the site's configured order, the server's date-time texts, JSON
// values, Base64 for UTF-8 text and the stored form of database passwords.

// ---- Dates -------------------------------------------------------------------

// Value formatted with Pattern, after a date pattern written by the caller
// ("yyyy/mm/dd", "MM/DD", a date inside a longer pattern) has been turned
// into the configured order (the settings' YMD). A value below 10 counts as
// no date and gives as many blanks as Pattern has characters.
QString gloOrvelLib_FormatDate(const QString& Pattern, plat::TDateTime Value);

// Reads a date-time text of the application server (year-month-day, optional
// time). The separators are learned from the first text that reads, trying
// "/" then "-" for the date with ":" then "." for the time; once learned they
// stay, and a text with other separators is refused. Never raises; Value is
// set only on success.
bool gloOrvelLib_TryStrToServerDateTime(const QString& S, plat::TDateTime& Value);
// The same for a text in UTF-8 (a JSON string's bytes); the server's own
// form "YYYY-MM-DD HH:NN:SS" is read without a conversion.
bool gloOrvelLib_TryUtf8ToServerDateTime(std::string_view Utf8, plat::TDateTime& Value);

// A date typed in the configured order, with an optional time after a blank;
// 0 for an empty text. With Silent any reading error gives 0, otherwise it
// raises EConvertError.
plat::TDateTime gloOrvelLib_StrToDate(const QString& S, bool Silent);

// ---- JSON values -------------------------------------------------------------

// Empty for null; a string's content, a number's text, true or false.
QString gloOrvelLib_JsonToStr(const plat::Json& V);
// A JSON number must be a whole number (one with a fraction or an exponent
// raises EConvertError); any other value is its text read as a float with the
// program's settings, fraction dropped, 0 when unreadable.
int gloOrvelLib_JsonToInt(const plat::Json& V);
// A JSON number's value; any other value its text read as a float, 0 when unreadable.
double gloOrvelLib_JsonToFloat(const plat::Json& V);
// A server date-time text; with Cut the seconds are dropped (only the first 16
// characters are read). 0 for an empty or unreadable text.
plat::TDateTime gloOrvelLib_JsonToDateTime(const plat::Json& V, bool Cut);

// A JSON string, or null for the empty text.
plat::Json gloOrvelLib_StrToJson(const QString& S);
plat::Json gloOrvelLib_IntToJson(std::int64_t I);
plat::Json gloOrvelLib_FloatToJson(double F);
// Null for 0; otherwise "YYYY-MM-DD HH:NN:SS", or "YYYY-MM-DD HH:NN" with NoSeconds.
plat::Json gloOrvelLib_DateTimeToJson(plat::TDateTime Value, bool NoSeconds);

// ---- Base64 ------------------------------------------------------------------

// The UTF-8 bytes of S (no byte-order mark) in standard Base64, the lines cut
// after every 76 characters with CR LF between them.
QString gloOrvelLib_EncodeBase64UTF8(const QString& S);
// Line breaks are ignored. Text that is not Base64 raises EConvertError; bytes
// that are not UTF-8 raise EEncodingError.
QString gloOrvelLib_DecodeBase64UTF8(const QString& S);

// ---- Stored passwords --------------------------------------------------------

// The three 16-bit values of the password scramble. They are a setting: the
// defaults are the values every stored password of the suite was written
// with; a site that rewrites its stored passwords installs its own values
// before the settings are read.
struct TOrvelPasswordKey
{
    std::uint16_t Seed = 0;
    std::uint16_t Addend = 0;
    std::uint16_t Multiplier = 0;
};
TOrvelPasswordKey gloOrvelLib_DefaultPasswordKey();
TOrvelPasswordKey gloOrvelLib_GetPasswordKey();
void gloOrvelLib_SetPasswordKey(const TOrvelPasswordKey& Key);

// The password from its stored form (a scramble, then a Base64-like text of
// the system code page bytes). This hides a password from a glance at the
// file; it is not encryption. A stored form that is not one raises EConvertError.
QString gloOrvelLib_DecodePassword(const QString& Stored);
// The stored form; a password longer than 65535 bytes raises EArgumentException.
QString gloOrvelLib_EncodePassword(const QString& Password);

// Forgets the learned server date-time separators (tests only: the program
// learns them once per run).
void gloOrvelLib_ResetServerDateTimeSettingsForTest();
