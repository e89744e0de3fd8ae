/*
 * Tests TCvMemIniFile and TCvIniFile against a fixture file that is written fresh into a temporary
 * folder before each test. The tests cover lookups that ignore letter case and padding,
 * conversions to integers, booleans, floats and dates, the normalised form the file is written
 * back in, when a write really rewrites the file, and how writes handle encodings and folders. The
 * global flag set by gloOrvelLib_SetExcepted decides several outcomes, so the fixture clears it in
 * SetUp and TearDown, and each case that sets it clears it again. TearDown also resets the format
 * settings that the date test changes.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>

#include "util/cv_ini_file.h"
#include "util/orvel_excepted.h"
#include "orvel_test_env.h"
#include "platform/datetime.h"
#include "platform/format_settings.h"

namespace {

// Comments, blank lines, a line before the first section, padded keys and
// values, mixed-case names, a key without "=", mixed line ends and a section
// repeated in other letter case.
const QByteArray kFixture =
    "; leading comment\n"
    "stray=before any section\n"
    "\n"
    "[Setting]\r\n"
    "  HELVIN_URL = https://srv.example/api  \r\n"
    "; comment inside\n"
    "\t Mixed Case Key=Value = with equals\n"
    "bare key\n"
    "\n"
    "[  other  ]\n"
    "Count=$1F\n"
    "Hex=0x10\n"
    "Bad=12a\n"
    "Flag=2\n"
    "  Pi = 3.25\n"
    "Empty=\n"
    "[setting]\n"
    "Later=joins the first\n";

// The exact bytes expected after writing OTHER/New=x to the fixture. They begin with a UTF-8 byte
// order mark and use CRLF line ends. Names and values are trimmed, and comments and the line
// before the first section are gone. The repeated "[setting]" is merged into the first section
// under its first spelling, and "[  other  ]" keeps its first spelling "other" although it was
// written as "OTHER". The new key comes last in its section, and each section is followed by a
// blank line.
const QByteArray kNormalised =
    "\xEF\xBB\xBF"
    "[Setting]\r\n"
    "HELVIN_URL=https://srv.example/api\r\n"
    "Mixed Case Key=Value = with equals\r\n"
    "bare key\r\n"
    "Later=joins the first\r\n"
    "\r\n"
    "[other]\r\n"
    "Count=$1F\r\n"
    "Hex=0x10\r\n"
    "Bad=12a\r\n"
    "Flag=2\r\n"
    "Pi=3.25\r\n"
    "Empty=\r\n"
    "New=x\r\n"
    "\r\n";

// Gives an empty array when the file cannot be opened, so the comparison with the expected bytes
// fails instead of the helper.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Truncates the file, so each case starts from exactly these bytes and no longer content is left
// behind.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The inode number tells whether the path still names the same file after a write or a new file
// that replaced it; a failed stat leaves the zeroed value.
ino_t Inode(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

class CvIniFileTest : public ::testing::Test
{
protected:
    // Rewrites the fixture so every test starts from the same bytes, and clears any excepted flag
    // left over from a previous test.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FPath = FDir.filePath(QStringLiteral("test.ini"));
        WriteAll(FPath, kFixture);
        gloOrvelLib_SetExcepted(false);
    }
    void TearDown() override
    {
        gloOrvelLib_SetExcepted(false);
        plat::ResetFormatSettings();
    }

    QTemporaryDir FDir;
    QString FPath;
    // Its Hold takes two flags. Only both true turned reads into defaults in
    // CtrlF5HeldGivesDefaults.
    ManualKeyboard FKeys;
};

// A value keeps everything after the first "=", so "Value = with equals" comes back whole. Reads
// alone leave Writed() false, both before and after all these lookups.
TEST_F(CvIniFileTest, ReadsTrimmedCaseInsensitiveValues)
{
    TCvMemIniFile ini(FPath);
    EXPECT_FALSE(ini.Writed());

    struct Case
    {
        const char* Section;
        const char* Key;
        const char* Expected;
    };
    const Case cases[] = {
        {"SETTING", "helvin_url", "https://srv.example/api"},
        {"setting", "MIXED CASE KEY", "Value = with equals"},
        {"Setting", "bare key", "<default>"},   // a key without value reads as missing
        {"Setting", "stray", "<default>"},      // lines before the first section are dropped
        {"Setting", "Later", "joins the first"},
        {"OTHER", "empty", ""},
        {"nosuch", "Count", "<default>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, QStringLiteral("<default>")), QString::fromUtf8(c.Expected))
            << c.Section << "/" << c.Key;

    // "$1F" reads as hexadecimal 31 and "0x10" as 16, while "12a" and an empty value fall back to
    // the default 7. Float reads fall back the same way.
    EXPECT_EQ(ini.ReadInteger("other", "Count", 7), 31);
    EXPECT_EQ(ini.ReadInteger("other", "Hex", 7), 16);
    EXPECT_EQ(ini.ReadInteger("other", "Bad", 7), 7);
    EXPECT_EQ(ini.ReadInteger("other", "Empty", 7), 7);
    EXPECT_TRUE(ini.ReadBool("other", "Flag", false));
    EXPECT_FALSE(ini.ReadBool("other", "Missing", false));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("other", "Pi", 0), 3.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("other", "Empty", 1.5), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("other", "Bad", 1.5), 1.5);

    // Each section is listed once under its first spelling, so "[setting]" adds no entry. Keys
    // come in file order, with the bare key included and the merged Later last.
    EXPECT_EQ(ini.ReadSections(), QStringList({"Setting", "other"}));
    EXPECT_EQ(ini.ReadSection("SETTING"), QStringList({"HELVIN_URL", "Mixed Case Key", "bare key", "Later"}));
    EXPECT_TRUE(ini.ValueExists("setting", "BARE KEY"));
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_FALSE(ini.Writed());
}

// Writing the same value again through a second object gives the same bytes, so the normalised
// form is stable when read and written again.
TEST_F(CvIniFileTest, WrittenFormIsTheNormalisedFile)
{
    {
        TCvMemIniFile ini(FPath);
        ini.WriteString("OTHER", "New", "x");
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadAll(FPath), kNormalised);

    // Read back unchanged by a new object.
    TCvMemIniFile again(FPath);
    // ReadSectionValues gives whole lines; the bare key has no "=".
    EXPECT_EQ(again.ReadSectionValues("Setting"),
              QStringList({"HELVIN_URL=https://srv.example/api", "Mixed Case Key=Value = with equals", "bare key",
                           "Later=joins the first"}));
    EXPECT_EQ(again.ReadString("other", "New", ""), "x");
    again.WriteString("other", "New", "x");
    again.UpdateFile();
    EXPECT_EQ(ReadAll(FPath), kNormalised);
}

// The fixture is not in normalised form, so any write shows as a change in the file. The cases
// expect the following: a plain read writes nothing. A write of an unchanged value, an erase of a
// missing section and a key deletion each rewrite the file. With the excepted flag set, UpdateFile
// writes nothing but UpdateFile_NoLimit still writes. UpdateFile_NoLimit with nothing changed
// leaves the file alone.
TEST_F(CvIniFileTest, WriteBackRules)
{
    struct Case
    {
        const char* Name;
        std::function<void(TCvMemIniFile&)> Change;
        bool Excepted;
        bool NoLimit;
        bool Rewritten;
    };
    const Case cases[] = {
        {"only read", [](TCvMemIniFile& ini) { ini.ReadString("Setting", "HELVIN_URL", ""); }, false, false, false},
        {"unchanged value written",
         [](TCvMemIniFile& ini) { ini.WriteString("Setting", "HELVIN_URL", "https://srv.example/api"); }, false,
         false, true},
        {"erase of a missing section", [](TCvMemIniFile& ini) { ini.EraseSection("NoSuchSection"); }, false, false,
         true},
        {"only a key deleted", [](TCvMemIniFile& ini) { ini.DeleteKey("other", "Bad"); }, false, false, true},
        {"exception shown", [](TCvMemIniFile& ini) { ini.WriteInteger("other", "Count", 5); }, true, false, false},
        {"exception shown, no limit", [](TCvMemIniFile& ini) { ini.WriteInteger("other", "Count", 5); }, true, true,
         true},
        {"nothing written, no limit", [](TCvMemIniFile&) {}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteAll(FPath, kFixture);
        gloOrvelLib_SetExcepted(c.Excepted);
        TCvMemIniFile ini(FPath);
        c.Change(ini);
        if (c.NoLimit)
            ini.UpdateFile_NoLimit();
        else
            ini.UpdateFile();
        EXPECT_EQ(ReadAll(FPath) != kFixture, c.Rewritten);
        // Cleared inside the loop so the next case starts without the flag.
        gloOrvelLib_SetExcepted(false);
    }

    // The deletion reached the file.
    WriteAll(FPath, kFixture);
    {
        TCvMemIniFile ini(FPath);
        // The section and key, given in other letter case, still find "Bad", and the other keys
        // survive the deletion.
        ini.DeleteKey("OTHER", "bad");
        ini.UpdateFile();
    }
    TCvMemIniFile after(FPath);
    EXPECT_FALSE(after.ValueExists("other", "Bad"));
    EXPECT_EQ(after.ReadInteger("other", "Count", 0), 31);
}

// TCvIniFile writes itself back when it leaves scope, except while the excepted flag is set.
// TCvMemIniFile never writes when it leaves scope.
TEST_F(CvIniFileTest, IniFileWritesItselfBackUnlessAnExceptionWasShown)
{
    {
        TCvIniFile ini(FPath);
        ini.WriteString("Setting", "HELVIN_URL", "changed");
    }
    EXPECT_EQ(TCvMemIniFile(FPath).ReadString("Setting", "HELVIN_URL", ""), "changed");

    gloOrvelLib_SetExcepted(true);
    {
        TCvIniFile ini(FPath);
        ini.WriteString("Setting", "HELVIN_URL", "lost");
    }
    EXPECT_EQ(TCvMemIniFile(FPath).ReadString("Setting", "HELVIN_URL", ""), "changed");

    // A plain memory ini file writes nothing when dropped.
    gloOrvelLib_SetExcepted(false);
    {
        TCvMemIniFile ini(FPath);
        ini.WriteString("Setting", "HELVIN_URL", "dropped");
    }
    EXPECT_EQ(TCvMemIniFile(FPath).ReadString("Setting", "HELVIN_URL", ""), "changed");
}

// With both flags held, every typed read returns its default, whatever the file holds, but writes
// still take effect. Holding either one alone reads the stored values again.
TEST_F(CvIniFileTest, CtrlF5HeldGivesDefaults)
{
    TCvMemIniFile ini(FPath);
    FKeys.Hold(true, true);
    EXPECT_EQ(ini.ReadString("Setting", "HELVIN_URL", ""), "");
    EXPECT_EQ(ini.ReadInteger("other", "Count", 3), 3);
    EXPECT_FALSE(ini.ReadBool("other", "Flag", false));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("other", "Pi", 1), 1);
    // Writes are not affected.
    ini.WriteString("Setting", "Written", "w");
    EXPECT_TRUE(ini.Writed());

    FKeys.Hold(true, false);
    EXPECT_EQ(ini.ReadString("Setting", "HELVIN_URL", ""), "https://srv.example/api");
    FKeys.Hold(false, true);
    EXPECT_EQ(ini.ReadInteger("other", "Count", 3), 31);
    FKeys.Hold(false, false);
    EXPECT_EQ(ini.ReadString("Setting", "Written", ""), "w");
}

TEST_F(CvIniFileTest, MissingFoldersAreCreatedAndTheFileIsReplacedWhole)
{
    // None of a, b or c exists yet; UpdateFile creates all three levels.
    const QString nested = FDir.filePath(QStringLiteral("a/b/c/new.ini"));
    {
        TCvMemIniFile ini(nested);
        EXPECT_TRUE(ini.ReadSections().isEmpty());
        ini.WriteInteger("S", "K", 1);
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadAll(nested), QByteArray("\xEF\xBB\xBF[S]\r\nK=1\r\n\r\n"));

    // The new content goes to a temporary file that replaces the old one, so
    // the old file is never truncated in place and no temporary file remains.
    const ino_t before = Inode(FPath);
    TCvMemIniFile ini(FPath);
    ini.WriteString("S", "K", "v");
    ini.UpdateFile();
    // A new inode shows the file was replaced rather than rewritten in place. The entry list shows
    // that no temporary file stays in the folder.
    EXPECT_NE(Inode(FPath), before);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList({"test.ini"}));
}

TEST_F(CvIniFileTest, WriteFailureRaisesAndKeepsTheImage)
{
    // A folder where the file should be: nothing can be written there.
    const QString blocked = FDir.filePath(QStringLiteral("blocked.ini"));
    ASSERT_TRUE(QDir().mkdir(blocked));
    // A folder standing at the file's path makes UpdateFile throw ECvIniFileError. The image and
    // Writed() stay as they were, so the value can still be read and the write tried again.
    TCvMemIniFile ini(blocked);
    ini.WriteString("S", "K", "v");
    EXPECT_THROW(ini.UpdateFile(), ECvIniFileError);
    EXPECT_TRUE(ini.Writed());
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");

    // A file standing where a folder must be created.
    WriteAll(FDir.filePath(QStringLiteral("plainfile")), "x");
    TCvMemIniFile below(FDir.filePath(QStringLiteral("plainfile/sub/x.ini")));
    below.WriteString("S", "K", "v");
    EXPECT_THROW(below.UpdateFile(), EFolderError);
}

TEST_F(CvIniFileTest, EncodingByByteOrderMark)
{
    // UTF-16 with its mark is read whatever the constructor says, and written
    // back in the constructor's encoding.
    QByteArray utf16("\xFF\xFE", 2);
    const QString text = QStringLiteral("[設定]\r\nキー=値\r\n");
    // Appends the UTF-16 code units in host byte order after the FF FE mark, which matches that
    // mark only on a little-endian host.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    WriteAll(FPath, utf16);
    {
        TCvMemIniFile ini(FPath);
        EXPECT_EQ(ini.ReadString(QStringLiteral("設定"), QStringLiteral("キー"), ""), QStringLiteral("値"));
        ini.WriteString(QStringLiteral("設定"), QStringLiteral("キー"), QStringLiteral("値"));
        ini.UpdateFile();
    }
    // Written back as UTF-8 with its mark, whatever encoding the source file had.
    EXPECT_EQ(ReadAll(FPath), QByteArray("\xEF\xBB\xBF") + QStringLiteral("[設定]\r\nキー=値\r\n\r\n").toUtf8());

    // Text that is not valid UTF-8 makes the constructor fail.
    WriteAll(FPath, QByteArray("[S]\r\nK=\xC3\x28\r\n"));
    // The constructor itself throws EEncodingError, so no object exists to read from.
    EXPECT_THROW(TCvMemIniFile{FPath}, EEncodingError);
}

TEST_F(CvIniFileTest, FloatsAndDatesFollowTheProgramSettings)
{
    TCvMemIniFile ini(FPath);
    const plat::TDateTime day = plat::EncodeDate(2024, 11, 21);
    const plat::TDateTime moment = plat::EncodeDateTime(2024, 11, 21, 10, 30, 45);

    ini.WriteFloat("V", "F", 1.5);
    ini.WriteDate("V", "D", day);
    ini.WriteDateTime("V", "DT", moment);
    ini.WriteTime("V", "T", plat::EncodeTime(10, 30, 45));
    // Writes follow the format settings as they stand: with the default short date format a day is
    // written "2024/11/21", and times as "10:30:45".
    EXPECT_EQ(ini.ReadString("V", "F", ""), "1.5");
    EXPECT_EQ(ini.ReadString("V", "D", ""), "2024/11/21");
    EXPECT_EQ(ini.ReadString("V", "DT", ""), "2024/11/21 10:30:45");
    EXPECT_EQ(ini.ReadString("V", "T", ""), "10:30:45");
    EXPECT_DOUBLE_EQ(ini.ReadDate("V", "D", 0), day);
    EXPECT_DOUBLE_EQ(ini.ReadDateTime("V", "DT", 0), moment);
    EXPECT_DOUBLE_EQ(ini.ReadTime("V", "T", 0), plat::EncodeTime(10, 30, 45));

    // The settings as they stand at the call: another date order reads another text.
    plat::FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    // After the change to a day-first format, the stored "2024/11/21" no longer parses and the
    // default -1 comes back. Day-first text parses to the same day, and new writes use the new
    // order.
    EXPECT_DOUBLE_EQ(ini.ReadDate("V", "D", -1), -1);
    ini.WriteString("V", "D2", "21/11/2024");
    EXPECT_DOUBLE_EQ(ini.ReadDate("V", "D2", -1), day);
    ini.WriteDate("V", "D3", day);
    EXPECT_EQ(ini.ReadString("V", "D3", ""), "21/11/2024");
    EXPECT_DOUBLE_EQ(ini.ReadDate("V", "Missing", 5), 5);
}

// ForceDirectoriesEx creates every missing level in one call, accepts a path that already exists
// or ends in a separator, and resolves a relative path against the current folder.
TEST(ForceDirectoriesExTest, CreatesEveryMissingLevel)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath(QStringLiteral("one/two/three"));
    ForceDirectoriesEx(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    ForceDirectoriesEx(deep + u'/'); // existing levels and a trailing separator are fine
    EXPECT_TRUE(QFileInfo(deep).isDir());

    // Relative to the current folder.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ForceDirectoriesEx(QStringLiteral("rel/sub"));
    // Restored before the check, so a failed expectation does not leave the process in the
    // temporary folder.
    QDir::setCurrent(saved);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("rel/sub"))).isDir());
}

} // namespace
