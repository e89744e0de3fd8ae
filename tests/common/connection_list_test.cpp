/*
 * Tests TConnectionList, which stores connection entries looked up by an exact name, and
 * TConnectionMst, whose SetCryptPass turns a stored password into ConnectPass. The fixture
 * redirects the application folder to a temporary directory through SetAppDirOverride, so the
 * SetUp defaults file is read from there and each test controls whether it exists. TLogCapture
 * records every Qt log message so a test can check that the default password is not written to the
 * log.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "common/connection_list.h"
#include "util/orvel_dates.h"
#include "platform/exception.h"
#include "platform/folders.h"

namespace {

// Collects everything the program writes to the Qt log while it lives.
class TLogCapture
{
public:
    TLogCapture()
    {
        // Empties the shared lines first, so messages from an earlier capture do not count.
        Lines().clear();
        // The lambda captures nothing so that it converts to a plain QtMessageHandler pointer;
        // that is why the lines live in a function-local static and not in a member.
        FPrevious = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
            Lines() << msg;
        });
    }
    ~TLogCapture() { qInstallMessageHandler(FPrevious); }
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }

private:
    QtMessageHandler FPrevious = nullptr;
};

// An application folder whose SetUp folder holds a defaults file.
class ConnectionListTest : public ::testing::Test
{
protected:
    // The override is cleared in TearDown, so later tests see the real application folder again.
    void SetUp() override { plat::SetAppDirOverride(FDir.path()); }
    void TearDown() override { plat::SetAppDirOverride(QString()); }

    // Creates SetUp before the file; QFile closes on destruction, flushing the content before the
    // test reads it.
    void WriteDefaults(const QByteArray& content)
    {
        QDir(FDir.path()).mkpath(QStringLiteral("SetUp"));
        QFile file(FDir.filePath(QStringLiteral("SetUp/SetUpDefaults.Ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir FDir;
};

TEST_F(ConnectionListTest, AddReturnsTheExistingEntryAndSearchIsCaseSensitive)
{
    TConnectionList list;
    // Adding an existing name returns the existing entry unchanged, so Fac_CD stays F1 and the
    // count stays 1.
    TConnectionMst* first = list.Add(QStringLiteral("F1"), QStringLiteral("Plant"));
    TConnectionMst* again = list.Add(QStringLiteral("F2"), QStringLiteral("Plant"));
    EXPECT_EQ(first, again);
    EXPECT_EQ(again->Fac_CD, QStringLiteral("F1"));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(first->ConnectKbn, 0);
    EXPECT_TRUE(first->Connection.isEmpty());
    EXPECT_TRUE(first->ConnectUser.isEmpty());

    EXPECT_EQ(list.Search(QStringLiteral("Plant")), first);
    EXPECT_EQ(list.Search(QStringLiteral("PLANT")), nullptr);
    EXPECT_EQ(list.Search(QStringLiteral("Other")), nullptr);

    TConnectionMst* second = list.Add(QStringLiteral("F2"), QStringLiteral("Other"));
    // GetConnection counts from 0, and an index past the end gives null.
    EXPECT_EQ(list.GetConnection(1), second);
    EXPECT_EQ(list.GetConnection(2), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Search(QStringLiteral("Plant")), nullptr);
}

TEST_F(ConnectionListTest, ConnectKbnNames)
{
    TConnectionMst entry;
    // A default entry has ConnectKbn 0, which names DATA; every other value, negatives included,
    // names GLOBAL.
    EXPECT_EQ(entry.ConnectKbnNM(), QStringLiteral("DATA"));
    entry.ConnectKbn = 1;
    EXPECT_EQ(entry.ConnectKbnNM(), QStringLiteral("GLOBAL"));
    entry.ConnectKbn = -3;
    EXPECT_EQ(entry.ConnectKbnNM(), QStringLiteral("GLOBAL"));
}

TEST_F(ConnectionListTest, EmptyCryptPassTakesTheDefaultPasswordOfTheDefaultsFileAndNeverLogsIt)
{
    WriteDefaults("[Defaults]\r\nEMPTYPASSWORD=s1te-Default\r\n");
    TLogCapture log;
    TConnectionMst entry;
    // An empty stored password takes EMPTYPASSWORD from the [Defaults] section, and every message
    // logged meanwhile is searched for it.
    entry.SetCryptPass(QString());
    EXPECT_EQ(entry.CryptPass(), QStringLiteral("s1te-Default"));
    EXPECT_EQ(entry.ConnectPass, QStringLiteral("s1te-Default"));
    for (const QString& line : TLogCapture::Lines())
        EXPECT_FALSE(line.contains(QStringLiteral("s1te-Default"))) << line.toStdString();
}

TEST_F(ConnectionListTest, TheShippedDefaultsFileKeepsTheSuitesDefaultPassword)
{
    // Copies the defaults file kept in the source tree, so the test fails if that file's password
    // changes.
    QFile shipped(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/SetUpDefaults.Ini"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    WriteDefaults(shipped.readAll());
    TConnectionMst entry;
    entry.SetCryptPass(QString());
    EXPECT_EQ(entry.ConnectPass, QStringLiteral("quokka"));
}

TEST_F(ConnectionListTest, WithoutADefaultsFileTheDefaultPasswordIsEmpty)
{
    // No defaults file exists in the fresh temporary folder, so both values stay empty.
    TConnectionMst entry;
    entry.SetCryptPass(QString());
    EXPECT_TRUE(entry.CryptPass().isEmpty());
    EXPECT_TRUE(entry.ConnectPass.isEmpty());
}

TEST_F(ConnectionListTest, EncipheredPasswordIsDeciphered)
{
    // A round trip: CryptPass keeps the enciphered text while ConnectPass holds the plain
    // password.
    const QString stored = gloOrvelLib_EncodePassword(QStringLiteral("Tiger42"));
    TConnectionMst entry;
    entry.SetCryptPass(stored);
    EXPECT_EQ(entry.CryptPass(), stored);
    EXPECT_EQ(entry.ConnectPass, QStringLiteral("Tiger42"));
}

} // namespace
