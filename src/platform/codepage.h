#pragma once

#include <QByteArray>
#include <QString>

// The system code page: the one place where text meets the single- and
// double-byte encoding that CSV files, logs, the request log and every
// length counted in bytes use.
//
// The code page is CP932 (Shift_JIS as Windows has it, where 0x5C is a
// backslash and "ソ" is 0x83 0x5C) unless the environment variable
// QTX_CODEPAGE names another iconv encoding, for example "UTF-8" or
// "EUC-JP". The variable is read once, on first use; an encoding that iconv
// does not know makes that first use raise EEncodingError. Only stateless
// encodings are meant (no ISO-2022 shift sequences).
//
// Conversions are strict: a character the code page cannot hold, an unpaired
// surrogate, or a byte sequence that is not valid in it raises EEncodingError
// naming the offset (UTF-16 position for encoding, byte position for
// decoding). The Lossy forms exist for diagnostic text only (logs, the
// request log, the event-stream text), where a replaced character is better
// than losing the whole line; data that is stored or compared must use the
// strict forms.
//
// All functions may be called from any thread.
namespace plat {

// The iconv name of the code page in use, e.g. "CP932".
QString SystemCodePageName();

// Selects the code page for the whole process (tests use it; the program
// itself relies on the start-up choice). Raises EEncodingError for a name
// iconv does not know. An empty name returns to the start-up choice.
void SetSystemCodePage(const QString& name);

// Text to code-page bytes; EEncodingError for an unencodable character.
QByteArray ToSystemCodePage(const QString& text);

// Code-page bytes to text; EEncodingError for an invalid or truncated sequence.
QString FromSystemCodePage(const QByteArray& bytes);

// As above, but an unencodable character becomes "?" and an invalid byte
// sequence becomes U+FFFD (one per bad byte).
QByteArray ToSystemCodePageLossy(const QString& text);
QString FromSystemCodePageLossy(const QByteArray& bytes);

// Number of bytes the text takes in the code page (a double-byte character
// counts 2); EEncodingError for an unencodable character.
int SystemByteLength(const QString& text);

// The longest prefix of the text whose code-page form has at most maxBytes
// bytes. A character that would not fit whole is dropped, never split (nor a
// surrogate pair). maxBytes <= 0 gives an empty text. EEncodingError for an
// unencodable character inside the part that is kept or measured.
QString CutToSystemBytes(const QString& text, int maxBytes);

// Lossy counts for text typed or pasted by the user, where a length check
// must never raise: a character the code page cannot hold (an emoji, an
// unpaired surrogate) counts one byte, and a surrogate pair is one character
// that is kept or dropped whole.
int SystemByteLengthLossy(const QString& text);
QString CutToSystemBytesLossy(const QString& text, int maxBytes);

// Selects a code page for the lifetime of the object and restores the
// previous one afterwards (for tests).
class TCodePageScope
{
public:
    explicit TCodePageScope(const QString& name);
    ~TCodePageScope();
    TCodePageScope(const TCodePageScope&) = delete;
    TCodePageScope& operator=(const TCodePageScope&) = delete;

private:
    QString FPrevious;
};

} // namespace plat
