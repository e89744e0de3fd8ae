// The site's numbers in Setup/setup.ini: a decimal number within its range
// is taken as it is; every other text is taken as a stated bound or default
// and gives the info log's line that names the setting, the text and what
// the program uses.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "orvel_test_env.h"
#include "util/cv_ini_file.h"
#include "util/hv_resource.h"
#include "util/setup_number.h"

namespace {

class SetupNumberTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shipped texts, so that each line is the one the info log gets.
        FreeHVResource();
        QDir().mkpath(App.Sub(QStringLiteral("Setup")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"),
                                App.Sub(QStringLiteral("Setup/Resource.txt"))));
    }
    void TearDown() override { FreeHVResource(); }

    TempAppDir App;
};

const TSetupNumberRule kSilentWait{"HELVIN_SILENT_WAIT_SEC", 300, 60, 3600, "seconds"};

// Each text of the setting, what the program uses and its info-log line
// (empty: none), the file read as the program reads it.
TEST_F(SetupNumberTest, EachTextIsTakenAsItIsOrAsAStatedBoundOrDefault)
{
    const QString bound = QStringLiteral(
        "HELVIN_SILENT_WAIT_SEC in Setup/setup.ini is %1, outside the 60 to 3600 seconds the program takes: it uses %2 "
        "seconds.");
    const QString notNumber = QStringLiteral("HELVIN_SILENT_WAIT_SEC in Setup/setup.ini is \"%1\", which is not a whole "
                                             "decimal number: the program uses its default, 300 seconds.");
    const QString zero = QStringLiteral(
        "HELVIN_SILENT_WAIT_SEC in Setup/setup.ini is %1, which stands for no value: the program uses its default, 300 "
        "seconds.");
    const struct
    {
        const char* Line; // the whole line in [Setting]; null: none
        int Used;
        QString Note;
    } cases[] = {
        {nullptr, 300, QString()},
        {"HELVIN_SILENT_WAIT_SEC", 300, QString()}, // a key without "=" has no value
        {"HELVIN_SILENT_WAIT_SEC=90", 90, QString()},
        {"HELVIN_SILENT_WAIT_SEC=60", 60, QString()},
        {"HELVIN_SILENT_WAIT_SEC=3600", 3600, QString()},
        {"HELVIN_SILENT_WAIT_SEC=  0120 ", 120, QString()},
        {"HELVIN_SILENT_WAIT_SEC=59", 60, bound.arg(QStringLiteral("59"), QStringLiteral("60"))},
        {"HELVIN_SILENT_WAIT_SEC=3601", 3600, bound.arg(QStringLiteral("3601"), QStringLiteral("3600"))},
        {"HELVIN_SILENT_WAIT_SEC=-5", 60, bound.arg(QStringLiteral("-5"), QStringLiteral("60"))},
        {"HELVIN_SILENT_WAIT_SEC=99999999999999999999", 3600,
         bound.arg(QStringLiteral("99999999999999999999"), QStringLiteral("3600"))},
        {"HELVIN_SILENT_WAIT_SEC=-99999999999999999999", 60,
         bound.arg(QStringLiteral("-99999999999999999999"), QStringLiteral("60"))},
        {"HELVIN_SILENT_WAIT_SEC=0", 300, zero.arg(QStringLiteral("0"))},
        {"HELVIN_SILENT_WAIT_SEC=-0", 300, zero.arg(QStringLiteral("-0"))},
        {"HELVIN_SILENT_WAIT_SEC=", 300, notNumber.arg(QString())},
        {"HELVIN_SILENT_WAIT_SEC=abc", 300, notNumber.arg(QStringLiteral("abc"))},
        {"HELVIN_SILENT_WAIT_SEC=1e3", 300, notNumber.arg(QStringLiteral("1e3"))},
        {"HELVIN_SILENT_WAIT_SEC=0x3C", 300, notNumber.arg(QStringLiteral("0x3C"))},
        {"HELVIN_SILENT_WAIT_SEC=$3C", 300, notNumber.arg(QStringLiteral("$3C"))},
        {"HELVIN_SILENT_WAIT_SEC=+90", 300, notNumber.arg(QStringLiteral("+90"))},
        {"HELVIN_SILENT_WAIT_SEC=90.5", 300, notNumber.arg(QStringLiteral("90.5"))},
        {"HELVIN_SILENT_WAIT_SEC=9 0", 300, notNumber.arg(QStringLiteral("9 0"))},
        {"HELVIN_SILENT_WAIT_SEC=-", 300, notNumber.arg(QStringLiteral("-"))},
        {"HELVIN_SILENT_WAIT_SEC=６０", 300, notNumber.arg(QStringLiteral("６０"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line ? c.Line : "(no line)");
        const QString path = App.Sub(QStringLiteral("setup.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Setting]\r\nHELVIN_URL=https://127.0.0.1:1\r\n");
        if (c.Line)
            file.write(QByteArray(c.Line) + "\r\n");
        file.close();
        const TCvMemIniFile ini(path);
        const TSetupNumber n = ReadSetupNumber(ini, kSilentWait);
        EXPECT_EQ(n.Value, c.Used);
        EXPECT_EQ(n.Note, c.Note) << n.Note.toStdString();
    }
}

// The other settings' ranges and units, at their bounds and beyond; the
// rule is the same routine's.
TEST_F(SetupNumberTest, EachSettingSaysItsOwnRangeAndUnit)
{
    const struct
    {
        TSetupNumberRule Rule;
        const char* Text;
        int Used;
        const char* Note;
    } cases[] = {
        {{"HELVIN_START_LIMIT_SEC", 50, 1, 3600, "seconds"}, "1", 1, ""},
        {{"HELVIN_START_LIMIT_SEC", 50, 1, 3600, "seconds"},
         "-5",
         1,
         "HELVIN_START_LIMIT_SEC in Setup/setup.ini is -5, outside the 1 to 3600 seconds the program takes: it uses 1 "
         "second."},
        {{"HELVIN_SAVE_LIMIT_MIN", 30, 1, 1440, "minutes"},
         "2000",
         1440,
         "HELVIN_SAVE_LIMIT_MIN in Setup/setup.ini is 2000, outside the 1 to 1440 minutes the program takes: it uses "
         "1440 minutes."},
        {{"HELVIN_SAVE_LIMIT_MIN", 30, 1, 1440, "minutes"},
         "abc",
         30,
         "HELVIN_SAVE_LIMIT_MIN in Setup/setup.ini is \"abc\", which is not a whole decimal number: the program uses "
         "its default, 30 minutes."},
        {{"HELVIN_MAX_ANSWER_MB", 768, 1, 65536, "MiB"}, "65536", 65536, ""},
        {{"HELVIN_MAX_ANSWER_MB", 768, 1, 65536, "MiB"},
         "0",
         768,
         "HELVIN_MAX_ANSWER_MB in Setup/setup.ini is 0, which stands for no value: the program uses its default, 768 "
         "MiB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Rule.Name) + "=" + c.Text);
        const TSetupNumber n = SetupNumberOf(QString::fromUtf8(c.Text), c.Rule);
        EXPECT_EQ(n.Value, c.Used);
        EXPECT_EQ(n.Note, QString::fromUtf8(c.Note)) << n.Note.toStdString();
    }
}

} // namespace
