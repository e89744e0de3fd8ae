/*
 * Checks conversion between QString and the system code page, which the fixture sets to CP932 for
 * each test. The checks cover exact round trips, byte lengths, cutting text to a byte limit
 * without splitting a character, and errors that name where conversion failed. They also cover the
 * lossy variants, switching to another code page for a scope, and many threads converting at once.
 * The last test runs outside the fixture and opens its own CP932 scope, because the lossy length
 * and cut rules count unencodable characters differently.
 */
#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/exception.h"

using namespace plat;

namespace {

// Narrows each int to char so bytes above 0x7F can be written as plain numbers; values are meant
// to be in 0..255.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

class CodePageTest : public ::testing::Test
{
protected:
    // Every fixture test starts with CP932 selected; AnotherCodePageCanBeSelected shows that a
    // scope puts the earlier page back when it ends.
    TCodePageScope FScope{QStringLiteral("CP932")};
};

} // namespace

TEST_F(CodePageTest, KnownTextsHaveTheirWindowsBytes)
{
    struct TCase
    {
        QString Text;
        QByteArray Bytes;
    };
    // Each row is checked both ways, so every entry asserts an exact round trip; the empty QString
    // must give an empty byte array and back.
    const TCase cases[] = {
        {QStringLiteral("ABC-123 ~\\"), QByteArray("ABC-123 ~\\")},
        {QStringLiteral("かな"), Bytes({0x82, 0xA9, 0x82, 0xC8})},
        {QStringLiteral("漢字"), Bytes({0x8A, 0xBF, 0x8E, 0x9A})},
        {QStringLiteral("ｶﾅ"), Bytes({0xB6, 0xC5})},  // half-width kana: one byte each
        // Trail byte 0x5C, the backslash of ASCII, inside double-byte characters.
        {QStringLiteral("ソ表"), Bytes({0x83, 0x5C, 0x95, 0x5C})},
        {QStringLiteral("①～"), Bytes({0x87, 0x40, 0x81, 0x60})},  // Windows extensions
        {QString(), QByteArray()},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ToSystemCodePage(c.Text), c.Bytes) << c.Text.toStdString();
        EXPECT_EQ(FromSystemCodePage(c.Bytes), c.Text) << c.Text.toStdString();
    }
}

TEST_F(CodePageTest, ByteLengthCountsDoubleByteCharactersTwice)
{
    // Worked: A is 1 byte, 表 is 2, half-width ｶ is 1 and 1 is 1, giving 5.
    EXPECT_EQ(SystemByteLength(QStringLiteral("A表ｶ1")), 5);
    EXPECT_EQ(SystemByteLength(QString()), 0);
}

TEST_F(CodePageTest, CutNeverSplitsACharacter)
{
    // Byte positions: A 0, B 1, 表 2-3, ソ 4-5, ｶ 6, C 7; a limit that ends inside a pair drops the
    // whole character, and zero or negative limits give empty text.
    const QString text = QStringLiteral("AB表ソｶC");  // bytes: A B [95 5C] [83 5C] B6 C
    struct TCase
    {
        int Max;
        QString Expected;
    };
    const TCase cases[] = {
        {0, QString()},
        {-3, QString()},
        {2, QStringLiteral("AB")},
        {3, QStringLiteral("AB")},  // the double-byte character would be split
        {4, QStringLiteral("AB表")},
        {5, QStringLiteral("AB表")},
        {6, QStringLiteral("AB表ソ")},
        {7, QStringLiteral("AB表ソｶ")},
        {8, text},
        {100, text},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CutToSystemBytes(text, c.Max), c.Expected) << c.Max;
}

TEST_F(CodePageTest, UnconvertibleTextIsAnErrorNamingTheOffset)
{
    try {
        // The emoji comes after A and B, so the message must name offset 2 and the code point, not
        // just say that conversion failed.
        ToSystemCodePage(QStringLiteral("AB") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("C"));
        FAIL() << "an emoji has no CP932 form";
    } catch (const EEncodingError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("offset 2"))) << e.what();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("U+1F600"))) << e.what();
    }
    EXPECT_THROW(SystemByteLength(QStringLiteral("€")), EEncodingError);
    // A high surrogate followed by an ordinary character, and a low surrogate with nothing before
    // it, are errors rather than being passed through.
    EXPECT_THROW(ToSystemCodePage(QString(QChar(0xD800)) + QStringLiteral("A")), EEncodingError);
    EXPECT_THROW(ToSystemCodePage(QStringLiteral("A") + QChar(0xDC00)), EEncodingError);
    // A cut measures only the part it keeps.
    EXPECT_EQ(CutToSystemBytes(QStringLiteral("AB€"), 2), QStringLiteral("AB"));
    EXPECT_THROW(CutToSystemBytes(QStringLiteral("AB€"), 5), EEncodingError);

    try {
        // The decode offset counts bytes: 0x81 is at byte 2, and 0x20 cannot follow it as a trail
        // byte.
        FromSystemCodePage(Bytes({0x41, 0x42, 0x81, 0x20}));  // a lead byte with a blank as trail
        FAIL() << "invalid trail byte";
    } catch (const EEncodingError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("offset 2"))) << e.what();
    }
    EXPECT_THROW(FromSystemCodePage(Bytes({0x41, 0x83})), EEncodingError);  // ends after a lead byte
    EXPECT_THROW(FromSystemCodePage(Bytes({0xFF})), EEncodingError);
}

TEST_F(CodePageTest, LossyFormsReplaceOnlyTheBadCharacters)
{
    // Each unencodable character becomes one '?', so the emoji's two UTF-16 units give a single
    // '?'; when decoding, a stray 0xFF and a lead byte at the end each become U+FFFD.
    EXPECT_EQ(ToSystemCodePageLossy(QStringLiteral("A€表")), QByteArray("A?") + Bytes({0x95, 0x5C}));
    EXPECT_EQ(ToSystemCodePageLossy(QString::fromUcs4(U"\U0001F600x")), QByteArray("?x"));
    EXPECT_EQ(FromSystemCodePageLossy(Bytes({0x41, 0xFF, 0x95, 0x5C, 0x83})), QStringLiteral("A\uFFFD表\uFFFD"));
}

TEST_F(CodePageTest, AnotherCodePageCanBeSelected)
{
    EXPECT_EQ(SystemCodePageName(), QStringLiteral("CP932"));
    {
        // Under UTF-8, 表 takes 3 bytes and the emoji 4, hence 7; a limit of 6 cannot hold the
        // 4-byte emoji, so only 表 remains, and 0x83 0x5C is not valid UTF-8.
        TCodePageScope utf8(QStringLiteral("UTF-8"));
        EXPECT_EQ(SystemCodePageName(), QStringLiteral("UTF-8"));
        const QString text = QStringLiteral("表") + QString::fromUcs4(U"\U0001F600");
        EXPECT_EQ(ToSystemCodePage(text), text.toUtf8());
        EXPECT_EQ(SystemByteLength(text), 7);
        EXPECT_EQ(CutToSystemBytes(text, 6), QStringLiteral("表"));  // the pair stays whole
        EXPECT_THROW(FromSystemCodePage(Bytes({0x83, 0x5C})), EEncodingError);
    }
    EXPECT_EQ(SystemCodePageName(), QStringLiteral("CP932"));
    // A name that cannot be selected throws and leaves the current selection as it was.
    EXPECT_THROW(SetSystemCodePage(QStringLiteral("NO-SUCH-CODEPAGE")), EEncodingError);
    EXPECT_EQ(SystemCodePageName(), QStringLiteral("CP932"));
}

TEST_F(CodePageTest, ConversionsRunOnSeveralThreadsAtOnce)
{
    const QString text = QStringLiteral("部品表ｿﾌﾄ-0123");
    const QByteArray bytes = ToSystemCodePage(text);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // Four threads share text and failures by reference and are joined before the count is
        // read, so any mismatch under concurrency shows as a nonzero count.
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Cutting at 5 bytes: 部 and 品 take 4, and 表 would need 6, so only 部品 fits.
                if (FromSystemCodePage(ToSystemCodePage(text)) != text || CutToSystemBytes(text, 5) != QStringLiteral("部品"))
                    ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Worked: 部品表 are 6 bytes, ｿﾌﾄ 3 and -0123 5, giving 14.
    EXPECT_EQ(bytes.size(), 14);
}

namespace {

// The lossy length counts each unencodable character, surrogate pair or lone surrogate, as one
// byte, and a lossy cut keeps a pair whole. Worked: ab, emoji, cd is 2+1+2=5, and a cut at 3 keeps
// ab plus the emoji.
TEST(CodePageLossyTest, UnencodableCharactersCountOneByteAndPairsStayWhole)
{
    TCodePageScope scope(QStringLiteral("CP932"));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString lone = QString(QChar(0xD800));
    struct Case
    {
        const char* name;
        QString text;
        int bytes;
        int cutAt;
        QString cut;
    };
    const Case cases[] = {
        {"ascii", "abcdef", 6, 4, "abcd"},
        {"double-byte", "部品情報", 8, 5, "部品"},
        {"emoji is one character of one byte", "ab" + emoji + "cd", 5, 3, "ab" + emoji},
        {"lone surrogate", "a" + lone + "b", 3, 2, "a" + lone},
        {"nothing fits", "部品", 4, 1, ""},
        {"empty", "", 0, 3, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemByteLengthLossy(c.text), c.bytes) << c.name;
        EXPECT_EQ(CutToSystemBytesLossy(c.text, c.cutAt), c.cut) << c.name;
    }
    // A zero limit gives empty text even when the first character would fit in one byte.
    EXPECT_EQ(CutToSystemBytesLossy(QStringLiteral("abc"), 0), QString());
}

} // namespace
