/*
 * Converts between texts and values for dates in the configured order, the server's date-time
 * texts, JSON values, Base64 of UTF-8 text and the stored form of passwords. The configured-order
 * functions read the settings' YMD on every call. Server date-time reading shares one process-wide
 * settings record guarded by a mutex: the fixed-form path and the general separator search both
 * learn separators into it, and once learned they stay until the test reset. The password key is a
 * separate mutex-guarded global; encode and decode each take one copy of it, so a stored form
 * reads back only under the key it was written with.
 */
#include "util/orvel_dates.h"

#include <QByteArray>
#include <QStringDecoder>

#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <string_view>

#include "util/hv_setup.h"
#include "util/orvel_numbers.h"
#include "platform/codepage.h"
#include "platform/date_format.h"
#include "platform/exception.h"
#include "platform/float_format.h"
#include "platform/format_settings.h"
#include "platform/text.h"

namespace {

// ---- Configured date order -----------------------------------------------------

QString ConfiguredOrder()
{
    // Upper-cased so that "yyyy/mm/dd" and "YYYY/MM/DD" compare alike in the matches of the
    // callers.
    return plat::UpperCase(HVSetUp().YMD);
}

// Drops every occurrence of both texts, the separator sitting on either side of a part:
// "MM/DD/YYYY" without "/DD" and "DD/" gives "MM/YYYY".
QString Removed(QString text, const QString& a, const QString& b)
{
    return plat::StringReplace(plat::StringReplace(text, a, QString(), plat::rfReplaceAll), b, QString(),
                               plat::rfReplaceAll);
}

QString ReplacedAll(const QString& text, const QString& from, const QString& to)
{
    return plat::StringReplace(text, from, to, plat::rfReplaceAll);
}

// ---- Server date-time settings ---------------------------------------------------

// The reader of server texts keeps settings of its own, so that the date
// order the user configured never changes how the server's texts are read.
struct TServerDateSettings
{
    // Guards both fields below; every reader and the test reset take it, since the separator
    // search writes Settings while it tries candidates.
    std::mutex Lock;
    // After construction only DateSeparator and TimeSeparator change; ShortDateFormat stays year
    // first whatever order the user configured.
    plat::TFormatSettings Settings = Initial();
    // Once true, the separators in Settings are final for the run, until the test reset.
    bool SeparatorsLearned = false;

    static plat::TFormatSettings Initial()
    {
        plat::TFormatSettings s;
        s.ShortDateFormat = QStringLiteral("YYYY-MM-DD");
        return s;
    }
};

TServerDateSettings& ServerDateSettings()
{
    // A function-local static, built on first call; its initialization is thread-safe by the
    // language rules.
    static TServerDateSettings settings;
    return settings;
}

// ---- Password scramble -----------------------------------------------------------

constexpr TOrvelPasswordKey kDefaultPasswordKey{0x4F27, 0x9C35, 0x5D1B};

std::mutex gPasswordKeyLock;
TOrvelPasswordKey gPasswordKey = kDefaultPasswordKey;

// The digits of standard Base64, but the stored form packs bits little-endian, so its text is not
// standard Base64.
const char kPasswordAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kPasswordAlphabet: 'A' gives 0, 'a' 26, '0' 52, '+' 62, '/' 63; any other
// character, the padding '=' included, gives -1 and decoding refuses it.
int PasswordDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z')
        return u - u'A';
    if (u >= u'a' && u <= u'z')
        return u - u'a' + 26;
    if (u >= u'0' && u <= u'9')
        return u - u'0' + 52;
    if (u == u'+')
        return 62;
    if (u == u'/')
        return 63;
    return -1;
}

// The next state depends on the scrambled byte, which both encode and decode know, so both step
// the state alike; the int arithmetic is cut to 16 bits, wrapping modulo 65536.
std::uint16_t NextState(const TOrvelPasswordKey& key, std::uint16_t state, std::uint8_t scrambled)
{
    return static_cast<std::uint16_t>(key.Addend - (state + scrambled) * key.Multiplier);
}

EConvertError NotAStoredPassword()
{
    return EConvertError(QStringLiteral("The stored password is not valid"));
}

} // namespace

// ---- Dates -----------------------------------------------------------------------

QString gloOrvelLib_FormatDate(const QString& Pattern, plat::TDateTime Value)
{
    // A value below 10 is taken as no date; a pattern of 10 characters gives 10 blanks.
    if (Value < 10)
        return QString(Pattern.size(), u' ');

    // With the configured order "DD/MM/YYYY": cShortYear is "DD/MM/YY", cNoDay "MM/YYYY", cNoYear
    // "DD/MM".
    QString p = plat::UpperCase(Pattern);
    const QString c = ConfiguredOrder();
    const QString cShortYear = ReplacedAll(c, QStringLiteral("YYYY"), QStringLiteral("YY"));
    const QString cNoDay = Removed(c, QStringLiteral("/DD"), QStringLiteral("DD/"));
    const QString cNoYear = Removed(c, QStringLiteral("YYYY/"), QStringLiteral("/YYYY"));

    // Whichever order the caller wrote, a whole-pattern date becomes the configured one:
    // "MM/DD/YYYY" under "YYYY/MM/DD" prints year first.
    if (p == u"YYYY/MM/DD" || p == u"MM/DD/YYYY" || p == u"DD/MM/YYYY") {
        p = c;
    } else if (p == u"YY/MM/DD" || p == u"MM/DD/YY" || p == u"DD/MM/YY") {
        p = cShortYear;
    } else if (p == u"YYYY/MM" || p == u"MM/YYYY") {
        p = cNoDay;
    } else if (p == u"YY/MM" || p == u"MM/YY") {
        // The short year without a day: "DD/MM/YY" without "DD/" gives "MM/YY".
        p = Removed(cShortYear, QStringLiteral("/DD"), QStringLiteral("DD/"));
    } else if (p == u"MM/DD" || p == u"DD/MM") {
        p = cNoYear;
    } else {
        // A date inside a longer pattern. The later replacements also match
        // inside what the earlier ones produced; the longer runs of Y that this
        // leaves still print the four-digit year.
        for (const char* whole : {"YYYY/MM/DD", "MM/DD/YYYY", "DD/MM/YYYY", "YY/MM/DD", "MM/DD/YY", "DD/MM/YY"})
            p = ReplacedAll(p, QString::fromLatin1(whole), c);
        // Example: "HH:NN MM/DD" under "DD/MM/YYYY" becomes "HH:NN DD/MM", which the next
        // replacement leaves as it is.
        p = ReplacedAll(p, QStringLiteral("MM/DD"), cNoYear);
        p = ReplacedAll(p, QStringLiteral("DD/MM"), cNoYear);
    }
    return plat::FormatDateTime(p, Value);
}

namespace {

// The form the server writes, "YYYY-MM-DD HH:NN:SS", read directly: an
// order's answer holds a few of these for every part and step. The general
// reading gives the same for this form once "-" and ":" are learned (or
// while nothing is learned, as "/" fails on it); any other text returns
// kNotFixed and goes the general way.
enum TFixedRead { kNotFixed, kFixedRead, kFixedRefused };

template <class TChar> TFixedRead ReadFixedServerDateTime(const TChar* P, std::size_t Size, plat::TDateTime& Value)
{
    // Exactly 19 characters; 'd' places take an ASCII digit and the others must match literally,
    // which works for both UTF-8 bytes and UTF-16 units since the shape is ASCII.
    static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
    if (Size != sizeof(kShape) - 1)
        return kNotFixed;
    for (std::size_t i = 0; i < Size; ++i) {
        const auto c = static_cast<char32_t>(P[i]);
        if (kShape[i] == 'd' ? (c < U'0' || c > U'9') : c != static_cast<char32_t>(kShape[i]))
            return kNotFixed;
    }
    // Reads Digits digits from At; the loop above has checked them, so there is no sign and at
    // most 9999.
    const auto n = [P](std::size_t At, std::size_t Digits) {
        int v = 0;
        for (std::size_t i = At; i < At + Digits; ++i)
            v = v * 10 + static_cast<int>(static_cast<char32_t>(P[i]) - U'0');
        return v;
    };
    // A text of the right shape with impossible values, such as month 13, is refused here without
    // trying the general reading.
    return plat::TryEncodeDateTime(n(0, 4), n(5, 2), n(8, 2), n(11, 2), n(14, 2), n(17, 2), 0, Value) ? kFixedRead
                                                                                                   : kFixedRefused;
}

// The fixed form's answer under the server's separators: they are learned
// by its first success; under other learned separators the general reading
// decides.
template <class TChar>
TFixedRead ReadFixedServerDateTime(TServerDateSettings& Server, const TChar* P, std::size_t Size,
                                   plat::TDateTime& Value)
{
    // Under other learned separators the fixed form does not apply; kNotFixed sends the text to
    // the general reading with those separators.
    if (Server.SeparatorsLearned &&
        (Server.Settings.DateSeparator != u'-' || Server.Settings.TimeSeparator != u':'))
        return kNotFixed;
    plat::TDateTime value = 0;
    const TFixedRead read = ReadFixedServerDateTime(P, Size, value);
    if (read == kFixedRead) {
        Value = value;
        // A fixed read teaches "-" and ":" as the candidate search would; a refused text teaches
        // nothing.
        if (!Server.SeparatorsLearned) {
            Server.Settings.DateSeparator = u'-';
            Server.Settings.TimeSeparator = u':';
            Server.SeparatorsLearned = true;
        }
    }
    return read;
}

} // namespace

bool gloOrvelLib_TryUtf8ToServerDateTime(std::string_view Utf8, plat::TDateTime& Value)
{
    {
        TServerDateSettings& server = ServerDateSettings();
        std::lock_guard<std::mutex> guard(server.Lock);
        const TFixedRead read = ReadFixedServerDateTime(server, Utf8.data(), Utf8.size(), Value);
        if (read != kNotFixed)
            return read == kFixedRead;
    }
    // Only texts outside the fixed shape pay for the UTF-8 conversion.
    return gloOrvelLib_TryStrToServerDateTime(plat::FromUtf8(Utf8), Value);
}

bool gloOrvelLib_TryStrToServerDateTime(const QString& S, plat::TDateTime& Value)
{
    TServerDateSettings& server = ServerDateSettings();
    std::lock_guard<std::mutex> guard(server.Lock);
    if (const TFixedRead read =
            ReadFixedServerDateTime(server, S.utf16(), static_cast<std::size_t>(S.size()), Value);
        read != kNotFixed)
        return read == kFixedRead;
    // Learned separators are used alone: a text with others fails without trying the candidates.
    if (server.SeparatorsLearned)
        return plat::TryStrToDateTime(S, Value, server.Settings);

    // "/" is tried before "-", so a text readable under both teaches "/". A failed try leaves its
    // separators in Settings, but only a success sets SeparatorsLearned, so the next call searches
    // from the start.
    static const std::array<std::pair<char16_t, char16_t>, 4> kCandidates{
        {{u'/', u':'}, {u'/', u'.'}, {u'-', u':'}, {u'-', u'.'}}};
    for (const auto& [dateSep, timeSep] : kCandidates) {
        server.Settings.DateSeparator = QChar(dateSep);
        server.Settings.TimeSeparator = QChar(timeSep);
        if (plat::TryStrToDateTime(S, Value, server.Settings)) {
            server.SeparatorsLearned = true;
            return true;
        }
    }
    return false;
}

void gloOrvelLib_ResetServerDateTimeSettingsForTest()
{
    TServerDateSettings& server = ServerDateSettings();
    std::lock_guard<std::mutex> guard(server.Lock);
    // Restores the year-first short format along with the separators.
    server.Settings = TServerDateSettings::Initial();
    server.SeparatorsLearned = false;
}

plat::TDateTime gloOrvelLib_StrToDate(const QString& S, bool Silent)
{
    // A text that gloOrvelLib_TrimZen leaves empty gives 0 without any reading.
    if (gloOrvelLib_TrimZen(S).isEmpty())
        return 0;
    try {
        const QString order = ConfiguredOrder();
        // Only the year-first order uses the platform's general reading; the other orders read
        // fixed positions.
        if (order == u"YYYY/MM/DD")
            return plat::StrToDateTime(S);

        int year = 0;
        int month = 0;
        int day = 0;
        if (order == u"MM/DD/YYYY") {
            // Positions are 1-based: "12/31/2024 08:15" gives month 12, day 31, year 2024.
            // Separator characters are not checked, and a part that is not a number becomes 0,
            // leaving the check to EncodeDate.
            month = plat::StrToIntDef(plat::Copy(S, 1, 2), 0);
            day = plat::StrToIntDef(plat::Copy(S, 4, 2), 0);
            year = plat::StrToIntDef(plat::Copy(S, 7, 4), 0);
        } else if (order == u"DD/MM/YYYY") {
            day = plat::StrToIntDef(plat::Copy(S, 1, 2), 0);
            month = plat::StrToIntDef(plat::Copy(S, 4, 2), 0);
            year = plat::StrToIntDef(plat::Copy(S, 7, 4), 0);
        } else {
            // Every other configured order reads year at 1–4, month at 6–7 and day at 9–10.
            year = plat::StrToIntDef(plat::Copy(S, 1, 4), 0);
            month = plat::StrToIntDef(plat::Copy(S, 6, 2), 0);
            day = plat::StrToIntDef(plat::Copy(S, 9, 2), 0);
        }
        plat::TDateTime result = plat::EncodeDate(year, month, day);
        // The time is everything after the first blank, trimmed: "31/12/2024 08:15" adds the time
        // of "08:15".
        const qsizetype blank = S.indexOf(u' ');
        if (blank >= 0)
            result += plat::StrToTime(plat::Trim(S.mid(blank + 1)));
        return result;
    } catch (const Exception&) {
        if (Silent)
            return 0;
        throw;
    }
}

// ---- JSON values -----------------------------------------------------------------

QString gloOrvelLib_JsonToStr(const plat::Json& V)
{
    return plat::JsonText(V);
}

int gloOrvelLib_JsonToInt(const plat::Json& V)
{
    // Any JSON float raises, even one with a whole value such as 3.0.
    if (V.is_number_float())
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(plat::JsonText(V)));
    if (V.is_number() || plat::JsonIsFixed4(V))
        return plat::StrToInt(plat::JsonText(V));

    // Strings, booleans and null are read as float text with the program's settings: "12.7" gives
    // 12 and "-3.9" gives -3, as trunc goes toward zero.
    const QString text = plat::JsonText(V);
    double value = 0;
    if (!plat::TryStrToFloat(text, value, plat::FormatSettings()))
        return 0;
    const double whole = std::trunc(value);
    // Checked before the cast, since converting an out-of-range double to int is undefined
    // behaviour.
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<int>(whole);
}

double gloOrvelLib_JsonToFloat(const plat::Json& V)
{
    double value = 0;
    if (V.is_number() || plat::JsonIsFixed4(V))
        return plat::JsonTryFloat(V, value) ? value : 0;
    return plat::TryStrToFloat(plat::JsonText(V), value, plat::FormatSettings()) ? value : 0;
}

plat::TDateTime gloOrvelLib_JsonToDateTime(const plat::Json& V, bool Cut)
{
    QString text = gloOrvelLib_JsonToStr(V);
    if (plat::Trim(text).isEmpty())
        return 0;
    // Keeps "YYYY-MM-DD HH:NN", 16 characters; that text no longer fits the fixed shape and is
    // read the general way.
    if (Cut && text.size() > 16)
        text = text.left(16);
    plat::TDateTime value = 0;
    return gloOrvelLib_TryStrToServerDateTime(text, value) ? value : 0;
}

plat::Json gloOrvelLib_StrToJson(const QString& S)
{
    // The empty text becomes null, the mirror of gloOrvelLib_JsonToStr turning null into the empty
    // text.
    if (S.isEmpty())
        return plat::Json(nullptr);
    return plat::Json(plat::ToUtf8(S));
}

plat::Json gloOrvelLib_IntToJson(std::int64_t I)
{
    return plat::Json(I);
}

plat::Json gloOrvelLib_FloatToJson(double F)
{
    return plat::Json(F);
}

plat::Json gloOrvelLib_DateTimeToJson(plat::TDateTime Value, bool NoSeconds)
{
    // 0 is the no-date value.
    if (Value == 0)
        return plat::Json(nullptr);
    // The text of the pattern "YYYY-MM-DD HH:NN:SS" (or without ":SS").
    std::string text;
    plat::AppendIsoDateTime(text, Value, NoSeconds);
    return plat::Json(std::move(text));
}

// ---- Base64 ----------------------------------------------------------------------

QString gloOrvelLib_EncodeBase64UTF8(const QString& S)
{
    const QByteArray encoded = S.toUtf8().toBase64();
    // The MIME line length: 100 encoded characters give 76, CR LF, then 24.
    constexpr qsizetype kLine = 76;
    QString result;
    result.reserve(encoded.size() + encoded.size() / kLine * 2);
    for (qsizetype i = 0; i < encoded.size(); i += kLine) {
        if (i > 0)
            result += QStringLiteral("\r\n");
        result += QString::fromLatin1(encoded.mid(i, kLine));
    }
    return result;
}

QString gloOrvelLib_DecodeBase64UTF8(const QString& S)
{
    QByteArray ascii;
    ascii.reserve(S.size());
    for (QChar c : S) {
        // Only CR and LF are skipped; blanks or tabs make the strict decode below fail.
        if (c == u'\r' || c == u'\n')
            continue;
        // Checked before narrowing to char, which would otherwise map a non-ASCII character onto a
        // valid Base64 one.
        if (c.unicode() > 0x7F)
            throw EConvertError(QStringLiteral("The text is not valid Base64"));
        ascii += static_cast<char>(c.unicode());
    }
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        throw EConvertError(QStringLiteral("The text is not valid Base64"));

    // ConvertInitialBom keeps a leading byte-order mark in the text as U+FEFF rather than
    // stripping it; hasError then reports any invalid UTF-8 sequence.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        throw EEncodingError(QStringLiteral("The decoded Base64 text is not valid UTF-8"));
    return text;
}

// ---- Stored passwords ------------------------------------------------------------

TOrvelPasswordKey gloOrvelLib_DefaultPasswordKey()
{
    return kDefaultPasswordKey;
}

TOrvelPasswordKey gloOrvelLib_GetPasswordKey()
{
    std::lock_guard<std::mutex> guard(gPasswordKeyLock);
    return gPasswordKey;
}

void gloOrvelLib_SetPasswordKey(const TOrvelPasswordKey& Key)
{
    std::lock_guard<std::mutex> guard(gPasswordKeyLock);
    gPasswordKey = Key;
}

// The empty password gives the empty stored form, and decoding that gives the empty password back.
QString gloOrvelLib_EncodePassword(const QString& Password)
{
    const QByteArray plain = plat::ToSystemCodePage(Password);
    if (plain.size() > 65535)
        throw EArgumentException(QStringLiteral("The password is too long to be stored"));

    const TOrvelPasswordKey key = gloOrvelLib_GetPasswordKey();
    QByteArray scrambled(plain.size(), '\0');
    std::uint16_t state = key.Seed;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // Each byte is XORed with the state's high byte; the state then advances from the
        // scrambled byte.
        const auto c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(plain[i]) ^ (state >> 8));
        scrambled[i] = static_cast<char>(c);
        state = NextState(key, state, c);
    }

    // Three bytes as one little-endian number, written from its lowest six bits up.
    QString stored;
    // Three bytes give four characters; a last group of n bytes gives n+1 without padding, so 4
    // bytes give 6 characters and a length of 1 modulo 4 never occurs.
    for (qsizetype i = 0; i < scrambled.size(); i += 3) {
        const qsizetype n = std::min<qsizetype>(3, scrambled.size() - i);
        std::uint32_t v = 0;
        for (qsizetype k = 0; k < n; ++k)
            v |= std::uint32_t(static_cast<std::uint8_t>(scrambled[i + k])) << (8 * k);
        for (qsizetype k = 0; k < n + 1; ++k)
            stored += QChar::fromLatin1(kPasswordAlphabet[(v >> (6 * k)) & 0x3F]);
    }
    return stored;
}

QString gloOrvelLib_DecodePassword(const QString& Stored)
{
    // 5 characters cannot come from encoding and are refused; 6 characters give 4 bytes.
    if (Stored.size() % 4 == 1)
        throw NotAStoredPassword();

    QByteArray scrambled;
    for (qsizetype i = 0; i < Stored.size(); i += 4) {
        const qsizetype n = std::min<qsizetype>(4, Stored.size() - i);
        std::uint32_t v = 0;
        for (qsizetype k = 0; k < n; ++k) {
            const int digit = PasswordDigit(Stored[i + k]);
            if (digit < 0)
                throw NotAStoredPassword();
            v |= std::uint32_t(digit) << (6 * k);
        }
        // n characters give n-1 bytes; any higher bits of a last short group are dropped
        // unchecked.
        for (qsizetype k = 0; k < n - 1; ++k)
            scrambled += static_cast<char>((v >> (8 * k)) & 0xFF);
    }

    const TOrvelPasswordKey key = gloOrvelLib_GetPasswordKey();
    QByteArray plain(scrambled.size(), '\0');
    std::uint16_t state = key.Seed;
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(scrambled[i]);
        // The same XOR with the state stepped from the scrambled byte reverses the encode under
        // the same key; another key gives other bytes without an error.
        plain[i] = static_cast<char>(c ^ (state >> 8));
        state = NextState(key, state, c);
    }
    return plat::FromSystemCodePage(plain);
}
