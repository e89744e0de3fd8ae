#include "qtxcommon/csv_file.h"

#include <algorithm>
#include <cstring>

#include <QFileInfo>

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "component/hv_dataset.h"
#include "platform/codepage.h"
#include "platform/codepage_decoder.h"
#include "platform/date_format.h"
#include "platform/float_format.h"
#include "platform/http_client.h"
#include "platform/text.h"
#include "util/orvel_fields.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

// Day numbers below this one (1980-01-11) read from a date text are taken
// as a two-digit year that the locale put in the wrong century.
constexpr double FirstPlausibleDay = 29231;
constexpr double CenturyShift = 36525;

bool IsTrimmedAtEnd(char16_t c)
{
    return c <= 0x20 || c == 0x3000;
}

qint64 ModificationTimeNs(const struct stat& info)
{
    return static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The change time: set by the system on every write, rename or time change,
// so a file rewritten with its modification time put back still shows it.
qint64 StatusChangeTimeNs(const struct stat& info)
{
    return static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

[[noreturn]] void RaiseBound(const char* Key, std::int64_t LineNo, qsizetype Column, qsizetype Limit)
{
    throw EInOutError(gloOrvelLib_GetMessageArgs(
        QString::fromLatin1(Key), {QString::number(LineNo), QString::number(Column), QString::number(Limit)}));
}

// The first unit in [p, end) that is a or b; end when there is none. Lines
// and fields are scanned with it, eight units at a time where SSE2 exists.
const char16_t* FindEither(const char16_t* p, const char16_t* end, char16_t a, char16_t b)
{
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16(static_cast<short>(a));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
    while (end - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        p += 8;
    }
#endif
    while (p < end && *p != a && *p != b)
        ++p;
    return p;
}

// Appends the offset of every unit in [begin, end) that equals c.
void FindAll(const char16_t* begin, const char16_t* end, char16_t c, std::vector<qsizetype>& out)
{
    const char16_t* p = begin;
#if defined(__SSE2__)
    const __m128i vc = _mm_set1_epi16(static_cast<short>(c));
    while (end - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, vc)));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            out.push_back((p - begin) + bit / 2);
            mask &= ~(3u << bit);
        }
        p += 8;
    }
#endif
    for (; p < end; ++p) {
        if (*p == c)
            out.push_back(p - begin);
    }
}

// Copies units into a text, reusing its storage unless a caller still shares it.
void AssignUnits(QString& target, const char16_t* units, qsizetype length)
{
    if (!target.isDetached())
        target = QString();
    target.resize(length);
    if (length > 0)
        std::memcpy(static_cast<void*>(target.data()), units, static_cast<size_t>(length) * sizeof(char16_t));
}

// The packed-number form of a date: yyyymmdd or yymmdd as one integer, for
// the date-time form optionally followed by a blank and a time of day.
plat::TDateTime PackedDate(const QString& text, bool withTime)
{
    QString datePart = text;
    QString timePart;
    if (withTime) {
        const QString trimmed = gloOrvelLib_TrimZen(text);
        const qsizetype blank = trimmed.indexOf(u' ');
        if (blank >= 0) {
            datePart = trimmed.left(blank);
            timePart = trimmed.mid(blank + 1, 10);
        } else {
            datePart = trimmed;
        }
    }
    int n = 0;
    if (!plat::TryStrToInt(datePart, n))
        return 0;
    // The year is taken as an unsigned 16-bit value, as the original did.
    int year = static_cast<std::uint16_t>(n / 10000);
    const int month = (n / 100) % 100;
    const int day = n % 100;
    if (year < 50)
        year += 2000;
    else if (year < 100)
        year += 1900;
    plat::TDateTime date = 0;
    if (!plat::TryEncodeDate(year, month, day, date))
        return 0;
    if (withTime && !timePart.isEmpty()) {
        plat::TDateTime time = 0;
        if (plat::TryStrToTime(timePart, time))
            return date + time;
    }
    return date;
}

} // namespace

bool TryStrToDecimalInt(const QString& S, int& Value)
{
    qsizetype i = 0;
    while (i < S.size() && S[i] == u' ')
        ++i;
    if (i < S.size() && (S[i] == u'+' || S[i] == u'-'))
        ++i;
    if (i == S.size())
        return false;
    for (; i < S.size(); ++i) {
        if (S[i] < u'0' || S[i] > u'9')
            return false;
    }
    return plat::TryStrToInt(S, Value);
}

// ---- TFieldData ----------------------------------------------------------------------

int TFieldData::AsInteger() const
{
    int value = 0;
    return TryStrToDecimalInt(FText, value) ? value : 0;
}

double TFieldData::AsFloat() const
{
    double value = 0;
    return plat::TryStrToFloat(FText, value) ? value : 0;
}

plat::Currency TFieldData::AsCurrency() const
{
    plat::Currency value;
    return plat::TryStrToCurr(FText, value) ? value : plat::Currency();
}

plat::TDateTime TFieldData::AsTime() const
{
    plat::TDateTime value = 0;
    return plat::TryStrToTime(FText, value) ? value : 0;
}

plat::TDateTime TFieldData::AsDate() const
{
    if (FText.isEmpty())
        return 0;
    plat::TDateTime value = 0;
    if (plat::TryStrToDate(FText, value))
        return value < FirstPlausibleDay ? value + CenturyShift : value;
    // No trimming here: only the date-time form trims before the packed rule.
    return PackedDate(FText, false);
}

plat::TDateTime TFieldData::AsDateTime() const
{
    if (FText.isEmpty())
        return 0;
    plat::TDateTime value = 0;
    if (plat::TryStrToDateTime(FText, value))
        return value < FirstPlausibleDay ? value + CenturyShift : value;
    return PackedDate(FText, true);
}

// ---- TCsvFile: opening and reading ------------------------------------------------------

TCsvFile::TCsvFile(const QString& FileName) : FFileName(FileName), FFile(FileName)
{
    if (!FFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EInOutError(QStringLiteral("Cannot open the file \"%1\": %2").arg(FileName, FFile.errorString()));
    try {
        FDecoder = std::make_unique<plat::TCodePageDecoder>();
        FWatchCp932 = plat::SystemCodePageIsUtf8();
        FWatchUtf8 = !FWatchCp932;
    } catch (const Exception& e) {
        throw EInOutError(QStringLiteral("Cannot read the file \"%1\": %2").arg(FileName, e.Message()));
    }
    // Lines are cut at the bytes CR and LF (here and in the rest file).
    if (!FDecoder->LineEndsAreBytes())
        throw EInOutError(gloOrvelLib_GetMessage(QStringLiteral("MES_CODEPAGELINEENDS"), plat::SystemCodePageName()));
    // Only the last extension counts: "rows.tsv.bak" is comma-separated.
    FDelimiter = plat::LowerCase(QFileInfo(FileName).suffix()) == QLatin1String("tsv") ? QChar(u'\t') : QChar(u',');
    Next();
}

TCsvFile::TCsvFile(const TCsvFile& Source, TReplicaTag)
    : FFileName(Source.FFileName), FDecoder(std::make_unique<plat::TCodePageDecoder>()), FBlockSize(Source.FBlockSize),
      FDelimiter(Source.FDelimiter), FReplaying(true), FKept(Source.FKept), FReadEndTimeNs(Source.FReadEndTimeNs),
      FReadEndChangeNs(Source.FReadEndChangeNs), FReadDigest(Source.FReadDigest), FReadDevice(Source.FReadDevice),
      FReadInode(Source.FReadInode), FReadToEnd(Source.FReadToEnd), FWatchUtf8(Source.FWatchUtf8),
      FWatchCp932(Source.FWatchCp932)
{
    First();
}

std::unique_ptr<TCsvFile> TCsvFile::Replica() const
{
    if (!FReplaying)
        throw EInOutError(QStringLiteral("The file \"%1\" has no rows kept to read again").arg(FFileName));
    return std::unique_ptr<TCsvFile>(new TCsvFile(*this, TReplicaTag{}));
}

TCsvFile::~TCsvFile() = default;

void TCsvFile::Rewind()
{
    if (FReplaying) {
        FReplayPos = 0;
    } else {
        if (!FFile.seek(0))
            throw EInOutError(QStringLiteral("Cannot read the file \"%1\": %2").arg(FFileName, FFile.errorString()));
        if (FRecording) {
            // A file that grows while it is read is read as far as it was.
            struct stat info{};
            const bool known = ::fstat(FFile.handle(), &info) == 0;
            FReadLimit = known ? static_cast<qint64>(info.st_size) : -1;
            FReadDevice = known ? static_cast<quint64>(info.st_dev) : 0;
            FReadInode = known ? static_cast<quint64>(info.st_ino) : 0;
            FKept.clear();
            // Kept once, at its size: growing by doubling would hold up to
            // twice the file for a while.
            if (FReadLimit > 0)
                FKept.reserve(static_cast<qsizetype>(FReadLimit));
            FReadToEnd = false;
            FReadEndTimeNs = -1;
            FReadEndChangeNs = -1;
            FDigesting.Reset();
            FReadDigest.clear();
        }
    }
    FDecoder->Reset();
    FUtf8.Reset();
    FUtf8LikeLine = 0;
    FUtf8LikeColumn = 0;
    FUtf8LikeText.clear();
    FMarkChecked = false;
    FCellLine = 0;
    FCellField = 0;
    FOpenCellLine = 0;
    FOpenCellField = 0;
    FBuffer.resize(0);
    FPos = 0;
    FBadPos = -1;
    FBadOffset = -1;
    FFileDone = false;
    FLineNo = 0;
}

void TCsvFile::First()
{
    Rewind();
    Next();
}

void TCsvFile::Next()
{
    FEOF = AtEnd();
    ReadLine();
    SetText(FText);
    FollowCells();
    // While the bytes could still be UTF-8 too, the first field beyond
    // ASCII is noted (a file of the code page breaks the watch at once, an
    // ASCII one never sets it: neither pays for the look).
    if ((FWatchUtf8 || FWatchCp932) && FUtf8LikeLine == 0 && FUtf8.LooksUtf8() && !FEOF)
        NoteUtf8LikeField();
}

namespace {

// After the closing quote of a cell: past a doubled quote to the quote
// that closes (nullptr when the line ends first).
const char16_t* PastClosingQuote(const char16_t* p, const char16_t* end)
{
    for (;;) {
        const char16_t* const q = FindEither(p, end, u'"', u'"');
        if (q == end)
            return nullptr;
        if (q + 1 < end && q[1] == u'"') {
            p = q + 2;
            continue;
        }
        return q + 1;
    }
}

// A line that goes on a quoted cell the line before left open, split as the
// fields are: -1 when the cell goes on past this line too, else the field
// (from 1, the cell's end being field 1) that a quote opens and the line
// leaves open, 0 for none.
int QuoteOpenAfterCell(const char16_t* p, const char16_t* end, char16_t delimiter)
{
    p = PastClosingQuote(p, end);
    if (!p)
        return -1;
    int field = 1;
    p = FindEither(p, end, delimiter, delimiter);
    while (p < end) {
        ++p;
        ++field;
        if (p < end && *p == u'"') {
            p = PastClosingQuote(p + 1, end);
            if (!p)
                return field;
        }
        p = FindEither(p, end, delimiter, delimiter);
    }
    return 0;
}

} // namespace

void TCsvFile::FollowCells()
{
    if (FEOF) {
        FCellLine = 0;
        FOpenCellLine = 0;
        return;
    }
    if (FOpenCellLine > 0) {
        // This line goes on the cell the line before left open.
        FCellLine = FOpenCellLine;
        FCellField = FOpenCellField;
        const char16_t* const s = reinterpret_cast<const char16_t*>(FText.constData());
        const int open =
            QuoteOpenAfterCell(s, s + FText.size(), FDelimiter.isNull() ? u',' : FDelimiter.unicode());
        if (open > 0) {
            FOpenCellLine = FLineNo;
            FOpenCellField = open;
        } else if (open == 0) {
            FOpenCellLine = 0;
        }
        return;
    }
    if (FQuoteOpenField > 0) {
        FCellLine = FOpenCellLine = FLineNo;
        FCellField = FOpenCellField = FQuoteOpenField;
        return;
    }
    FCellLine = 0;
}

bool TCsvFile::CellBreak(std::int64_t& Line, int& Column) const
{
    if (FCellLine <= 0)
        return false;
    Line = FCellLine;
    Column = FCellField;
    return true;
}

void TCsvFile::NoteUtf8LikeField()
{
    for (int i = 0; i < FSplitCount; ++i) {
        const QString& text = FFields[static_cast<std::size_t>(i)].Data->FText;
        for (const QChar c : text) {
            if (c.unicode() >= 0x80) {
                FUtf8LikeLine = FLineNo;
                FUtf8LikeColumn = i + 1;
                FUtf8LikeText = text;
                return;
            }
        }
    }
}

bool TCsvFile::CouldBeUtf8(std::int64_t& Line, int& Column, QString& Text) const
{
    if (!FWatchUtf8 || !FFileDone || FBadPos >= 0 || !FUtf8.LooksUtf8AtEnd() || FUtf8LikeLine == 0)
        return false;
    Line = FUtf8LikeLine;
    Column = FUtf8LikeColumn;
    Text = FUtf8LikeText;
    return true;
}

bool TCsvFile::Fill()
{
    if (FFileDone)
        return false;
    // The reading that keeps the bytes (the window's Open, on the main
    // thread) stops at the program's end; the run replays what it kept and
    // ends in its own way.
    if (FRecording && plat::HttpRequestsCancelled())
        throw EInOutError(gloOrvelLib_GetCaption(QStringLiteral("MES_READSTOPPED")));
    // Drop what was consumed so the buffer stays about one block long.
    if (FPos > 0) {
        FBuffer.remove(0, FPos);
        if (FBadPos >= 0)
            FBadPos -= FPos;
        FPos = 0;
    }
    const char* bytes = nullptr;
    qint64 n = 0;
    if (FReplaying) {
        n = std::min<qint64>(FBlockSize, FKept.size() - FReplayPos);
        bytes = FKept.constData() + FReplayPos;
        FReplayPos += n;
    } else {
        qint64 wanted = FBlockSize;
        if (FRecording && FReadLimit >= 0)
            wanted = std::min<qint64>(wanted, FReadLimit - FKept.size());
        FRaw.resize(FBlockSize);
        n = wanted > 0 ? FFile.read(FRaw.data(), wanted) : 0;
        if (n < 0)
            throw EInOutError(QStringLiteral("Cannot read the file \"%1\": %2").arg(FFileName, FFile.errorString()));
        bytes = FRaw.constData();
        if (FRecording) {
            FKept.append(bytes, n);
            FDigesting.Add(bytes, n);
            if (n == 0) {
                FReadDigest = FDigesting.Result();
                struct stat info{};
                FReadToEnd = true;
                const bool known = ::fstat(FFile.handle(), &info) == 0;
                FReadEndTimeNs = known ? ModificationTimeNs(info) : -1;
                FReadEndChangeNs = known ? StatusChangeTimeNs(info) : -1;
            }
        }
    }
    if (n == 0) {
        FFileDone = true;
        if (FWatchUtf8 && (FUtf8.CertainlyUtf8AtEnd() || FUtf8.EuropeanTextAtEnd()))
            RaiseUtf8();
        if (!FDecoder->Finish()) {
            FBadPos = FBuffer.size();
            FBadOffset = FDecoder->ErrorOffset();
        }
        return false;
    }
    // In the UTF-8 code page the watch stops where no note can follow: at
    // bytes that are no UTF-8 (refused anyway) or a sequence of three bytes.
    if (FWatchUtf8 || (FWatchCp932 && !FUtf8.Broken() && !FUtf8.LongSequence()))
        FUtf8.Feed(bytes, static_cast<qsizetype>(n));
    if (!FDecoder->Decode(bytes, n, FBuffer)) {
        // Keep the text before the bad bytes; the line holding them raises
        // when it is reached, so the lines before it are read normally.
        FBadPos = FBuffer.size();
        FBadOffset = FDecoder->ErrorOffset();
        FFileDone = true;
    }
    // In the UTF-8 code page a byte-order mark at the start is no text of
    // the first field (it would be stored with it).
    if (!FMarkChecked && !FWatchUtf8 && !FBuffer.isEmpty()) {
        FMarkChecked = true;
        if (FBuffer.at(0) == QChar(0xFEFF) && plat::SystemCodePageIsUtf8()) {
            FBuffer.remove(0, 1);
            if (FBadPos > 0)
                --FBadPos;
        }
    }
    return true;
}

bool TCsvFile::AtEnd()
{
    while (FPos >= FBuffer.size() && FBadPos < 0 && !FFileDone)
        Fill();
    return FPos >= FBuffer.size() && FBadPos < 0;
}

void TCsvFile::RaiseInvalidBytes()
{
    // UTF-8 that is not valid in the code page: named as what it is.
    if (FWatchUtf8 && (FUtf8.LooksUtf8() || FUtf8.StartsWithBom()))
        RaiseUtf8();
    throw EInOutError(QStringLiteral("The file \"%1\" holds bytes that are not valid in %2 in line %3 (byte offset %4)")
                          .arg(FFileName, plat::SystemCodePageName())
                          .arg(FLineNo)
                          .arg(FBadOffset));
}

void TCsvFile::ReadLine()
{
    if (AtEnd()) {
        FText.resize(0);
        return;
    }
    ++FLineNo;
    qsizetype scan = FPos; // where the search for the line break goes on
    for (;;) {
        const char16_t* const buf = reinterpret_cast<const char16_t*>(FBuffer.constData());
        const qsizetype size = FBuffer.size();
        const qsizetype i = FindEither(buf + scan, buf + size, u'\n', u'\r') - buf;
        if (FBadPos >= 0 && FBadPos <= i)
            RaiseInvalidBytes();
        // No more of a line is held than a line may be long.
        if (i - FPos > MaxLineLength)
            RaiseLongLine(buf + FPos, MaxLineLength);
        if (i < size) {
            qsizetype breakLength = 1;
            if (buf[i] == u'\r') {
                if (i + 1 == size && !FFileDone) {
                    // The LF of a CR LF may be in the next block.
                    const qsizetype consumed = FPos;
                    Fill();
                    scan = i - consumed;
                    continue;
                }
                if (i + 1 < size && buf[i + 1] == u'\n')
                    breakLength = 2;
            }
            AssignUnits(FText, buf + FPos, i - FPos);
            FPos = i + breakLength;
            return;
        }
        if (FFileDone) {
            AssignUnits(FText, buf + FPos, size - FPos);
            FPos = size;
            return;
        }
        const qsizetype consumed = FPos;
        Fill();
        scan = i - consumed;
    }
}

QString CodePageSaveName()
{
    QString name = plat::SystemCodePageName().toUpper();
    name.remove(u'-');
    name.remove(u'_');
    // What editors offer for CP932 in their "save as" lists.
    if (name == QLatin1String("CP932") || name == QLatin1String("SHIFTJIS") || name == QLatin1String("SJIS") ||
        name == QLatin1String("WINDOWS31J") || name == QLatin1String("MS932"))
        return QStringLiteral("Shift_JIS (CP932)");
    return plat::SystemCodePageName();
}

QString HeldByCodePage(const QString& Text)
{
    QString out;
    out.reserve(Text.size());
    const QList<uint> codes = Text.toUcs4();
    for (const uint code : codes) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        bool held = code < 0x80;
        if (!held) {
            try {
                held = plat::FromSystemCodePage(plat::ToSystemCodePage(one)) == one;
            } catch (const Exception&) {
                held = false;
            }
        }
        if (held)
            out += one;
        else if (code <= 0xFFFF)
            out += QStringLiteral("\\u") + QStringLiteral("%1").arg(code, 4, 16, QChar(u'0')).toUpper();
        else
            out += QStringLiteral("\\U") + QStringLiteral("%1").arg(code, 8, 16, QChar(u'0')).toUpper();
    }
    return out;
}

QString Utf8LookAlikeNote(const TCsvFile& Csv, bool ForLog)
{
    std::int64_t line = 0;
    int column = 0;
    QString text;
    constexpr int kShown = 40;
    const auto shown = [](const QString& t) {
        return t.size() <= kShown ? t : t.left(kShown - 1) + QChar(u'\u2026');
    };
    if (Csv.CouldBeCp932(line, column, text)) {
        // In the UTF-8 code page: the field's bytes as CP932 reads them.
        QString asCp932;
        plat::TCodePageDecoder decoder(QStringLiteral("CP932"));
        const QByteArray bytes = text.toUtf8();
        decoder.Decode(bytes.constData(), bytes.size(), asCp932);
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_CP932LOOKALIKE"),
                                          {QString::number(line), QString::number(column), shown(text),
                                           shown(asCp932)});
    }
    if (!Csv.CouldBeUtf8(line, column, text))
        return QString();
    // The field's bytes are well-formed UTF-8: what they would say as such.
    const QByteArray bytes = plat::ToSystemCodePage(text);
    QString asUtf8 = shown(QString::fromUtf8(bytes));
    if (ForLog)
        asUtf8 = HeldByCodePage(asUtf8);
    return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_UTF8LOOKALIKE"),
                                      {plat::SystemCodePageName(), QString::number(line), QString::number(column),
                                       shown(text), asUtf8, CodePageSaveName()});
}

bool TCsvFile::CouldBeCp932(std::int64_t& Line, int& Column, QString& Text) const
{
    if (!FWatchCp932 || !FFileDone || FBadPos >= 0 || !FUtf8.ForeignTextAtEnd() || FUtf8LikeLine == 0)
        return false;
    if (!(FReadToEnd || FReplaying) || FKept.isEmpty())
        return false;
    // The whole file as CP932: valid, and its characters beyond ASCII are
    // Japanese.
    QString asCp932;
    plat::TCodePageDecoder decoder(QStringLiteral("CP932"));
    if (!decoder.Decode(FKept.constData(), FKept.size(), asCp932) || !decoder.Finish())
        return false;
    if (!plat::ReadsAsJapanese(asCp932))
        return false;
    Line = FUtf8LikeLine;
    Column = FUtf8LikeColumn;
    Text = FUtf8LikeText;
    return true;
}

namespace {

bool HeldByCodePageWhole(const QString& Text)
{
    try {
        return plat::FromSystemCodePage(plat::ToSystemCodePage(Text)) == Text;
    } catch (const Exception&) {
        return false;
    }
}

// What a letter the code page cannot hold is best written as in it, for the
// advice of the refusal: the letters of German and the Nordic and Slavic
// ones as they are spelt without them, the signs of parts lists as their
// common stand-ins, and any other letter as its base letter without the
// accent. Empty when nothing the code page holds says the same.
QString ReplacementOf(char32_t Code)
{
    switch (Code) {
    case 0xE4: return QStringLiteral("ae");
    case 0xF6: return QStringLiteral("oe");
    case 0xFC: return QStringLiteral("ue");
    case 0xC4: return QStringLiteral("Ae");
    case 0xD6: return QStringLiteral("Oe");
    case 0xDC: return QStringLiteral("Ue");
    case 0xDF: return QStringLiteral("ss");
    case 0xE6: return QStringLiteral("ae");
    case 0xC6: return QStringLiteral("AE");
    case 0x153: return QStringLiteral("oe");
    case 0x152: return QStringLiteral("OE");
    case 0xF8: return QStringLiteral("oe");
    case 0xD8: return QStringLiteral("\u03c6"); // the diameter sign: φ, as Japanese drawings write it
    case 0xB5: return QStringLiteral("\u03bc"); // the micro sign: the Greek μ
    case 0x142: return QStringLiteral("l");
    case 0x141: return QStringLiteral("L");
    case 0x111: return QStringLiteral("d");
    case 0x110: return QStringLiteral("D");
    case 0x131: return QStringLiteral("i");
    case 0xFE: return QStringLiteral("th");
    case 0xDE: return QStringLiteral("Th");
    case 0xF0: return QStringLiteral("d");
    default:
        break;
    }
    const QString one = QString::fromUcs4(&Code, 1);
    // A combining accent alone: it is left out.
    if (QChar::category(Code) == QChar::Mark_NonSpacing)
        return QString();
    // The compatibility form ("²" is "2", "½" is "1/2"), or the letter
    // without its accents.
    QString plain = one.normalized(QString::NormalizationForm_KD);
    plain.replace(QChar(0x2044), u'/');
    QString base;
    for (const QChar c : plain) {
        if (c.category() != QChar::Mark_NonSpacing)
            base += c;
    }
    if (base.isEmpty() || base == one || !HeldByCodePageWhole(base))
        return QString();
    return base;
}

} // namespace

QStringList TCsvFile::LettersNotHeld() const
{
    QStringList letters;
    for (const char32_t code : FUtf8.Distinct()) {
        const QString one = QString::fromUcs4(&code, 1);
        if (HeldByCodePageWhole(one))
            continue;
        letters << one;
    }
    return letters;
}

void TCsvFile::WatchTheRest()
{
    while (!FUtf8.Broken() && FUtf8.Distinct().size() < static_cast<std::size_t>(plat::TUtf8Watch::MaxDistinct)) {
        qint64 n = 0;
        const char* bytes = nullptr;
        if (FReplaying) {
            n = std::min<qint64>(FBlockSize, FKept.size() - FReplayPos);
            bytes = FKept.constData() + FReplayPos;
            FReplayPos += n;
        } else {
            FRaw.resize(FBlockSize);
            n = FFile.read(FRaw.data(), FBlockSize);
            bytes = FRaw.constData();
        }
        if (n <= 0)
            break;
        FUtf8.Feed(bytes, static_cast<qsizetype>(n));
    }
}

void TCsvFile::RaiseUtf8()
{
    WatchTheRest();
    // Letters that the code page cannot hold: saving the file in it would
    // lose them, so the refusal names them and what to write in their place.
    QStringList letters = LettersNotHeld();
    if (!letters.isEmpty()) {
        constexpr int kNamed = 8;
        const bool more = letters.size() > kNamed;
        letters = letters.mid(0, kNamed);
        QStringList named, advice;
        for (const QString& one : letters) {
            const char32_t code = one.toUcs4().value(0);
            named << one + QStringLiteral(" (U+") +
                         QStringLiteral("%1").arg(static_cast<uint>(code), 4, 16, QChar(u'0')).toUpper() + u')';
            const QString instead = ReplacementOf(code);
            if (!instead.isEmpty())
                advice << gloOrvelLib_GetMessageArgs(QStringLiteral("MES_UTF8LETTERBY"), {one, instead});
            else if (QChar::category(code) == QChar::Mark_NonSpacing)
                advice << gloOrvelLib_GetMessageArgs(QStringLiteral("MES_UTF8LETTERLEFTOUT"), {one});
            else
                advice << gloOrvelLib_GetMessageArgs(QStringLiteral("MES_UTF8LETTERANY"),
                                                     {one, plat::SystemCodePageName()});
        }
        if (more)
            named << QStringLiteral("\u2026");
        throw EInOutError(gloOrvelLib_GetMessageArgs(QStringLiteral("MES_UTF8LETTERS"),
                                                     {plat::SystemCodePageName(), named.join(QStringLiteral(", ")),
                                                      advice.join(QStringLiteral(", ")), CodePageSaveName()}));
    }
    throw EInOutError(
        gloOrvelLib_GetMessageArgs(QStringLiteral("MES_UTF8FILE"), {plat::SystemCodePageName(), CodePageSaveName()}));
}

void TCsvFile::RaiseLongLine(const char16_t* Line, qsizetype Length)
{
    // The part read is split as a line: a field too long or one field too
    // many in it is named as such; else the column being read is named.
    FText = QString(reinterpret_cast<const QChar*>(Line), Length);
    FSplitCount = 0;
    SetText(FText);
    RaiseBound("MES_CSVLINETOOLONG", FLineNo, std::max(FSplitCount, 1), MaxLineLength);
}

void TCsvFile::ReplayBytes()
{
    if (!FRecording)
        return;
    FRecording = false;
    FReplaying = true;
    FFile.close();
}

QString TCsvFile::ChangedSinceRead() const
{
    if (!FReadToEnd)
        return QString();
    struct stat info{};
    if (::stat(QFile::encodeName(FFileName).constData(), &info) != 0)
        return gloOrvelLib_GetCaption(QStringLiteral("MES_FILECHANGEDGONE"));
    if (static_cast<qint64>(info.st_size) != FKept.size())
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_FILECHANGEDSIZE"),
                                          {QString::number(FKept.size()), QString::number(info.st_size)});
    if (ModificationTimeNs(info) != FReadEndTimeNs)
        return gloOrvelLib_GetCaption(QStringLiteral("MES_FILECHANGEDTIME"));
    // Another file put in its place, or the file rewritten with its size and
    // modification time restored: what no user can set tells. The change
    // time also moves without a change of the content (a hard link, a
    // chmod, an access time put back): where only it moved, the content
    // read decides.
    const QString replaced = gloOrvelLib_GetCaption(QStringLiteral("MES_FILECHANGEDREPLACED"));
    if (static_cast<quint64>(info.st_dev) != FReadDevice || static_cast<quint64>(info.st_ino) != FReadInode)
        return replaced;
    if (StatusChangeTimeNs(info) != FReadEndChangeNs &&
        (FReadDigest.isEmpty() || plat::DigestOfFile(FFileName) != FReadDigest))
        return replaced;
    return QString();
}

plat::TFileIdentity TCsvFile::ReadIdentity() const
{
    plat::TFileIdentity identity;
    if (!FReadToEnd)
        return identity;
    identity.Known = FReadEndTimeNs >= 0 && FReadEndChangeNs >= 0;
    identity.Device = FReadDevice;
    identity.Inode = FReadInode;
    identity.Size = FKept.size();
    identity.ModifiedNs = FReadEndTimeNs;
    identity.ChangedNs = FReadEndChangeNs;
    identity.Digest = FReadDigest;
    return identity;
}

// ---- Splitting -------------------------------------------------------------------------

void TCsvFile::SetFieldText(int Index, const char16_t* Text, qsizetype Length)
{
    if (Index >= MaxFields)
        RaiseBound("MES_CSVTOOMANYFIELDS", FLineNo, Index + 1, MaxFields);
    while (Length > 0 && IsTrimmedAtEnd(Text[Length - 1]))
        --Length;
    if (Length > MaxFieldLength)
        RaiseBound("MES_CSVFIELDTOOLONG", FLineNo, Index + 1, MaxFieldLength);
    FSplitCount = Index + 1;
    while (static_cast<int>(FFields.size()) <= Index)
        FFields.push_back(TEntry{QString(), std::make_unique<TFieldData>()});
    AssignUnits(FFields[static_cast<size_t>(Index)].Data->FText, Text, Length);
}

void TCsvFile::SetText(const QString& Value)
{
    if (&Value != &FText)
        FText = Value;
    const char16_t delimiter = FDelimiter.isNull() ? u',' : FDelimiter.unicode();
    constexpr char16_t quote = u'"';
    const char16_t* const s = reinterpret_cast<const char16_t*>(FText.constData());
    const char16_t* const end = s + FText.size();
    // The delimiters of the line in one pass; fields are short, so finding
    // each one separately would cost more than the scan itself.
    FDelimiterAt.clear();
    FindAll(s, end, delimiter, FDelimiterAt);
    FDelimiterAt.push_back(end - s);
    size_t nextDelimiter = 0;
    int index = 0;
    FQuoteOpenField = 0;
    const char16_t* p = s;
    while (p < end) {
        if (*p != quote) {
            // A field that does not open with a quote runs to the delimiter;
            // quotes inside it are text.
            while (s + FDelimiterAt[nextDelimiter] < p)
                ++nextDelimiter;
            const char16_t* const stop = s + FDelimiterAt[nextDelimiter];
            SetFieldText(index++, p, stop - p);
            p = stop < end ? stop + 1 : end;
            continue;
        }
        // A quoted field: doubled quotes are one quote, the delimiter is text
        // while quoting, and text after the closing quote joins the field (a
        // quote there opens again only while the field is still empty).
        FAccum.clear();
        bool quoting = true;
        bool delimited = false;
        ++p;
        while (p < end) {
            if (quoting) {
                const char16_t* const q = FindEither(p, end, quote, quote);
                FAccum.append(p, static_cast<size_t>(q - p));
                if (q == end) {
                    p = end;
                    break;
                }
                if (q + 1 < end && q[1] == quote) {
                    FAccum.push_back(quote);
                    p = q + 2;
                } else {
                    quoting = false;
                    p = q + 1;
                }
                continue;
            }
            if (*p == delimiter) {
                ++p;
                delimited = true;
                break;
            }
            if (*p == quote && FAccum.empty()) {
                quoting = true;
                ++p;
                continue;
            }
            FAccum.push_back(*p);
            ++p;
        }
        // The line ends inside the quotes: a cell with a line break.
        if (quoting)
            FQuoteOpenField = index + 1;
        // An empty field at the end of the line creates no position.
        if (delimited || !FAccum.empty())
            SetFieldText(index++, FAccum.data(), static_cast<qsizetype>(FAccum.size()));
    }
    for (size_t k = static_cast<size_t>(index); k < FFields.size(); ++k)
        FFields[k].Data->FText.resize(0);
}

// ---- Fields ----------------------------------------------------------------------------

int TCsvFile::RecordCount()
{
    Rewind();
    int count = 0;
    while (!AtEnd()) {
        ReadLine();
        ++count;
    }
    First();
    return count;
}

const TFieldData& TCsvFile::GetFields(int Index) const
{
    if (Index < 0)
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(Index));
    if (Index >= FieldCount())
        return FDummy;
    return *FFields[static_cast<size_t>(Index)].Data;
}

const TFieldData& TCsvFile::FieldByName(const QString& FieldName) const
{
    for (const TEntry& entry : FFields) {
        if (entry.Name.compare(FieldName, Qt::CaseInsensitive) == 0)
            return *entry.Data;
    }
    return FDummy;
}

void TCsvFile::SetFieldNameArray(const QStringList& FieldNames)
{
    while (FFields.size() < static_cast<size_t>(FieldNames.size()))
        FFields.push_back(TEntry{QString(), std::make_unique<TFieldData>()});
    for (qsizetype i = 0; i < FieldNames.size(); ++i)
        FFields[static_cast<size_t>(i)].Name = FieldNames.at(i);
}

void TCsvFile::SetParams(IOrvelDataSet* Params)
{
    for (const TEntry& entry : FFields) {
        if (entry.Name.isEmpty())
            continue;
        try {
            if (IOrvelParam* param = gloOrvelLib_FindParam(Params, entry.Name))
                param->SetAsString(entry.Data->FText);
        } catch (const Exception&) {
            // A parameter that does not take the text is left as it was.
        }
    }
}

void TCsvFile::SetDataSet(THVDataSet* DataSet)
{
    if (!DataSet)
        return;
    for (const TEntry& entry : FFields) {
        if (entry.Name.isEmpty())
            continue;
        try {
            THVTableCell* cell = DataSet->FieldByName(entry.Name);
            if (!cell)
                continue;
            const TFieldData& field = *entry.Data;
            switch (cell->Field()->FieldType()) {
            case dcftString:
                cell->SetAsString(field.AsString());
                break;
            case dcftInteger:
                cell->SetAsInteger(field.AsInteger());
                break;
            case dcftCurrency:
                cell->SetAsCurrency(field.AsCurrency());
                break;
            case dcftDate:
                // The table's date cells hold date-times; no date is the empty value.
                cell->SetAsDateTime(field.AsDateTime());
                if (cell->AsDateTime() == 0)
                    cell->SetAsString(QString());
                break;
            case dcftKosu:
                // Man-hours are written in the site's man-hour unit, which a
                // plain number of the file does not say: left alone.
                break;
            }
        } catch (const Exception&) {
            // The next field goes on.
        }
    }
}
