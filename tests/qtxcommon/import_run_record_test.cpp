// The run record of an import and the rest and check files made from it.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QFileInfo>
#include <QCryptographicHash>

#include <algorithm>
#include <functional>
#include <map>
#include <csignal>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/machine_identity.h"
#include "qtxcommon/import_left_register.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_run_io.h"
#include "qtxcommon/import_run_notes.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_run_settling.h"
#include "row_keys.h"
#include "qtxcommon/import_stored_rows.h"
#include "support/file_bytes.h"
#include "support/timing.h"
#include "util/shared_clock.h"

namespace {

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

// The header a program of this machine writes for a run of Import (its
// folder the import folder), claiming Size bytes and the data lines Lines.
QString RecordHeader(const QString& Import, qint64 Size, const QString& Lines, const QString& Machine = QString(),
                     const QString& Folder = QString())
{
    const TRunOwner here = TRunOwner::Here(QFileInfo(Import).absolutePath());
    return QStringLiteral("qtx-run\t1\npath\t%1\nidentity\t1\t2\t%2\t3\nstart\t20261214-223000\n"
                          "titles\t1\nlines\t%3\npid\t1\nowner\t%4\t%5\n")
        .arg(Import)
        .arg(Size)
        .arg(Lines, Machine.isEmpty() ? here.Machine : Machine, Folder.isEmpty() ? here.ImportFolder : Folder);
}

QByteArray Digest(const QByteArray& Bytes)
{
    return QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256);
}

// The record of a run killed after its first data line was stored.
QString KilledRun(const QString& Folder, const QString& Import, const QString& Stamp)
{
    plat::TFileIdentity id = IdentityOf(Import);
    id.Digest = Digest(ReadAll(Import));
    TImportRunRecord record;
    EXPECT_TRUE(record.Begin(Folder, Import, id, Stamp, 1, {2, 3, 4, 5, 7}));
    record.Stored({2});
    return record.RecordPath();
}

double ThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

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
        EXPECT_TRUE(SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path())).empty());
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
    const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_TRUE(settled[0].Problem.isEmpty()) << settled[0].Problem.toStdString();
    EXPECT_EQ(settled[0].LockedOrder, QStringLiteral("SZ 2"));
    EXPECT_EQ(ReadAll(settled[0].RestPath), QByteArray("T1,T2\r\nd,4\r\ne,5"));
    EXPECT_EQ(ReadAll(settled[0].CheckPath), QByteArray("T1,T2\r\nc,3\r"));
    // Once.
    EXPECT_TRUE(SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path())).empty());
    TKeptRun kept;
    EXPECT_TRUE(UnfinishedRunOf(dir.path(), import, id, &kept));
    EXPECT_EQ(kept.RestPath, settled[0].RestPath);
    EXPECT_EQ(kept.CheckPath, settled[0].CheckPath);
    EXPECT_FALSE(kept.Ended);
    // A changed file is another file; once it is, the record goes.
    WriteAll(import, kFile + "\r\nf,6");
    EXPECT_FALSE(UnfinishedRunOf(dir.path(), import, IdentityOf(import)));
    EXPECT_TRUE(SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path())).empty());
    EXPECT_FALSE(QFile::exists(recordPath));
}

// A killed run whose rows were read at moments of their own (the kept file
// corrected, rows left as an earlier import read them) keeps them in its
// record, and the rest file its settling writes carries them, by its own
// lines (fault seen: the settling's rest file carrying the run's moment
// alone, its note without them).
TEST(ImportRunRecordTest, AKilledRunsRestFileKeepsItsRowsMoments)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    const plat::TFileIdentity id = IdentityOf(import);
    const TRowMoment early{QStringLiteral("20261214-080000"), QStringLiteral("pc-1")};
    const TRowMoment earlier{QStringLiteral("20261213-170000"), QStringLiteral("pc-2"),
                             QStringLiteral("0123456789abcdef0123456789abcdef")};
    {
        TImportRunRecord record;
        record.SetRowMoments({{3, early}, {5, early}, {7, earlier}});
        ASSERT_TRUE(record.Begin(dir.path(), import, id, QStringLiteral("20261214-223000"), 1, {2, 3, 4, 5, 7},
                                 nullptr, {{QStringLiteral("columns"), QStringLiteral("T1,T2")}}));
        record.OrderLocked(QStringLiteral("SZ/1"));
        record.SaveSent(QStringLiteral("SZ/1"), {2, 3});
        record.SaveSettled(TImportRunRecord::TOutcome::Stored);
        record.OrderReleased(QStringLiteral("SZ/1"));
    }
    const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_TRUE(settled[0].Problem.isEmpty()) << settled[0].Problem.toStdString();
    EXPECT_EQ(ReadAll(settled[0].RestPath), QByteArray("T1,T2\r\nc,3\rd,4\r\ne,5"));
    const TRunFileCarried carried = RunFileCarriedOf(dir.path(), QFileInfo(settled[0].RestPath).fileName());
    EXPECT_EQ(carried.Rows, (std::map<int, TRowMoment>{{3, early}, {4, earlier}}));
}

// A killed run of a rest file (three of the twelve rows of parts.csv's
// import) is settled: the rest file its settling writes is a part of
// parts.csv, the whole file the rest file it read carries, at any depth,
// as the moment its values were read is (fault seen: the settling's rest
// file carrying the killed run's file, the 3-row rest file, as its whole,
// so that a rest file of a rest file is measured by the rows of the rest
// file before it).
TEST(ImportRunRecordTest, AKilledRunOfARestFileLeavesARestFileOfTheFirstImportsWholeFile)
{
    QTemporaryDir dir;
    const TRunSettings settings = {{QStringLiteral("columns"), QStringLiteral("T1,T2")}};
    const QByteArray whole = Digest("parts.csv as its first import read it");
    const TRunFileCarried first{QStringLiteral("20261214-080000"), QStringLiteral("pc-1"), whole, 12};
    const QString rest = WriteRestFiles(dir.path(), dir.filePath(QStringLiteral("parts.csv")),
                                        QStringLiteral("20261214-080000"), kFile, 1, {2, 3, 4}, {}, false, settings,
                                        nullptr, first)
                             .RestPath;
    ASSERT_FALSE(rest.isEmpty());
    // Its import (its record keeps the content it read), killed.
    plat::TFileIdentity id = IdentityOf(rest);
    id.Digest = Digest(ReadAll(rest));
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(dir.path(), rest, id, QStringLiteral("20261214-223000"), 1, {2, 3, 4}, nullptr,
                                 settings));
        record.OrderLocked(QStringLiteral("SZ/1"));
    }
    const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_TRUE(settled[0].Problem.isEmpty()) << settled[0].Problem.toStdString();
    ASSERT_FALSE(settled[0].RestPath.isEmpty());
    ASSERT_NE(settled[0].RestPath, rest);
    const TRunFileCarried carried = RunFileCarriedOf(dir.path(), QFileInfo(settled[0].RestPath).fileName());
    EXPECT_EQ(carried.ReadStamp, QStringLiteral("20261214-080000"));
    EXPECT_EQ(carried.WholeDigest.toHex().toStdString(), whole.toHex().toStdString());
    EXPECT_EQ(carried.WholeRows, 12);
}

TEST(ImportRunRecordTest, AMalformedRecordIsKeptAsideAndNotTrusted)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    const QString header = RecordHeader(import, kFile.size(), QStringLiteral("2-5,7"));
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
        {"two owners", header.toUtf8() + "owner\tx\t/y\n"},
        {"a digest that is none", header.toUtf8() + "digest\t12ab\n"},
        {"a session that is no log id", header.toUtf8() + "session\t0\nlock\tA\n"},
        {"a session of letters", header.toUtf8() + "session\tx1\nlock\tA\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QStringLiteral(".qtxrun-20261214-223000-1"));
        WriteAll(path, c.Bytes);
        const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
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
        SetSaveDecider([&](const QByteArray& Expect, int, QString&, std::vector<int>&) {
            asked.push_back(Expect);
            return Expect.contains("\"B\"") ? c.InFlight : c.Settled;
        });
        const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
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
    const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(ReadAll(settled[0].RestPath), QByteArray("T1,T2\r\nb,\x83\x65\x83\x58\x83\x67\nd,4\r\ne,5"));
    EXPECT_EQ(ReadAll(settled[0].CheckPath), QByteArray("T1,T2\r\na,1\r\nc,3\r"));
}

// The reads that decide saves not known keep within the time the settling
// is given, in all: each decision gets what is left as its ceiling, and once
// too little is left a save is not asked about. Such a save stays not known,
// as one whose order cannot be read: its lines go to the check file, never
// to the rest file.
TEST(ImportRunRecordTest, TheReadsOfASettlingKeepWithinTheTimeGiven)
{
    using O = TImportRunRecord::TOutcome;
    struct TCase
    {
        const char* Name;
        bool Hangs;   // the decider takes its whole ceiling and cannot tell
        qint64 Given; // the settling's time for reads
        int Asked;    // of the three saves
    };
    const TCase cases[] = {
        {"a server that answers", false, 5000, 3},
        {"a server that never answers", true, 300, 1},
        {"too little time", false, kMinSettleReadMs - 1, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString import = dir.filePath(QStringLiteral("parts.csv"));
        WriteAll(import, kFile);
        for (int run = 0; run < 3; ++run) {
            TImportRunRecord record;
            ASSERT_TRUE(record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-22300%1").arg(run),
                                     1, {2, 3, 4, 5, 7}));
            record.SaveSent(QStringLiteral("A"), {2, 3}, "{\"save\":\"A\"}");
        }
        std::vector<int> ceilings;
        SetSaveDecider([&](const QByteArray&, int CeilingMs, QString&, std::vector<int>&) {
            ceilings.push_back(CeilingMs);
            if (!c.Hangs)
                return O::NotStored;
            ::usleep(static_cast<useconds_t>(std::min(CeilingMs, 2000)) * 1000);
            return O::Unknown;
        });
        qint64 left = c.Given;
        const std::vector<TSettledRun> settled =
            SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()), {}, nullptr, &left);
        SetSaveDecider(nullptr);
        ASSERT_EQ(settled.size(), 3u);
        ASSERT_EQ(static_cast<int>(ceilings.size()), c.Asked);
        for (const int ceiling : ceilings)
            EXPECT_LE(ceiling, c.Given);
        if (c.Hangs) {
            EXPECT_EQ(ceilings[0], c.Given);
            EXPECT_LT(left, kMinSettleReadMs);
        }
        using L = std::vector<int>;
        const bool decided = !c.Hangs && c.Asked > 0;
        for (const TSettledRun& run : settled) {
            EXPECT_EQ(LinesOf(run.RestPath), LinesOf(decided ? L{2, 3, 4, 5, 7} : L{4, 5, 7}));
            EXPECT_EQ(LinesOf(run.CheckPath), LinesOf(decided ? L{} : L{2, 3}));
        }
    }
}

// A rest or check file's write killed before the file got its name leaves
// a hidden partial file. Settling the run removes those of its own (written
// by the run, or by a settling that was killed), and leaves alone those a
// live process is writing, those of a run still going, of another owner's
// run, and any while another run of the same second has a record there.
TEST(ImportRunRecordTest, HiddenPartialFilesOfASettledRunAreRemoved)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    // A pid no process holds now: a child that has ended.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const auto partial = [&](const QString& Stamp, const char* Word, qint64 Pid) {
        const QString path =
            dir.filePath(QStringLiteral(".parts-%1-%2.csv.%3.part").arg(QString::fromLatin1(Word), Stamp).arg(Pid));
        WriteAll(path, "T1,T2\r\na,");
        return path;
    };
    // The killed run: the record (its pid is this process's) and what its
    // end, a killed settling and a live writer left.
    const QString killed = QStringLiteral("20261214-223000");
    KilledRun(dir.path(), import, killed);
    const QString ownEnd = partial(killed, "check", ::getpid());
    const QString killedSettling = partial(killed, "rest", gone);
    const QString liveWriter = partial(killed, "rest", ::getppid());
    // A run still going, its record locked.
    TImportRunRecord going;
    ASSERT_TRUE(going.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223100"), 1, {2, 3}));
    const QString goingsOwn = partial(QStringLiteral("20261214-223100"), "rest", ::getpid());
    // Another machine's run, ended by a kill.
    WriteAll(dir.filePath(QStringLiteral(".qtxrun-20261214-223200-7")),
             RecordHeader(import, kFile.size(), QStringLiteral("2-7"), QStringLiteral("another-pc")).toUtf8());
    const QString anothers = partial(QStringLiteral("20261214-223200"), "rest", gone);
    // Another machine's run of the killed run's second.
    const QString sameSecond = dir.filePath(QStringLiteral(".qtxrun-20261214-223000-8"));
    WriteAll(sameSecond, RecordHeader(import, kFile.size(), QStringLiteral("2-7"), QStringLiteral("another-pc")).toUtf8());

    const TRunOwner here = TRunOwner::Here(dir.path());
    ASSERT_EQ(SettleUnfinishedRuns(dir.path(), here).size(), 1u);
    for (const QString& path : {ownEnd, killedSettling, liveWriter, goingsOwn, anothers})
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    // Once no other record is of that second, the settled run's record
    // (kept while its file is unchanged) is met again.
    ASSERT_TRUE(QFile::remove(sameSecond));
    SettleUnfinishedRuns(dir.path(), here);
    EXPECT_FALSE(QFile::exists(ownEnd));
    EXPECT_FALSE(QFile::exists(killedSettling));
    for (const QString& path : {liveWriter, goingsOwn, anothers})
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
}

// Only the program of the machine and import folder that wrote a record
// settles it; a record of that owner naming a file outside its import folder
// never makes a rest file of that file.
TEST(ImportRunRecordTest, OnlyTheOwnerSettlesARunAndOnlyForItsOwnFolder)
{
    QTemporaryDir dir;
    const QString imports = dir.filePath(QStringLiteral("in"));
    const QString logs = dir.filePath(QStringLiteral("log"));
    ASSERT_TRUE(QDir().mkpath(imports) && QDir().mkpath(logs));
    const QString import = imports + QStringLiteral("/parts.csv");
    WriteAll(import, kFile);
    const QString record = KilledRun(logs, import, QStringLiteral("20261214-223000"));
    // Another import folder, another machine: left alone, not even read.
    EXPECT_TRUE(SettleUnfinishedRuns(logs, TRunOwner::Here(dir.path())).empty());
    TRunOwner elsewhere = TRunOwner::Here(imports);
    elsewhere.Machine += QStringLiteral("-other");
    EXPECT_TRUE(SettleUnfinishedRuns(logs, elsewhere).empty());
    EXPECT_TRUE(QFile::exists(record));
    EXPECT_EQ(QDir(logs).entryList(QDir::Files).size(), 0);
    // The owner settles it.
    const std::vector<TSettledRun> mine = SettleUnfinishedRuns(logs, TRunOwner::Here(imports + u'/'));
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(ReadAll(mine[0].RestPath), QByteArray("T1,T2\r\nb,\x83\x65\x83\x58\x83\x67\nc,3\rd,4\r\ne,5"));

    // Planted: a record claiming this owner for a file the program can read
    // elsewhere (here the record itself's neighbour), and one without owner.
    const QString secret = dir.filePath(QStringLiteral("secret.csv"));
    WriteAll(secret, "T\nkey,1\nkey,2\n");
    WriteAll(logs + QStringLiteral("/.qtxrun-20261214-223001-7"),
             RecordHeader(secret, 14, QStringLiteral("2-3"), QString(), TRunOwner::Here(imports).ImportFolder).toUtf8());
    WriteAll(logs + QStringLiteral("/.qtxrun-20261214-223002-7"),
             QStringLiteral("qtx-run\t1\npath\t%1\nidentity\t1\t2\t14\t3\nstart\t20261214-223000\ntitles\t1\n"
                            "lines\t2-3\npid\t1\n")
                 .arg(secret)
                 .toUtf8());
    const std::vector<TSettledRun> planted = SettleUnfinishedRuns(logs, TRunOwner::Here(imports));
    ASSERT_EQ(planted.size(), 1u);
    EXPECT_FALSE(planted[0].Problem.isEmpty());
    EXPECT_TRUE(planted[0].RestPath.isEmpty());
    EXPECT_TRUE(QFile::exists(logs + QStringLiteral("/.qtxrun-20261214-223001-7.bad")));
    EXPECT_TRUE(QFile::exists(logs + QStringLiteral("/.qtxrun-20261214-223002-7")));
    for (const QString& name : QDir(logs).entryList(QDir::Files))
        EXPECT_FALSE(ReadAll(logs + u'/' + name).contains("key,")) << name.toStdString();
}

// The file is judged by its content: only touched, or written again with
// the same bytes, it is the run's file (its rest file is written, its Open
// refused); rewritten in place with the same size and its time put back, it
// is another file, and no rest file is cut from its new bytes.
TEST(ImportRunRecordTest, TheFileIsJudgedByItsContent)
{
    const auto touch = [](const QString& Path, qint64 ModifiedNs) {
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ModifiedNs / 1000000000LL),
                                                      static_cast<long>(ModifiedNs % 1000000000LL)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), times, 0), 0);
    };
    {
        SCOPED_TRACE("touched, then written again with the same bytes");
        QTemporaryDir dir;
        const QString import = dir.filePath(QStringLiteral("parts.csv"));
        WriteAll(import, kFile);
        plat::TFileIdentity id = IdentityOf(import);
        KilledRun(dir.path(), import, QStringLiteral("20261214-223000"));
        touch(import, id.ModifiedNs + 5000000000LL);
        const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_FALSE(settled[0].FileChanged);
        EXPECT_EQ(ReadAll(settled[0].RestPath), QByteArray("T1,T2\r\nb,\x83\x65\x83\x58\x83\x67\nc,3\rd,4\r\ne,5"));
        // Another inode, the same bytes: still refused at Open.
        QFile::remove(import);
        WriteAll(import, kFile);
        plat::TFileIdentity now = IdentityOf(import);
        now.Digest = Digest(kFile);
        TKeptRun kept;
        EXPECT_TRUE(UnfinishedRunOf(dir.path(), import, now, &kept));
        EXPECT_EQ(kept.RestPath, settled[0].RestPath);
        EXPECT_TRUE(UnfinishedRunOf(dir.path(), import));
        EXPECT_TRUE(SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path())).empty());
        // Other bytes: opens as usual.
        now.Digest = Digest(kFile + "x");
        EXPECT_FALSE(UnfinishedRunOf(dir.path(), import, now));
    }
    {
        SCOPED_TRACE("rewritten in place with the same size, its time put back");
        QTemporaryDir dir;
        const QString import = dir.filePath(QStringLiteral("parts.csv"));
        WriteAll(import, kFile);
        const plat::TFileIdentity id = IdentityOf(import);
        KilledRun(dir.path(), import, QStringLiteral("20261214-223000"));
        QByteArray other = kFile;
        other.replace("d,4", "z,9");
        QFile f(import);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(other), other.size());
        f.close();
        touch(import, id.ModifiedNs);
        ASSERT_EQ(IdentityOf(import).ModifiedNs, id.ModifiedNs);
        ASSERT_EQ(IdentityOf(import).Inode, id.Inode);
        const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_TRUE(settled[0].FileChanged);
        EXPECT_TRUE(settled[0].RestPath.isEmpty());
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            EXPECT_FALSE(ReadAll(dir.filePath(name)).contains("z,9") && name != QStringLiteral("parts.csv"))
                << name.toStdString();
    }
}

// A record is read within bounds: a FIFO or a link is never read (no
// settling and no Open waits on it), a record over 64 MiB is refused unread,
// and the lines a record claims are bounded by the file it names, not by
// what it says of that file.
TEST(ImportRunRecordTest, ARecordIsReadWithinBounds)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    const TRunOwner owner = TRunOwner::Here(dir.path());
    plat::TFileIdentity id = IdentityOf(import);
    id.Digest = Digest(kFile);
    {
        SCOPED_TRACE("a FIFO and a link");
        const QString fifo = dir.filePath(QStringLiteral(".qtxrun-20261214-223000-1"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString elsewhere = dir.filePath(QStringLiteral("record"));
        WriteAll(elsewhere, RecordHeader(import, kFile.size(), QStringLiteral("2-5,7")).toUtf8() + "files\t\t\n");
        const QString link = dir.filePath(QStringLiteral(".qtxrun-20261214-223000-2"));
        ASSERT_TRUE(QFile::link(elsewhere, link));
        // A reader of the FIFO would wait for ever: the test would hang.
        EXPECT_TRUE(SettleUnfinishedRuns(dir.path(), owner).empty());
        EXPECT_FALSE(UnfinishedRunOf(dir.path(), import, id));
        EXPECT_TRUE(QFileInfo(fifo).exists() && QFileInfo(link).isSymLink());
        QFile::remove(fifo);
        QFile::remove(link);
    }
    {
        SCOPED_TRACE("over 64 MiB");
        const QString big = dir.filePath(QStringLiteral(".qtxrun-20261214-223000-3"));
        QByteArray bytes = RecordHeader(import, kFile.size(), QStringLiteral("2-5,7")).toUtf8();
        const QByteArray entry = "lock\tSZ0001\nrelease\tSZ0001\n";
        bytes.reserve((qint64(64) << 20) + 2 * entry.size());
        while (bytes.size() <= (qint64(64) << 20))
            bytes += entry;
        WriteAll(big, bytes);
        const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), owner);
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_TRUE(settled[0].Problem.contains(QStringLiteral("larger than"))) << settled[0].Problem.toStdString();
        EXPECT_TRUE(settled[0].RestPath.isEmpty());
        EXPECT_TRUE(QFile::remove(big + QStringLiteral(".bad")));
    }
    {
        SCOPED_TRACE("lines beyond the file's");
        // kFile has 7 lines: line 8 is none of them, whatever size is claimed.
        const QString beyond = dir.filePath(QStringLiteral(".qtxrun-20261214-223000-4"));
        WriteAll(beyond, RecordHeader(import, kFile.size(), QStringLiteral("2-5,7-8")).toUtf8() +
                             "digest\t" + id.Digest.toHex() + '\n');
        const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), owner);
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_FALSE(settled[0].Problem.isEmpty());
        EXPECT_TRUE(settled[0].RestPath.isEmpty() && settled[0].CheckPath.isEmpty());
        EXPECT_TRUE(QFile::remove(beyond + QStringLiteral(".bad")));
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*-rest-*")}, QDir::Files).size(), 0);
    }
    {
        SCOPED_TRACE("a size and lines the file cannot hold");
        // A few hundred bytes claiming 2^12 and 2^24 lines: the second costs
        // no more than the first.
        double cost[2] = {};
        for (int k = 0; k < 2; ++k) {
            const int lines = k == 0 ? 1 << 12 : 1 << 24;
            const QString claim = dir.filePath(QStringLiteral(".qtxrun-20261214-223000-5"));
            WriteAll(claim, RecordHeader(import, lines, QStringLiteral("2-%1").arg(lines)).toUtf8() +
                                QStringLiteral("stored\t2-%1\n").arg(lines / 2).toUtf8());
            const double before = ThreadCpuMs();
            const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), owner);
            cost[k] = ThreadCpuMs() - before;
            ASSERT_EQ(settled.size(), 1u);
            EXPECT_TRUE(settled[0].FileChanged);
            EXPECT_TRUE(QFile::remove(claim + QStringLiteral(".bad")));
        }
        EXPECT_LT(cost[1], 10 * cost[0] + 50) << cost[0] << " ms against " << cost[1] << " ms";
    }
}

// Many records: a settling stopped (a budget, the end of the program) leaves
// the others to the next one, and each is settled once.
TEST(ImportRunRecordTest, ASettlingStoppedGoesOnAtTheNext)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    const TRunOwner owner = TRunOwner::Here(dir.path());
    for (int i = 0; i < 40; ++i)
        WriteAll(dir.filePath(QStringLiteral(".qtxrun-20261214-2230%1-9").arg(i, 2, 10, QChar(u'0'))), "garbage\n");
    int asked = 0;
    bool left = false;
    const auto tenEach = [&asked] { return ++asked % 11 == 0; };
    std::size_t total = 0;
    for (int round = 0; round < 10; ++round) {
        const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), owner, tenEach, &left);
        EXPECT_LE(settled.size(), 10u);
        total += settled.size();
        if (!left)
            break;
    }
    EXPECT_FALSE(left);
    EXPECT_EQ(total, 40u);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".qtxrun-*.bad")}, QDir::Files | QDir::Hidden).size(), 40);
}

// A run that ended with rows not stored keeps its record: the unchanged
// file is not imported again as a whole; changed, it is another file and
// the record goes.
TEST(ImportRunRecordTest, ARunThatEndedWithRowsNotStoredKeepsItsFileFromASecondImport)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    plat::TFileIdentity id = IdentityOf(import);
    id.Digest = Digest(kFile);
    QString recordPath;
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(dir.path(), import, id, QStringLiteral("20261214-223000"), 1, {2, 3, 4, 5, 7}));
        recordPath = record.RecordPath();
        record.Stored({2, 3, 4, 5});
        const TRestFiles files = WriteRestFiles(dir.path(), import, record.Stamp(), kFile, 1, record.RestLines(), {});
        record.FilesWritten(files.RestPath, files.CheckPath);
        record.End();
    }
    ASSERT_TRUE(QFile::exists(recordPath));
    TKeptRun kept;
    ASSERT_TRUE(UnfinishedRunOf(dir.path(), import, id, &kept));
    EXPECT_TRUE(kept.Ended);
    EXPECT_EQ(ReadAll(kept.RestPath), QByteArray("T1,T2\r\ne,5"));
    EXPECT_TRUE(SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path())).empty());
    EXPECT_TRUE(QFile::exists(recordPath));
    WriteAll(import, kFile + "\r\nf,6");
    EXPECT_FALSE(UnfinishedRunOf(dir.path(), import));
    EXPECT_TRUE(SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path())).empty());
    EXPECT_FALSE(QFile::exists(recordPath));
    // A run that stored every row leaves no record.
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(dir.path(), import, id, QStringLiteral("20261214-223001"), 1, {2}));
        recordPath = record.RecordPath();
        record.Stored({2});
        record.FilesWritten(QString(), QString());
        record.End();
    }
    EXPECT_FALSE(QFile::exists(recordPath));
}

// A rest or check file is imported once, by whichever program of those
// sharing the folder notes it first; the time of that import is told.
TEST(ImportRunRecordTest, ARestFileIsNotedOnceImported)
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("parts-rest-20261214-223000.csv");
    const QByteArray digest = Digest("T\na,1\n");
    QString when, error;
    EXPECT_FALSE(RestFileImportedBefore(dir.path(), name, digest, &when, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(NoteRestFileImport(dir.path(), name, digest, &when, &error)) << error.toStdString();
    EXPECT_TRUE(RestFileImportedBefore(dir.path(), name, digest, &when, &error));
    EXPECT_FALSE(when.isEmpty());
    QString second;
    EXPECT_FALSE(NoteRestFileImport(dir.path(), name, digest, &second, &error));
    EXPECT_EQ(second, when);
    EXPECT_TRUE(error.isEmpty());
    // Another file of that name, another name of that content.
    EXPECT_TRUE(NoteRestFileImport(dir.path(), name, Digest("T\nb,1\n")));
    EXPECT_TRUE(NoteRestFileImport(dir.path(), QStringLiteral("parts-rest-20261214-223000-2.csv"), digest));
    // A note that is no regular file is not read, and nothing is noted.
    QTemporaryDir other;
    ASSERT_EQ(::mkfifo(QFile::encodeName(other.filePath(QStringLiteral(".qtximported"))).constData(), 0600), 0);
    error.clear();
    EXPECT_FALSE(NoteRestFileImport(other.path(), name, digest, &when, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The note of imported files names what each import left (its rest and
// check files) once that import noted them; a note as older programs wrote
// it (no such line) is read as before, and nothing is noted of a file whose
// import was not noted.
TEST(ImportRunRecordTest, TheNoteOfImportedFilesNamesWhatEachImportLeft)
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("parts-rest-20261214-223000.csv");
    const QByteArray digest = Digest("T\na,1\n");
    WriteAll(dir.filePath(QStringLiteral(".qtximported")),
             "parts-rest-20261214-223000.csv\t" + digest.toHex() + "\t2026%2F12%2F14%2022%3A40%3A00\n");
    QString when, error;
    TImportLeft left;
    EXPECT_TRUE(RestFileImportedBefore(dir.path(), name, digest, &when, &error, &left));
    EXPECT_EQ(when, QStringLiteral("2026/12/14 22:40:00"));
    EXPECT_FALSE(left.Known);
    EXPECT_FALSE(NoteRestFileLeft(dir.path(), QStringLiteral("other-rest-20261214-223000.csv"), digest, "/r", ""));
    EXPECT_FALSE(NoteRestFileLeft(dir.path(), name, Digest("T\nb,1\n"), "/r", ""));
    ASSERT_TRUE(NoteRestFileLeft(dir.path(), name, digest, QStringLiteral("/logs/parts-rest-20261215-080000.csv"),
                                 QStringLiteral("/logs/parts-check-20261215-080000.csv"), &error))
        << error.toStdString();
    EXPECT_TRUE(RestFileImportedBefore(dir.path(), name, digest, &when, &error, &left));
    EXPECT_EQ(when, QStringLiteral("2026/12/14 22:40:00"));
    EXPECT_TRUE(left.Known);
    EXPECT_EQ(left.RestPath, QStringLiteral("/logs/parts-rest-20261215-080000.csv"));
    EXPECT_EQ(left.CheckPath, QStringLiteral("/logs/parts-check-20261215-080000.csv"));
    EXPECT_FALSE(NoteRestFileImport(dir.path(), name, digest));
    EXPECT_FALSE(RestFileImportedBefore(dir.path(), QStringLiteral("other-rest-20261214-223000.csv"), digest));
    // A line of neither kind: the note is not trusted.
    QFile note(dir.filePath(QStringLiteral(".qtximported")));
    ASSERT_TRUE(note.open(QIODevice::Append));
    note.write("x\t" + digest.toHex() + "\twhen\t/r\n");
    note.close();
    error.clear();
    EXPECT_FALSE(RestFileImportedBefore(dir.path(), name, digest, &when, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 3"))) << error.toStdString();
}

// The rest of a rest file is named after the first file, and the check file
// of a rest file's import reads as a check file. What a check file's import
// did not store goes into a check file again (its saves are still not
// known), never into a rest file.
TEST(ImportRunRecordTest, TheRestOfARestFileKeepsItsNameShort)
{
    QTemporaryDir dir;
    const QString rest = dir.filePath(QStringLiteral("parts-rest-20261214-223000-2.csv"));
    WriteAll(rest, kFile);
    const TRestFiles files = WriteRestFiles(dir.path(), rest, QStringLiteral("20261215-080000"), kFile, 1, {2}, {3});
    EXPECT_EQ(QFileInfo(files.RestPath).fileName(), QStringLiteral("parts-rest-20261215-080000.csv"));
    EXPECT_EQ(QFileInfo(files.CheckPath).fileName(), QStringLiteral("parts-check-20261215-080000.csv"));
    const QString check = dir.filePath(QStringLiteral("a-rest-x-check-20261214-223000.tsv"));
    WriteAll(check, kFile);
    const TRestFiles of = WriteRestFiles(dir.path(), check, QStringLiteral("20261215-080000"), kFile, 1, {2, 4}, {3});
    EXPECT_TRUE(of.RestPath.isEmpty()) << of.RestPath.toStdString();
    EXPECT_EQ(QFileInfo(of.CheckPath).fileName(), QStringLiteral("a-rest-x-check-20261215-080000.tsv"));
    EXPECT_EQ(ReadAll(of.CheckPath), kFile.left(LineSpans(kFile)[4].first));
    EXPECT_TRUE(IsCheckFileName(QFileInfo(of.CheckPath).fileName()));
    EXPECT_FALSE(IsCheckFileName(QFileInfo(files.RestPath).fileName()));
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
            const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(QFileInfo(import).absolutePath()));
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
    const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(QFileInfo(import).absolutePath()));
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
    const std::vector<TSettledRun> again = SettleUnfinishedRuns(other.path(), TRunOwner::Here(QFileInfo(otherImport).absolutePath()));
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
    // A record write that never ends (one that loops on its failure) fails
    // the test within a minute; the child's few bytes wait in the pipe.
    int status = 0;
    const bool ended = WaitChildFor(child, 60000, status);
    QByteArray said;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, n);
    ::close(pipeFds[0]);
    ASSERT_TRUE(ended) << "the child's run did not end within a minute: " << said.data();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(said.endsWith('F')) << "the limit did not cut the record: " << said.data();
    std::vector<int> stored;
    for (const QByteArray& l : said.chopped(1).split(','))
        if (!l.isEmpty())
            stored.push_back(l.toInt());
    EXPECT_EQ(stored, std::vector<int>({2, 3}));
    const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(QFileInfo(import).absolutePath()));
    ASSERT_EQ(settled.size(), 1u);
    const std::set<QByteArray> rest = LinesOf(settled[0].RestPath);
    const std::set<QByteArray> check = LinesOf(settled[0].CheckPath);
    EXPECT_EQ(rest, LinesOf(std::vector<int>{4, 5, 7}));
    EXPECT_TRUE(check.empty());
}

// A write to the record fails while an order is locked: the run stops, and
// its release of the lock is still written (over what the failed write
// left), so that the next start does not warn of a lock given back. When
// the release cannot be written either, the lock is named: it may be held.
TEST(ImportRunRecordTest, ALockGivenBackAfterAFailedWriteIsNotNamedAtTheNextStart)
{
    for (const bool releaseFails : {false, true}) {
        SCOPED_TRACE(releaseFails ? "the release fails too" : "the release is written");
        QTemporaryDir dir;
        const QString import = dir.filePath(QStringLiteral("parts.csv"));
        WriteAll(import, kFile);
        {
            TImportRunRecord record;
            ASSERT_TRUE(record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223000"), 1,
                                     {2, 3, 4, 5, 7}));
            ASSERT_TRUE(record.OrderLocked(QStringLiteral("SZ/1")));
            TImportRunRecord::SetEntryHookForTests([releaseFails](const QByteArray& Entry) {
                return Entry.startsWith("save") || (releaseFails && Entry.startsWith("release")) ? ENOSPC : 0;
            });
            EXPECT_FALSE(record.SaveSent(QStringLiteral("SZ/1"), {2, 3}));
            record.OrderReleased(QStringLiteral("SZ/1"));
            // Nothing else is written after the failure.
            EXPECT_FALSE(record.OrderLocked(QStringLiteral("SZ 2")));
            TImportRunRecord::SetEntryHookForTests({});
            EXPECT_TRUE(record.Failed());
            // Killed here.
        }
        const std::vector<TSettledRun> settled =
            SettleUnfinishedRuns(dir.path(), TRunOwner::Here(QFileInfo(import).absolutePath()));
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_TRUE(settled[0].Problem.isEmpty()) << settled[0].Problem.toStdString();
        EXPECT_EQ(settled[0].LockedOrder, releaseFails ? QStringLiteral("SZ/1") : QString());
        EXPECT_EQ(LinesOf(settled[0].RestPath), LinesOf(std::vector<int>{2, 3, 4, 5, 7}));
        EXPECT_TRUE(settled[0].CheckPath.isEmpty());
    }
}

// The settings a run read its file with go into its record and beside each
// rest and check file it leaves (here settled after a kill), whatever their
// text; a file no run wrote has none, and a note that does not read as
// written is refused with its path and reason.
TEST(ImportRunRecordTest, TheRunsSettingsAreKeptBesideItsRestAndCheckFiles)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    const TRunSettings settings = {{QStringLiteral("columns"), QStringLiteral("SEIZONO,BUBAN,BUNM")},
                                   {QStringLiteral("title"), QStringLiteral("1")},
                                   {QStringLiteral("UNIQUE_BUBAN"), QStringLiteral("1")},
                                   {QStringLiteral("odd"), QStringLiteral("a\tb%c\n\u00e9")}};
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223000"), 1,
                                 {2, 3, 4, 5, 7}, nullptr, settings));
        record.OrderLocked(QStringLiteral("SZ/1"));
        record.SaveSent(QStringLiteral("SZ/1"), {2, 3}); // in flight when killed
    }
    const std::vector<TSettledRun> settled =
        SettleUnfinishedRuns(dir.path(), TRunOwner::Here(QFileInfo(import).absolutePath()));
    ASSERT_EQ(settled.size(), 1u);
    ASSERT_FALSE(settled[0].RestPath.isEmpty());
    ASSERT_FALSE(settled[0].CheckPath.isEmpty());
    for (const QString& path : {settled[0].RestPath, settled[0].CheckPath}) {
        TRunSettings read;
        QString error;
        EXPECT_TRUE(ReadRunSettings(dir.path(), QFileInfo(path).fileName(), read, &error)) << error.toStdString();
        EXPECT_EQ(read, settings) << path.toStdString();
    }
    TRunSettings read;
    QString error;
    EXPECT_FALSE(ReadRunSettings(dir.path(), QStringLiteral("other-rest-20261214-223000.csv"), read, &error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    const QString name = QStringLiteral("bad-rest-20261214-223000.csv");
    const QString note = RunSettingsNotePath(dir.path(), name);
    struct TCase
    {
        const char* Name;
        std::function<void()> Make;
        const char* Why;
    };
    const std::vector<TCase> cases = {
        {"torn", [&] { WriteAll(note, "qtx-settings\t1\nsetting\ttitle\t1"); }, "no header"},
        {"another header", [&] { WriteAll(note, "qtx-settings\t2\n"); }, "no header"},
        {"a line of another form", [&] { WriteAll(note, "qtx-settings\t1\nsetting\ttitle\n"); }, "line 2 cannot be read"},
        {"oversized", [&] { WriteAll(note, "qtx-settings\t1\n" + QByteArray(32 << 20, 'x') + '\n'); }, "larger than"},
        {"a rank of no digest", [&] { WriteAll(note, "qtx-settings\t1\nrank\tab\t2\n"); }, "line 2 cannot be read"},
        {"a rank of no number",
         [&] { WriteAll(note, "qtx-settings\t1\nrank\t" + QByteArray(64, 'a') + "\t2,x\n"); }, "line 2 cannot be read"},
        {"a setting after the ranks",
         [&] { WriteAll(note, "qtx-settings\t1\nrank\t" + QByteArray(64, 'a') + "\t2\nsetting\ttitle\t1\n"); },
         "line 3 cannot be read"},
        {"a folder", [&] { QDir().mkpath(note); }, "not a regular file"},
        {"a link", [&] { QFile::link(import, note); }, "not a regular file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(note).removeRecursively();
        QFile::remove(note);
        c.Make();
        error.clear();
        EXPECT_FALSE(ReadRunSettings(dir.path(), name, read, &error));
        EXPECT_TRUE(error.startsWith(note + QStringLiteral(": ")) && error.contains(QString::fromLatin1(c.Why)))
            << error.toStdString();
        EXPECT_TRUE(read.empty());
    }
}

// Two equal rows, the first stored before a kill: the settled rest file's
// note says that its row is the second of them, and the rest file's keys
// are the run's keys of the rows it holds.
TEST(ImportRunRecordTest, TheRestFileCarriesTheRanksItsRowsHadInTheRunsFile)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    const QByteArray bytes = "T1,T2\r\nx,1\r\nx,1\r\ny,2\r\nx,1\r\n";
    WriteAll(import, bytes);
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223000"), 1,
                                 {2, 3, 4, 5}, nullptr, {{QStringLiteral("title"), QStringLiteral("1")}}));
        record.Stored({2});
    }
    const std::vector<TSettledRun> settled =
        SettleUnfinishedRuns(dir.path(), TRunOwner::Here(QFileInfo(import).absolutePath()));
    ASSERT_EQ(settled.size(), 1u);
    ASSERT_TRUE(settled[0].Problem.isEmpty()) << settled[0].Problem.toStdString();
    const QString rest = settled[0].RestPath;
    ASSERT_EQ(ReadAll(rest), QByteArray("T1,T2\r\nx,1\r\ny,2\r\nx,1\r\n"));
    TRowRanks ranks;
    QString error;
    ASSERT_TRUE(ReadRunRanks(dir.path(), QFileInfo(rest).fileName(), ranks, &error)) << error.toStdString();
    const auto run = FieldKeysOf(bytes, {2, 3, 4, 5});
    const auto ofRest = FieldKeysOf(ReadAll(rest), {2, 3, 4}, ranks);
    EXPECT_EQ(ofRest.at(2).Digest, run.at(3).Digest);
    EXPECT_EQ(ofRest.at(2).Rank, 2);
    EXPECT_EQ(ofRest.at(3).Rank, run.at(4).Rank);
    EXPECT_EQ(ofRest.at(4).Rank, 3);
    // Its settings are read as before.
    TRunSettings settings;
    EXPECT_TRUE(ReadRunSettings(dir.path(), QFileInfo(rest).fileName(), settings, &error)) << error.toStdString();
    EXPECT_EQ(settings.size(), 1u);
    // Its note deleted: the register's copy carries the same ranks, so the
    // rest file's row stays the second of the two.
    ASSERT_TRUE(QFile::remove(RunSettingsNotePath(dir.path(), QFileInfo(rest).fileName())));
    TRowRanks registered;
    ASSERT_TRUE(ReadRunRanks(dir.path(), QFileInfo(rest).fileName(), registered, &error)) << error.toStdString();
    EXPECT_EQ(registered, ranks);
    EXPECT_EQ(FieldKeysOf(ReadAll(rest), {2, 3, 4}, registered).at(2).Rank, 2);
}

// The settings of a rest or check file are registered beside the error log
// when it is written (here at a killed run's settling): the register decides
// them with the note deleted and the record gone, refuses a note that says
// otherwise, and keeps the file's name from any later file.
TEST(ImportRunRecordTest, TheRegisterKeepsARestFilesSettingsWhateverHappensToItsNoteAndRecord)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    const TRunSettings settings = {{QStringLiteral("columns"), QStringLiteral("SEIZONO,BUBAN,BUNM")},
                                   {QStringLiteral("UNIQUE_BUBAN"), QStringLiteral("1")}};
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223000"), 1,
                                 {2, 3, 4, 5, 7}, nullptr, settings));
        record.Stored({2});
    }
    const std::vector<TSettledRun> settled =
        SettleUnfinishedRuns(dir.path(), TRunOwner::Here(QFileInfo(import).absolutePath()));
    ASSERT_EQ(settled.size(), 1u);
    const QString rest = settled[0].RestPath;
    ASSERT_FALSE(rest.isEmpty());
    const QString name = QFileInfo(rest).fileName();
    const QString note = RunSettingsNotePath(dir.path(), name);
    const QByteArray written = ReadAll(note);
    const auto find = [&](TRunSettings& Found, QString& Why) { return FindRunSettings(dir.path(), name, Found, Why); };
    TRunSettings found;
    QString why;
    EXPECT_EQ(find(found, why), TRunSettingsFrom::Register);
    EXPECT_EQ(found, settings);

    // The note deleted and the run's record gone with its kept file.
    ASSERT_TRUE(QFile::remove(note));
    for (const QString& record : QDir(dir.path()).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::remove(dir.filePath(record)));
    EXPECT_EQ(find(found, why), TRunSettingsFrom::Register) << why.toStdString();
    EXPECT_EQ(found, settings);

    // A note edited, or one that cannot be read: refused, naming it.
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"a setting changed", [&] { WriteAll(note, QByteArray(written).replace("UNIQUE_BUBAN\t1", "UNIQUE_BUBAN\t0")); }},
        {"a setting added", [&] { WriteAll(note, written + "setting\ttitle\t0\n"); }},
        {"a folder", [&] { QDir().mkpath(note); }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        QDir(note).removeRecursively();
        QFile::remove(note);
        edit();
        EXPECT_EQ(find(found, why), TRunSettingsFrom::NoteEdited);
        EXPECT_EQ(why, note);
        EXPECT_TRUE(found.empty());
    }
    QDir(note).removeRecursively();
    WriteAll(note, written);
    EXPECT_EQ(find(found, why), TRunSettingsFrom::Register);

    // Its name is never given again, though its file is gone: a run of the
    // same second writes "-2", under its own settings.
    ASSERT_TRUE(QFile::remove(rest));
    const TRunSettings others = {{QStringLiteral("UNIQUE_BUBAN"), QStringLiteral("0")}};
    const TRestFiles again = WriteRestFiles(dir.path(), import, QStringLiteral("20261214-223000"), kFile, 1, {3}, {},
                                            false, others);
    EXPECT_TRUE(again.Error.isEmpty()) << again.Error.toStdString();
    EXPECT_EQ(QFileInfo(again.RestPath).fileName(), QStringLiteral("parts-rest-20261214-223000-2.csv"));
    EXPECT_EQ(find(found, why), TRunSettingsFrom::Register);
    EXPECT_EQ(found, settings);
    EXPECT_EQ(FindRunSettings(dir.path(), QFileInfo(again.RestPath).fileName(), found, why), TRunSettingsFrom::Register);
    EXPECT_EQ(found, others);

    // A register that cannot be trusted refuses, naming it and why, and no
    // file is registered in it; a line torn by a kill is left out.
    const QString registerPath = dir.filePath(QStringLiteral(".qtxleft"));
    const QByteArray kept = ReadAll(registerPath);
    struct TCase
    {
        const char* What;
        std::function<void()> Make;
        const char* Why; // empty: not damaged
    };
    const std::vector<TCase> cases = {
        {"a torn last line", [&] { WriteAll(registerPath, kept + "parts-rest-20261214-2230"); }, ""},
        {"a line of another form", [&] { WriteAll(registerPath, kept + "parts-rest-20261214-223000-9.csv\tx\n"); },
         "line 3 cannot be read"},
        {"a name that is no rest file's",
         [&] { WriteAll(registerPath, "parts.csv\t20261214-223000\tpc\tqtx-settings%091%0A\n" + kept); },
         "line 1 cannot be read"},
        {"oversized", [&] { WriteAll(registerPath, kept + QByteArray(17 << 20, 'x') + '\n'); }, "larger than"},
        {"a link", [&] {
             WriteAll(dir.filePath(QStringLiteral("elsewhere")), kept);
             QFile::link(dir.filePath(QStringLiteral("elsewhere")), registerPath);
         }, "not a regular file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(registerPath);
        c.Make();
        const bool damaged = *c.Why != '\0';
        EXPECT_EQ(find(found, why), damaged ? TRunSettingsFrom::RegisterBad : TRunSettingsFrom::Register);
        if (damaged) {
            EXPECT_TRUE(why.startsWith(registerPath + QStringLiteral(": ")) && why.contains(QString::fromLatin1(c.Why)))
                << why.toStdString();
            const TRestFiles refused = WriteRestFiles(dir.path(), import, QStringLiteral("20261214-223100"), kFile, 1,
                                                      {3}, {}, false, settings);
            EXPECT_TRUE(refused.Error.startsWith(registerPath)) << refused.Error.toStdString();
            QFile::remove(refused.RestPath);
        }
    }
    // Without a register (or an entry), the note, then the record.
    QFile::remove(registerPath);
    EXPECT_EQ(find(found, why), TRunSettingsFrom::Note);
    EXPECT_EQ(found, settings);
}

// A run belongs to its PC by the PC's own id: another PC of the same host
// name and import folder neither settles nor sets aside its killed run's
// record, and names the lock that run held as another PC's; its own PC
// settles it. (A record without an id keeps the host-name rule: the
// records of the tests above.)
TEST(ImportRunRecordTest, AKilledRunIsSettledOnlyByThePCOfItsOwnId)
{
    QTemporaryDir dir;
    const QString imports = dir.filePath(QStringLiteral("in"));
    const QString logs = dir.filePath(QStringLiteral("log"));
    ASSERT_TRUE(QDir().mkpath(imports) && QDir().mkpath(logs));
    plat::SetAppDirOverride(dir.filePath(QStringLiteral("app")));
    const auto pc = [](const char* SystemId) {
        auto identity = std::make_unique<plat::FixedMachineIdentity>();
        identity->FHostName = QStringLiteral("office-pc");
        identity->FSystemMachineId = QString::fromLatin1(SystemId);
        return identity;
    };
    struct TPutBack
    {
        std::unique_ptr<plat::IMachineIdentity> Identity;
        ~TPutBack()
        {
            plat::SetMachineIdentity(std::move(Identity));
            plat::SetAppDirOverride(QString());
        }
    } putBack{plat::SetMachineIdentity(pc("11111111111111111111111111111111"))};
    const QString import = imports + QStringLiteral("/parts.csv");
    WriteAll(import, kFile);
    QString record;
    {
        plat::TFileIdentity id = IdentityOf(import);
        id.Digest = Digest(kFile);
        TImportRunRecord run;
        ASSERT_TRUE(run.Begin(logs, import, id, QStringLiteral("20261214-223000"), 1, {2, 3, 4, 5, 7}));
        ASSERT_TRUE(run.OrderLocked(QStringLiteral("SZ9")));
        run.Stored({2});
        record = run.RecordPath();
    }
    const QByteArray recorded = ReadAll(record);

    std::unique_ptr<plat::IMachineIdentity> first = plat::SetMachineIdentity(pc("22222222222222222222222222222222"));
    // The other PC's file of that path differs: under the host-name rule it
    // would set the record aside as a file changed.
    WriteAll(import, kFile + "\r\nf,6\r\n");
    const TRunOwner other = TRunOwner::Here(imports);
    EXPECT_EQ(other.Machine, QStringLiteral("office-pc"));
    EXPECT_TRUE(SettleUnfinishedRuns(logs, other).empty());
    EXPECT_EQ(ReadAll(record), recorded);
    TOrderHolder holder;
    EXPECT_TRUE(OrderHeldByRun(logs, QStringLiteral("SZ9"), holder));

    WriteAll(import, kFile);
    plat::SetMachineIdentity(std::move(first));
    EXPECT_FALSE(OrderHeldByRun(logs, QStringLiteral("SZ9"), holder)); // its own: told by the settling
    const std::vector<TSettledRun> settled = SettleUnfinishedRuns(logs, TRunOwner::Here(imports));
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_TRUE(settled[0].Problem.isEmpty()) << settled[0].Problem.toStdString();
    EXPECT_EQ(ReadAll(settled[0].RestPath), QByteArray("T1,T2\r\nb,\x83\x65\x83\x58\x83\x67\nc,3\rd,4\r\ne,5"));
    EXPECT_EQ(settled[0].LockedOrder, QStringLiteral("SZ9"));
}

TEST(ImportRunRecordTest, AnOrderHeldByARunOfAnotherPCIsNamedWithTheLatestTimeItIsFree)
{
    QTemporaryDir dir;
    const QString import = QDir(dir.path()).filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    const QString here = TRunOwner::Here(dir.path()).Machine;
    struct TCase
    {
        const char* What;
        QString Machine;
        QByteArray Entries;
        bool HeldOpen; // its program runs (holds the record's lock)
        bool Named;
    };
    const TCase cases[] = {
        {"another PC's run, locked", QStringLiteral("pc-two"), "lock\tSZ0002\n", false, true},
        {"another PC's run, a save in flight", QStringLiteral("pc-two"), "lock\tSZ0002\nsave\tSZ0002\t2\n", false, true},
        {"another PC's run, released", QStringLiteral("pc-two"), "lock\tSZ0002\nrelease\tSZ0002\n", false, false},
        {"another PC's run, another order", QStringLiteral("pc-two"), "lock\tSZ0003\n", false, false},
        // Its release failed, then the next order was asked for.
        {"another PC's run, the next order asked for", QStringLiteral("pc-two"), "lock\tSZ0002\nlock\tSZ0004\n",
         false, true},
        {"another PC's run, the order asked for after a failed release", QStringLiteral("pc-two"),
         "lock\tSZ0001\nlock\tSZ0002\n", false, true},
        {"another PC's run, ended", QStringLiteral("pc-two"), "lock\tSZ0002\nend\n", false, false},
        // The server refused it that lock: another holds it, not that run.
        {"another PC's run, the lock refused", QStringLiteral("pc-two"), "lock\tSZ0002\nrefused\tSZ0002\n", false,
         false},
        {"another PC's run, refused after a failed release", QStringLiteral("pc-two"),
         "lock\tSZ0001\nlock\tSZ0002\nrefused\tSZ0002\n", false, false},
        {"a running program of this PC", here, "lock\tSZ0002\n", true, true},
        {"a killed program of this PC (its start tells)", here, "lock\tSZ0002\n", false, false},
    };
    for (const TCase& c : cases) {
        const QString record = QDir(dir.path()).filePath(QStringLiteral(".qtxrun-20261214-223000-1"));
        WriteAll(record, RecordHeader(import, kFile.size(), QStringLiteral("2-5,7"), c.Machine).toUtf8() + c.Entries);
        const int held = c.HeldOpen ? ::open(QFile::encodeName(record).constData(), O_RDONLY) : -1;
        if (held >= 0) {
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
        }
        TOrderHolder holder;
        EXPECT_EQ(OrderHeldByRun(dir.path(), QStringLiteral("SZ0002"), holder), c.Named) << c.What;
        if (c.Named) {
            EXPECT_EQ(holder.ImportPath, import) << c.What;
            EXPECT_EQ(holder.Stamp, QStringLiteral("20261214-223000")) << c.What;
            EXPECT_EQ(holder.Machine, c.Machine) << c.What;
            // A program still running is told from one that did not end.
            EXPECT_EQ(holder.Running, c.HeldOpen) << c.What;
            const QDateTime written = QFileInfo(record).lastModified();
            EXPECT_EQ(holder.FreeBy, written.addSecs(kServerSessionMinutes * 60).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")))
                << c.What;
            // The run's own record is not another's.
            EXPECT_FALSE(OrderHeldByRun(dir.path(), QStringLiteral("SZ0002"), holder, record)) << c.What;
        }
        if (held >= 0)
            ::close(held);
        QFile::remove(record);
    }
    // Past the session time-out the server has let the lock go.
    const QString record = QDir(dir.path()).filePath(QStringLiteral(".qtxrun-20261214-223000-1"));
    WriteAll(record, RecordHeader(import, kFile.size(), QStringLiteral("2-5,7"), QStringLiteral("pc-two")).toUtf8() +
                         "lock\tSZ0002\n");
    const struct timespec old[2] = {{std::time(nullptr) - kServerSessionMinutes * 60 - 5, 0},
                                    {std::time(nullptr) - kServerSessionMinutes * 60 - 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(record).constData(), old, 0), 0);
    TOrderHolder holder;
    EXPECT_FALSE(OrderHeldByRun(dir.path(), QStringLiteral("SZ0002"), holder));
}

// A run killed while it held one order, just after the server refused it
// another: the next start names the order it held, not the one refused.
// The same when an order stays held by an earlier session of the run (its
// release failed, then the program logged in again) and the new session
// is refused it: it is still held.
TEST(ImportRunRecordTest, AKilledRunNamesTheOrderItHeldNotTheOneRefused)
{
    const struct
    {
        const char* What;
        std::function<void(TImportRunRecord&)> Run;
        QString Named;
    } cases[] = {
        {"refused, then the next order locked",
         [](TImportRunRecord& R) {
             ASSERT_TRUE(R.OrderLocked(QStringLiteral("SZ0002"), 41));
             R.OrderRefused(QStringLiteral("SZ0002"));
             EXPECT_TRUE(R.HeldLock().isEmpty());
             ASSERT_TRUE(R.OrderLocked(QStringLiteral("SZ0001"), 41));
         },
         QStringLiteral("SZ0001")},
        {"refused only", [](TImportRunRecord& R) {
             ASSERT_TRUE(R.OrderLocked(QStringLiteral("SZ0002"), 41));
             R.OrderRefused(QStringLiteral("SZ0002"));
         },
         QString()},
        {"held by an earlier session, refused to the next",
         [](TImportRunRecord& R) {
             ASSERT_TRUE(R.OrderLocked(QStringLiteral("SZ0002"), 41));
             ASSERT_TRUE(R.OrderLocked(QStringLiteral("SZ0002"), 42));
             R.OrderRefused(QStringLiteral("SZ0002"));
         },
         QStringLiteral("SZ0002")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        const QString import = dir.filePath(QStringLiteral("parts.csv"));
        WriteAll(import, kFile);
        QString held;
        {
            TImportRunRecord record;
            ASSERT_TRUE(record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223000"), 1,
                                     {2, 3, 4, 5, 7}));
            c.Run(record);
            // What a signal would name.
            held = record.HeldLock();
            // Killed here.
        }
        EXPECT_EQ(held, c.Named);
        const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_TRUE(settled[0].Problem.isEmpty()) << settled[0].Problem.toStdString();
        EXPECT_EQ(settled[0].LockedOrder, c.Named);
    }
}

// The server's refusal names the session that holds the order and when it
// drops it: the run whose record locked under that session is named, also
// once its program started again and settled it, with the server's time.
TEST(ImportRunRecordTest, AnOrderTheServerSaysASessionHoldsIsNamedByThatSessionsRun)
{
    QTemporaryDir dir;
    const QString import = QDir(dir.path()).filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    const QString here = TRunOwner::Here(dir.path()).Machine;
    const QDateTime dropAt = QDateTime::currentDateTime().addSecs(7 * 60).addMSecs(-QDateTime::currentDateTime().time().msec());
    const auto said = [&](qint64 LogId, bool WithTime = true) {
        TLockHolderSaid s;
        s.LogId = LogId;
        if (WithTime)
            s.DropAt = dropAt;
        return s;
    };
    struct TCase
    {
        const char* What;
        QString Machine;
        QByteArray Entries;
        TLockHolderSaid Said;
        bool Named;
    };
    const QByteArray locked = "session\t41\nlock\tSZ0002\n";
    const QByteArray settled = locked + "files\t" + QFile::encodeName(dir.path()) + "/parts-rest-20261214-223000.csv\t\n";
    const TCase cases[] = {
        {"another PC's run, settled by its program", QStringLiteral("pc-two"), settled, said(41), true},
        {"this PC's run, settled at the start", here, settled, said(41), true},
        {"another PC's run, not settled", QStringLiteral("pc-two"), locked, said(41), true},
        // The session holds it whatever the record names last (a lock
        // granted after its answer was lost).
        {"the session's run, another order named", QStringLiteral("pc-two"), "session\t41\nlock\tSZ0003\n", said(41),
         true},
        {"another session", QStringLiteral("pc-two"), settled, said(42), false},
        {"a run that ended", QStringLiteral("pc-two"), locked + "end\n", said(41), false},
        // A server that names no session: a settled run is not named.
        {"no session named, settled", QStringLiteral("pc-two"), settled, said(0, false), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString record = QDir(dir.path()).filePath(QStringLiteral(".qtxrun-20261214-223000-1"));
        WriteAll(record, RecordHeader(import, kFile.size(), QStringLiteral("2-5,7"), c.Machine).toUtf8() + c.Entries);
        // Written long ago: the record's time says nothing of the session.
        const struct timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(record).constData(), old, 0), 0);
        TOrderHolder holder;
        EXPECT_EQ(OrderHeldByRun(dir.path(), QStringLiteral("SZ0002"), holder, QString(), c.Said), c.Named);
        if (c.Named) {
            EXPECT_EQ(holder.ImportPath, import);
            EXPECT_EQ(holder.Machine, c.Machine);
            EXPECT_FALSE(holder.Running);
            EXPECT_EQ(holder.FreeBy, dropAt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
        }
        QFile::remove(record);
    }
}

// What the settling of a killed run leaves in the note of rows stored and in
// its files. A save found stored is noted stored, so no import takes its
// rows for undecided; a part changed since a save found not stored is left
// as it is, its line in no file; a check file's run withdraws nothing it
// did not store (its rows stay undecided for its check file to decide); and
// a rest file's settling notes the files it left beside that file's import.
TEST(ImportRunRecordTest, ASettlingNotesWhatItFoundAndLeavesChangedPartsAndUndecidedRowsAlone)
{
    using O = TImportRunRecord::TOutcome;
    using L = std::vector<int>;
    enum TStanding { None, Undecided, StoredRow };
    struct TCase
    {
        const char* Name;
        const char* File;
        bool Imported; // a rest file noted as imported when its run began
        L Sent;        // noted as sent before the kill
        L Save;        // the lines of the save the run named (empty: none)
        bool NotStored; // that save was settled as not stored before the kill
        O Found;       // what the order read back at the settling shows
        L Changed;     // of a save found not stored: lines of parts changed since
        L Rest, Check;
        std::map<int, TStanding> Standing; // lines not named stand as none
    };
    const TCase cases[] = {
        {"a save in flight found stored", "parts.csv", false, {4, 5}, {4, 5}, false, O::Stored, {}, {2, 3, 7}, {},
         {{4, StoredRow}, {5, StoredRow}}},
        {"a save in flight found not stored, a part changed since", "parts.csv", false, {4, 5}, {4, 5}, false,
         O::NotStored, {5}, {2, 3, 4, 7}, {}, {{5, StoredRow}}},
        // The kill came after the note and before the record named the save.
        {"a save about to go", "parts.csv", false, {4}, {}, false, O::Unknown, {}, {2, 3, 4, 5, 7}, {}, {}},
        {"a check file's run whose save was found not stored", "parts-check-20261214-213000.csv", false, {4}, {4},
         true, O::Unknown, {}, {}, {2, 3, 4, 5, 7}, {{4, Undecided}}},
        {"a rest file's run with a save not decided", "parts-rest-20261214-213000.csv", true, {4, 5}, {4, 5}, false,
         O::Unknown, {}, {2, 3, 7}, {4, 5}, {{4, Undecided}, {5, Undecided}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString import = dir.filePath(QString::fromLatin1(c.File));
        WriteAll(import, kFile);
        plat::TFileIdentity id = IdentityOf(import);
        id.Digest = Digest(kFile);
        if (c.Imported) {
            ASSERT_TRUE(NoteRestFileImport(dir.path(), QString::fromLatin1(c.File), id.Digest));
        }
        const L dataLines = {2, 3, 4, 5, 7};
        {
            TImportRunRecord record;
            ASSERT_TRUE(record.Begin(dir.path(), import, id, QStringLiteral("20261214-223000"), 1, dataLines));
            TStoredRowsNote note;
            note.Begin(dir.path(), import, record.Stamp(), FieldKeysOf(kFile, dataLines));
            QString error;
            ASSERT_TRUE(note.Note(c.Sent, error, TRowNote::Sent)) << error.toStdString();
            if (!c.Save.empty()) {
                ASSERT_TRUE(record.SaveSent(QStringLiteral("SZ1"), c.Save, "{\"order\":\"SZ1\"}"));
            }
            if (c.NotStored)
                record.SaveSettled(O::NotStored);
        } // killed: the record has no end
        SetSaveDecider([&](const QByteArray&, int, QString&, std::vector<int>& Changed) {
            Changed = c.Changed;
            return c.Found;
        });
        const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
        SetSaveDecider(nullptr);
        ASSERT_EQ(settled.size(), 1u);
        const TSettledRun& run = settled[0];
        ASSERT_TRUE(run.Problem.isEmpty()) << run.Problem.toStdString();
        EXPECT_EQ(LinesOf(run.RestPath), LinesOf(c.Rest));
        EXPECT_EQ(LinesOf(run.CheckPath), LinesOf(c.Check));
        EXPECT_EQ(run.ChangedLines, c.Changed);
        std::map<TRowKey, TStoredBy> rows;
        QString error;
        ASSERT_TRUE(ReadStoredRows(dir.path(), rows, &error)) << error.toStdString();
        const auto keys = FieldKeysOf(kFile, dataLines);
        for (const int line : dataLines) {
            const auto it = rows.find(keys.at(line));
            const TStanding standing = it == rows.end() ? None : it->second.Undecided ? Undecided : StoredRow;
            const auto want = c.Standing.find(line);
            EXPECT_EQ(standing, want == c.Standing.end() ? None : want->second) << "line " << line;
        }
        if (c.Imported) {
            TImportLeft left;
            EXPECT_TRUE(RestFileImportedBefore(dir.path(), QString::fromLatin1(c.File), id.Digest, nullptr, nullptr,
                                               &left));
            EXPECT_TRUE(left.Known);
            EXPECT_EQ(left.RestPath, run.RestPath);
            EXPECT_EQ(left.CheckPath, run.CheckPath);
        }
    }
}

// ---- A run whose import file is changed or gone before its settling -----------------------------

namespace {

// The source a run's record keeps its lines from: the bytes of kFile and
// the keys of its data lines.
TImportRunRecord::TLineSource KFileLines(const std::map<int, TRowKey>& Keys)
{
    return [Keys](int Line, QByteArray& Bytes, TRowKey& Key) {
        const auto spans = LineSpans(kFile);
        if (Line < 1 || static_cast<std::size_t>(Line) > spans.size())
            return false;
        Bytes = kFile.mid(spans[static_cast<std::size_t>(Line - 1)].first, spans[static_cast<std::size_t>(Line - 1)].second);
        if (const auto it = Keys.find(Line); it != Keys.end())
            Key = it->second;
        return Line == 1 || Keys.count(Line) > 0;
    };
}

} // namespace

// The record keeps the title lines at its start and each line a save
// carries, once, with its key, before the save: a settling whose file was
// changed reads them back (the check file holds them as read). A kept line
// that does not read as written makes the record one not trusted.
TEST(ImportRunRecordTest, TheRecordKeepsTheLinesItsSavesCarryAndRefusesADamagedOne)
{
    const std::vector<int> dataLines = {2, 3, 4, 5, 7};
    const auto keys = FieldKeysOf(kFile, dataLines);
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    plat::TFileIdentity id = IdentityOf(import);
    id.Digest = Digest(kFile);
    QString recordPath;
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(dir.path(), import, id, QStringLiteral("20261214-223000"), 1, dataLines, nullptr, {},
                                 KFileLines(keys)));
        ASSERT_TRUE(record.SaveSent(QStringLiteral("A"), {2, 3}, "{\"save\":\"A\"}"));
        record.SaveSettled(TImportRunRecord::TOutcome::Unknown);
        ASSERT_TRUE(record.SaveSent(QStringLiteral("B"), {3, 4}, "{\"save\":\"B\"}"));
        recordPath = record.RecordPath();
    } // killed with B in flight
    const QByteArray written = ReadAll(recordPath);
    EXPECT_TRUE(written.contains("\ntitle\tT1%2CT2%0D%0A\n")) << written.toStdString();
    // Line 3, carried by both saves, kept once; each before its save's expectation.
    const QByteArray keep4 = "keep\t4\t" + keys.at(4).Digest.toHex() + "\t1\tc%2C3%0D\n";
    EXPECT_EQ(written.count("\nkeep\t"), 3) << written.toStdString();
    EXPECT_LT(written.indexOf("\nkeep\t3\t"), written.indexOf("\nexpect\t")) << written.toStdString();
    EXPECT_LT(written.indexOf(keep4), written.lastIndexOf("\nexpect\t")) << written.toStdString();
    EXPECT_GT(written.indexOf(keep4), written.indexOf("\nunknown\n")) << written.toStdString();
    // The file changed: the check file comes from the record alone.
    WriteAll(import, "T1,T2\r\nother\r\n");
    std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_TRUE(settled[0].FileChanged);
    EXPECT_TRUE(settled[0].Problem.isEmpty()) << settled[0].Problem.toStdString();
    EXPECT_EQ(ReadAll(settled[0].CheckPath), QByteArray("T1,T2\r\na,1\r\nb,\x83\x65\x83\x58\x83\x67\nc,3\r"));

    // Each entry damaged once: the record is set aside with the reason, and
    // writes nothing.
    const QByteArray keep2 = written.mid(written.indexOf("keep\t2\t"));
    const QByteArray entry2 = keep2.left(keep2.indexOf('\n'));
    const QByteArray hex2 = keys.at(2).Digest.toHex();
    const struct
    {
        const char* Name;
        QByteArray From, To;
    } damages[] = {
        {"a line of two lines", entry2, "keep\t2\t" + hex2 + "\t1\ta%2C1%0D%0Ax%0A"},
        {"bytes not percent-encoded", entry2, "keep\t2\t" + hex2 + "\t1\ta,1%0D%0A"},
        {"a torn escape", entry2, "keep\t2\t" + hex2 + "\t1\ta%2C1%0D%0"},
        {"no bytes", entry2, "keep\t2\t" + hex2 + "\t1\t"},
        {"a rank of 0", entry2, "keep\t2\t" + hex2 + "\t0\ta%2C1%0D%0A"},
        {"a digest cut short", entry2, "keep\t2\t" + hex2.left(60) + "\t1\ta%2C1%0D%0A"},
        {"a title line", entry2, "keep\t1\t" + hex2 + "\t1\ta%2C1%0D%0A"},
        {"a blank line, no data line", entry2, "keep\t6\t" + hex2 + "\t1\ta%2C1%0D%0A"},
        {"a line kept twice", entry2, entry2 + '\n' + entry2},
        {"a field short", entry2, "keep\t2\t" + hex2 + "\ta%2C1%0D%0A"},
        {"a title after the run began", "\ntitle\tT1%2CT2%0D%0A\n", "\nlock\tA\ntitle\tT1%2CT2%0D%0A\n"},
        {"a second title line", "\ntitle\tT1%2CT2%0D%0A\n", "\ntitle\tT1%2CT2%0D%0A\ntitle\tT1%0A\n"},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.Name);
        QTemporaryDir other;
        const QString otherImport = other.filePath(QStringLiteral("parts.csv"));
        WriteAll(otherImport, "T1,T2\r\nother\r\n");
        QByteArray damaged = written;
        damaged.replace(QUrl::toPercentEncoding(dir.path()), QUrl::toPercentEncoding(other.path()));
        ASSERT_TRUE(damaged.contains(d.From));
        damaged.replace(d.From, d.To);
        const QString path = other.filePath(QFileInfo(recordPath).fileName());
        WriteAll(path, damaged);
        settled = SettleUnfinishedRuns(other.path(), TRunOwner::Here(other.path()));
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_FALSE(settled[0].Problem.isEmpty());
        EXPECT_TRUE(settled[0].CheckPath.isEmpty());
        EXPECT_TRUE(QFile::exists(path + QStringLiteral(".bad")));
        EXPECT_EQ(FilesLike(other.path(), QStringLiteral("parts-check-*")), 0);
    }
}

// A killed run whose import file is changed or moved away before the next
// start: its save in flight is read back from the record's kept lines; the
// rows found stored are noted stored, those of a save that was never sent
// (killed after their note, before the record named the save) or found not
// stored are noted not stored, and the rows still not known go into a check
// file written from the kept lines, registered and decided as any check
// file; no rest file. A record of the earlier form (no lines kept) only
// tells its locks, as before.
TEST(ImportRunRecordTest, ARunWhoseFileChangedSettlesItsSaveInDoubtFromItsKeptLines)
{
    using O = TImportRunRecord::TOutcome;
    using L = std::vector<int>;
    enum TStanding { None, Undecided, StoredRow };
    struct TCase
    {
        const char* Name;
        bool Keeps = true;        // the run keeps its lines (else a record of the earlier form)
        bool SaveNamed = true;    // the record named B's save before the kill
        O Found = O::Unknown;     // what B's order read back shows
        bool Moved = false;       // the file moved away (else changed)
        const char* Check = "";   // the check file's bytes
        std::map<int, TStanding> Standing;
    };
    const TCase cases[] = {
        {"a save in flight not told, the file changed", true, true, O::Unknown, false, "T1,T2\r\nc,3\rd,4\r\n",
         {{2, StoredRow}, {3, StoredRow}, {4, Undecided}, {5, Undecided}}},
        {"a save in flight not told, the file moved away", true, true, O::Unknown, true, "T1,T2\r\nc,3\rd,4\r\n",
         {{2, StoredRow}, {3, StoredRow}, {4, Undecided}, {5, Undecided}}},
        {"a save in flight found stored", true, true, O::Stored, false, "",
         {{2, StoredRow}, {3, StoredRow}, {4, StoredRow}, {5, StoredRow}}},
        {"a save in flight found not stored", true, true, O::NotStored, false, "", {{2, StoredRow}, {3, StoredRow}}},
        {"killed between the rows' note and the save's entry", true, false, O::Unknown, false, "",
         {{2, StoredRow}, {3, StoredRow}}},
        {"a record of the earlier form", false, true, O::Unknown, false, "",
         {{2, StoredRow}, {3, StoredRow}, {4, Undecided}, {5, Undecided}}},
    };
    const L dataLines = {2, 3, 4, 5, 7};
    const auto keys = FieldKeysOf(kFile, dataLines);
    const TRunSettings settingsRead = {{QStringLiteral("Kind"), QStringLiteral("1")}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString import = dir.filePath(QStringLiteral("parts.csv"));
        WriteAll(import, kFile);
        plat::TFileIdentity id = IdentityOf(import);
        id.Digest = Digest(kFile);
        const QString stamp = QStringLiteral("20261214-223000");
        {
            TImportRunRecord record;
            ASSERT_TRUE(record.Begin(dir.path(), import, id, stamp, 1, dataLines, nullptr, settingsRead,
                                     c.Keeps ? KFileLines(keys) : TImportRunRecord::TLineSource()));
            // The rows noted as the import notes them; a kill before the
            // save's entry leaves the note of its rows as sent.
            auto note = std::make_shared<TStoredRowsNote>();
            note->Begin(dir.path(), import, stamp, keys);
            record.OnStored([note](const L& Lines, QString& Error) { return note->Note(Lines, Error); });
            record.OnSaveRows([note](TImportRunRecord::TSaveRows Kind, const L& Lines, QString& Error) {
                return Kind != TImportRunRecord::TSaveRows::Sent || note->Note(Lines, Error, TRowNote::Sent);
            });
            ASSERT_TRUE(record.SaveSent(QStringLiteral("A"), {2, 3}, "{\"save\":\"A\"}"));
            record.SaveSettled(O::Stored);
            if (!c.SaveNamed)
                TImportRunRecord::SetEntryHookForTests(
                    [](const QByteArray& Entry) { return Entry.startsWith("save\t") ? EIO : 0; });
            EXPECT_EQ(record.SaveSent(QStringLiteral("B"), {4, 5}, "{\"save\":\"B\",\"parts\":[{\"lines\":[5]}]}"),
                      c.SaveNamed);
            TImportRunRecord::SetEntryHookForTests({});
        } // killed
        if (c.Moved)
            ASSERT_TRUE(QFile::rename(import, dir.filePath(QStringLiteral("elsewhere.txt"))));
        else
            WriteAll(import, QByteArray(kFile).replace("d,4", "d,40"));
        int asked = 0;
        SetSaveDecider([&](const QByteArray& Expect, int, QString&, std::vector<int>&) {
            asked += Expect.contains("\"B\"");
            return c.Found;
        });
        qint64 readsLeft = 5000;
        const std::vector<TSettledRun> settled =
            SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()), {}, nullptr, &readsLeft);
        SetSaveDecider(nullptr);
        ASSERT_EQ(settled.size(), 1u);
        const TSettledRun& run = settled[0];
        EXPECT_TRUE(run.Problem.isEmpty()) << run.Problem.toStdString();
        EXPECT_TRUE(run.FileChanged);
        EXPECT_EQ(asked, c.Keeps && c.SaveNamed ? 1 : 0);
        EXPECT_TRUE(run.RestPath.isEmpty());
        EXPECT_EQ(run.CheckPath.isEmpty() ? QByteArray() : ReadAll(run.CheckPath), QByteArray(c.Check));
        EXPECT_EQ(run.LockedOrder, c.SaveNamed ? QStringLiteral("B") : QString());
        EXPECT_TRUE(QFile::exists(run.RecordPath) && run.RecordPath.endsWith(QStringLiteral(".bad")));
        std::map<TRowKey, TStoredBy> rows;
        QString error;
        ASSERT_TRUE(ReadStoredRows(dir.path(), rows, &error)) << error.toStdString();
        for (const int line : dataLines) {
            const auto it = rows.find(keys.at(line));
            const TStanding standing = it == rows.end() ? None : it->second.Undecided ? Undecided : StoredRow;
            const auto want = c.Standing.find(line);
            EXPECT_EQ(standing, want == c.Standing.end() ? None : want->second) << "line " << line;
        }
        if (*c.Check) {
            // Named as the settling names a check file and registered (its
            // rows are decided by the saves kept with the memory of rows).
            const QString name = QFileInfo(run.CheckPath).fileName();
            EXPECT_EQ(name, QStringLiteral("parts-check-20261214-223000.csv"));
            EXPECT_EQ(CheckFileOfRun(dir.path(), QStringLiteral("parts.csv"), stamp), run.CheckPath);
            TRunSettings settings;
            QString why;
            EXPECT_EQ(FindRunSettings(dir.path(), name, settings, why), TRunSettingsFrom::Register) << why.toStdString();
            EXPECT_EQ(settings, settingsRead);
            // Settled once.
            EXPECT_TRUE(SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path())).empty());
        }
    }
}

namespace {

// The record of a run of Import begun at 2026/12/14 22:30:00 and killed
// while it held order SZ0001; Path gets the record's path.
void KilledRunHoldingSZ0001(const QString& Folder, const QString& Import, QString& Path)
{
    TImportRunRecord record;
    ASSERT_TRUE(record.Begin(Folder, Import, IdentityOf(Import), QStringLiteral("20261214-223000"), 1, {2, 3, 4, 5, 7}));
    ASSERT_TRUE(record.OrderLocked(QStringLiteral("SZ0001"), 41));
    Path = record.RecordPath();
    // Killed here: the record stays as it is.
}

} // namespace

// A run killed while it held an order: the next start names the order and
// until when the server keeps it locked, its session time-out after the
// record's last entry (the run's last call it knows), as another PC's rows
// say it. (Fault: the order named without the time.)
TEST(ImportRunRecordTest, AKilledRunsHeldOrderIsNamedWithTheTimeTheServerFreesIt)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    QString path;
    ASSERT_NO_FATAL_FAILURE(KilledRunHoldingSZ0001(dir.path(), import, path));
    const qint64 last = QDateTime(QDate(2026, 12, 14), QTime(22, 31, 5)).toSecsSinceEpoch();
    const struct timespec when[2] = {{static_cast<time_t>(last), 0}, {static_cast<time_t>(last), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), when, 0), 0);
    const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].LockedOrder, QStringLiteral("SZ0001"));
    EXPECT_EQ(settled[0].FreeBy, QStringLiteral("2026/12/14 22:47:05"));
    EXPECT_EQ(LockFreeByText(last), QStringLiteral("2026/12/14 22:47:05"));
}

// The same on a PC whose clock is 30 s behind the server's, or 10 min
// ahead of it (the offset its login learnt): the record's last entry is on
// this PC's clock, the time the server frees the order on the server's, the
// one the box gives. (Fault: the free time on this PC's own clock, 30 s
// early or 10 min late.)
TEST(ImportRunRecordTest, AKilledRunsHeldOrderIsFreedByTheServersClock)
{
    for (const int pcAhead : {-30, 600}) {
        SCOPED_TRACE(pcAhead);
        QTemporaryDir dir;
        const QString import = dir.filePath(QStringLiteral("parts.csv"));
        WriteAll(import, kFile);
        QString path;
        ASSERT_NO_FATAL_FAILURE(KilledRunHoldingSZ0001(dir.path(), import, path));
        // The server's 22:31:05 is this PC's 22:30:35 (30 s behind).
        const QDateTime server(QDate(2026, 12, 14), QTime(22, 31, 5));
        const qint64 last = server.toSecsSinceEpoch() + pcAhead;
        const struct timespec when[2] = {{static_cast<time_t>(last), 0}, {static_cast<time_t>(last), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), when, 0), 0);
        const plat::TDateTime pcNow = plat::FromQDateTime(QDateTime::fromSecsSinceEpoch(last + 60));
        plat::FixedClock clock(pcNow);
        ResetSharedClockForTesting();
        ASSERT_TRUE(NoteServerTime(plat::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"),
                                                        plat::FromQDateTime(server.addSecs(60))),
                                   pcNow, pcNow));
        const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].FreeBy, QStringLiteral("2026/12/14 22:47:05"));
        ResetSharedClockForTesting();
    }
}

// A run that ended with its release unanswered, its program then killed
// while it tried again: the record stays with each try's time, and the next
// start names the order, the run's rest file and the first second the
// server no longer holds it, counted from the last try (the server's drop
// counts from its session's last call, a release tried again included);
// rows refused the order name the run as its holder, with that time, also
// when the server's refusal names the session. A release confirmed
// after the end leaves the record as the end would have. Once
// that second has come, the record goes too. (Faults: the free time counted
// from the first try, 40 s early; an ended run's record passed over at the
// start, no box.)
TEST(ImportRunRecordTest, AnEndedRunsReleaseUnansweredHoldsTheOrderFromItsLastTry)
{
    const qint64 firstTry = QDateTime(QDate(2026, 12, 14), QTime(22, 31, 5)).toMSecsSinceEpoch() + 300;
    const qint64 lastTry = firstTry + 40'000;
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "the release confirmed after the end" : "killed while it tried again");
        QTemporaryDir dir;
        const QString import = dir.filePath(QStringLiteral("parts.csv"));
        WriteAll(import, kFile);
        const QString rest = dir.filePath(QStringLiteral("parts-rest-20261214-223000.csv"));
        WriteAll(rest, "T1,T2\r\nd,4\r\n");
        plat::FixedClock clock(plat::FromQDateTime(QDateTime::fromMSecsSinceEpoch(lastTry + 60'000)));
        ResetSharedClockForTesting();
        QString path;
        {
            TImportRunRecord record;
            ASSERT_TRUE(record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223000"), 1,
                                     {2, 3, 4, 5, 7}));
            ASSERT_TRUE(record.OrderLocked(QStringLiteral("SZ0001"), 41));
            record.ReleaseTried(QStringLiteral("SZ0001"), firstTry);
            record.FilesWritten(rest, QString());
            record.End();
            ASSERT_TRUE(record.HoldsRelease());
            record.ReleaseTried(QStringLiteral("SZ0001"), firstTry + 2'000);
            record.ReleaseTried(QStringLiteral("SZ0001"), lastTry);
            path = record.RecordPath();
            if (confirmed)
                record.OrderReleased(QStringLiteral("SZ0001"));
            // Killed here (unless confirmed): the record stays as it is.
        }
        TOrderHolder holder;
        if (confirmed) {
            // Kept as an end that left a rest file keeps it, holding nothing.
            EXPECT_TRUE(SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path())).empty());
            EXPECT_FALSE(OrderHeldByRun(dir.path(), QStringLiteral("SZ0001"), holder));
            continue;
        }
        const QString freeFrom = QStringLiteral("2026/12/14 22:47:46"); // 22:31:45.3 + 16 min, the next second
        for (int start = 0; start < 2; ++start) {
            const std::vector<TSettledRun> settled = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
            ASSERT_EQ(settled.size(), 1u);
            EXPECT_TRUE(settled[0].EndedHolding);
            EXPECT_EQ(settled[0].LockedOrder, QStringLiteral("SZ0001"));
            EXPECT_EQ(settled[0].FreeBy, freeFrom);
            EXPECT_EQ(settled[0].RestPath, rest);
            EXPECT_EQ(settled[0].ImportPath, import);
            EXPECT_TRUE(QFileInfo::exists(path));
        }
        ASSERT_TRUE(OrderHeldByRun(dir.path(), QStringLiteral("SZ0001"), holder));
        EXPECT_TRUE(holder.Ended);
        EXPECT_EQ(holder.FreeBy, freeFrom);
        EXPECT_EQ(holder.RestPath, rest);
        EXPECT_FALSE(OrderHeldByRun(dir.path(), QStringLiteral("SZ0009"), holder));
        TLockHolderSaid said;
        said.LogId = 41;
        said.DropAt = QDateTime(QDate(2026, 12, 14), QTime(22, 47, 50));
        ASSERT_TRUE(OrderHeldByRun(dir.path(), QStringLiteral("SZ0001"), holder, QString(), said));
        EXPECT_TRUE(holder.Ended);
        EXPECT_EQ(holder.FreeBy, freeFrom);
        // That second come: nothing held, nothing told.
        clock.Set(plat::FromQDateTime(QDateTime(QDate(2026, 12, 14), QTime(22, 47, 46))));
        EXPECT_FALSE(OrderHeldByRun(dir.path(), QStringLiteral("SZ0001"), holder));
        const std::vector<TSettledRun> later = SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
        EXPECT_TRUE(std::none_of(later.begin(), later.end(), [](const TSettledRun& R) { return R.EndedHolding; }));
        ResetSharedClockForTesting();
    }
}

// The entries a run writes of releases not confirmed read back strictly: a
// time that is no whole number of ms damages the record.
TEST(ImportRunRecordTest, AnUnreleasedEntryReadsStrictly)
{
    const QByteArray head = "qtx-run\t1\npath\t%2Fx.csv\nidentity\t1\t2\t3\t4\nstart\t20261214-223000\ntitles\t1\n"
                            "lines\t2\npid\t7\nlock\tSZ0001\n";
    const struct
    {
        QByteArray Entries;
        bool Reads;
        const char* Order;
        qint64 LastCallMs;
    } cases[] = {
        {"unreleased\tSZ0001\t1765000000123\nend\nunreleased\tSZ0001\t1765000004000\n", true, "SZ0001", 1765000004000},
        {"unreleased\tSZ0001\t1765000000123\nend\nrelease\tSZ0001\n", true, "", 0},
        {"unreleased\tSZ0001\t1765000000123\nrelease\tSZ0001\nend\n", true, "", 0},
        {"unreleased\tSZ0001\t-5\nend\n", false, "", 0},
        {"unreleased\tSZ0001\t0123\nend\n", false, "", 0},
        {"unreleased\tSZ0001\t99999999999999999\nend\n", false, "", 0},
        {"unreleased\tSZ0001\nend\n", false, "", 0},
        {"end\nlock\tSZ0002\n", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Entries.toStdString());
        importfiles::TRecordRead r;
        QString why;
        ASSERT_EQ(importfiles::ParseRecord(head + c.Entries, r, why), c.Reads) << why.toStdString();
        if (!c.Reads)
            continue;
        EXPECT_EQ(r.UnreleasedOrder, QString::fromLatin1(c.Order));
        EXPECT_EQ(r.LastCallMs, c.LastCallMs);
        EXPECT_TRUE(r.Ended);
    }
}

// The server's refusal names the session that holds the order: a run that
// logged in again before its next lock noted its new session there, so
// another PC refused under the new session names that run, with the time.
// (Fault: the session noted only at the record's first lock.)
TEST(ImportRunRecordTest, ARunNotesEachNewSessionItLocksUnder)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(dir.path(), import, IdentityOf(import), QStringLiteral("20261214-223000"), 1,
                                 {2, 3, 4, 5, 7}));
        ASSERT_TRUE(record.OrderLocked(QStringLiteral("SZ0001"), 41));
        record.OrderReleased(QStringLiteral("SZ0001"));
        // A new login mid-run: the next order is locked under session 42.
        ASSERT_TRUE(record.OrderLocked(QStringLiteral("SZ0002"), 42));
        ASSERT_TRUE(record.OrderLocked(QStringLiteral("SZ0003"), 42));
        // Killed here.
    }
    TLockHolderSaid said;
    said.LogId = 42;
    said.DropAt = QDateTime(QDate(2026, 12, 14), QTime(22, 50, 0));
    // As another PC sees it (its own record is not this one).
    TOrderHolder holder;
    ASSERT_TRUE(OrderHeldByRun(dir.path(), QStringLiteral("SZ0003"), holder, QString(), said));
    EXPECT_EQ(holder.ImportPath, import);
    EXPECT_EQ(holder.FreeBy, QStringLiteral("2026/12/14 22:50:00"));
    said.LogId = 43;
    EXPECT_FALSE(OrderHeldByRun(dir.path(), QStringLiteral("SZ0003"), holder, QString(), said));
}

// The record of a run that ended with a rest and a check file is removed
// once nothing refers to it any longer, and after the days kept whatever
// refers to it; never while a file of its run waits to be imported, a run
// of such a file has not ended, or its dead session's lock may hold.
// (Faults: never removed; removed while referred to; a register of the
// files left that cannot be read taken for one naming none of them; the
// age judged by this PC's clock alone, which lets a PC 91 days ahead of the
// server take away the record of a rest file that waits.)
TEST(ImportRunRecordTest, ASettledRecordGoesOnceNothingRefersToIt)
{
    const qint64 hour = 3600, day = 24 * hour;
    const struct
    {
        const char* What;
        bool RestImported, CheckImported;
        bool RestGone = false;
        qint64 Age = hour;        // since the record's last entry
        bool RestImportRuns = false; // a run of the rest file still goes on
        bool RegisteredMore = false; // the register names one more file of the run, waiting
        bool Kept = false;
        bool RegisterBad = false; // the register cannot be read: it may name a file waiting
        qint64 PCAhead = 0;       // this PC's clock ahead of the server's (the record's age by this PC's)
    } cases[] = {
        {"both files imported", true, true},
        {"rest file deleted, check file imported", false, true, true},
        {"rest file waits", false, true, false, hour, false, false, true},
        {"check file waits", true, false, false, hour, false, false, true},
        {"both imported, its session's time-out not past", true, true, false, 10 * 60, false, false, true},
        {"both imported, the rest file's import still runs", true, true, false, hour, true, false, true},
        {"both imported, the register names another waiting file", true, true, false, hour, false, true, true},
        {"both imported, the register cannot be read", true, true, false, hour, false, false, true, true},
        {"rest file waits, past the days kept", false, false, false, (kRunRecordKeepDays + 1) * day},
        {"just within the days kept", false, false, false, (kRunRecordKeepDays - 1) * day, false, false, true},
        // 91 days old by this PC's clock, a day by the server's.
        {"rest file waits, this PC 90 days ahead", false, true, false, (kRunRecordKeepDays + 1) * day, false, false,
         true, false, kRunRecordKeepDays * day},
        {"rest file waits, this PC 90 days ahead, past the days kept by the server's clock too", false, true, false,
         (2 * kRunRecordKeepDays + 1) * day, false, false, false, false, kRunRecordKeepDays * day},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        const QString import = dir.filePath(QStringLiteral("parts.csv"));
        WriteAll(import, kFile);
        const QString stamp = QStringLiteral("20261214-223000");
        const QString rest = dir.filePath(QStringLiteral("parts-rest-20261214-223000.csv"));
        const QString check = dir.filePath(QStringLiteral("parts-check-20261214-223000.csv"));
        const QByteArray restBytes = "T1,T2\r\nc,3\r\n", checkBytes = "T1,T2\r\nb,2\r\n";
        WriteAll(rest, restBytes);
        WriteAll(check, checkBytes);
        QString path;
        {
            plat::TFileIdentity id = IdentityOf(import);
            id.Digest = Digest(kFile);
            TImportRunRecord record;
            ASSERT_TRUE(record.Begin(dir.path(), import, id, stamp, 1, {2, 3, 4, 5, 7}));
            record.Stored({2, 5, 7});
            record.FilesWritten(rest, check);
            record.End();
            path = record.RecordPath();
        }
        ASSERT_TRUE(QFileInfo::exists(path));
        if (c.RestImported) {
            ASSERT_TRUE(NoteRestFileImport(dir.path(), QFileInfo(rest).fileName(), Digest(restBytes)));
        }
        if (c.CheckImported) {
            ASSERT_TRUE(NoteRestFileImport(dir.path(), QFileInfo(check).fileName(), Digest(checkBytes)));
        }
        if (c.RestGone) {
            ASSERT_TRUE(QFile::remove(rest));
        }
        if (c.RegisteredMore) {
            const QString more = QStringLiteral("parts-rest-20261214-223000-2.csv");
            WriteAll(dir.filePath(more), restBytes);
            QString error;
            ASSERT_TRUE(importfiles::RegisterLeftFile(dir.path(), more, stamp, "qtx-settings\t1\n", error))
                << error.toStdString();
        }
        if (c.RegisterBad)
            WriteAll(dir.filePath(QStringLiteral(".qtxleft")), "not a line of the register\n");
        // A run of the rest file that goes on: its program holds its record.
        int live = -1;
        if (c.RestImportRuns) {
            const QString other = dir.filePath(QStringLiteral(".qtxrun-20261215-090000-77"));
            WriteAll(other, RecordHeader(rest, restBytes.size(), QStringLiteral("2")).toUtf8());
            live = ::open(QFile::encodeName(other).constData(), O_RDONLY);
            ASSERT_GE(live, 0);
            ASSERT_EQ(::flock(live, LOCK_EX), 0);
        }
        const qint64 at = QDateTime::currentSecsSinceEpoch() - c.Age;
        const struct timespec when[2] = {{static_cast<time_t>(at), 0}, {static_cast<time_t>(at), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), when, 0), 0);
        // The server's time as this PC learnt it at its login.
        ResetSharedClockForTesting();
        if (c.PCAhead != 0) {
            const plat::TDateTime pcNow = plat::Now();
            ASSERT_TRUE(NoteServerTime(plat::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"),
                                                            plat::FromQDateTime(QDateTime::currentDateTime().addSecs(
                                                                -c.PCAhead))),
                                       pcNow, pcNow));
        }
        SettleUnfinishedRuns(dir.path(), TRunOwner::Here(dir.path()));
        ResetSharedClockForTesting();
        if (live >= 0)
            ::close(live);
        EXPECT_EQ(QFileInfo::exists(path), c.Kept);
        // Kept, it still keeps its file from a second import as a whole.
        EXPECT_EQ(UnfinishedRunOf(dir.path(), import), c.Kept);
    }
}

// A run is live while its program holds its record's lock: the judgement
// of rows stored before takes such an import for one running at the same
// time as its own. A killed run's record, not settled yet, is not live
// (fault: a record not ended taken as running, so that the other PC's
// killed day file, re-saved and imported before its PC starts again, is
// told by its content and its rows stored twice).
TEST(ImportRunRecordTest, ARunIsLiveWhileItsProgramHoldsItsRecord)
{
    QTemporaryDir dir;
    const QString import = dir.filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    const QString stamp = QStringLiteral("20261214-223000");
    const QString machine = TRunOwner::Here(dir.path()).Machine;
    {
        TImportRunRecord record;
        ASSERT_TRUE(record.Begin(dir.path(), import, IdentityOf(import), stamp, 1, {2, 3, 4, 5, 7}));
        record.Stored({2});
        TRunFileFacts facts;
        ASSERT_TRUE(RunFileFacts(dir.path(), QStringLiteral("parts.csv"), stamp, machine, facts));
        EXPECT_TRUE(facts.Live);
        EXPECT_FALSE(facts.Ended);
        // The destructor closes without an end, as a kill does.
    }
    TRunFileFacts facts;
    ASSERT_TRUE(RunFileFacts(dir.path(), QStringLiteral("parts.csv"), stamp, machine, facts));
    EXPECT_FALSE(facts.Live);
    EXPECT_FALSE(facts.Ended);
}
