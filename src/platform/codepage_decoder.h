#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Streaming decoder of the system code page for large files (the CSV reader).
//
// The conversions of codepage.h open an iconv descriptor per call, which is
// fine for a field or a log line but far too slow for a file of a million
// lines. This decoder works on blocks of any size: for a single- or
// double-byte code page (CP932, the default) it decodes through a table that
// is built once per code page from iconv itself, with a fast path for runs of
// ASCII bytes; other code pages (UTF-8, EUC-JP with its three-byte rows) go
// through one iconv descriptor kept for the life of the decoder. A character
// whose bytes are split between two blocks is carried over to the next call.
//
// Decoding is strict, like FromSystemCodePage: at the first byte sequence that
// is not valid in the code page the decoder stops, keeps what it decoded so
// far and reports the position. It never replaces a byte.
//
// One decoder belongs to one reader and one thread; the tables behind it are
// shared and immutable.
namespace plat {

struct TCodePageTable;

class TCodePageDecoder
{
public:
    // A decoder of the code page in use (SystemCodePageName()) at construction.
    // EEncodingError when the code page is not known to iconv.
    TCodePageDecoder();
    // A decoder of the named code page.
    explicit TCodePageDecoder(const QString& Name);
    ~TCodePageDecoder();
    TCodePageDecoder(const TCodePageDecoder&) = delete;
    TCodePageDecoder& operator=(const TCodePageDecoder&) = delete;

    // Appends the text of `size` bytes to `out`. Bytes of a character that
    // the block ends inside are kept and completed by the next call. Answers
    // false when an invalid sequence was met: `out` then holds the text before
    // it and ErrorOffset() its byte offset from the start of the stream; later
    // calls append nothing and keep answering false until Reset().
    bool Decode(const char* data, qsizetype size, QString& out);
    // The end of the stream: false (with ErrorOffset()) when it ends inside a
    // character.
    bool Finish();
    // Back to the start of a stream: no carried bytes, no error, offset 0.
    void Reset();

    bool Failed() const { return FFailed; }
    // Byte offset of the invalid sequence, counted from the start (or the last
    // Reset) of the stream.
    std::int64_t ErrorOffset() const { return FErrorOffset; }
    // True when the table path is used (single- and double-byte code pages).
    bool TableDriven() const;
    // True when the code page's line ends are the bytes CR and LF and those
    // bytes are nothing else: 0D and 0A each read alone as CR and LF, and no
    // character's bytes hold them (a double-byte pair never ends in them).
    // UTF-16, UTF-32 and UCS-2/4 are not such code pages: a line cut at a
    // 0A byte there cuts a character.
    bool LineEndsAreBytes() const;

private:
    bool DecodeTable(const unsigned char* data, qsizetype size, QString& out);
    bool DecodeIconv(const char* data, qsizetype size, QString& out);
    void Fail(std::int64_t offset);

    std::shared_ptr<const TCodePageTable> FTable;
    struct TIconvState;
    std::unique_ptr<TIconvState> FIconv;
    std::int64_t FConsumed = 0;  // bytes of the stream taken so far (carried ones included)
    int FCarry = -1;             // a lead byte waiting for its trail byte (table path)
    bool FFailed = false;
    std::int64_t FErrorOffset = -1;
};

// Watches a stream of bytes for the shape of UTF-8, for a reader of another
// code page: a file saved as UTF-8 is often also valid CP932 (a "フランジ"
// of UTF-8 reads as "繝輔Λ繝ｳ繧ｸ") and would be read as the wrong text
// without an error. The bytes are UTF-8 when every sequence is a well-formed
// UTF-8 one (no overlong form, no surrogate, nothing past U+10FFFF); they
// look like a UTF-8 text when they are and hold at least one character
// beyond ASCII. Checking stops at the first byte that is not UTF-8, so text
// of a double-byte code page costs next to nothing; runs of ASCII are
// skipped eight bytes at a time.
//
// Looking like UTF-8 is not enough to call a file UTF-8: CP932 text of
// half-width katakana alone ("ﾛｰﾗｰ" is DB B0 D7 B0) is often well-formed
// UTF-8 of two-byte sequences. A byte-order mark, or a sequence of three or
// four bytes (which every kana and kanji of UTF-8 is), makes it certain.
//
// Text of two-byte sequences only is judged by what it says as UTF-8. It is
// European text when every character beyond ASCII is a letter of the Latin
// (accented: U+00C0-U+024F but x and the division sign, with the combining
// accents U+0300-U+036F after a letter), Greek or Cyrillic script standing
// in a word, or a sign of Latin-1 (U+00A0-U+00BF, the multiplication and
// division signs) between words; and every word holding such a letter is
// one a language writes: a Latin one with ASCII letters in it ("Müller",
// "café") or one of the one-letter words à, è, é, ò, ó, ù, a Greek or
// Cyrillic one of two letters or more of that script alone ("Москва"); and
// in none of them does a capital follow a small letter (CP932 "ﾅｯﾄⅡ" reads
// "ůćU"). Signs and units of parts lists are words too: a Greek μ or Ω
// after a digit or among ASCII letters ("10 μF", "4,7 kΩ"), a diameter
// sign Ø standing alone ("Ø 40"). The signs of units are evidence of
// UTF-8 by themselves where they stand as units do: ° after a digit or
// before C or F, ± before a digit, µ before a letter, ² and ³ after a
// letter or digit, × beside a digit, and the units and diameter signs
// above; a file of ASCII text with such a sign ("Winkel 90°") is European
// text.
//
// One clearly European word decides the file whatever else it holds: a
// Latin word of two ASCII letters or more whose other letters are those of
// Latin-1 and Latin Extended-A ("Gehäuse", "Lötöse"), or a Greek or
// Cyrillic word of three letters or more of that script alone. Not a word
// of capitals beyond ASCII followed by ASCII capitals alone: a half-width
// katakana name with a material or size written right after it
// ("ﾗｲﾅｰSUS304" reads "ײŰSUS304") has that shape; such a word is only a
// plausible one (a word in capitals, "ÖLFILTER", decides no more). CP932 text
// of half-width katakana reads as UTF-8 in Arabic, Hebrew, IPA, controls, or
// letters of mixed scripts instead ("ﾛｰﾗｰ" is U+06F0 U+05F0): without such a
// word it is far more likely CP932.
class TUtf8Watch
{
public:
    void Feed(const char* data, qsizetype size);
    // True while the bytes fed so far are UTF-8 (a sequence left open at the
    // end counts as valid until more bytes come) and hold a character beyond
    // ASCII.
    bool LooksUtf8() const { return !FBroken && FBeyondAscii; }
    // The same for a stream that has ended: a sequence left open breaks it.
    bool LooksUtf8AtEnd() const { return LooksUtf8() && FNeed == 0; }
    // A stream that has ended and is UTF-8 beyond doubt: it starts with the
    // UTF-8 byte-order mark, or it is UTF-8 holding a sequence of three or
    // four bytes.
    bool CertainlyUtf8AtEnd() const { return FBom || (LooksUtf8AtEnd() && FLongSequence); }
    // A stream that has ended, is UTF-8 of two-byte sequences only and reads
    // as European text (see above).
    bool EuropeanTextAtEnd() const;
    // A stream that has ended, is UTF-8 of two-byte sequences only and does
    // not read as European text: a character no European text holds, or a
    // word no language writes.
    bool ForeignTextAtEnd() const;
    // Starts with EF BB BF (known once three bytes were fed).
    bool StartsWithBom() const { return FBom; }
    // A complete sequence of three or four bytes was fed.
    bool LongSequence() const { return FLongSequence; }
    bool Broken() const { return FBroken; }
    // The characters beyond ASCII of the UTF-8 reading, each once, in the
    // order first met (at most MaxDistinct of them).
    static constexpr int MaxDistinct = 256;
    const std::vector<char32_t>& Distinct() const { return FDistinct; }
    void Reset() { *this = TUtf8Watch(); }

private:
    enum class TWord
    {
        Foreign,   // no language writes it
        Plausible, // a word of a European language
        Clear,     // one that decides the file
        Sign,      // a unit or diameter sign
    };
    void Character(char32_t Code, unsigned char Before, unsigned char Before2);
    void LetterCase(bool Upper, bool Lower);
    void AsciiInWord(unsigned char Byte);
    void AfterSign(unsigned char Byte);
    void CloseWord();
    TWord JudgeWord() const;

    int FNeed = 0;                 // continuation bytes still expected
    unsigned char FLead = 0;       // the lead byte of the sequence being read
    unsigned char FLow = 0x80;     // the range the next continuation byte must lie in
    unsigned char FHigh = 0xBF;
    char32_t FCode = 0;            // the character being assembled
    bool FBroken = false;
    bool FBeyondAscii = false;
    bool FLongSequence = false;    // a complete sequence of three or four bytes was seen
    bool FBom = false;
    int FStartSeen = 0;            // bytes of the stream's start compared with the mark
    unsigned char FLastByte = 0;   // the last byte of the block fed before
    unsigned char FLastByte2 = 0;  // and the one before it
    unsigned char FBefore2 = 0;    // the byte two before the sequence being read
    unsigned char FLeadBefore = 0; // the byte before the sequence being read
    // The word being read while it holds a letter beyond ASCII.
    bool FWordOpen = false;
    bool FWordAscii = false;       // it holds an ASCII letter
    int FWordAsciiLetters = 0;     // how many
    bool FWordAfterDigit = false;  // a digit stands before it ("10 μF")
    bool FWordLatin1 = true;       // its Latin letters are of U+00C0-U+017F
    bool FWordUnits = true;        // its letters beyond ASCII are μ or Ω
    bool FWordLower = false;       // its letter read last is a small one
    bool FWordCaseBreak = false;   // a capital follows a small letter in it ("ůćU")
    bool FWordAsciiLower = false;  // it holds a small ASCII letter
    bool FWordAsciiFirst = false;  // an ASCII letter stands before a letter beyond ASCII in it
    unsigned FWordScripts = 0;     // the scripts of its letters beyond ASCII
    int FWordLetters = 0;          // its letters beyond ASCII
    char32_t FWordFirst = 0;       // the first of them
    int FEuropeanWords = 0;        // words judged European
    int FClearWords = 0;           // of them, words that decide the file
    int FSigns = 0;                // signs and units standing as such
    char32_t FPendingSign = 0;     // a sign judged by the byte after it
    bool FForeign = false;         // a character or a word no European text holds
    std::vector<char32_t> FDistinct;
};

// True when every character of the text beyond ASCII is one of Japanese
// text as CP932 writes it: half-width katakana and full-width forms, kana
// and the ideographic signs, kanji (with the compatibility ones of the IBM
// extensions), circled numbers and Roman numerals, full-width signs.
bool ReadsAsJapanese(const QString& Text);

// True when the code page in use is UTF-8 itself.
bool SystemCodePageIsUtf8();

} // namespace plat
