/*
 * Decodes code-page bytes into UTF-16 text a block at a time, watches a byte stream for signs that
 * it is UTF-8 European text, and offers two small text checks. For a code page where every byte
 * and every lead-and-trail pair gives at most one UTF-16 unit, iconv is probed once for all bytes
 * and all pairs, and the resulting table is cached for the whole process and shared.
 * TCodePageDecoder decodes through that table with ASCII fast paths, or else through its own iconv
 * descriptor. Call Decode for each block in stream order, then Finish, and use Reset to start a
 * new stream. TUtf8Watch keeps its UTF-8 state between Feed calls and sorts the characters beyond
 * ASCII into words that it judges.
 */
#include "platform/codepage_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QByteArray>

#include "platform/codepage.h"
#include "platform/exception.h"

namespace plat {

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// The target is UTF-16 in native byte order, so the units iconv writes can go straight into a
// QString's char16_t storage.
constexpr const char* Utf16Name = "UTF-16LE";
#else
constexpr const char* Utf16Name = "UTF-16BE";
#endif

// A code page unit that no single- or double-byte code page maps to (U+FFFF is
// a noncharacter); it marks an invalid pair in the table.
constexpr char16_t InvalidUnit = 0xFFFF;

// The kind a byte has when it starts a character: invalid on its own, a whole character, or a lead
// that needs a trail byte.
enum TByteKind : unsigned char
{
    bkInvalid,
    bkSingle,
    bkLead,
};

// iconv names are ASCII, so toLatin1 keeps them unchanged.
iconv_t OpenDecoder(const QString& name)
{
    return iconv_open(Utf16Name, name.toLatin1().constData());
}

// iconv_open reports failure as (iconv_t)-1, not as null.
bool ValidDescriptor(iconv_t cd)
{
    return cd != reinterpret_cast<iconv_t>(-1);
}

// Decodes one short sequence from a fresh state. Answers the number of UTF-16
// units written (-1 with errno set on failure).
int DecodeOne(iconv_t cd, const unsigned char* bytes, size_t count, char16_t units[4])
{
    // Each probe starts from the initial state, so a failed or incomplete earlier probe cannot
    // carry over into this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
    size_t inLeft = count;
    char* out = reinterpret_cast<char*>(units);
    size_t outLeft = 4 * sizeof(char16_t);
    // On failure errno is left as iconv set it: EILSEQ for an invalid sequence, EINVAL for an
    // incomplete one.
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1))
        return -1;
    // Input that iconv left unconverted without an error is treated the same as an incomplete
    // sequence.
    if (inLeft != 0) {
        errno = EINVAL;
        return -1;
    }
    // The output buffer holds four units, so the answer is the number of bytes used divided by
    // two, at most 4.
    return static_cast<int>((4 * sizeof(char16_t) - outLeft) / sizeof(char16_t));
}

} // namespace

// The table of one code page: what each byte is and, for lead bytes, the
// character of every pair. Built once per code page and never changed.
struct TCodePageTable
{
    QString Name;
    // True only if each byte gives at most one unit and each pair after a lead gives exactly one
    // unit or is invalid. Otherwise decoding goes through iconv.
    bool TableDriven = true;
    bool AsciiIdentity = true; // bytes 0x00-0x7F are the characters U+0000-U+007F
    // Zero-initialised, so every byte starts out as bkInvalid.
    TByteKind Kind[256] = {};
    char16_t Single[256] = {};
    // It has 65536 entries. For example, lead 0x83 with trail 0x5C is entry 0x835C. Entries for
    // bytes that are not leads stay InvalidUnit.
    std::vector<char16_t> Pair; // (lead << 8 | trail), filled for lead bytes only
};

namespace {

// Builds the table by probing iconv. A byte that gives one unit is single, an incomplete byte
// (EINVAL) is a lead, and any other error makes it invalid. A byte that gives zero or several
// units abandons the table. Then every trail byte is tried after each lead. Throws EEncodingError
// for an unknown name.
std::shared_ptr<const TCodePageTable> BuildTable(const QString& name)
{
    auto table = std::make_shared<TCodePageTable>();
    table->Name = name;
    iconv_t cd = OpenDecoder(name);
    if (!ValidDescriptor(cd))
        throw EEncodingError(QStringLiteral("The code page \"%1\" is not known to this system").arg(name));
    char16_t units[4];
    for (int b = 0; b < 256 && table->TableDriven; ++b) {
        const unsigned char byte = static_cast<unsigned char>(b);
        const int n = DecodeOne(cd, &byte, 1, units);
        if (n == 1) {
            table->Kind[b] = bkSingle;
            table->Single[b] = units[0];
        } else if (n < 0 && errno == EINVAL) {
            table->Kind[b] = bkLead;
        } else if (n < 0) {
            table->Kind[b] = bkInvalid;
        } else {
            table->TableDriven = false; // a byte giving no or several units
        }
        // Each of 0x00-0x7F must be a single byte that maps to itself. DecodeTable's
        // block-at-a-time ASCII paths depend on this.
        if (b < 0x80 && !(table->Kind[b] == bkSingle && table->Single[b] == b))
            table->AsciiIdentity = false;
    }
    if (table->TableDriven) {
        table->Pair.assign(65536, InvalidUnit);
        for (int lead = 0; lead < 256 && table->TableDriven; ++lead) {
            if (table->Kind[lead] != bkLead)
                continue;
            for (int trail = 0; trail < 256; ++trail) {
                const unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                const int n = DecodeOne(cd, pair, 2, units);
                // A pair that decodes to U+FFFF cannot be stored, because that value means
                // invalid, so it falls through to the branch that abandons the table.
                if (n == 1 && units[0] != InvalidUnit) {
                    table->Pair[static_cast<size_t>(lead << 8 | trail)] = units[0];
                } else if (n < 0 && errno == EILSEQ) {
                    // stays invalid
                } else {
                    // Three-byte rows, surrogate pairs, pairs giving two units:
                    // not a plain double-byte code page.
                    table->TableDriven = false;
                    break;
                }
            }
        }
    }
    // Closed on every path that gets this far; the only throw happens before anything has been
    // opened.
    iconv_close(cd);
    // Frees the 128 KiB of pairs (65536 units of 2 bytes) when the iconv path will be used.
    if (!table->TableDriven)
        table->Pair.clear();
    return table;
}

// Process-wide cache keyed by the exact name, so names that differ only in case get separate
// entries. The table is built under the lock, so concurrent first uses build it only once. A build
// that throws caches nothing, and a later call tries again. Tables are const, so holders need no
// lock.
std::shared_ptr<const TCodePageTable> TableFor(const QString& name)
{
    static std::mutex mutex;
    static std::map<QString, std::shared_ptr<const TCodePageTable>> tables;
    std::lock_guard lock(mutex);
    auto found = tables.find(name);
    if (found != tables.end())
        return found->second;
    auto table = BuildTable(name);
    tables.emplace(name, table);
    return table;
}

} // namespace

// Present only for code pages that are not table-driven. It owns the descriptor and closes it in
// its destructor.
struct TCodePageDecoder::TIconvState
{
    iconv_t Cd = reinterpret_cast<iconv_t>(-1);
    QByteArray Pending; // bytes of a character not complete yet
    ~TIconvState()
    {
        if (ValidDescriptor(Cd))
            iconv_close(Cd);
    }
};

// Takes the code page named when the decoder is built. A later SetSystemCodePage does not change
// an existing decoder's table.
TCodePageDecoder::TCodePageDecoder() : TCodePageDecoder(SystemCodePageName())
{
}

// An unknown name throws from TableFor. On the iconv path each decoder opens its own descriptor,
// because iconv keeps conversion state per descriptor.
TCodePageDecoder::TCodePageDecoder(const QString& Name) : FTable(TableFor(Name))
{
    if (!FTable->TableDriven) {
        FIconv = std::make_unique<TIconvState>();
        FIconv->Cd = OpenDecoder(FTable->Name);
        if (!ValidDescriptor(FIconv->Cd))
            throw EEncodingError(QStringLiteral("The code page \"%1\" is not known to this system").arg(FTable->Name));
    }
}

TCodePageDecoder::~TCodePageDecoder() = default;

bool TCodePageDecoder::TableDriven() const
{
    return FTable->TableDriven;
}

// Answers whether bytes 0x0D and 0x0A are always CR and LF and can never be the trail of a pair.
// For a table, each lead's pair with either byte must be invalid.
bool TCodePageDecoder::LineEndsAreBytes() const
{
    const TCodePageTable& t = *FTable;
    if (t.TableDriven) {
        if (t.Kind['\n'] != bkSingle || t.Single['\n'] != u'\n' || t.Kind['\r'] != bkSingle || t.Single['\r'] != u'\r')
            return false;
        for (int lead = 0; lead < 256; ++lead) {
            if (t.Kind[lead] == bkLead && (t.Pair[static_cast<size_t>(lead << 8 | '\n')] != InvalidUnit ||
                                           t.Pair[static_cast<size_t>(lead << 8 | '\r')] != InvalidUnit))
                return false;
        }
        return true;
    }
    // A code page of longer sequences: the bytes read alone and together
    // must be the line ends, as in every code page that extends ASCII.
    iconv_t cd = OpenDecoder(t.Name);
    // A code page that cannot be opened is answered with false rather than an exception.
    if (!ValidDescriptor(cd))
        return false;
    char16_t units[4];
    const unsigned char crlf[2] = {'\r', '\n'};
    // The two bytes are probed alone and then together. Together they must give exactly the two
    // units CR and LF.
    const bool ok = DecodeOne(cd, crlf, 1, units) == 1 && units[0] == u'\r' &&
                    DecodeOne(cd, crlf + 1, 1, units) == 1 && units[0] == u'\n' &&
                    DecodeOne(cd, crlf, 2, units) == 2 && units[0] == u'\r' && units[1] == u'\n';
    iconv_close(cd);
    return ok;
}

// Returns to the start of a stream. It clears the failure, the carried lead byte and pending
// bytes, and the null iconv call resets the descriptor's own state.
void TCodePageDecoder::Reset()
{
    FConsumed = 0;
    FCarry = -1;
    FFailed = false;
    FErrorOffset = -1;
    if (FIconv) {
        FIconv->Pending.clear();
        iconv(FIconv->Cd, nullptr, nullptr, nullptr, nullptr);
    }
}

// Offsets count bytes from the start of the stream, that is since construction or the last Reset.
void TCodePageDecoder::Fail(std::int64_t offset)
{
    FFailed = true;
    FErrorOffset = offset;
}

// Appends the decoded text to out. Once a call has failed, every later call returns false until
// Reset. Empty input succeeds without any change.
bool TCodePageDecoder::Decode(const char* data, qsizetype size, QString& out)
{
    if (FFailed)
        return false;
    if (size <= 0)
        return true;
    return FTable->TableDriven ? DecodeTable(reinterpret_cast<const unsigned char*>(data), size, out)
                               : DecodeIconv(data, size, out);
}

bool TCodePageDecoder::DecodeTable(const unsigned char* data, qsizetype size, QString& out)
{
    const TCodePageTable& t = *FTable;
    const qsizetype start = out.size();
    // Never more units than bytes (plus one for a carried lead byte).
    out.resize(start + size + 1);
    // Units are written through a raw pointer into the pre-sized buffer, and finish trims it back
    // to the count actually written.
    char16_t* const base = reinterpret_cast<char16_t*>(out.data());
    char16_t* w = base + start;
    const unsigned char* p = data;
    const unsigned char* const end = data + size;
    // Trims out even on failure, so the text decoded before the bad byte stays in out. FConsumed
    // grows only on success; a failure has already recorded its offset.
    auto finish = [&](bool ok) {
        out.resize(w - base);
        if (ok)
            FConsumed += size;
        return ok;
    };

    // A lead byte left at the end of the previous block pairs with this block's first byte, which
    // exists because Decode has checked size > 0. Example: the previous block ends with 0x83 at
    // offset 99 (FConsumed 100), and 0x5C opens this one, giving Pair[0x835C]. On failure the
    // offset 99 names the lead.
    if (FCarry >= 0) {
        const char16_t unit = t.Pair[static_cast<size_t>(FCarry << 8 | *p)];
        if (unit == InvalidUnit) {
            Fail(FConsumed - 1);
            return finish(false);
        }
        *w++ = unit;
        ++p;
        FCarry = -1;
    }
    while (p < end) {
        // The fast paths copy bytes as units, which is only right when ASCII maps to itself.
        if (t.AsciiIdentity) {
#if defined(__SSE2__)
            // Sixteen ASCII bytes at a time while no byte has its high bit set.
            const __m128i zero = _mm_setzero_si128();
            while (end - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                if (_mm_movemask_epi8(v) != 0)
                    break;
                // Zero-extends the 16 bytes into 16 UTF-16 units with two stores of 8 units each.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(v, zero));
                w += 16;
                p += 16;
            }
#endif
            // Eight ASCII bytes at a time while no byte has its high bit set.
            while (end - p >= 8) {
                std::uint64_t v;
                std::memcpy(&v, p, 8);
                // Tests the high bit of each of the eight bytes at once.
                if (v & 0x8080808080808080ULL)
                    break;
                for (int i = 0; i < 8; ++i)
                    w[i] = p[i];
                w += 8;
                p += 8;
            }
            while (p < end && *p < 0x80)
                *w++ = *p++;
            // Leaves the outer loop, because the block ended inside an ASCII run.
            if (p == end)
                break;
        }
        const unsigned b = *p;
        switch (t.Kind[b]) {
        case bkSingle:
            *w++ = t.Single[b];
            ++p;
            break;
        case bkLead: {
            // A lead that is the last byte of the block is consumed and remembered in FCarry. If
            // no more data comes, Finish reports it.
            if (p + 1 == end) {
                FCarry = static_cast<int>(b);
                ++p;
                break;
            }
            // Any byte may follow a lead here; the pair table alone decides whether the pair is
            // valid.
            const char16_t unit = t.Pair[static_cast<size_t>(b << 8 | p[1])];
            if (unit == InvalidUnit) {
                // The offset names the lead byte of the invalid pair.
                Fail(FConsumed + (p - data));
                return finish(false);
            }
            *w++ = unit;
            p += 2;
            break;
        }
        default:
            // A byte that is invalid on its own; the offset names that byte.
            Fail(FConsumed + (p - data));
            return finish(false);
        }
    }
    return finish(true);
}

// Prepends the bytes of an incomplete character kept from the previous call. inputOffset is the
// stream offset of the joined input's first byte, so an error offset is inputOffset plus the bytes
// consumed. Example: 1 pending byte with FConsumed 100 gives inputOffset 99.
bool TCodePageDecoder::DecodeIconv(const char* data, qsizetype size, QString& out)
{
    TIconvState& s = *FIconv;
    QByteArray joined;
    const char* input = data;
    size_t inputSize = static_cast<size_t>(size);
    if (!s.Pending.isEmpty()) {
        joined = s.Pending + QByteArray(data, size);
        input = joined.constData();
        inputSize = static_cast<size_t>(joined.size());
    }
    const std::int64_t inputOffset = FConsumed - s.Pending.size();
    s.Pending.clear();
    // Counts the whole block at once, even if the conversion then fails.
    FConsumed += size;

    char* in = const_cast<char*>(input);
    size_t inLeft = inputSize;
    qsizetype written = out.size();
    // The first try allows one unit per byte plus 16. E2BIG grows the buffer and resumes where
    // iconv stopped, because in and inLeft have already advanced.
    out.resize(written + static_cast<qsizetype>(inputSize) + 16);
    for (;;) {
        char* outPtr = reinterpret_cast<char*>(out.data() + written);
        size_t outLeft = static_cast<size_t>(out.size() - written) * sizeof(char16_t);
        const size_t before = outLeft;
        const size_t rc = iconv(s.Cd, &in, &inLeft, &outPtr, &outLeft);
        written += static_cast<qsizetype>((before - outLeft) / sizeof(char16_t));
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // An incomplete sequence at the end is kept for the next call. Everything before it has
        // already been converted.
        if (errno == EINVAL) {
            s.Pending = QByteArray(in, static_cast<qsizetype>(inLeft));
            break;
        }
        // Keeps the text decoded before the invalid sequence, and records the offset of that
        // sequence's first byte.
        out.resize(written);
        Fail(inputOffset + static_cast<std::int64_t>(inputSize - inLeft));
        return false;
    }
    out.resize(written);
    return true;
}

// Call after the last Decode. It fails if a carried lead or an incomplete sequence remains, naming
// its first byte. It does not reset the decoder.
bool TCodePageDecoder::Finish()
{
    if (FFailed)
        return false;
    if (FCarry >= 0) {
        Fail(FConsumed - 1);
        return false;
    }
    if (FIconv && !FIconv->Pending.isEmpty()) {
        Fail(FConsumed - FIconv->Pending.size());
        return false;
    }
    return true;
}

// ---- TUtf8Watch --------------------------------------------------------------------------

namespace {

// Bit flags, so the scripts of a word can be ORed together. A word that mixes scripts equals no
// single flag, and JudgeWord then ends in Foreign.
enum TScript : unsigned
{
    scNone = 0,
    scLatin = 1,
    scGreek = 2,
    scCyrillic = 4,
    scMark = 8,    // a combining accent: part of the letter before it
    scSign = 16,   // a sign of Latin-1 between words
    scForeign = 32 // nothing European text holds
};

// Sorts a code point beyond ASCII. Latin-1 signs and × ÷ are signs, Latin letters run up to
// U+024F, combining accents are marks, and the Greek and Cyrillic letter ranges come next.
// Anything else, such as C1 controls or CJK, is foreign.
TScript ScriptOf(char32_t c)
{
    if (c >= 0xA0 && c <= 0xBF)
        return scSign;
    if (c == 0xD7 || c == 0xF7)
        return scSign;
    if (c >= 0xC0 && c <= 0x24F)
        return scLatin;
    if (c >= 0x300 && c <= 0x36F)
        return scMark;
    if (c == 0x386 || (c >= 0x388 && c <= 0x3CE && c != 0x38B && c != 0x38D && c != 0x3A2))
        return scGreek;
    if ((c >= 0x400 && c <= 0x481) || (c >= 0x48A && c <= 0x4FF))
        return scCyrillic;
    return scForeign;
}

bool IsAsciiLetter(unsigned char b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

bool IsDigit(unsigned char b)
{
    return b >= '0' && b <= '9';
}

constexpr char32_t kMicroSign = 0xB5;
constexpr char32_t kGreekMu = 0x3BC;
constexpr char32_t kGreekOmega = 0x3A9;
constexpr char32_t kDiameter = 0xD8; // Ø

} // namespace

// Judges the open word. FWordLetters counts only letters beyond ASCII. Example "Straße": the word
// opens at ß with the 'a' before it, then 'e' adds a second ASCII letter, so there are 2 ASCII
// letters, all within Latin-1, lower case, and the result is Clear.
TUtf8Watch::TWord TUtf8Watch::JudgeWord() const
{
    // Units: μ or Ω among ASCII letters or after a digit ("μF", "kΩ", "100 Ω").
    if (FWordScripts == scGreek && FWordUnits && FWordLetters <= 2 && (FWordAscii || FWordAfterDigit))
        return TWord::Sign;
    // The diameter sign standing alone ("Ø 40", "Ø12").
    if (FWordScripts == scLatin && FWordLetters == 1 && FWordFirst == kDiameter && !FWordAscii)
        return TWord::Sign;
    if (FWordCaseBreak)
        return TWord::Foreign;
    if (FWordScripts == scLatin) {
        // ASCII capitals after the letters beyond ASCII alone: as likely a
        // katakana name's last two bytes with its material or size after them.
        if (FWordAsciiLetters >= 2 && FWordLatin1)
            return FWordAsciiLower || FWordAsciiFirst ? TWord::Clear : TWord::Plausible;
        // The one-letter words of French, Italian, Portuguese and Spanish.
        const bool word = FWordLetters == 1 && (FWordFirst == 0xE0 || FWordFirst == 0xE8 || FWordFirst == 0xE9 ||
                                                FWordFirst == 0xF2 || FWordFirst == 0xF3 || FWordFirst == 0xF9);
        // Without neighbouring ASCII letters, only the listed accented one-letter words pass. For
        // example, "é" alone is Plausible, while "ä" alone is Foreign.
        return FWordAscii || word ? TWord::Plausible : TWord::Foreign;
    }
    if (FWordScripts == scGreek || FWordScripts == scCyrillic) {
        // A Greek or Cyrillic word that touches ASCII letters, or has a single letter, is foreign.
        if (FWordAscii || FWordLetters < 2)
            return TWord::Foreign;
        return FWordLetters >= 3 ? TWord::Clear : TWord::Plausible;
    }
    return TWord::Foreign;
}

// Adds the open word's verdict to the counters and closes it. Does nothing if no word is open.
void TUtf8Watch::CloseWord()
{
    if (!FWordOpen)
        return;
    switch (JudgeWord()) {
    case TWord::Clear:
        ++FClearWords;
        ++FEuropeanWords;
        break;
    case TWord::Plausible:
        ++FEuropeanWords;
        break;
    case TWord::Sign:
        ++FSigns;
        break;
    case TWord::Foreign:
        FForeign = true;
        break;
    }
    FWordOpen = false;
}

// An upper-case letter after a lower-case one in the same word (as in "aB") is a case break. A
// caseless character keeps the last case.
void TUtf8Watch::LetterCase(bool Upper, bool Lower)
{
    if (Upper && FWordLower)
        FWordCaseBreak = true;
    if (Upper || Lower)
        FWordLower = Lower;
}

// An ASCII letter extends the open word, and any other ASCII byte (space, digit, punctuation) ends
// it.
void TUtf8Watch::AsciiInWord(unsigned char Byte)
{
    if (IsAsciiLetter(Byte)) {
        FWordAscii = true;
        ++FWordAsciiLetters;
        if (Byte >= 'a')
            FWordAsciiLower = true;
        LetterCase(Byte <= 'Z', Byte >= 'a');
    } else {
        CloseWord();
    }
}

// Judges the sign seen just before by the first byte after it: "°C", "±5", "×25", "µm". A byte at
// or above 0x80 never counts.
void TUtf8Watch::AfterSign(unsigned char Byte)
{
    const char32_t sign = FPendingSign;
    FPendingSign = 0;
    bool unit = false;
    switch (sign) {
    case 0xB0: // °C, °F
        unit = Byte == 'C' || Byte == 'F';
        break;
    case 0xB1: // ±5
    case 0xD7: // ×25
        unit = IsDigit(Byte);
        break;
    case kMicroSign: // µF, µm
        unit = IsAsciiLetter(Byte);
        break;
    default:
        break;
    }
    if (unit)
        ++FSigns;
}

// Called for each complete multi-byte character, with the two bytes before its lead, which may
// come from an earlier block. FDistinct collects up to MaxDistinct distinct code points.
void TUtf8Watch::Character(char32_t Code, unsigned char Before, unsigned char Before2)
{
    const bool AsciiLetterBefore = IsAsciiLetter(Before);
    // A digit just before it, or a digit and then one space: "100 Ω".
    const bool DigitBefore = IsDigit(Before) || (Before == ' ' && IsDigit(Before2));
    if (FDistinct.size() < static_cast<std::size_t>(MaxDistinct) &&
        std::find(FDistinct.begin(), FDistinct.end(), Code) == FDistinct.end())
        FDistinct.push_back(Code);
    const TScript script = ScriptOf(Code);
    switch (script) {
    case scLatin:
    case scGreek:
    case scCyrillic:
        // A letter beyond ASCII opens a word. Of the ASCII letters before it, only the one
        // immediately before is counted, because earlier bytes have already gone by.
        if (!FWordOpen) {
            FWordOpen = true;
            FWordAscii = AsciiLetterBefore;
            FWordAsciiLetters = AsciiLetterBefore ? 1 : 0;
            FWordAfterDigit = DigitBefore;
            FWordLatin1 = true;
            FWordUnits = true;
            FWordLower = AsciiLetterBefore && Before >= 'a';
            FWordCaseBreak = false;
            FWordAsciiLower = AsciiLetterBefore && Before >= 'a';
            FWordAsciiFirst = false;
            FWordScripts = 0;
            FWordLetters = 0;
            FWordFirst = Code;
        }
        FWordScripts |= script;
        // Set when this letter comes after ASCII letters of the same word.
        if (FWordAsciiLetters > 0)
            FWordAsciiFirst = true;
        ++FWordLetters;
        // Beyond U+017F the word no longer counts as Latin-1 only.
        if (Code > 0x17F)
            FWordLatin1 = false;
        // The word stays a possible unit only while every letter in it is μ or Ω.
        if (Code != kGreekMu && Code != kGreekOmega)
            FWordUnits = false;
        LetterCase(QChar::isUpper(Code), QChar::isLower(Code));
        break;
    case scMark:
        // An accent after a letter beyond ASCII, or after an ASCII letter
        // (text written decomposed: "u" and U+0308 for "ü").
        if (!FWordOpen && AsciiLetterBefore) {
            FWordOpen = true;
            FWordAscii = true;
            FWordAsciiLetters = 1;
            FWordAfterDigit = false;
            FWordLatin1 = true;
            FWordUnits = false;
            FWordLower = Before >= 'a';
            FWordCaseBreak = false;
            FWordAsciiLower = Before >= 'a';
            FWordAsciiFirst = true;
            FWordScripts = scLatin;
            FWordLetters = 0;
        } else if (!FWordOpen) {
            FForeign = true;
        } else {
            FWordUnits = false;
        }
        break;
    case scSign:
        CloseWord();
        // A sign that stands as a unit: judged by what is before it, or by
        // the byte after it.
        if ((Code == 0xB0 || Code == 0xD7) && DigitBefore)
            ++FSigns;
        else if ((Code == 0xB2 || Code == 0xB3) && (AsciiLetterBefore || IsDigit(Before)))
            ++FSigns;
        else if (Code == 0xB0 || Code == 0xB1 || Code == 0xD7 || Code == kMicroSign)
            FPendingSign = Code;
        break;
    // Any other character ends the word and marks the text foreign.
    default:
        CloseWord();
        FForeign = true;
        break;
    }
}

// Requires that LooksUtf8AtEnd holds, with no three- or four-byte sequence and no byte order mark.
// One Clear word outweighs foreign content. Otherwise any foreign content makes the answer false,
// and any plausible word, sign or open word makes it true.
bool TUtf8Watch::EuropeanTextAtEnd() const
{
    if (!LooksUtf8AtEnd() || FLongSequence || FBom)
        return false;
    // Sign stands in as a neutral value when no word is open.
    const TWord open = FWordOpen ? JudgeWord() : TWord::Sign;
    if (FClearWords > 0 || (FWordOpen && open == TWord::Clear))
        return true;
    if (FForeign || (FWordOpen && open == TWord::Foreign))
        return false;
    return FEuropeanWords > 0 || FSigns > 0 || FWordOpen;
}

// Never true when EuropeanTextAtEnd is true.
bool TUtf8Watch::ForeignTextAtEnd() const
{
    if (!LooksUtf8AtEnd() || FLongSequence || FBom || EuropeanTextAtEnd())
        return false;
    return FForeign || (FWordOpen && JudgeWord() == TWord::Foreign);
}

// Validates UTF-8 across calls, so a sequence split between blocks continues in the next one. Each
// complete character beyond ASCII goes to Character. Once the stream is broken, later bytes are
// not examined.
void TUtf8Watch::Feed(const char* data, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const begin = p;
    const unsigned char* const end = p + size;
    // Returns before end[-1] is read below.
    if (size <= 0)
        return;
    static constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
    // FStartSeen counts the BOM bytes matched so far, across calls, and becomes -1 after a
    // mismatch. A BOM split over two blocks is therefore still found.
    for (const unsigned char* b = p; FStartSeen >= 0 && FStartSeen < 3 && b < end; ++b) {
        if (*b != kBom[FStartSeen]) {
            FStartSeen = -1;
            break;
        }
        if (++FStartSeen == 3)
            FBom = true;
    }
    while (p < end && !FBroken) {
        if (FNeed == 0) {
            // The byte right after a pending sign judges it, whether or not that byte is ASCII.
            if (FPendingSign != 0)
                AfterSign(*p);
            // Runs of ASCII, eight bytes at a time, unless they go on a word
            // that holds a letter beyond ASCII.
            if (FWordOpen) {
                while (p < end && *p < 0x80 && FWordOpen)
                    AsciiInWord(*p++);
            }
            // With no word open, ASCII cannot open one, so whole runs are skipped unseen.
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, sizeof word);
                if ((word & 0x8080808080808080ULL) != 0)
                    break;
                p += 8;
            }
            if (p == end)
                break;
            const unsigned char c = *p++;
            if (c < 0x80) {
                if (FWordOpen)
                    AsciiInWord(c);
                continue;
            }
            const qsizetype at = p - 1 - begin; // the lead's offset in the block
            // The two bytes before the lead come from this block or from the saved tail of earlier
            // ones. For a lead at offset 0, both are the previous block's last bytes.
            FLeadBefore = at >= 1 ? p[-2] : FLastByte;
            FBefore2 = at >= 2 ? p[-3] : at == 1 ? FLastByte : FLastByte2;
            FBeyondAscii = true;
            FLead = c;
            FLow = 0x80;
            FHigh = 0xBF;
            // C0, C1, F5-FF and stray continuation bytes break the stream.
            if (c >= 0xC2 && c <= 0xDF) {
                FNeed = 1;
                FCode = c & 0x1F;
            } else if (c >= 0xE0 && c <= 0xEF) {
                FNeed = 2;
                FCode = c & 0x0F;
                // The narrowed range applies only to the first continuation byte and is reset to
                // 80-BF after it.
                if (c == 0xE0)
                    FLow = 0xA0; // no overlong form
                else if (c == 0xED)
                    FHigh = 0x9F; // no surrogate
            } else if (c >= 0xF0 && c <= 0xF4) {
                FNeed = 3;
                FCode = c & 0x07;
                if (c == 0xF0)
                    FLow = 0x90;
                else if (c == 0xF4)
                    FHigh = 0x8F; // nothing past U+10FFFF
            } else {
                FBroken = true;
            }
            continue;
        }
        const unsigned char c = *p++;
        if (c < FLow || c > FHigh) {
            FBroken = true;
            break;
        }
        FLow = 0x80;
        FHigh = 0xBF;
        FCode = FCode << 6 | (c & 0x3F);
        if (--FNeed == 0) {
            // Every range ScriptOf accepts lies below U+0800, so a three- or four-byte character
            // marks the text as not European.
            if (FLead >= 0xE0)
                FLongSequence = true;
            Character(FCode, FLeadBefore, FBefore2);
        }
    }
    // Keeps the last two bytes as context for a lead that opens the next block.
    FLastByte2 = size >= 2 ? end[-2] : FLastByte;
    FLastByte = end[-1];
}

// True when every unit beyond ASCII falls in the fullwidth and halfwidth forms, CJK symbols with
// kana, CJK ideographs, circled numbers, Roman numerals, compatibility ideographs or fullwidth
// signs. Pure ASCII and empty text give true, and a surrogate gives false.
bool ReadsAsJapanese(const QString& Text)
{
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            continue;
        const bool japanese = (u >= 0xFF01 && u <= 0xFF9F) || (u >= 0x3000 && u <= 0x30FF) ||
                              (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x2460 && u <= 0x24FF) ||
                              (u >= 0x2160 && u <= 0x217F) || (u >= 0xF900 && u <= 0xFAFF) ||
                              (u >= 0xFFE0 && u <= 0xFFEF);
        if (!japanese)
            return false;
    }
    return true;
}

// Ignores case, hyphens and underscores, so "utf-8", "UTF_8" and "utf8" all match.
bool SystemCodePageIsUtf8()
{
    QString name = SystemCodePageName().toUpper();
    name.remove(u'-');
    name.remove(u'_');
    return name == QLatin1String("UTF8");
}

} // namespace plat

