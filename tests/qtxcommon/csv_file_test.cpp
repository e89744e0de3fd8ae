#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "component/hv_dataset.h"
#include "component/hv_query.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/codepage_decoder.h"
#include "platform/datetime.h"
#include "platform/http_client.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon_test_env.h"
#include "support/part_name_lists.h"
#include "util/orvel_messages.h"

namespace {

QStringList Fields(const TCsvFile& csv)
{
    QStringList out;
    for (int i = 0; i < csv.FieldCount(); ++i)
        out << csv.GetFields(i).AsString();
    return out;
}

// Every line of the file through the loop the import uses.
QStringList Lines(TCsvFile& csv)
{
    QStringList out;
    while (!csv.Eof()) {
        out << csv.Text();
        csv.Next();
    }
    return out;
}

QByteArray Cp932(const QString& text)
{
    return plat::ToSystemCodePage(text);
}

} // namespace

TEST(CsvSplit, QuirksOfTheSuitesSplitting)
{
    TImportTestEnv env;
    const QString path = env.WriteFile(QStringLiteral("empty.csv"), QByteArray());
    struct Case
    {
        const char16_t* line;
        QStringList fields;
    } cases[] = {
        {u"a,b,c", {"a", "b", "c"}},
        {u"a,,c", {"a", "", "c"}},
        // An empty last field creates no position ...
        {u"a,b,", {"a", "b"}},
        {u"a,\"\"", {"a"}},
        // ... but a trailing delimiter followed by blanks does.
        {u"a,b, ", {"a", "b", ""}},
        {u"\"a,b\",c", {"a,b", "c"}},
        {u"\"x \"\"y\"\" z\",w", {"x \"y\" z", "w"}},
        // A quote opens only a field that is still empty.
        {u"ab\"c,d", {"ab\"c", "d"}},
        {u" \"a\",b", {" \"a\"", "b"}},
        // Text after the closing quote joins the field.
        {u"\"ab\"cd,e", {"abcd", "e"}},
        {u"\"\"x\"\",y", {"x\"\"", "y"}},
        // Right-trimming, also inside quotes and of the ideographic space;
        // leading blanks stay.
        {u"\"a  \",b\u3000, c ", {"a", "b", " c"}},
        {u"\"\",b", {"", "b"}},
        {u"\"\"\"\"", {"\""}},
        // An unclosed quote runs to the end of the line.
        {u"\"a,b", {"a,b"}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.line).toStdString());
        TCsvFile csv(path);
        csv.SetText(QString::fromUtf16(c.line));
        EXPECT_EQ(Fields(csv), c.fields);
        EXPECT_EQ(csv.Text(), QString::fromUtf16(c.line));
    }
}

TEST(CsvSplit, FieldCountIsTheMaximumSinceOpening)
{
    TImportTestEnv env;
    TCsvFile csv(env.WriteFile(QStringLiteral("rows.csv"), "a,b,c,d,e\r\nx,y,z\r\n"));
    EXPECT_EQ(csv.FieldCount(), 5);
    csv.Next();
    EXPECT_EQ(csv.FieldCount(), 5);
    EXPECT_EQ(Fields(csv), (QStringList{"x", "y", "z", "", ""}));
    EXPECT_EQ(csv.GetFields(5).AsString(), QString());
    EXPECT_EQ(csv.FieldByName(QStringLiteral("nothing")).AsString(), QString());
    EXPECT_THROW(csv.GetFields(-1), EArgumentException);

    csv.SetFieldNameArray({QStringLiteral("A"), QStringLiteral("B"), QString(), QString(), QString(),
                           QStringLiteral("F")});
    EXPECT_EQ(csv.FieldCount(), 6);
    EXPECT_EQ(csv.FieldByName(QStringLiteral("b")).AsString(), QStringLiteral("y"));
}

TEST(CsvRead, EofLoopVisitsEveryLineOnce)
{
    TImportTestEnv env;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"CR LF at the end", "a,1\r\nb,2\r\n", {"a,1", "b,2"}},
        {"no final break", "a,1\r\nb,2", {"a,1", "b,2"}},
        {"LF", "a\nb\n", {"a", "b"}},
        {"lone CR ends a line", "a\rb\r\nc", {"a", "b", "c"}},
        {"blank line", "a\r\n\r\nb", {"a", "", "b"}},
        {"only a break", "\r\n", {""}},
        {"quotes do not span lines", "\"a\r\nb\"", {"\"a", "b\""}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCsvFile csv(env.WriteFile(QStringLiteral("loop.csv"), c.bytes));
        EXPECT_EQ(csv.Eof(), c.lines.isEmpty());
        EXPECT_EQ(Lines(csv), c.lines);
        EXPECT_TRUE(csv.Eof());
        EXPECT_EQ(Fields(csv), QStringList(csv.FieldCount(), QString())); // the empty line after the end
        // First rewinds; RecordCount counts and stands on the first line again.
        EXPECT_EQ(csv.RecordCount(), c.lines.size());
        EXPECT_EQ(Lines(csv), c.lines);
    }
    TCsvFile empty(env.WriteFile(QStringLiteral("empty.csv"), QByteArray()));
    EXPECT_TRUE(empty.Eof());
    EXPECT_EQ(empty.FieldCount(), 0);
}

TEST(CsvRead, DelimiterFromTheLastExtension)
{
    TImportTestEnv env;
    struct Case
    {
        const char* name;
        QStringList fields;
    } cases[] = {
        {"rows.TSV", {"a,b", "c"}},
        {"rows.tsv", {"a,b", "c"}},
        {"rows.tsv.bak", {"a", "b\tc"}},
        {"rows.csv", {"a", "b\tc"}},
        {"rows", {"a", "b\tc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCsvFile csv(env.WriteFile(QString::fromLatin1(c.name), "a,b\tc\r\n"));
        EXPECT_EQ(Fields(csv), c.fields);
    }
}

TEST(CsvRead, DoubleByteCharactersAcrossBlockBoundaries)
{
    TImportTestEnv env;
    // ソ and 表 end in the byte 0x5C; CR LF and the delimiter must never be
    // taken from inside a character.
    const QStringList lines = {QStringLiteral("表示,ソフト,\"予備, 十\""), QStringLiteral("ｱｲ,能力"),
                               QStringLiteral("abc,ソ")};
    const QByteArray bytes = Cp932(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    const QString path = env.WriteFile(QStringLiteral("dbcs.csv"), bytes);
    for (int block = 1; block <= 9; ++block) {
        SCOPED_TRACE(block);
        TCsvFile csv(path);
        csv.SetBlockSize(block);
        csv.First();
        EXPECT_EQ(Fields(csv), (QStringList{"表示", "ソフト", "予備, 十"}));
        EXPECT_EQ(Lines(csv), lines);
    }
    plat::TCodePageDecoder decoder;
    EXPECT_TRUE(decoder.TableDriven());
}

TEST(CsvRead, InvalidBytesRaiseTheReadErrorWithTheLineNumber)
{
    TImportTestEnv env;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int goodLines;
        const char* line;
    } cases[] = {
        {"bad trail byte", "ok\r\nok2\r\nbad\x81\x20x\r\nnext\r\n", 2, "line 3"},
        {"lead byte at the end", "ok\r\nabc\x81", 1, "line 2"},
        {"undefined byte", "a\r\nb\r\nc\r\n\xA0x\r\n", 3, "line 4"},
    };
    for (const Case& c : cases) {
        for (int block : {2, 3, TCsvFile::DefaultBlockSize}) {
            SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(block));
            TCsvFile csv(env.WriteFile(QStringLiteral("bad.csv"), c.bytes));
            csv.SetBlockSize(block);
            csv.First();
            QStringList seen;
            try {
                while (!csv.Eof()) {
                    seen << csv.Text();
                    csv.Next();
                }
                ADD_FAILURE() << "no read error";
            } catch (const EInOutError& e) {
                EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.line))) << e.what();
            }
            EXPECT_EQ(seen.size(), c.goodLines);
        }
    }
    EXPECT_THROW(TCsvFile(env.WriteFile(QStringLiteral("first.csv"), "\x82\xFF")), EInOutError);
    EXPECT_THROW(TCsvFile(env.Sub(QStringLiteral("missing.csv"))), EInOutError);
}

// The message a bound gives, as the resource texts word it.
QString BoundText(const char* Key, int Line, int Column, qsizetype Limit)
{
    return gloOrvelLib_GetMessageArgs(QString::fromLatin1(Key), {QString::number(Line), QString::number(Column),
                                                                 QString::number(Limit)});
}

// Opens and reads every line; the message of the read error that ends it,
// or "" when the file was read to its end.
QString ReadToError(const QString& Path, QStringList* Seen = nullptr)
{
    try {
        TCsvFile csv(Path);
        while (!csv.Eof()) {
            if (Seen)
                *Seen << csv.Text().left(20);
            csv.Next();
        }
    } catch (const EInOutError& e) {
        return e.Message();
    }
    return QString();
}

// A file saved as UTF-8 with Japanese text (or a byte-order mark) is refused
// unless the code page is UTF-8, whether its bytes also happen to be valid
// CP932 or not; CP932 files of every kind of character read as before.
TEST(CsvRead, AUtf8FileIsRefusedAndCp932FilesReadAsBefore)
{
    TImportTestEnv env;
    const QString refusal =
        gloOrvelLib_GetMessageArgs(QStringLiteral("MES_UTF8FILE"), {QStringLiteral("CP932"), CodePageSaveName()});
    ASSERT_TRUE(refusal.contains(QStringLiteral("UTF-8")) && refusal.contains(QStringLiteral("CP932")) &&
                refusal.contains(QStringLiteral("Shift_JIS (CP932)")) &&
                refusal.contains(QStringLiteral("QTX_CODEPAGE=UTF-8")))
        << refusal.toStdString();
    struct Case
    {
        const char* name;
        QString text;
        QByteArray prefix = QByteArray(); // bytes before the text's UTF-8
    };
    const QByteArray bom("\xEF\xBB\xBF");
    // As UTF-8: "フランジ" is also valid CP932 ("繝輔Λ繝ｳ繧ｸ"), "ボルト" is not
    // (its last byte pair is no CP932 pair).
    const Case utf8[] = {
        {"full-width katakana, valid CP932 too", QStringLiteral("SZ1,P1,フランジ\r\nSZ2,P2,ABC\r\n")},
        {"not CP932 in line 2", QStringLiteral("SZ1,P1,ABC\r\nSZ2,P2,ボルト,x\r\n")},
        {"kanji", QStringLiteral("SZ1,P1,六角穴付ボルト\r\nSZ2,P2,軸受\r\n")},
        {"hiragana", QStringLiteral("SZ1,P1,ねじ\r\nSZ2,P2,ばね座金\r\n")},
        {"half-width katakana (three bytes each)", QStringLiteral("SZ1,P1,ﾛｰﾗｰ\r\n")},
        {"two-byte signs, then one kanji", QStringLiteral("SZ1,P1,90\u00b0\r\nSZ2,P2,\u00b1 \u8ef8\r\n")},
        {"byte-order mark and ASCII", QStringLiteral("SEIZONO,BUBAN\r\nSZ1,P1\r\n"), bom},
        {"byte-order mark alone", QString(), bom},
    };
    for (const Case& c : utf8) {
        for (int block : {1, 3, TCsvFile::DefaultBlockSize}) {
            SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(block));
            const QString path = env.WriteFile(QStringLiteral("utf8.csv"), c.prefix + c.text.toUtf8());
            QString message;
            try {
                TCsvFile csv(path);
                csv.SetBlockSize(block);
                csv.First();
                Lines(csv);
            } catch (const EInOutError& e) {
                message = e.Message();
            }
            EXPECT_EQ(message, refusal);
            // The remedy the message offers reads the text as written: no
            // mark before the first field.
            plat::TCodePageScope scope(QStringLiteral("UTF-8"));
            TCsvFile csv(path);
            csv.SetBlockSize(block);
            csv.First();
            EXPECT_EQ(Lines(csv).join(QStringLiteral("\r\n")), c.text.trimmed());
        }
    }
    // CP932: kanji of both levels, hiragana, katakana, half-width katakana
    // (whose pairs such as "ﾃｽ" are well-formed UTF-8 on their own), the NEC
    // row 13 and the NEC-selected and IBM extensions, and ASCII alone.
    const Case cp932[] = {
        {"kanji", QStringLiteral("SZ1,P1,六角穴付ボルト\r\nSZ2,P2,繝輔,鑓\r\n")},
        {"hiragana", QStringLiteral("SZ1,P1,ねじ,ばね座金\r\n")},
        {"half-width katakana", QStringLiteral("SZ1,P1,ﾃｽﾄ\r\nSZ2,P2,ﾌﾗﾝｼﾞ,ﾎﾞﾙﾄ\r\n")},
        {"NEC row 13", QStringLiteral("SZ1,P1,①Ⅱ㈱㍻\r\n")},
        {"NEC-selected and IBM extensions", QStringLiteral("SZ1,P1,纊褜髙﨑\r\nSZ2,P2,ⅰⅱ￢\r\n")},
        {"ASCII only", QStringLiteral("SZ1,P1,FLANGE\r\nSZ2,P2,BOLT M8\r\n")},
    };
    for (const Case& c : cp932) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = Cp932(c.text);
        const QString path = env.WriteFile(QStringLiteral("cp932.csv"), bytes);
        QStringList lines;
        EXPECT_NO_THROW({
            TCsvFile csv(path);
            lines = Lines(csv);
        });
        EXPECT_EQ(lines.join(QStringLiteral("\r\n")), c.text.trimmed());
    }
}

// Bytes valid in CP932 and as UTF-8 of two-byte sequences only (half-width
// katakana such as "ﾛｰﾗｰ", DB B0 D7 B0, or a UTF-8 "café"): read in the code
// page, with the first field beyond ASCII named for the user to judge.
TEST(CsvRead, AFileThatCouldBeEitherIsReadInTheCodePageAndNamesItsFirstSuchField)
{
    TImportTestEnv env;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool could;
        std::int64_t line;
        int column;
        QString text; // as read in CP932
    };
    const Case cases[] = {
        {"half-width names under an ASCII title",
         Cp932(QStringLiteral("SEIZONO,BUBAN,BUNM,SURYO\r\nSZ1,A-100,ROLLER,1\r\nSZ1,A-101,ﾛｰﾗｰ M8,2\r\n"
                              "SZ1,A-102,ﾜｲﾔｰ,3\r\n")),
         true, 3, 3, QStringLiteral("ﾛｰﾗｰ M8")},
        {"a name that is no UTF-8 (ﾄ before the line end)", Cp932(QStringLiteral("CODE,ﾃｽﾄ\r\nSZ1,1\r\n")), false, 0, 0,
         QString()},
        {"a name in the first field", Cp932(QStringLiteral("ﾗｲﾅｰ,1\r\n")), true, 1, 1, QStringLiteral("ﾗｲﾅｰ")},
        {"UTF-8 of a two-byte sign that stands as no unit", QByteArray("a,b\r\nc,d\r\nx\xC2\xB0,e"), true, 3, 1,
         QStringLiteral("x\uFF82\uFF70")},
        {"half-width names beside ASCII letters", Cp932(QStringLiteral("SZ1,Oﾘﾝｸﾞ\r\nSZ2,ﾛｰﾗｰ\r\n")), false, 0, 0,
         QString()},
        {"half-width names beside kanji", Cp932(QStringLiteral("SZ1,ﾛｰﾗｰ\r\nSZ2,軸受\r\n")), false, 0, 0, QString()},
        {"ASCII only", QByteArray("SZ1,P1\r\nSZ2,P2\r\n"), false, 0, 0, QString()},
    };
    for (const Case& c : cases) {
        for (int block : {1, 3, TCsvFile::DefaultBlockSize}) {
            SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(block));
            const QString path = env.WriteFile(QStringLiteral("either.csv"), c.bytes);
            TCsvFile csv(path);
            csv.SetBlockSize(block);
            csv.First();
            EXPECT_EQ(Lines(csv).join(QStringLiteral("\r\n")).toUtf8(),
                      plat::FromSystemCodePage(c.bytes).trimmed().toUtf8());
            std::int64_t line = 0;
            int column = 0;
            QString text;
            EXPECT_EQ(csv.CouldBeUtf8(line, column, text), c.could);
            EXPECT_EQ(Utf8LookAlikeNote(csv).isEmpty(), !c.could);
            if (c.could) {
                EXPECT_EQ(line, c.line);
                EXPECT_EQ(column, c.column);
                EXPECT_EQ(text, c.text);
            }
        }
    }
}

// A file saved as UTF-8 whose two-byte sequences read as European text is
// refused, even where its bytes are valid CP932 too ("Müller" would be
// "Mﾃｼller"); the remedy names the letters CP932 cannot hold (saving as
// Shift_JIS would lose them) and is the plain one where it holds them all.
// Bytes that CP932 does not take are refused the same way, not as bytes not
// valid in CP932.
TEST(CsvRead, EuropeanTextSavedAsUtf8IsRefusedWithARemedyThatKeepsItsLetters)
{
    TImportTestEnv env;
    const auto letters = [](const QString& named, const QString& advice) {
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_UTF8LETTERS"),
                                          {QStringLiteral("CP932"), named, advice, CodePageSaveName()});
    };
    const QString plain =
        gloOrvelLib_GetMessageArgs(QStringLiteral("MES_UTF8FILE"), {QStringLiteral("CP932"), CodePageSaveName()});
    struct Case
    {
        const char* name;
        QString text;
        QString refusal;
        int validCp932; // 1: the bytes are also valid CP932; 0: bytes CP932 does not take come first; -1: either
    };
    const Case cases[] = {
        {"German and French names", QStringLiteral("SZ1,P1,M\u00fcller\r\nSZ2,P2,caf\u00e9 cr\u00e8me\r\n"),
         letters(QStringLiteral("\u00fc (U+00FC), \u00e9 (U+00E9), \u00e8 (U+00E8)"),
                 QStringLiteral("\u00fc by ue, \u00e9 by e, \u00e8 by e")),
         1},
        {"one accented name among ASCII ones", QStringLiteral("SZ1,P1,BOLT\r\nSZ2,P2,Pe\u00f1a\r\nSZ3,P3,NUT\r\n"),
         letters(QStringLiteral("\u00f1 (U+00F1)"), QStringLiteral("\u00f1 by n")), 1},
        {"written decomposed", QStringLiteral("SZ1,P1,Mu\u0308ller\r\n"), letters(QStringLiteral("\u0308 (U+0308)"), QStringLiteral("\u0308 left out")),
         -1},
        {"two-byte letters CP932 does not take", QStringLiteral("SZ1,\u00c4\r\n"), letters(QStringLiteral("\u00c4 (U+00C4)"), QStringLiteral("\u00c4 by Ae")),
         0},
        {"Cyrillic CP932 does not take", QStringLiteral("SZ1,P1,\u0416\r\n"), plain, 0},
        {"Russian, held by CP932", QStringLiteral("SZ1,P1,\u041c\u043e\u0441\u043a\u0432\u0430\r\nSZ2,P2,\u0411\u043e\u043b\u0442\r\n"),
         plain, -1},
        {"Greek with an accent", QStringLiteral("SZ1,P1,\u0392\u03af\u03b4\u03b1\r\n"),
         letters(QStringLiteral("\u03af (U+03AF)"), QStringLiteral("\u03af by \u03b9")), -1},
        // The signs and units of a parts list: those CP932 holds (°, ±, μ, Ω)
        // are not named; the others are, each with what CP932 writes for it.
        {"signs and units of a parts list",
         QStringLiteral("SZ1,P1,Kondensator 10 \u03bcF \u00b15 %\r\nSZ2,P2,Geh\u00e4use \u00d8 40\r\n"
                        "SZ3,P3,L\u00f6t\u00f6se 2,5 mm\u00b2 10 \u00b5H\r\n"),
         letters(QStringLiteral("\u00e4 (U+00E4), \u00d8 (U+00D8), \u00f6 (U+00F6), \u00b2 (U+00B2), \u00b5 (U+00B5)"),
                 QStringLiteral("\u00e4 by ae, \u00d8 by \u03c6, \u00f6 by oe, \u00b2 by 2, \u00b5 by \u03bc")),
         0},
        // A degree sign with no figure before it is a unit by its letter.
        {"a scale in Fahrenheit", QStringLiteral("SZ1,P1,Thermometer \u00b0F\r\n"), plain, 1},
        {"a letter with nothing like it in CP932", QStringLiteral("SZ1,P1,\u0456\u0432\u0456\r\n"),
         letters(QStringLiteral("\u0456 (U+0456)"), QStringLiteral("\u0456 by a letter CP932 holds")), -1},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = c.text.toUtf8();
        bool valid = true;
        try {
            plat::FromSystemCodePage(bytes);
        } catch (const Exception&) {
            valid = false;
        }
        for (int block : {1, 3, TCsvFile::DefaultBlockSize}) {
            SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(block));
            if (c.validCp932 >= 0) {
                EXPECT_EQ(valid, c.validCp932 == 1);
            }
            const QString path = env.WriteFile(QStringLiteral("european.csv"), bytes);
            QString message;
            try {
                TCsvFile csv(path);
                csv.SetBlockSize(block);
                csv.First();
                Lines(csv);
            } catch (const EInOutError& e) {
                message = e.Message();
            }
            EXPECT_EQ(message, c.refusal);
            plat::TCodePageScope scope(QStringLiteral("UTF-8"));
            TCsvFile csv(path);
            csv.SetBlockSize(block);
            csv.First();
            EXPECT_EQ(Lines(csv).join(QStringLiteral("\r\n")), c.text.trimmed());
        }
    }
}

// Parts lists as sites keep them, read in CP932: every European name saved
// as UTF-8 is refused, alone or in a list where units and signs stand beside
// umlauts ("Kondensator 10 μF ±5 %" no longer lets "Gehäuse" in as
// "Gehﾃ､use"), and no list of half-width katakana names with ASCII sizes
// is refused. The counts are printed.
TEST(CsvRead, PartsListsSavedAsUtf8AreRefusedAndHalfWidthListsAreRead)
{
    TImportTestEnv env;
    struct TCount
    {
        int Files = 0;
        int Refused = 0;
        int Garbled = 0; // read without a refusal as other text than was written
        QStringList Examples;
    };
    const auto read = [&](const QString& text, const QByteArray& bytes, TCount& count) {
        ++count.Files;
        const QString path = env.WriteFile(QStringLiteral("parts.csv"), bytes);
        try {
            TCsvFile csv(path);
            csv.First();
            const QString got = Lines(csv).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
            if (got != text) {
                ++count.Garbled;
                if (count.Examples.size() < 5)
                    count.Examples << got.section(QStringLiteral("\r\n"), 1, 1);
            }
        } catch (const EInOutError& e) {
            ++count.Refused;
            if (count.Examples.size() < 5)
                count.Examples << e.Message();
        }
    };
    TCount europeanAlone, europeanLists, halfWidthAlone, halfWidthLists;
    for (const QString& name : partnames::European()) {
        const QString text = partnames::CsvOf({name});
        read(text, text.toUtf8(), europeanAlone);
    }
    for (const QStringList& list : partnames::Lists(partnames::European(), 60, 20, 73)) {
        const QString text = partnames::CsvOf(list);
        read(text, text.toUtf8(), europeanLists);
    }
    for (const QString& name : partnames::HalfWidth()) {
        const QString text = partnames::CsvOf({name});
        read(text, Cp932(text), halfWidthAlone);
    }
    for (const QStringList& list : partnames::Lists(partnames::HalfWidth(), 150, 20, 73)) {
        const QString text = partnames::CsvOf(list);
        read(text, Cp932(text), halfWidthLists);
    }
    std::printf("European names saved as UTF-8, one a file: %d, refused %d, stored garbled %d\n", europeanAlone.Files,
                europeanAlone.Refused, europeanAlone.Garbled);
    std::printf("lists of 20 of them and ASCII names: %d, refused %d, stored garbled %d\n", europeanLists.Files,
                europeanLists.Refused, europeanLists.Garbled);
    std::printf("half-width names in CP932, one a file: %d, refused %d\n", halfWidthAlone.Files, halfWidthAlone.Refused);
    std::printf("lists of 20 of them and ASCII names: %d, refused %d\n", halfWidthLists.Files, halfWidthLists.Refused);
    EXPECT_EQ(europeanAlone.Files, 129);
    EXPECT_EQ(europeanAlone.Refused, 129) << europeanAlone.Examples.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(europeanLists.Refused, 60) << europeanLists.Examples.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(halfWidthAlone.Files, 1316);
    EXPECT_EQ(halfWidthAlone.Refused, 0) << halfWidthAlone.Examples.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(halfWidthAlone.Garbled, 0);
    EXPECT_EQ(halfWidthLists.Refused, 0) << halfWidthLists.Examples.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(halfWidthLists.Garbled, 0);
}

// In the UTF-8 code page, a file whose UTF-8 reading is no European text
// but whose bytes read as Japanese in CP932 (half-width katakana: "ﾛｰﾗｰ" is
// U+06F0 U+05F0 as UTF-8) is read as UTF-8 with a note naming its first such
// field in both readings; European and Japanese UTF-8 and ASCII get none.
// In CP932, the look-alike note written to the info log holds the UTF-8
// reading in characters CP932 holds.
TEST(CsvRead, AFileFarMoreLikelyCp932IsNotedInTheUtf8CodePageAndTheLogsNoteIsHeldByItsCodePage)
{
    TImportTestEnv env;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool noted;
        QString cp932; // the field as CP932 reads it
    };
    const Case cases[] = {
        {"half-width names", Cp932(QStringLiteral("SEIZONO,BUNM\r\nSZ1,ROLLER\r\nSZ1,ﾛｰﾗｰ M8\r\nSZ2,ﾜｲﾔｰ\r\n")), true,
         QStringLiteral("ﾛｰﾗｰ M8")},
        {"German names", QStringLiteral("SZ1,M\u00fcller\r\nSZ2,Stra\u00dfe\r\n").toUtf8(), false, QString()},
        {"Japanese", QStringLiteral("SZ1,フランジ\r\n").toUtf8(), false, QString()},
        {"ASCII", QByteArray("SZ1,BOLT\r\n"), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env.WriteFile(QStringLiteral("either.csv"), c.bytes);
        const QString asUtf8 = QString::fromUtf8(Cp932(c.cp932)); // the field as UTF-8 reads it
        plat::TCodePageScope scope(QStringLiteral("UTF-8"));
        TCsvFile csv(path);
        csv.RecordBytes();
        csv.First();
        Lines(csv);
        csv.ReplayBytes();
        std::int64_t line = 0;
        int column = 0;
        QString text;
        EXPECT_EQ(csv.CouldBeCp932(line, column, text), c.noted);
        const QString note = Utf8LookAlikeNote(csv);
        EXPECT_EQ(note.isEmpty(), !c.noted);
        if (c.noted) {
            EXPECT_EQ(text, asUtf8);
            EXPECT_EQ(note, gloOrvelLib_GetMessageArgs(QStringLiteral("MES_CP932LOOKALIKE"),
                                                       {QString::number(line), QString::number(column), text,
                                                        c.cp932}));
        }
    }
    // In CP932 the note's UTF-8 reading of "ﾛｰﾗｰ" is Arabic and Hebrew, which
    // CP932 cannot hold: the info log's form writes them as \u escapes.
    const QString path = env.WriteFile(QStringLiteral("kana.csv"), Cp932(QStringLiteral("SZ1,ﾛｰﾗｰ\r\n")));
    TCsvFile csv(path);
    Lines(csv);
    const QString shown = Utf8LookAlikeNote(csv);
    const QString logged = Utf8LookAlikeNote(csv, true);
    EXPECT_TRUE(shown.contains(QStringLiteral("\u06F0\u05F0"))) << shown.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("\"\\u06F0\\u05F0\""))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("ﾛｰﾗｰ"))) << logged.toStdString();
    EXPECT_EQ(plat::FromSystemCodePage(plat::ToSystemCodePageLossy(logged)), logged);
}

// A quoted field that the line ends inside (a spreadsheet cell holding a
// line break): every line of the cell, from the one that opens it to the
// one that closes it, names the cell; lines before and after do not, and
// the lines themselves are read as before, one line each.
TEST(CsvRead, EveryLineOfACellHoldingALineBreakNamesTheCell)
{
    TImportTestEnv env;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        std::vector<std::pair<std::int64_t, int>> cells; // per line; line 0: none
    };
    const Case cases[] = {
        {"one break", "a,\"Bolt\r\nM6\",2\r\nb,c\r\n", {{1, 2}, {1, 2}, {0, 0}}},
        {"two breaks and a lone CR", "x\r\na,\"x\ry\r\nz\",1\r\nq\r\n", {{0, 0}, {2, 2}, {2, 2}, {2, 2}, {0, 0}}},
        {"doubled quotes in the cell", "a,\"say \"\"hi\r\n\"\"\",1\r\n\"b\",\"c\"\r\n", {{1, 2}, {1, 2}, {0, 0}}},
        {"a cell that closes and another that opens", "a,\"x\r\ny\",\"z\r\nw\"\r\nok\r\n",
         {{1, 2}, {1, 2}, {2, 2}, {0, 0}}},
        {"an empty quoted start", "a,\"\r\nb\",c\r\n", {{1, 2}, {1, 2}}},
        {"quotes that do not open a cell", "a,b\"c,\"d,e\",\"\"\r\n \"x,y\r\n", {{0, 0}, {0, 0}}},
        {"a cell open at the end of the file", "a,b\r\nc,\"d\r\ne", {{0, 0}, {2, 2}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env.WriteFile(QStringLiteral("cells.csv"), c.bytes);
        TCsvFile csv(path);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::pair<std::int64_t, int>> seen;
            QStringList lines;
            for (; !csv.Eof(); csv.Next()) {
                std::int64_t line = 0;
                int column = 0;
                if (!csv.CellBreak(line, column))
                    line = column = 0;
                seen.emplace_back(line, column);
                lines << csv.Text();
            }
            EXPECT_EQ(seen, c.cells);
            EXPECT_EQ(lines.size(), static_cast<qsizetype>(c.cells.size()));
            csv.First();
        }
    }
}

// Code pages whose line ends are not the bytes CR and LF: a line cut at a
// byte there would cut a character, and the rest file would be cut so too.
// The file is refused when it is opened; code pages that extend ASCII read.
TEST(CsvRead, ACodePageWhoseLineEndsAreNotTheBytesCrAndLfIsRefused)
{
    TImportTestEnv env;
    for (const char* name : {"UTF-16LE", "UTF-16BE", "UTF-16", "UTF-32LE", "UCS-2"}) {
        SCOPED_TRACE(name);
        plat::TCodePageScope scope(QString::fromLatin1(name));
        const QString path = env.WriteFile(QStringLiteral("wide.csv"), plat::ToSystemCodePage(QStringLiteral("a,b\r\nc,d\r\n")));
        QString message;
        try {
            TCsvFile csv(path);
        } catch (const EInOutError& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, gloOrvelLib_GetMessage(QStringLiteral("MES_CODEPAGELINEENDS"), QString::fromLatin1(name)));
    }
    for (const char* name : {"CP932", "UTF-8", "EUC-JP", "CP1252"}) {
        SCOPED_TRACE(name);
        plat::TCodePageScope scope(QString::fromLatin1(name));
        const QString path = env.WriteFile(QStringLiteral("narrow.csv"), QByteArray("a,b\r\nc,d\r\n"));
        TCsvFile csv(path);
        EXPECT_EQ(Lines(csv), QStringList({"a,b", "c,d"}));
    }
}

TEST(CsvRead, FieldsFieldCountsAndLinesAreBoundedNamingLineAndColumn)
{
    TImportTestEnv env;
    const QByteArray atLimit(TCsvFile::MaxFieldLength, 'x');
    const auto fields = [](int count) {
        QByteArray line = "f";
        for (int i = 1; i < count; ++i)
            line += ",f";
        return line;
    };
    struct Case
    {
        const char* Name;
        QByteArray Bytes;
        QString Error; // empty: read to the end
        int Lines;     // lines read before it
    } cases[] = {
        {"fields at the limit", "a,b\r\nSZ1,P1," + atLimit + "\r\n\"" + atLimit + "\"\r\n", QString(), 3},
        // Trailing blanks are trimmed before the length counts; a doubled
        // quote is one character.
        {"trimmed and unquoted to the limit",
         "SZ1," + atLimit + "   \r\n\"" + QByteArray(TCsvFile::MaxFieldLength - 1, 'x') + "\"\"\"\r\n", QString(), 2},
        {"one character more", "a,b\r\nSZ1,P1," + atLimit + "y\r\nnext\r\n",
         BoundText("MES_CSVFIELDTOOLONG", 2, 3, TCsvFile::MaxFieldLength), 1},
        {"quoted, one more", "\"" + atLimit + "\"\"\"\r\n",
         BoundText("MES_CSVFIELDTOOLONG", 1, 1, TCsvFile::MaxFieldLength), 0},
        {"fields at the limit of a line", fields(TCsvFile::MaxFields) + "\r\n", QString(), 1},
        {"one field more", "a\r\n" + fields(TCsvFile::MaxFields + 1) + "\r\n",
         BoundText("MES_CSVTOOMANYFIELDS", 2, TCsvFile::MaxFields + 1, TCsvFile::MaxFields), 1},
        {"a million columns", fields(1000000) + "\r\n",
         BoundText("MES_CSVTOOMANYFIELDS", 1, TCsvFile::MaxFields + 1, TCsvFile::MaxFields), 0},
        // A field of 10 MB: refused once the line passes its limit, naming
        // the field being read.
        {"a huge field", "SZ1,P1\r\nSZ2," + QByteArray(10 << 20, 'x') + ",end\r\n",
         BoundText("MES_CSVFIELDTOOLONG", 2, 2, TCsvFile::MaxFieldLength), 1},
        // Blanks trim away, but the line is still too long to hold.
        {"a huge blank line", QByteArray(5 << 20, ' ') + "\r\n",
         BoundText("MES_CSVLINETOOLONG", 1, 1, TCsvFile::MaxLineLength), 0},
        // Fields within their limit, but too many of them for one line.
        {"a line too long", "SZ1," + (QByteArray(9000, 'x') + ",").repeated(600) + "\r\n",
         BoundText("MES_CSVLINETOOLONG", 1, 467, TCsvFile::MaxLineLength), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList seen;
        EXPECT_EQ(ReadToError(env.WriteFile(QStringLiteral("bounds.csv"), c.Bytes), &seen), c.Error);
        EXPECT_EQ(seen.size(), c.Lines);
    }
    // The splitting of a given line keeps the same bounds.
    TCsvFile csv(env.WriteFile(QStringLiteral("bounds.csv"), QByteArray()));
    EXPECT_THROW(csv.SetText(QString::fromLatin1(fields(TCsvFile::MaxFields + 1))), EInOutError);
}

// A field of 100 MB through the reader: refused for its length while
// memory stays far below what the field would take. Measured in a child
// process, whose peak resident size is its own.
TEST(CsvRead, AHundredMegabyteFieldIsRefusedWithBoundedMemory)
{
    TImportTestEnv env;
    const QString path = env.Sub(QStringLiteral("huge.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SZ1,P1,Bolt\r\nSZ2,P2,");
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 100; ++i)
            f.write(chunk);
        f.write("\r\nSZ3,P3,Nut\r\n");
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        if (!ReadToError(path).contains(QStringLiteral("Line 2, column 3")))
            code = 1;
        ::_exit(code);
    }
    int status = 0;
    struct rusage usage{};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    // The child's CPU time: a busy machine stretches the wall clock.
    const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const long peakMb = usage.ru_maxrss / 1024;
    std::printf("100 MB field: refused after %.3f s of CPU time, peak resident size of the reading process %ld MB\n",
                seconds, peakMb);
    EXPECT_LT(peakMb, 500);
    EXPECT_LT(seconds, 10.0);
}

TEST(CsvRead, TheOpensReadingStopsWhenTheProgramIsBeingEnded)
{
    TImportTestEnv env;
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "SZ" + QByteArray::number(i) + ",P,Part name of some length\r\n";
    const QString path = env.WriteFile(QStringLiteral("long.csv"), bytes);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TCsvFile csv(path);
        csv.SetBlockSize(4096);
        csv.RecordBytes();
        csv.First();
        int seen = 0;
        QString error;
        try {
            for (; !csv.Eof(); csv.Next()) {
                if (++seen == 100)
                    plat::CancelHttpRequests();
            }
        } catch (const EInOutError& e) {
            error = e.Message();
        }
        // A reader that keeps no bytes is not the Open's: it reads on.
        const QString plain = ReadToError(path);
        ::_exit(error == gloOrvelLib_GetCaption(QStringLiteral("MES_READSTOPPED")) && seen < 1000 && plain.isEmpty()
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The lines replayed are exactly those read while recording, whatever the
// file holds afterwards; the change is named.
TEST(CsvRead, ReplayedLinesAreThoseReadAndAChangeOfTheFileIsNamed)
{
    TImportTestEnv env;
    const QString path = env.WriteFile(QStringLiteral("rows.csv"), "a,1\r\nb,2\r\n");
    TCsvFile csv(path);
    csv.SetBlockSize(3);
    csv.RecordBytes();
    const QStringList expected = {"a,1", "b,2"};
    csv.First();
    EXPECT_EQ(Lines(csv), expected);
    csv.ReplayBytes();
    EXPECT_TRUE(csv.Replaying());
    EXPECT_EQ(csv.ChangedSinceRead(), QString());

    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("c,3\r\n");
    }
    for (int pass = 0; pass < 2; ++pass) {
        csv.First();
        EXPECT_EQ(Lines(csv), expected);
    }
    EXPECT_EQ(csv.ChangedSinceRead(),
              gloOrvelLib_GetMessageArgs(QStringLiteral("MES_FILECHANGEDSIZE"), {QStringLiteral("10"), QStringLiteral("15")}));

    // The same size, but written again later: the time names the change.
    env.WriteFile(QStringLiteral("rows.csv"), "x,9\r\ny,8\r\n");
    QFile touched(path);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    touched.close();
    EXPECT_EQ(csv.ChangedSinceRead(), gloOrvelLib_GetCaption(QStringLiteral("MES_FILECHANGEDTIME")));
    QFile::remove(path);
    EXPECT_EQ(csv.ChangedSinceRead(), gloOrvelLib_GetCaption(QStringLiteral("MES_FILECHANGEDGONE")));
    csv.First();
    EXPECT_EQ(Lines(csv), expected);
    // A second reader sees the same rows, whatever the first one does.
    const std::unique_ptr<TCsvFile> replica = csv.Replica();
    csv.First();
    EXPECT_EQ(Lines(*replica), expected);
    EXPECT_EQ(csv.Text(), QStringLiteral("a,1"));
}

// Where only the file's change time moved since it was read, its content
// decides: a chmod leaves it the file read (and its identity carries the
// digest of the bytes read); the same bytes rewritten with other content
// and the times put back make it another.
TEST(CsvRead, OnlyAChangeOfContentMakesAFileWithAMovedChangeTimeAnother)
{
    TImportTestEnv env;
    const QString path = env.WriteFile(QStringLiteral("rows.csv"), "a,1\r\nb,2\r\n");
    const QByteArray native = QFile::encodeName(path);
    TCsvFile csv(path);
    csv.SetBlockSize(3);
    csv.RecordBytes();
    csv.First();
    Lines(csv);
    csv.ReplayBytes();
    const plat::TFileIdentity read = csv.ReadIdentity();
    ASSERT_TRUE(read.Known);
    EXPECT_EQ(read.Digest, plat::DigestOfFile(path));
    struct stat before{};
    ASSERT_EQ(::stat(native.constData(), &before), 0);
    const auto changeTimeMoved = [&] {
        struct stat now{};
        return ::stat(native.constData(), &now) == 0 &&
               (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
    };
    for (int i = 0; i < 400 && !changeTimeMoved(); ++i) {
        ::usleep(5000);
        ASSERT_EQ(::chmod(native.constData(), i % 2 == 0 ? 0600 : 0644), 0);
    }
    ASSERT_TRUE(changeTimeMoved());
    EXPECT_EQ(csv.ChangedSinceRead(), QString());

    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("x,9\r\ny,8\r\n");
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
    EXPECT_EQ(csv.ChangedSinceRead(), gloOrvelLib_GetCaption(QStringLiteral("MES_FILECHANGEDREPLACED")));
}

// A file that grows while it is opened is read as far as it was when the
// reading began.
TEST(CsvRead, RecordingReadsNoMoreThanTheFileHeldAtItsStart)
{
    TImportTestEnv env;
    const QString path = env.WriteFile(QStringLiteral("rows.csv"), "a,1\r\nb,2\r\n");
    TCsvFile csv(path);
    csv.SetBlockSize(4);
    csv.RecordBytes();
    csv.First();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("c,3\r\n");
    }
    EXPECT_EQ(Lines(csv), QStringList({"a,1", "b,2"}));
    csv.ReplayBytes();
    EXPECT_FALSE(csv.ChangedSinceRead().isEmpty());
}

TEST(CsvFieldData, PackedAndShiftedDates)
{
    TImportTestEnv env;
    plat::FixedClock clock(plat::EncodeDate(2024, 6, 1));
    TCsvFile csv(env.WriteFile(QStringLiteral("dates.csv"), QByteArray()));
    auto field = [&](const QString& text) -> const TFieldData& {
        csv.SetText(text);
        return csv.GetFields(0);
    };
    using plat::EncodeDate;
    using plat::EncodeDateTime;
    struct Case
    {
        const char* text;
        double date;
        double dateTime;
    } cases[] = {
        {"20240315", EncodeDate(2024, 3, 15), EncodeDate(2024, 3, 15)},
        {"240315", EncodeDate(2024, 3, 15), EncodeDate(2024, 3, 15)},
        {"990315", EncodeDate(1999, 3, 15), EncodeDate(1999, 3, 15)},
        {"20241315", 0, 0},
        {"", 0, 0},
        {"2024/03/15", EncodeDate(2024, 3, 15), EncodeDate(2024, 3, 15)},
        // A locale date before 1980-01-11 is moved a century later.
        {"79/12/31", EncodeDate(2079, 12, 31), EncodeDate(2079, 12, 31)},
        {"1980/01/10", EncodeDate(2080, 1, 10), EncodeDate(2080, 1, 10)},
        {"1980/01/11", EncodeDate(1980, 1, 11), EncodeDate(1980, 1, 11)},
        {"20240315 10:30", 0, EncodeDateTime(2024, 3, 15, 10, 30, 0)},
        {"20240315 soon", 0, EncodeDate(2024, 3, 15)},
        {"\u3000" "20240315 10:30", 0, EncodeDateTime(2024, 3, 15, 10, 30, 0)},
        {"2024/03/15 10:30", 0, EncodeDateTime(2024, 3, 15, 10, 30, 0)},
        {"today", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(field(QString::fromUtf8(c.text)).AsDate(), c.date);
        EXPECT_DOUBLE_EQ(field(QString::fromUtf8(c.text)).AsDateTime(), c.dateTime);
    }
    // Integers are decimal: hexadecimal texts read as nothing.
    const std::pair<const char*, int> integers[] = {
        {"42", 42}, {"-7", -7}, {"+16", 16}, {"1.5", 0}, {"$10", 0}, {"0x10", 0}, {"x10", 0}, {"$FFFFFFFF", 0},
        {"2147483648", 0},
    };
    for (const auto& [text, value] : integers)
        EXPECT_EQ(field(QString::fromLatin1(text)).AsInteger(), value) << text;
    EXPECT_DOUBLE_EQ(field(QStringLiteral("2.5")).AsFloat(), 2.5);
    EXPECT_EQ(field(QStringLiteral("2.5")).AsCurrency(), plat::Currency::FromDouble(2.5));
    EXPECT_DOUBLE_EQ(field(QStringLiteral("12:00")).AsTime(), 0.5);
    EXPECT_DOUBLE_EQ(field(QStringLiteral("noon")).AsTime(), 0);
}

TEST(CsvFieldData, ParamsAndDataSet)
{
    TImportTestEnv env;
    TCsvFile csv(env.WriteFile(QStringLiteral("set.csv"), "K1,Name,12,2024/03/15,1.5,x\r\n"));
    csv.SetFieldNameArray({QStringLiteral("CODE"), QStringLiteral("NAME"), QStringLiteral("QTY"),
                           QStringLiteral("DAY"), QStringLiteral("PRICE"), QStringLiteral("MISSING")});

    THVQuery query;
    query.SQL().SetText(QStringLiteral("SELECT * FROM T WHERE A = :CODE AND B = :NAME"));
    csv.SetParams(&query);
    EXPECT_EQ(query.ParamByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("K1"));
    EXPECT_EQ(query.ParamByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Name"));

    THVDataSet table;
    table.AutoField = true;
    table.JsonToRecord(plat::Json::parse(R"([{"code":"s","qty":"i","day":"d","price":"n"},
                                              {"code":"","qty":"0","day":"","price":"0"}])"),
                       true);
    table.CurAssign();
    table.First();
    csv.SetDataSet(&table);
    EXPECT_EQ(table.FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("K1"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("QTY"))->AsInteger(), 12);
    EXPECT_DOUBLE_EQ(table.FieldByName(QStringLiteral("DAY"))->AsDateTime(), plat::EncodeDate(2024, 3, 15));
    EXPECT_EQ(table.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), plat::Currency::FromDouble(1.5));
}
