// The run record of an import and the rest and check files made from it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "qtxcommon/import_run_record.h"

namespace {

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Bytes);
}

plat::TFileIdentity IdentityOf(const QString& Path)
{
    struct stat st{};
    plat::TFileIdentity id;
    if (::stat(QFile::encodeName(Path).constData(), &st) != 0)
        return id;
    id.Known = true;
    id.Device = st.st_dev;
    id.Inode = st.st_ino;
    id.Size = st.st_size;
    id.ModifiedNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

// Title, five data lines of every line end (CP932 bytes in line 3), a blank
// line, and a last line without its break.
const QByteArray kFile = QByteArray("T1,T2\r\n") + "a,1\r\n" + "b,\x83\x65\x83\x58\x83\x67\n" + "c,3\r" + "d,4\r\n" +
                         "   \r\n" + "e,5";

} // namespace

TEST(ImportRunRecordTest, TheRestAndCheckFilesHoldTheLinesAsRead)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.v2.csv"));
    WriteAll(import, kFile);
    const TRestFiles first =
        WriteRestFiles(dir.path(), import, QStringLiteral("20261214-223000"), kFile, 1, {3, 4, 7}, {2});
    ASSERT_TRUE(first.Error.isEmpty()) << first.Error.toStdString();
    EXPECT_EQ(QFileInfo(first.RestPath).fileName(), QStringLiteral("parts.v2-rest-20261214-223000.csv"));
    EXPECT_EQ(QFileInfo(first.CheckPath).fileName(), QStringLiteral("parts.v2-check-20261214-223000.csv"));
    EXPECT_EQ(ReadAll(first.RestPath), QByteArray("T1,T2\r\nb,\x83\x65\x83\x58\x83\x67\nc,3\re,5"));
    EXPECT_EQ(ReadAll(first.CheckPath), QByteArray("T1,T2\r\na,1\r\n"));
    // Never over another file: the same second gets a suffix.
    const TRestFiles second = WriteRestFiles(dir.path(), import, QStringLiteral("20261214-223000"), kFile, 1, {5}, {});
    EXPECT_EQ(QFileInfo(second.RestPath).fileName(), QStringLiteral("parts.v2-rest-20261214-223000-2.csv"));
    EXPECT_EQ(ReadAll(first.RestPath), QByteArray("T1,T2\r\nb,\x83\x65\x83\x58\x83\x67\nc,3\re,5"));
    EXPECT_TRUE(second.CheckPath.isEmpty());
    // Nothing left: no file.
    const TRestFiles none = WriteRestFiles(dir.path(), import, QStringLiteral("20261214-223001"), kFile, 1, {}, {});
    EXPECT_TRUE(none.RestPath.isEmpty() && none.CheckPath.isEmpty() && none.Error.isEmpty());
}

// A record left by a program that died is settled once: the stored lines
// are out, the save in flight is in the check file, a torn last line is left
// out, and the unchanged file is then known as the file of a run that did
// not end.
TEST(ImportRunRecordTest, ARecordWithoutEndIsSettledOnce)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    const plat::TFileIdentity id = IdentityOf(import);
    QString recordPath;
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(dir.path(), import, id, QStringLiteral("20261214-223000"), 1, {2, 3, 4, 5, 7}));
        recordPath = record.RecordPath();
        record.OrderLocked(QStringLiteral("SZ/1"));
        record.SaveSent(QStringLiteral("SZ/1"), {2, 3});
        record.SaveSettled(TImportRunRecord::TOutcome::Stored);
        record.OrderReleased(QStringLiteral("SZ/1"));
        record.OrderLocked(QStringLiteral("SZ 2"));
        record.SaveSent(QStringLiteral("SZ 2"), {4});
        // Its program still runs: left alone.
        EXPECT_TRUE(SettleUnfinishedRuns(dir.path()).empty());
        EXPECT_EQ(record.RestLines(), std::vector<int>({5, 7}));
        EXPECT_EQ(record.CheckLines(), std::vector<int>({4}));
        // The destructor closes without an end, as a kill does; the kill
        // tore the last line too.
        const int fd = ::open(QFile::encodeName(recordPath).constData(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "saved", 5), 5);
        ::close(fd);
    }
    EXPECT_FALSE(UnfinishedRunOf(dir.path(), import, id));
    const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path());
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_TRUE(settled[0].Problem.isEmpty()) << settled[0].Problem.toStdString();
    EXPECT_EQ(settled[0].LockedOrder, QStringLiteral("SZ 2"));
    EXPECT_EQ(ReadAll(settled[0].RestPath), QByteArray("T1,T2\r\nd,4\r\ne,5"));
    EXPECT_EQ(ReadAll(settled[0].CheckPath), QByteArray("T1,T2\r\nc,3\r"));
    // Once.
    EXPECT_TRUE(SettleUnfinishedRuns(dir.path()).empty());
    QString rest;
    EXPECT_TRUE(UnfinishedRunOf(dir.path(), import, id, &rest));
    EXPECT_EQ(rest, settled[0].RestPath);
    // A changed file is another file; once it is, the record goes.
    WriteAll(import, kFile + "\r\nf,6");
    EXPECT_FALSE(UnfinishedRunOf(dir.path(), import, IdentityOf(import)));
    EXPECT_TRUE(SettleUnfinishedRuns(dir.path()).empty());
    EXPECT_FALSE(QFile::exists(recordPath));
}

TEST(ImportRunRecordTest, AMalformedRecordIsKeptAsideAndNotTrusted)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    const QString header = QStringLiteral("qtx-run\t1\npath\t%1\nidentity\t1\t2\t%2\t3\nstart\t20261214-223000\n"
                                          "titles\t1\nlines\t2-5,7\npid\t1\n")
                               .arg(import)
                               .arg(kFile.size());
    const struct
    {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"no header", "garbage\n"},
        {"a line beyond the file", header.toUtf8() + "stored\t9999\n"},
        {"ranges not ascending", header.toUtf8() + "stored\t5,3\n"},
        {"an outcome without a save", header.toUtf8() + "saved\n"},
        {"an unknown entry", header.toUtf8() + "lock\tA\nwhatever\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QStringLiteral(".qtxrun-20261214-223000-1"));
        WriteAll(path, c.Bytes);
        const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path());
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_FALSE(settled[0].Problem.isEmpty());
        EXPECT_TRUE(settled[0].RestPath.isEmpty());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(QFile::remove(path + QStringLiteral(".bad")));
    }
}

// The names the rest and check files are given, and names that only look alike.
TEST(ImportRunRecordTest, RestFileNamesAreKnownByTheirForm)
{
    const struct
    {
        const char* Name;
        bool Rest;
    } cases[] = {
        {"parts-rest-20261214-223000.csv", true},   {"parts-check-20261214-223000.tsv", true},
        {"parts-rest-20261214-223000-2.csv", true}, {"a-b-rest-20261214-223000.csv", true},
        {"parts.csv", false},                       {"parts-rest.csv", false},
        {"parts-rest-2026121-223000.csv", false},   {"-rest-20261214-223000.csv", false},
        {"parts-rest-20261214-223000.csv.bak.x", false}, {"parts-rest-20261214-223000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRestFileName(QString::fromLatin1(c.Name)), c.Rest) << c.Name;
}

// A save the record does not know the outcome of (in flight at the kill, or
// settled as not known) is decided when the record is settled, from what
// its "expect" entry says: stored lines leave the account, lines not stored
// go to the rest file, and only a save the decider cannot tell stays in the
// check file. A decision at the run's end ("stored", "notstored") holds.
TEST(ImportRunRecordTest, ASaveNotKnownIsDecidedFromItsExpectation)
{
    using O = TImportRunRecord::TOutcome;
    struct TCase
    {
        const char* Name;
        O InFlight;  // the decider's answer for the save in flight ("B")
        O Settled;   // and for the save settled as not known ("A")
        const char* Rest;
        const char* Check;
    };
    const TCase cases[] = {
        {"both stored", O::Stored, O::Stored, "T1,T2\r\ne,5", ""},
        {"both not stored", O::NotStored, O::NotStored, "T1,T2\r\na,1\r\nb,\x83\x65\x83\x58\x83\x67\nc,3\re,5", ""},
        {"neither told", O::Unknown, O::Unknown, "T1,T2\r\ne,5", "T1,T2\r\na,1\r\nb,\x83\x65\x83\x58\x83\x67\nc,3\r"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString import = dir.filePath(QStringLiteral("parts.csv"));
        WriteAll(import, kFile);
        const plat::TFileIdentity id = IdentityOf(import);
        std::vector<QByteArray> asked;
        {
            TImportRunRecord record;
            ASSERT_TRUE(record.Begin(dir.path(), import, id, QStringLiteral("20261214-223000"), 1, {2, 3, 4, 5, 7}));
            record.SaveSent(QStringLiteral("A"), {2, 3}, "{\"save\":\"A\"}");
            record.SaveSettled(O::Unknown);
            record.SaveSent(QStringLiteral("D"), {5}, "{\"save\":\"D\"}");
            record.SaveSettled(O::Unknown);
            // Found stored at the run's end: no longer asked.
            record.Decided({5}, true);
            EXPECT_EQ(record.CheckLines(), std::vector<int>({2, 3}));
            record.SaveSent(QStringLiteral("B"), {4}, "{\"save\":\"B\"}");
        }
        SetSaveDecider([&](const QByteArray& Expect, QString&) {
            asked.push_back(Expect);
            return Expect.contains("\"B\"") ? c.InFlight : c.Settled;
        });
        const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path());
        SetSaveDecider(nullptr);
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(asked, std::vector<QByteArray>({"{\"save\":\"B\"}", "{\"save\":\"A\"}"}));
        EXPECT_EQ(ReadAll(settled[0].RestPath), QByteArray(c.Rest));
        EXPECT_EQ(ReadAll(settled[0].CheckPath), QByteArray(c.Check));
    }
    // Without a decider such saves stay not known; "notstored" puts lines
    // back in the rest.
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223000"), 1,
                                 {2, 3, 4, 5, 7}));
        record.SaveSent(QStringLiteral("A"), {2, 3}, "{}");
        record.SaveSettled(O::Unknown);
        record.Decided({3}, false);
        EXPECT_EQ(record.RestLines(), std::vector<int>({3, 4, 5, 7}));
        record.SaveSent(QStringLiteral("B"), {4}, "{}");
    }
    const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path());
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(ReadAll(settled[0].RestPath), QByteArray("T1,T2\r\nb,\x83\x65\x83\x58\x83\x67\nd,4\r\ne,5"));
    EXPECT_EQ(ReadAll(settled[0].CheckPath), QByteArray("T1,T2\r\na,1\r\nc,3\r"));
}
