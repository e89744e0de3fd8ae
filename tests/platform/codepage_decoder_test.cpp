/*
 * Tests TCodePageDecoder, which decodes a byte stream given in pieces under the code page a
 * TCodePageScope sets, by comparing its output with FromSystemCodePage over the same bytes. Blocks
 * as small as one byte split multi-byte characters across Decode calls, and Finish reports a
 * character left open at the end. The decoder's error offset is checked, and so is a failed
 * decoder: it stays failed until Reset. TUtf8Watch is fed the same way and judged on whether the
 * bytes look like UTF-8 and whether two-byte text reads as European words or as something else.
 * The verdicts must not change with the block size.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "platform/codepage.h"
#include "platform/codepage_decoder.h"
#include "platform/exception.h"

using namespace plat;

namespace {

// Decodes in blocks of the given size; answers false on the first invalid
// sequence (with the decoder's offset in `offset`).
bool DecodeInBlocks(const QByteArray& bytes, qsizetype block, QString& out, std::int64_t& offset)
{
    // Default-constructed, so it follows the code page of the caller's TCodePageScope.
    TCodePageDecoder decoder;
    out.clear();
    // std::min clips the last block. For example, 10 bytes in blocks of 3 go in as 3, 3, 3 and 1.
    for (qsizetype at = 0; at < bytes.size(); at += block) {
        if (!decoder.Decode(bytes.constData() + at, std::min(block, bytes.size() - at), out)) {
            offset = decoder.ErrorOffset();
            return false;
        }
    }
    // Needed for input that ends inside a character: each Decode call may accept the open lead
    // byte, and only Finish fails, as the "ab\x81" case below expects with offset 2.
    if (!decoder.Finish()) {
        offset = decoder.ErrorOffset();
        return false;
    }
    return true;
}

// Every character of the code page whose bytes iconv accepts, as one text
// (single bytes and every valid pair), in code order.
QByteArray AllCharacters()
{
    // Depends on the code page the caller's scope has set, because FromSystemCodePage uses it.
    QByteArray all;
    // If a lead byte decodes on its own, it is a single-byte character, and continue skips the
    // pair search. Otherwise all 256 trailing bytes are tried, and the pairs that convert are
    // kept. The result is ordered by lead byte, then by trailing byte.
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, static_cast<char>(b));
        try {
            FromSystemCodePage(one);
            all += one;
            continue;
        } catch (const EEncodingError&) {
        }
        for (int t = 0; t < 256; ++t) {
            QByteArray pair;
            pair.append(static_cast<char>(b)).append(static_cast<char>(t));
            try {
                FromSystemCodePage(pair);
                all += pair;
            } catch (const EEncodingError&) {
            }
        }
    }
    return all;
}

} // namespace

TEST(CodePageDecoder, TableAgreesWithIconvForEveryCharacterAndBlockSize)
{
    // Only CP932 gets the full character set. The other pages get a fixed sample encoded with
    // ToSystemCodePage, and UTF-8 also gets a character outside the Basic Multilingual Plane,
    // which takes four bytes.
    for (const char* page : {"CP932", "UTF-8", "EUC-JP"}) {
        SCOPED_TRACE(page);
        TCodePageScope scope{QString::fromLatin1(page)};
        const QByteArray bytes = QString::fromLatin1(page) == QLatin1String("CP932")
                                     ? AllCharacters()
                                     : ToSystemCodePage(QStringLiteral("表示,ソフト\r\n能力 予備\u00E9x end") +
                                                        (QString::fromLatin1(page) == QLatin1String("UTF-8")
                                                             ? QStringLiteral("\U0001F600")
                                                             : QString()));
        // This is the whole-buffer conversion, so every block size must reproduce it exactly.
        const QString expected = FromSystemCodePage(bytes);
        // The test expects the table-driven path only for CP932.
        EXPECT_EQ(TCodePageDecoder().TableDriven(), QString::fromLatin1(page) == QLatin1String("CP932"));
        // Blocks of 1, 2, 3 and 7 cut multi-byte characters at every position within them.
        // bytes.size() decodes the whole buffer in one call.
        for (qsizetype block : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(4096), bytes.size()}) {
            SCOPED_TRACE(block);
            QString out;
            std::int64_t offset = -1;
            // Streams back the decoder's error offset so a failure shows where decoding stopped.
            ASSERT_TRUE(DecodeInBlocks(bytes, block, out, offset)) << offset;
            EXPECT_EQ(out, expected);
        }
    }
}

TEST(CodePageDecoder, InvalidBytesStopWithTheirOffset)
{
    struct Case
    {
        // offset is the index of the first byte of the bad sequence, and before is the text
        // expected ahead of it. In the first case the offset is 2, the start of the pair, not the
        // byte after it.
        const char* page;
        QByteArray bytes;
        std::int64_t offset;
        QString before;
    } cases[] = {
        {"CP932", QByteArray("ab\x81\x20" "cd"), 2, "ab"},
        {"CP932", QByteArray("abcdefghijklmnopqrstuvwxyz\x80"), 26, "abcdefghijklmnopqrstuvwxyz"},
        {"CP932", QByteArray("\x95\x5C\xA0"), 2, u"表"_qs},
        {"CP932", QByteArray("ab\x81"), 2, "ab"}, // ends inside a character
        {"UTF-8", QByteArray("ab\xC3\x28"), 2, "ab"},
        {"UTF-8", QByteArray("ab\xE3\x81"), 2, "ab"},
    };
    for (const Case& c : cases) {
        TCodePageScope scope{QString::fromLatin1(c.page)};
        // One-byte blocks, two-byte blocks and the whole buffer: the offset must not depend on
        // where the blocks split the input.
        for (qsizetype block : {qsizetype(1), qsizetype(2), c.bytes.size()}) {
            SCOPED_TRACE(std::string(c.page) + " " + c.bytes.toHex().toStdString() + " block " + std::to_string(block));
            QString out;
            std::int64_t offset = -1;
            EXPECT_FALSE(DecodeInBlocks(c.bytes, block, out, offset));
            EXPECT_EQ(offset, c.offset);
            // Together with the next check, this requires out to equal before exactly. Nothing
            // decoded after the bad bytes may be kept.
            EXPECT_TRUE(out.startsWith(c.before)) << out.toStdString();
            EXPECT_LE(out.size(), c.before.size());
        }
    }
}

TEST(CodePageDecoder, ResetStartsANewStream)
{
    TCodePageScope scope{QStringLiteral("CP932")};
    TCodePageDecoder decoder;
    QString out;
    // A lone lead byte is accepted and held open for the next call.
    EXPECT_TRUE(decoder.Decode("\x83", 1, out)); // half of ソ
    // Reset drops the open lead byte, so "ok" decodes by itself and Finish finds nothing left
    // open.
    decoder.Reset();
    EXPECT_TRUE(decoder.Decode("ok", 2, out));
    EXPECT_TRUE(decoder.Finish());
    EXPECT_EQ(out, QStringLiteral("ok"));
    // After a failure, every Decode call returns false and appends nothing, so out stays "ok".
    EXPECT_FALSE(decoder.Decode("\xFF", 1, out));
    EXPECT_FALSE(decoder.Decode("more", 4, out)); // stays failed
    EXPECT_EQ(out, QStringLiteral("ok"));
    // Reset also clears the failed state. out is not cleared, because the decoder only appends to
    // it.
    decoder.Reset();
    EXPECT_TRUE(decoder.Decode("\x83\x5C", 2, out));
    EXPECT_EQ(out, QStringLiteral("okソ"));
}

TEST(Utf8Watch, WellFormedUtf8BeyondAsciiLooksLikeUtf8InAnyBlocks)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        // LooksUtf8 is true only when some byte beyond ASCII has been seen and no invalid sequence
        // has come up. A sequence still open does not count against it.
        bool looks;      // after every byte was fed
        // LooksUtf8AtEnd also requires that no sequence is left open at the end.
        bool looksAtEnd; // and the stream ended there
        // CertainlyUtf8AtEnd can hold even when the rest is not UTF-8, as the byte-order-mark case
        // shows.
        bool certain;    // UTF-8 beyond doubt at the end: a mark, or a sequence of three or four bytes
    } cases[] = {
        {"ASCII only", "abc,def\r\n12345678901234567890", false, false, false},
        {"empty", "", false, false, false},
        {"two-byte", "caf\xC3\xA9", true, true, false},
        // CP932 half-width katakana that is well-formed UTF-8 too.
        {"CP932 roller, two-byte only", "R-1,\xDB\xB0\xD7\xB0,2", true, true, false},
        {"three-byte, also valid CP932", "\xE3\x83\x95\xE3\x83\xA9\xE3\x83\xB3\xE3\x82\xB8", true, true, true},
        {"two-byte, then one three-byte", "\xC3\xA9x\xE2\x82\xAC", true, true, true},
        {"four-byte", "x\xF0\x9F\x98\x80y", true, true, true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true, true, true},
        {"lowest four-byte", "\xF0\x90\x80\x80", true, true, true},
        {"byte-order mark and ASCII", "\xEF\xBB\xBF" "code,name\r\n", true, true, true},
        {"byte-order mark, then no UTF-8", "\xEF\xBB\xBF\x82\xA0", false, false, true},
        {"three-byte left open at the end", "ab\xE3\x83", true, false, false},
        {"four-byte left open at the end", "ab\xF0\x9F\x98", true, false, false},
        {"lone continuation byte", "ab\x83\x41", false, false, false},
        {"overlong two-byte", "\xC0\xAF", false, false, false},
        {"overlong three-byte", "\xE0\x9F\xBF", false, false, false},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", false, false, false},
        {"overlong four-byte, lowest", "\xF0\x80\x80\x80", false, false, false},
        {"surrogate", "\xED\xA0\x80", false, false, false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, false, false},
        {"lead byte F5", "\xF5\x80\x80\x80", false, false, false},
        {"lead then ASCII", "\xE3\x83,", false, false, false},
        {"CP932 kanji pair", "\x95\x5C\x8E\xA6", false, false, false},
        {"valid UTF-8, then not", "\xC3\xA9\xC3", true, false, false},
        {"broken, then valid", "\x82\xA0\xC3\xA9", false, false, false},
        {"broken, then three-byte", "\x82\xA0\xE3\x83\x95", false, false, false},
    };
    for (const Case& c : cases) {
        // Block 64 is longer than any case, so that pass feeds each case in one call.
        for (qsizetype block : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(64)}) {
            SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(block));
            TUtf8Watch watch;
            for (qsizetype at = 0; at < c.bytes.size(); at += block)
                watch.Feed(c.bytes.constData() + at, std::min(block, c.bytes.size() - at));
            EXPECT_EQ(watch.LooksUtf8(), c.looks);
            EXPECT_EQ(watch.LooksUtf8AtEnd(), c.looksAtEnd);
            EXPECT_EQ(watch.CertainlyUtf8AtEnd(), c.certain);
        }
    }
    // ASCII runs long enough for the eight-byte steps, with the character
    // beyond ASCII at every place within a word.
    for (int at = 0; at < 17; ++at) {
        SCOPED_TRACE(at);
        QByteArray bytes(24, 'a');
        bytes.insert(at, "\xC3\xA9");
        TUtf8Watch watch;
        watch.Feed(bytes.constData(), bytes.size());
        EXPECT_TRUE(watch.LooksUtf8AtEnd());
        // A continuation byte inserted before the lead byte stands alone, so the same position
        // must now be rejected.
        bytes.insert(at, '\xA9');
        // The watch is reused, so Reset must also clear the earlier verdict.
        watch.Reset();
        watch.Feed(bytes.constData(), bytes.size());
        EXPECT_FALSE(watch.LooksUtf8());
    }
}

// Two-byte UTF-8 judged by what it says: European text (accented Latin in
// words with ASCII letters, Greek or Cyrillic words of their own script),
// or text no European writes (CP932 half-width katakana read as UTF-8:
// Arabic, Hebrew, controls, letters of mixed scripts, a lone letter), with
// the words cut by the blocks anywhere.
TEST(Utf8Watch, TwoByteTextIsJudgedEuropeanOrForeignByItsWords)
{
    struct Case
    {
        const char* name;
        // Fields: text is encoded as UTF-8 unless bytes is set. european and foreign are the
        // verdicts at the end of the stream. ASCII or three-byte text leaves both false.
        QString text;       // written as UTF-8, unless bytes are given
        QByteArray bytes;
        bool european;
        bool foreign;
    } cases[] = {
        {"German names", QStringLiteral("SZ1,M\u00fcller,Stra\u00dfe 12\r\n"), {}, true, false},
        {"a letter first in its word", QStringLiteral("A,\u00c9tienne\r\n"), {}, true, false},
        {"a letter last in the file", QStringLiteral("x,caf\u00e9"), {}, true, false},
        {"written decomposed", QStringLiteral("Mu\u0308ller"), {}, true, false},
        {"Russian words", QStringLiteral("1,\u0431\u043e\u043b\u0442,\u0432\u0430\u043b\r\n"), {}, true, false},
        {"Greek word", QStringLiteral("\u03b2\u03af\u03b4\u03b1,2"), {}, true, false},
        {"Latin-1 signs beside words", QStringLiteral("Gr\u00f6\u00dfe 90\u00b0 \u00b10.5 M10\u00d725"), {}, true, false},
        {"signs standing as units", QStringLiteral("90\u00b0,\u00b10.5"), {}, true, false},
        {"degrees before C", QStringLiteral("-20 \u00b0C"), {}, true, false},
        {"plus-minus before a digit", QStringLiteral("R \u00b15%"), {}, true, false},
        {"micro before a letter", QStringLiteral("C \u00b5F"), {}, true, false},
        {"square after a letter", QStringLiteral("1,5 mm\u00b2"), {}, true, false},
        {"times between digits", QStringLiteral("M10\u00d725"), {}, true, false},
        {"signs that stand as no unit", QStringLiteral("a\u00b0b \u00b1x \u00b5 1 \u00b2 x\u00d7y"), {}, false, false},
        {"units of Greek letters", QStringLiteral("Kondensator 10 \u03bcF \u00b15 %,4,7 k\u03a9,100 \u03a9"), {}, true,
         false},
        {"a Greek unit letter that is no unit", QStringLiteral("a \u03bc b"), {}, false, true},
        {"the diameter sign", QStringLiteral("Geh\u00e4use \u00d8 40,\u00d812"), {}, true, false},
        {"a unit beside a clearly European word", QStringLiteral("Kondensator 10 \u03bcF,Geh\u00e4use,L\u00f6t\u00f6se"),
         {}, true, false},
        {"a lone accented letter", QStringLiteral("A,\u00e4,B"), {}, false, true},
        {"French and Italian one-letter words", QStringLiteral("vis \u00e0 t\u00eate,\u00e8 \u00f2"), {}, true, false},
        {"a one-letter Cyrillic word", QStringLiteral("\u0436 1"), {}, false, true},
        {"Cyrillic mixed with ASCII letters", QStringLiteral("\u0431olt"), {}, false, true},
        {"Latin and Greek in one word", QStringLiteral("ab\u00e9\u03b2"), {}, false, true},
        {"an accent after no letter", QStringLiteral("1\u0308"), {}, false, true},
        {"a C1 control", QStringLiteral("ab\u0085cd"), {}, false, true},
        {"a capital after a small letter (CP932 \"ﾅｯﾄⅡ\")", QString(), QByteArray("SZ1,\xC5\xAF\xC4\x87U,1"), false,
         true},
        {"capitals and small letters as words have them", QStringLiteral("\u00c9COLE,M\u00fcller,\u00d6l,KR\u00c4FTE"), {},
         true, false},
        {"CP932 roller", QString(), QByteArray("R-1,\xDB\xB0\xD7\xB0,2"), false, true},
        {"CP932 wire", QString(), QByteArray("R-1,\xDC\xB2\xD4\xB0\r\n"), false, true},
        // CP932 "ﾗｲﾅｰ" with its material or size right after it: "ײŰSUS304".
        {"CP932 liner SUS304", QString(), QByteArray("R-1,\xD7\xB2\xC5\xB0SUS304,1"), false, true},
        {"CP932 liner SS400", QString(), QByteArray("R-1,\xD7\xB2\xC5\xB0SS400,1"), false, true},
        {"CP932 liner SPCC", QString(), QByteArray("R-1,\xD7\xB2\xC5\xB0SPCC,1"), false, true},
        {"CP932 liner SCM440", QString(), QByteArray("R-1,\xD7\xB2\xC5\xB0SCM440\r\n"), false, true},
        // Words of capitals alone are European text, but decide no file.
        {"words in capitals", QStringLiteral("\u00d6LFILTER,\u00dcBERWURF"), {}, true, false},
        {"a word in capitals, then Arabic", QStringLiteral("\u00d6LFILTER \u0645"), {}, false, true},
        {"a clearly European word, then Arabic", QStringLiteral("M\u00fcller \u0645"), {}, true, false},
        {"a one-letter word, then Arabic", QStringLiteral("\u00e0 \u0645"), {}, false, true},
        {"a Cyrillic word of two letters, then Arabic", QStringLiteral("\u0432\u0430 \u0645"), {}, false, true},
        {"three-byte text is neither", QStringLiteral("caf\u00e9 \u8ef8"), {}, false, false},
        {"ASCII is neither", QStringLiteral("abc"), {}, false, false},
    };
    for (const Case& c : cases) {
        // An empty bytes field means the text's UTF-8 encoding is used.
        const QByteArray bytes = c.bytes.isEmpty() ? c.text.toUtf8() : c.bytes;
        for (qsizetype block : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(64)}) {
            SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(block));
            TUtf8Watch watch;
            for (qsizetype at = 0; at < bytes.size(); at += block)
                watch.Feed(bytes.constData() + at, std::min(block, bytes.size() - at));
            EXPECT_EQ(watch.EuropeanTextAtEnd(), c.european);
            EXPECT_EQ(watch.ForeignTextAtEnd(), c.foreign);
        }
    }
    // Long ASCII runs around the word, for the eight-byte steps.
    for (int at = 0; at < 17; ++at) {
        SCOPED_TRACE(at);
        // A two-byte letter inside a word of ASCII letters must read as European wherever the word
        // falls relative to the eight-byte steps.
        QByteArray bytes = QByteArray(at, '1') + "Sch\xC3\xA4" "fer" + QByteArray(20, ' ');
        TUtf8Watch watch;
        watch.Feed(bytes.constData(), bytes.size());
        EXPECT_TRUE(watch.EuropeanTextAtEnd());
        // A lone accented letter between spaces must read as foreign, matching the "a lone
        // accented letter" case.
        bytes = QByteArray(at, '1') + " \xC3\xA4 " + QByteArray(20, '2');
        watch.Reset();
        watch.Feed(bytes.constData(), bytes.size());
        EXPECT_TRUE(watch.ForeignTextAtEnd());
    }
}

// Line ends: the bytes CR and LF in code pages that extend ASCII; not so in
// UTF-16 and UTF-32, where they are halves of characters.
TEST(CodePageDecoder, LineEndsAreTheBytesCrAndLfOnlyInCodePagesThatExtendAscii)
{
    // Each decoder is given its page by name, so no TCodePageScope is needed here.
    for (const char* name : {"CP932", "UTF-8", "EUC-JP", "CP1252", "ISO-8859-1", "GB18030"})
        EXPECT_TRUE(TCodePageDecoder(QString::fromLatin1(name)).LineEndsAreBytes()) << name;
    // These pages report false, so callers cannot split lines on the raw bytes CR and LF.
    for (const char* name : {"UTF-16", "UTF-16LE", "UTF-16BE", "UTF-32", "UTF-32LE", "UCS-2", "UCS-4"})
        EXPECT_FALSE(TCodePageDecoder(QString::fromLatin1(name)).LineEndsAreBytes()) << name;
}
