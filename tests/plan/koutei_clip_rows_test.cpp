/*
 * Tests the clipboard row helpers: the header line must match a stored data file, and the text and
 * memo encoders must never put a TAB or line break into a row. Memo decoding must turn the marks
 * back into CR LF pairs.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include "plan/koutei_clip_rows.h"

namespace {

TEST(KoteiClipRows, TheHeaderLineIsTheSuitesLabelLine)
{
    QFile file(QStringLiteral(QTX_SOURCE_DIR "/tests/plan/data/koutei_clip_header.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(file.readAll());
    // The size check catches a wrong or partial file before the comparison.
    ASSERT_EQ(expected.size(), 464);
    EXPECT_EQ(KoteiClipHeader(), expected);
    EXPECT_EQ(KoteiClipHeader().count(QLatin1Char('\t')), KoteiClipLabelCount);
    EXPECT_TRUE(KoteiClipHeader().contains(QStringLiteral("\t\uFF8C\uFF9E\uFF9B\uFF6F\uFF78\u65E5\u6570\t")))
        << "half-width katakana stay half-width";
}

TEST(KoteiClipRows, TextAndMemoColumnsNeverBreakTheRow)
{
    struct TCase
    {
        QString Value, Text, Memo;
    };
    // The memo encoder writes this mark for each CR LF, so an encoded memo holds no line break.
    const QChar mark(0xF8F3);
    // A TAB becomes a blank in both forms. CR LF becomes two blanks as text but one mark as memo.
    // A lone LF becomes a blank as text and is dropped from the memo.
    const TCase cases[] = {
        {QStringLiteral("a\tb\r\nc"), QStringLiteral("a b  c"), QStringLiteral("a b") + mark + QStringLiteral("c")},
        {QStringLiteral("x\ny"), QStringLiteral("x y"), QStringLiteral("xy")},
        {QStringLiteral("\r\n\r\n"), QStringLiteral("    "), QString(mark) + mark},
        {QStringLiteral("plain"), QStringLiteral("plain"), QStringLiteral("plain")},
        {QString(), QString(), QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value.toStdString());
        EXPECT_EQ(KoteiClipText(c.Value), c.Text);
        EXPECT_EQ(KoteiClipMemoCode(c.Value), c.Memo);
        EXPECT_FALSE(KoteiClipMemoCode(c.Value).contains(QLatin1Char('\t')));
        EXPECT_FALSE(KoteiClipMemoCode(c.Value).contains(QLatin1Char('\n')));
    }
    // A memo with TABs and CR LF pairs comes back with blanks in place of the TABs.
    EXPECT_EQ(KoteiClipMemoDecode(KoteiClipMemoCode(QStringLiteral("a\tb\r\nc"))), QStringLiteral("a b\r\nc"));
    EXPECT_EQ(KoteiClipMemoDecode(QString(mark) + QStringLiteral("z")), QStringLiteral("\r\nz"));
}

} // namespace
