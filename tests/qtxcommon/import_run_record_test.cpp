// The run record of an import and the rest and check files made from it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/file.h>
#include <ctime>
#include <sys/stat.h>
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
        SetSaveDecider([&](const QByteArray& Expect, QString&) {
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

// The rest of a rest file is named after the first file, and the check file
// of a rest file's import reads as a check file.
TEST(ImportRunRecordTest, TheRestOfARestFileKeepsItsNameShort)
{
    QTemporaryDir dir;
    const QString rest = dir.filePath(QStringLiteral("parts-rest-20261214-223000-2.csv"));
    WriteAll(rest, kFile);
    const TRestFiles files = WriteRestFiles(dir.path(), rest, QStringLiteral("20261215-080000"), kFile, 1, {2}, {3});
    EXPECT_EQ(QFileInfo(files.RestPath).fileName(), QStringLiteral("parts-rest-20261215-080000.csv"));
    EXPECT_EQ(QFileInfo(files.CheckPath).fileName(), QStringLiteral("parts-check-20261215-080000.csv"));
    const QString check = dir.filePath(QStringLiteral("a-rest-x-check-20261214-223000.tsv"));
    const TRestFiles of = WriteRestFiles(dir.path(), check, QStringLiteral("20261215-080000"), kFile, 1, {2}, {});
    EXPECT_EQ(QFileInfo(of.RestPath).fileName(), QStringLiteral("a-rest-x-rest-20261215-080000.tsv"));
}
