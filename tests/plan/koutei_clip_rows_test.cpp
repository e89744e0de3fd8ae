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
    ASSERT_EQ(expected.size(), 464);
    EXPECT_EQ(KoteiClipHeader(), expected);
    EXPECT_EQ(KoteiClipHeader().count(QLatin1Char('\t')), KoteiClipLabelCount);
    EXPECT_TRUE(KoteiClipHeader().contains(QStringLiteral("\t\uFF8C\uFF9E\uFF9B\uFF6F\uFF78\u65E5\u6570\t")))
        << "half-width katakana stay half-width";
}

} // namespace
