/*
 * Converts between QString and one process-wide code page through iconv. The active name is
 * settled on first use (QTX_CODEPAGE, else CP932) and checked by opening a descriptor.
 * SetSystemCodePage replaces it, and TCodePageScope does so for a scope. Each conversion opens its
 * own TIconv. Convert runs iconv over the whole input, growing the output, and hands any
 * unconvertible sequence to a TFailurePolicy that either throws (strict) or appends a replacement
 * and skips input (lossy). The length and cut functions instead feed one character at a time to
 * find byte counts per character.
 */
#include "platform/codepage.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>

#include <iconv.h>

#include <QtEndian>

#include "platform/exception.h"

namespace plat {

namespace {

// Used when QTX_CODEPAGE is unset or blank.
constexpr const char* DefaultCodePage = "CP932";

// QString holds UTF-16 in host byte order; iconv must be told which one.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char* Utf16Name = "UTF-16LE";
#else
constexpr const char* Utf16Name = "UTF-16BE";
#endif

std::mutex CodePageMutex;
// CurrentName and StartupName are read and written only under CodePageMutex.
QString CurrentName;  // empty until first use
// The environment is read once; later changes to QTX_CODEPAGE are not seen.
QString StartupName;

// The start-up choice; the caller holds CodePageMutex.
QString StartupCodePageLocked()
{
    if (StartupName.isEmpty()) {
        const QByteArray env = qgetenv("QTX_CODEPAGE").trimmed();
        StartupName = env.isEmpty() ? QString::fromLatin1(DefaultCodePage) : QString::fromLatin1(env);
    }
    return StartupName;
}

// One conversion descriptor per call keeps the functions thread-safe without
// holding a lock during the conversion.
class TIconv
{
public:
    TIconv(const QString& to, const QString& from)
    {
        // iconv_open answers (iconv_t)-1 for an unknown name; Valid tests for that value, so the
        // destructor closes only opened descriptors.
        FCd = iconv_open(to.toLatin1().constData(), from.toLatin1().constData());
    }
    ~TIconv()
    {
        if (Valid())
            iconv_close(FCd);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return FCd; }

private:
    iconv_t FCd;
};

void CheckCodePageName(const QString& name)
{
    // Probes only the encoding direction, UTF-16 to the named page.
    TIconv probe(name, QString::fromLatin1(Utf16Name));
    if (!probe.Valid())
        throw EEncodingError(QStringLiteral("The code page \"%1\" is not known to this system").arg(name));
}

QString ActiveCodePage()
{
    std::lock_guard lock(CodePageMutex);
    if (CurrentName.isEmpty()) {
        const QString name = StartupCodePageLocked();
        // An unknown start-up name throws and leaves CurrentName empty, so every later call tries
        // again and throws again.
        CheckCodePageName(name);
        CurrentName = name;
    }
    return CurrentName;
}

// What a conversion does at a byte sequence it cannot convert: throw, or
// append a replacement and skip some input bytes.
struct TFailurePolicy
{
    // Called with the input offset (in bytes) and the errno value; returns
    // the number of input bytes to skip; appends the replacement to out.
    std::function<size_t(size_t offset, int error, QByteArray& out)> OnFailure;
};

// Runs iconv over the whole input, growing the output as needed.
QByteArray Convert(TIconv& cd, const char* input, size_t inputSize, const TFailurePolicy& policy)
{
    QByteArray out;
    // The first guess is twice the input plus 16: for 10 input bytes, 36 output bytes.
    out.resize(static_cast<qsizetype>(inputSize * 2 + 16));
    size_t written = 0;
    char* in = const_cast<char*>(input);
    size_t inLeft = inputSize;
    for (;;) {
        char* outPtr = out.data() + written;
        size_t outLeft = static_cast<size_t>(out.size()) - written;
        // Once the input is used up, a call with null input writes any closing shift sequence; the
        // loop ends only when that call succeeds.
        const size_t rc = inLeft == 0 ? iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft)
                                      : iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft);
        // outPtr has advanced, so the count written is taken from what is left of the buffer.
        written = static_cast<size_t>(out.size()) - outLeft;
        if (rc != static_cast<size_t>(-1)) {
            if (inLeft == 0)
                break;
            continue;
        }
        const int error = errno;
        // Output full: in and inLeft have already moved past what was converted, so the buffer
        // doubles (36 to 88) and the conversion resumes.
        if (error == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        QByteArray replacement;
        const size_t offset = inputSize - inLeft;
        // Any other error goes to the policy, with the offset counted in input bytes consumed so
        // far.
        size_t skip = policy.OnFailure(offset, error, replacement);
        // At least one byte and at most what is left is skipped, so the loop always advances and
        // never reads past the input.
        skip = std::min(std::max<size_t>(skip, 1), inLeft);
        in += skip;
        inLeft -= skip;
        // Drops the unused tail before appending the replacement, then makes room for the rest of
        // the input.
        out.resize(static_cast<qsizetype>(written));
        out.append(replacement);
        written = static_cast<size_t>(out.size());
        out.resize(static_cast<qsizetype>(written + inLeft * 2 + 16));
        // A fresh shift state after the replacement.
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(static_cast<qsizetype>(written));
    return out;
}

QString CodePointText(const QString& text, qsizetype pos)
{
    // A paired surrogate gives its full code point; a lone one gives the unit itself.
    const char32_t cp = pos + 1 < text.size() && text.at(pos).isHighSurrogate() && text.at(pos + 1).isLowSurrogate()
                            ? QChar::surrogateToUcs4(text.at(pos), text.at(pos + 1))
                            : text.at(pos).unicode();
    // For example, the code point E9 prints as U+00E9; the hex is padded to at least four digits.
    return QStringLiteral("U+") + QString::number(static_cast<uint>(cp), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// Length in UTF-16 units of the character at pos (2 for a surrogate pair).
qsizetype CharUnits(const QString& text, qsizetype pos)
{
    return pos + 1 < text.size() && text.at(pos).isHighSurrogate() && text.at(pos + 1).isLowSurrogate() ? 2 : 1;
}

QByteArray Encode(const QString& text, bool lossy)
{
    const QString name = ActiveCodePage();
    TIconv cd(name, QString::fromLatin1(Utf16Name));
    if (!cd.Valid())
        throw EEncodingError(QStringLiteral("The code page \"%1\" is not known to this system").arg(name));
    TFailurePolicy policy;
    policy.OnFailure = [&](size_t offset, int error, QByteArray& out) -> size_t {
        // The input is UTF-16 at two bytes a unit, so half the byte offset is the index in text.
        const qsizetype pos = static_cast<qsizetype>(offset / 2);
        if (!lossy) {
            if (text.at(pos).isSurrogate() && CharUnits(text, pos) == 1)
                throw EEncodingError(QStringLiteral("The text holds an unpaired surrogate at offset %1").arg(pos));
            throw EEncodingError(QStringLiteral("The character %1 at offset %2 cannot be encoded in %3")
                                     .arg(CodePointText(text, pos))
                                     .arg(pos)
                                     .arg(name));
        }
        Q_UNUSED(error);
        out.append('?');
        // Skips the whole character, four bytes for a surrogate pair, so each unencodable
        // character gives one '?'.
        return static_cast<size_t>(CharUnits(text, pos)) * 2;
    };
    return Convert(cd, reinterpret_cast<const char*>(text.utf16()), static_cast<size_t>(text.size()) * 2, policy);
}

QString Decode(const QByteArray& bytes, bool lossy)
{
    const QString name = ActiveCodePage();
    TIconv cd(QString::fromLatin1(Utf16Name), name);
    if (!cd.Valid())
        throw EEncodingError(QStringLiteral("The code page \"%1\" is not known to this system").arg(name));
    // U+FFFD is written as two bytes in host order, matching the UTF-16 variant chosen above.
    static const char16_t replacementChar = 0xFFFD;
    TFailurePolicy policy;
    policy.OnFailure = [&](size_t offset, int error, QByteArray& out) -> size_t {
        if (!lossy) {
            // EINVAL is iconv's report of an incomplete sequence at the end of the input.
            if (error == EINVAL)
                throw EEncodingError(QStringLiteral("The bytes end inside a character at offset %1 (%2)").arg(offset).arg(name));
            throw EEncodingError(QStringLiteral("The byte 0x%1 at offset %2 does not begin a valid %3 character")
                                     .arg(static_cast<uchar>(bytes.at(static_cast<qsizetype>(offset))), 2, 16, QLatin1Char('0'))
                                     .arg(offset)
                                     .arg(name));
        }
        out.append(reinterpret_cast<const char*>(&replacementChar), 2);
        // Each bad byte is skipped alone, so the next byte is tried as the start of a new
        // character.
        return 1;
    };
    const QByteArray utf16 = Convert(cd, bytes.constData(), static_cast<size_t>(bytes.size()), policy);
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

} // namespace

QString SystemCodePageName()
{
    return ActiveCodePage();
}

void SetSystemCodePage(const QString& name)
{
    std::lock_guard lock(CodePageMutex);
    // An empty name restores the start-up choice.
    const QString chosen = name.isEmpty() ? StartupCodePageLocked() : name;
    // Checked before assigning, so an unknown name throws and leaves the active page unchanged.
    CheckCodePageName(chosen);
    CurrentName = chosen;
}

QByteArray ToSystemCodePage(const QString& text)
{
    return Encode(text, false);
}

QString FromSystemCodePage(const QByteArray& bytes)
{
    return Decode(bytes, false);
}

QByteArray ToSystemCodePageLossy(const QString& text)
{
    return Encode(text, true);
}

QString FromSystemCodePageLossy(const QByteArray& bytes)
{
    return Decode(bytes, true);
}

int SystemByteLength(const QString& text)
{
    // Strict: a character the page cannot hold throws rather than being counted.
    return static_cast<int>(ToSystemCodePage(text).size());
}

QString CutToSystemBytes(const QString& text, int maxBytes)
{
    // Zero or negative limits and empty text give an empty result.
    if (maxBytes <= 0 || text.isEmpty())
        return QString();
    const QString name = ActiveCodePage();
    TIconv cd(name, QString::fromLatin1(Utf16Name));
    if (!cd.Valid())
        throw EEncodingError(QStringLiteral("The code page \"%1\" is not known to this system").arg(name));
    // Feed one character at a time through the same descriptor and stop at
    // the first one that would not fit whole.
    qsizetype total = 0;
    qsizetype pos = 0;
    while (pos < text.size() && total < maxBytes) {
        const qsizetype units = CharUnits(text, pos);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(text.utf16() + pos));
        size_t inLeft = static_cast<size_t>(units) * 2;
        char buffer[32];
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // The descriptor keeps its shift state from one character to the next. Characters after
        // the cut are never converted, so only the kept part and the first one that does not fit
        // can throw.
        if (iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            if (text.at(pos).isSurrogate() && units == 1)
                throw EEncodingError(QStringLiteral("The text holds an unpaired surrogate at offset %1").arg(pos));
            throw EEncodingError(QStringLiteral("The character %1 at offset %2 cannot be encoded in %3")
                                     .arg(CodePointText(text, pos))
                                     .arg(pos)
                                     .arg(name));
        }
        const qsizetype length = static_cast<qsizetype>(sizeof buffer - outLeft);
        // Example: characters of 1, 2 and 1 bytes with maxBytes 2: the first totals 1, the second
        // would make 3, so only the first is kept.
        if (total + length > maxBytes)
            break;
        total += length;
        pos += units;
    }
    return text.left(pos);
}

namespace {

// Walks the text one character at a time (a surrogate pair is one character)
// and calls back with the character's start, its UTF-16 units and its byte
// count; a character the code page cannot hold counts one byte. The callback
// answers false to stop.
void WalkLossy(const QString& text, const std::function<bool(qsizetype, qsizetype, int)>& visit)
{
    const QString name = ActiveCodePage();
    TIconv cd(name, QString::fromLatin1(Utf16Name));
    if (!cd.Valid())
        throw EEncodingError(QStringLiteral("The code page \"%1\" is not known to this system").arg(name));
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype units = CharUnits(text, pos);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(text.utf16() + pos));
        size_t inLeft = static_cast<size_t>(units) * 2;
        char buffer[32];
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // An unconvertible character counts one byte, as Encode's lossy '?' does.
        int bytes = 1;
        if (iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            bytes = static_cast<int>(sizeof buffer - outLeft);
        else
            iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr); // reset the state after a failure
        if (!visit(pos, units, bytes))
            return;
        pos += units;
    }
}

} // namespace

int SystemByteLengthLossy(const QString& text)
{
    int total = 0;
    WalkLossy(text, [&](qsizetype, qsizetype, int bytes) {
        total += bytes;
        return true;
    });
    return total;
}

QString CutToSystemBytesLossy(const QString& text, int maxBytes)
{
    if (maxBytes <= 0 || text.isEmpty())
        return QString();
    qsizetype end = 0;
    int total = 0;
    // Stops at the first character that would overflow; end stays just after the last one kept.
    WalkLossy(text, [&](qsizetype pos, qsizetype units, int bytes) {
        if (total + bytes > maxBytes)
            return false;
        total += bytes;
        end = pos + units;
        return true;
    });
    return text.left(end);
}

// The previous name is taken first. If SetSystemCodePage throws, the constructor fails, no
// destructor runs and nothing has changed.
TCodePageScope::TCodePageScope(const QString& name) : FPrevious(SystemCodePageName())
{
    SetSystemCodePage(name);
}

TCodePageScope::~TCodePageScope()
{
    // A destructor must not throw, so a failure to restore is swallowed.
    try {
        SetSystemCodePage(FPrevious);
    } catch (const EEncodingError&) {
        // The previous name was valid when it was taken; nothing to restore to otherwise.
    }
}

} // namespace plat
