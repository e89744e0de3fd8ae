// The run record of an import and the rest and check files made from it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_ops.h"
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

// A run as the import drives its record: per order the lock, one save of
// its lines (which the server stores) and the release. A record that cannot
// say a lock or a save about to go stops the run, as a write that failed
// does: no new order, no save. Gives the lines the run stored.
struct TDrivenRun
{
    std::vector<int> Stored;
    int Steps = 0; // entries asked for
};

TDrivenRun DriveRun(TImportRunRecord& Record, int StopAfterSteps = -1)
{
    static const std::vector<std::pair<QString, std::vector<int>>> orders = {
        {QStringLiteral("SZ/1"), {2, 3}}, {QStringLiteral("SZ 2"), {4}}, {QStringLiteral("SZ3"), {5, 7}}};
    TDrivenRun run;
    const auto more = [&] { return !Record.Failed() && (StopAfterSteps < 0 || run.Steps < StopAfterSteps); };
    for (const auto& [order, lines] : orders) {
        if (!more())
            break;
        ++run.Steps;
        if (!Record.OrderLocked(order))
            break;
        if (more()) {
            ++run.Steps;
            if (Record.SaveSent(order, lines)) {
                run.Stored.insert(run.Stored.end(), lines.begin(), lines.end());
                ++run.Steps;
                Record.SaveSettled(TImportRunRecord::TOutcome::Stored);
            }
        }
        ++run.Steps;
        Record.OrderReleased(order); // the lock goes back whatever happened
    }
    return run;
}

// The data lines of a file written by WriteRestFiles (after one title line).
std::set<QByteArray> LinesOf(const QString& Path)
{
    std::set<QByteArray> lines;
    if (Path.isEmpty())
        return lines;
    const QByteArray bytes = ReadAll(Path);
    const auto spans = LineSpans(bytes);
    for (std::size_t i = 1; i < spans.size(); ++i)
        lines.insert(bytes.mid(spans[i].first, spans[i].second));
    return lines;
}

std::set<QByteArray> LinesOf(const std::vector<int>& Lines)
{
    const auto spans = LineSpans(kFile);
    std::set<QByteArray> out;
    for (const int l : Lines)
        out.insert(kFile.mid(spans[static_cast<std::size_t>(l - 1)].first, spans[static_cast<std::size_t>(l - 1)].second));
    return out;
}

int FilesLike(const QString& Folder, const QString& Pattern)
{
    return static_cast<int>(QDir(Folder).entryList({Pattern}, QDir::Files | QDir::Hidden).size());
}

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

// The record's disk fills at any entry of a run: the entry that fails is
// the last one asked for (a lock is not asked for, a save not sent), and
// whatever moment a kill then comes, the next start's settling names no
// stored line in the rest file and leaves no line out of both files. When
// the run's end wrote its own files before the kill, they are taken as they
// are: one rest file, the run's.
TEST(ImportRunRecordTest, ARecordWhoseDiskFillsStopsTheRunAndIsSettledWithoutDoubles)
{
    // The bytes each entry leaves on the disk (after the header), from a run with room.
    std::vector<qint64> ends{0};
    {
        QTemporaryDir dir;
        const QString import = dir.filePath(QStringLiteral("parts.csv"));
        WriteAll(import, kFile);
        TImportRunRecord::SetEntryHookForTests([&ends](const QByteArray& Entry) {
            if (!Entry.startsWith("qtx-run"))
                ends.push_back(ends.back() + Entry.size() + 1);
            return 0;
        });
        TImportRunRecord record;
        const bool begun = record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223000"), 1,
                                        {2, 3, 4, 5, 7});
        const TDrivenRun run = DriveRun(record);
        TImportRunRecord::SetEntryHookForTests({});
        ASSERT_TRUE(begun);
        EXPECT_EQ(run.Steps, 12);
        ASSERT_EQ(ends.size(), 13u); // 4 entries for each of 3 orders
    }
    const std::set<QByteArray> all = LinesOf(std::vector<int>{2, 3, 4, 5, 7});
    for (std::size_t cut = 1; cut < ends.size(); ++cut) {
        for (const bool filesWritten : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "the entry " << cut << " torn, the run's files written: " << filesWritten);
            QTemporaryDir dir;
            const QString import = dir.filePath(QStringLiteral("parts.csv"));
            WriteAll(import, kFile);
            TDrivenRun run;
            std::vector<int> ownRest, ownCheck;
            {
                TImportRunRecord record;
                ASSERT_TRUE(record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223000"), 1,
                                         {2, 3, 4, 5, 7}));
                // Room for the entries before this one and half of it.
                plat::SimulateSmallDiskForTests(dir.path(), ends[cut - 1] + (ends[cut] - ends[cut - 1]) / 2);
                run = DriveRun(record);
                plat::SimulateSmallDiskForTests(QString(), 0);
                EXPECT_TRUE(record.Failed());
                EXPECT_FALSE(record.WriteFailure().isEmpty());
                // After a failed save or outcome only the release follows.
                EXPECT_EQ(run.Steps, static_cast<int>(cut) + (cut % 4 == 2 || cut % 4 == 3 ? 1 : 0))
                    << "an entry was asked for after the record failed";
                ownRest = record.RestLines();
                ownCheck = record.CheckLines();
                EXPECT_TRUE(ownCheck.empty());
                if (filesWritten) {
                    const TRestFiles own = WriteRestFiles(dir.path(), import, record.Stamp(), kFile, 1, ownRest, ownCheck);
                    ASSERT_TRUE(own.Error.isEmpty()) << own.Error.toStdString();
                }
                // Killed here: the record neither ended nor says where the rest went.
            }
            const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path());
            ASSERT_EQ(settled.size(), 1u);
            EXPECT_TRUE(settled[0].Problem.isEmpty()) << settled[0].Problem.toStdString();
            const std::set<QByteArray> rest = LinesOf(settled[0].RestPath);
            const std::set<QByteArray> check = LinesOf(settled[0].CheckPath);
            const std::set<QByteArray> stored = LinesOf(run.Stored);
            for (const QByteArray& line : all) {
                EXPECT_FALSE(stored.count(line) && rest.count(line)) << "stored, and in the rest file: " << line.data();
                EXPECT_TRUE(stored.count(line) || rest.count(line) || check.count(line)) << "lost: " << line.data();
            }
            if (filesWritten) {
                EXPECT_EQ(rest, LinesOf(ownRest));
            }
            EXPECT_LE(FilesLike(dir.path(), QStringLiteral("parts-rest-*")), 1);
            EXPECT_EQ(FilesLike(dir.path(), QStringLiteral(".parts-*")), 0) << "a hidden part file was left";
        }
    }
}

// The record cannot be begun (its disk is full): Begin says so, with the
// system's reason, and leaves no record behind.
TEST(ImportRunRecordTest, ARecordThatCannotBeBegunLeavesNothing)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    plat::SimulateSmallDiskForTests(dir.path(), 20);
    TImportRunRecord record;
    QString error;
    const bool begun =
        record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223000"), 1, {2, 3, 4, 5, 7}, &error);
    plat::SimulateSmallDiskForTests(QString(), 0);
    EXPECT_FALSE(begun);
    EXPECT_TRUE(record.Failed());
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << error.toStdString();
    EXPECT_TRUE(record.RecordPath().isEmpty());
    EXPECT_EQ(FilesLike(dir.path(), QStringLiteral(".qtxrun-*")), 0);
    EXPECT_FALSE(record.OrderLocked(QStringLiteral("SZ1")));
}

// A kill between the rest file's write and the record's "files" entry: the
// settling takes the run's file as it is, and writes no second one alike. A
// file of the same name that the run did not make (other lines) is not taken.
TEST(ImportRunRecordTest, TheRunsOwnRestFileIsTakenNotWrittenTwice)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    TRestFiles own;
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223000"), 1,
                                 {2, 3, 4, 5, 7}));
        ASSERT_TRUE(record.OrderLocked(QStringLiteral("SZ1")));
        ASSERT_TRUE(record.SaveSent(QStringLiteral("SZ1"), {2, 3}));
        record.SaveSettled(TImportRunRecord::TOutcome::Stored);
        ASSERT_TRUE(record.SaveSent(QStringLiteral("SZ1"), {4}));
        record.SaveSettled(TImportRunRecord::TOutcome::Unknown);
        own = WriteRestFiles(dir.path(), import, record.Stamp(), kFile, 1, record.RestLines(), record.CheckLines());
        ASSERT_TRUE(own.Error.isEmpty());
        ASSERT_FALSE(own.RestPath.isEmpty());
        ASSERT_FALSE(own.CheckPath.isEmpty());
    }
    const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path());
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].RestPath, own.RestPath);
    EXPECT_EQ(settled[0].CheckPath, own.CheckPath);
    EXPECT_EQ(FilesLike(dir.path(), QStringLiteral("parts-rest-*")), 1);
    EXPECT_EQ(FilesLike(dir.path(), QStringLiteral("parts-check-*")), 1);

    // Not the run's: a file of that name holding a line the import file has not.
    QTemporaryDir other;
    const QString otherImport = other.filePath(QStringLiteral("parts.csv"));
    WriteAll(otherImport, kFile);
    WriteAll(other.filePath(QStringLiteral("parts-rest-20261214-223000.csv")), "T1,T2\r\nz,9\r\n");
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(other.path(), otherImport, IdentityOf(otherImport), QStringLiteral("20261214-223000"),
                                 1, {2, 3, 4, 5, 7}));
    }
    const std::vector<TSettledRun> again = SettleUnfinishedRuns(other.path());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(QFileInfo(again[0].RestPath).fileName(), QStringLiteral("parts-rest-20261214-223000-2.csv"));
    EXPECT_EQ(LinesOf(again[0].RestPath), LinesOf(std::vector<int>{2, 3, 4, 5, 7}));
}

// A real limit of the system, in a child process: the file-size limit
// (RLIMIT_FSIZE, SIGXFSZ ignored) cuts the record during the run. The
// child's run stops at the entry that failed; the settling of its record
// names no line the child stored in the rest file.
TEST(ImportRunRecordTest, AFileSizeLimitStopsTheRunInAChildProcess)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    const plat::TFileIdentity id = IdentityOf(import);
    qint64 header = 0;
    {
        QTemporaryDir probe;
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(probe.path(), import, id, QStringLiteral("20261214-223000"), 1, {2, 3, 4, 5, 7}));
        header = record.BytesWritten();
    }
    // Room for the first order (lock, save, saved, release: about 40 bytes)
    // and a part of the second.
    const rlim_t limit = static_cast<rlim_t>(header + 55);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit lim{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        TImportRunRecord record;
        if (!record.Begin(dir.path(), import, id, QStringLiteral("20261214-223000"), 1, {2, 3, 4, 5, 7}))
            ::_exit(2);
        const TDrivenRun run = DriveRun(record);
        QByteArray out;
        for (const int l : run.Stored)
            out += QByteArray::number(l) + ',';
        out += record.Failed() ? "F" : "-";
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], out.constData(), static_cast<size_t>(out.size()));
        ::_exit(0); // killed, in effect: no end
    }
    ::close(pipeFds[1]);
    QByteArray said;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(said.endsWith('F')) << "the limit did not cut the record: " << said.data();
    std::vector<int> stored;
    for (const QByteArray& l : said.chopped(1).split(','))
        if (!l.isEmpty())
            stored.push_back(l.toInt());
    EXPECT_EQ(stored, std::vector<int>({2, 3}));
    const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path());
    ASSERT_EQ(settled.size(), 1u);
    const std::set<QByteArray> rest = LinesOf(settled[0].RestPath);
    const std::set<QByteArray> check = LinesOf(settled[0].CheckPath);
    EXPECT_EQ(rest, LinesOf(std::vector<int>{4, 5, 7}));
    EXPECT_TRUE(check.empty());
}
