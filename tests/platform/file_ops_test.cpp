#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include "platform/file_ops.h"
#include "support/test_helpers.h"

using namespace plat;

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(FileOps, ExclusiveCreateHasOneWinner)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lock"));
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
            if (CreateFileExclusive(path))
                ++winners;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(winners, 1);
    QString error;
    EXPECT_FALSE(CreateFileExclusive(path, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(CreateFileExclusive(dir.filePath(QStringLiteral("missing/lock"))));
}

TEST(FileOps, LockedAppendsNeverMix)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const QByteArray line = QByteArray(200, static_cast<char>('a' + t)) + "\r\n";
            for (int i = 0; i < 200; ++i)
                AppendToFileLocked(path, line);
        });
    for (auto& t : threads)
        t.join();
    const QList<QByteArray> lines = Read(path).split('\n');
    EXPECT_EQ(lines.size(), 801); // the last piece after the final break is empty
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 201);
        EXPECT_EQ(lines[i].count(lines[i].at(0)), 200);
    }
    EXPECT_THROW(AppendToFileLocked(dir.filePath(QStringLiteral("missing/log.txt")), "x"), EInOutError);
}

TEST(FileOps, AppendedLinesStartOnALineOfTheirOwn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", "new\r\n"},
        {"cut short", "cut short\r\nnew\r\n"},
        {"whole\r\n", "whole\r\nnew\r\n"},
        {"unix\n", "unix\nnew\r\n"},
        {"lone cr\r", "lone cr\r\nnew\r\n"},
    };
    for (const auto& [before, after] : cases) {
        QFile::remove(path);
        if (!before.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        AppendLinesToFileLocked(path, "new\r\n");
        EXPECT_EQ(Read(path), after) << before.toStdString();
    }
    // The plain append adds the bytes as they are.
    QFile::remove(path);
    AppendToFileLocked(path, "a");
    AppendToFileLocked(path, "b");
    EXPECT_EQ(Read(path), QByteArray("ab"));
}

TEST(FileOps, CopyReplacesOnlyACompleteCopy)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.csv"));
    const QString target = dir.filePath(QStringLiteral("target.csv"));
    QFile s(source);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(QByteArray(200000, 'x'));
    s.close();
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("old");
    t.close();

    EXPECT_TRUE(CopyFileReplacing(source, target));
    EXPECT_EQ(Read(target), QByteArray(200000, 'x'));
    QString error;
    EXPECT_FALSE(CopyFileReplacing(dir.filePath(QStringLiteral("missing.csv")), target, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Read(target), QByteArray(200000, 'x'));
    EXPECT_FALSE(CopyFileReplacing(source, dir.filePath(QStringLiteral("no/such/folder.csv"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left
}

namespace {

TFileIdentity IdentityOf(const QString& path)
{
    struct stat info{};
    TFileIdentity id;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return id;
    id.Known = true;
    id.Device = static_cast<quint64>(info.st_dev);
    id.Inode = static_cast<quint64>(info.st_ino);
    id.Size = static_cast<qint64>(info.st_size);
    id.ModifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    id.ChangedNs = static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    id.Digest = DigestOfFile(path);
    return id;
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Sets a file's modification time to another file's.
void CopyTime(const QString& from, const QString& to)
{
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(from).constData(), &info), 0);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(to).constData(), times, 0), 0);
}

} // namespace

// The file is moved or deleted only while it is the one read: a file put in
// its place (same size and time) or the file written again in place (its
// time put back) stays where it is, untouched, and so does the target.
TEST(FileOps, TakeFileAwayActsOnlyOnTheFileThatWasRead)
{
    enum TChange { None, Replaced, RewrittenInPlace, Removed, HardLinked, Chmodded, AccessTimeBack, ChmodNoDigest };
    struct TCase
    {
        const char* Name;
        TChange Change;
        bool Move;
        TTakeAwayOutcome Outcome;
    };
    const TCase cases[] = {
        {"moved", None, true, TTakeAwayOutcome::Done},
        {"deleted", None, false, TTakeAwayOutcome::Done},
        {"replaced, move", Replaced, true, TTakeAwayOutcome::Changed},
        {"replaced, delete", Replaced, false, TTakeAwayOutcome::Changed},
        {"rewritten in place, move", RewrittenInPlace, true, TTakeAwayOutcome::Changed},
        {"removed", Removed, true, TTakeAwayOutcome::Missing},
        // Only the change time moved: the content read decides.
        {"hard link added, move", HardLinked, true, TTakeAwayOutcome::Done},
        {"chmod, delete", Chmodded, false, TTakeAwayOutcome::Done},
        {"access time put back, move", AccessTimeBack, true, TTakeAwayOutcome::Done},
        {"chmod, no digest taken", ChmodNoDigest, true, TTakeAwayOutcome::Changed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(in);
        QDir().mkpath(out);
        const QString path = in + QStringLiteral("/parts.csv");
        const QString target = out + QStringLiteral("/20240506070809-parts.csv");
        Write(path, "SZ0001,A-1\r\n");
        TFileIdentity read = IdentityOf(path);
        const QByteArray other("SZ0009,Z-9\r\n");
        // Repeated until the change time has moved (its clock may be coarse).
        const auto untilChangeTimeMoves = [&](const std::function<void()>& change) {
            for (int i = 0; i < 400 && IdentityOf(path).ChangedNs == read.ChangedNs; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                change();
            }
            ASSERT_NE(IdentityOf(path).ChangedNs, read.ChangedNs);
        };
        if (c.Change == Replaced) {
            const QString aside = in + QStringLiteral("/new.csv");
            Write(aside, other);
            CopyTime(path, aside);
            ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0);
        } else if (c.Change == RewrittenInPlace) {
            const QString keep = in + QStringLiteral("/time");
            Write(keep, "");
            CopyTime(path, keep);
            Write(path, other);
            CopyTime(keep, path);
            QFile::remove(keep);
        } else if (c.Change == Removed) {
            QFile::remove(path);
        } else if (c.Change == HardLinked) {
            const QByteArray link = QFile::encodeName(out + QStringLiteral("/link"));
            untilChangeTimeMoves([&] {
                ::unlink(link.constData());
                ASSERT_EQ(::link(QFile::encodeName(path).constData(), link.constData()), 0);
            });
            ::unlink(link.constData());
        } else if (c.Change == Chmodded || c.Change == ChmodNoDigest) {
            untilChangeTimeMoves([&] { ::chmod(QFile::encodeName(path).constData(), 0600); });
            if (c.Change == ChmodNoDigest)
                read.Digest.clear();
        } else if (c.Change == AccessTimeBack) {
            // A backup tool reads the file, then puts its access time back.
            untilChangeTimeMoves([&] {
                struct stat info{};
                ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
                Read(path);
                const struct timespec times[2] = {info.st_atim, info.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            });
        }
        const TTakeAwayResult r = TakeFileAway(path, read, c.Move ? target : QString());
        EXPECT_EQ(r.Outcome, c.Outcome) << r.Error.toStdString();
        if (c.Outcome == TTakeAwayOutcome::Done) {
            EXPECT_FALSE(QFile::exists(path));
            if (c.Move) {
                EXPECT_EQ(Read(target), QByteArray("SZ0001,A-1\r\n"));
            }
        } else if (c.Outcome == TTakeAwayOutcome::Changed) {
            EXPECT_EQ(Read(path), c.Change == ChmodNoDigest ? QByteArray("SZ0001,A-1\r\n") : other);
            EXPECT_FALSE(QFile::exists(target));
        }
        // Nothing is left aside in either folder.
        EXPECT_EQ(QDir(in).entryList(QDir::Files | QDir::Hidden).size(), c.Change == Removed || c.Outcome == TTakeAwayOutcome::Done ? 0 : 1);
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), c.Move && c.Outcome == TTakeAwayOutcome::Done ? 1 : 0);
    }
}

// A move to another file system that is full (no free page, or one page
// for a larger file) keeps the file whole where it was and leaves no cut
// copy; with room the copy is whole and the file goes.
TEST(FileOps, AMoveToAFullDiskKeepsTheFile)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    const TSmallDisk disk(out, "size=64k");
    QByteArray rows;
    for (int i = 0; rows.size() < 6237; ++i)
        rows += QByteArray("SZ0001,A-") + QByteArray::number(i) + ",Part,1,PT01\r\n";
    const QString path = dir.filePath(QStringLiteral("parts.csv"));
    const QString target = out + QStringLiteral("/20240506070809-parts.csv");
    Write(path, rows);
    for (const long left : {4096L, 0L}) {
        SCOPED_TRACE(left);
        disk.Fill(left);
        const TTakeAwayResult r = TakeFileAway(path, IdentityOf(path), target);
        EXPECT_EQ(r.Outcome, TTakeAwayOutcome::Failed);
        EXPECT_EQ(r.Stage, TTakeAwayStage::Move);
        EXPECT_EQ(r.Error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        EXPECT_EQ(Read(path), rows);
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"parts.csv"});
    }
    disk.Empty();
    const TTakeAwayResult r = TakeFileAway(path, IdentityOf(path), target);
    EXPECT_EQ(r.Outcome, TTakeAwayOutcome::Done) << r.Error.toStdString();
    EXPECT_EQ(Read(target), rows);
    EXPECT_FALSE(QFile::exists(path));
}

// What is set aside is the file that was checked: a file put at the path,
// or the file written, between the check and the rename aside stays where
// it is, unmoved.
TEST(FileOps, TheFileSetAsideIsTheOneChecked)
{
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "replaced" : "written");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("parts.csv"));
        const QString target = dir.filePath(QStringLiteral("out.csv"));
        Write(path, "SZ0001,A-1\r\n");
        const TFileIdentity read = IdentityOf(path);
        SetTakeAwayHookForTests([&](TTakeAwayMoment m) {
            if (m != TTakeAwayMoment::Checked)
                return;
            if (replaced) {
                QFile::remove(path);
                Write(path, "SZ0009,Z-9\r\n");
            } else {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write("SZ0009,Z-9\r\n");
            }
        });
        const TTakeAwayResult r = TakeFileAway(path, read, target);
        SetTakeAwayHookForTests(nullptr);
        EXPECT_EQ(r.Outcome, TTakeAwayOutcome::Changed);
        EXPECT_EQ(Read(path), replaced ? QByteArray("SZ0009,Z-9\r\n") : QByteArray("SZ0001,A-1\r\nSZ0009,Z-9\r\n"));
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"parts.csv"});
    }
}

// A failure says at which step: a symbolic link at the path is never
// followed, and a rename aside that fails is the file's own folder's.
TEST(FileOps, AFailedTakeAwaySaysWhereItStopped)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.csv"));
    const QString link = dir.filePath(QStringLiteral("parts.csv"));
    Write(real, "SZ0001,A-1\r\n");
    ASSERT_TRUE(QFile::link(real, link));
    TTakeAwayResult r = TakeFileAway(link, TFileIdentity{}, QString());
    EXPECT_EQ(r.Outcome, TTakeAwayOutcome::Failed);
    EXPECT_EQ(r.Stage, TTakeAwayStage::SymbolicLink);
    EXPECT_EQ(PathKindAt(link), TPathKind::SymbolicLink);
    EXPECT_EQ(Read(real), QByteArray("SZ0001,A-1\r\n"));

    // The name aside is taken (here by a folder): nothing is moved.
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    Write(path, "SZ0001,A-1\r\n");
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral(".rows.csv.taking-%1").arg(::getpid()))));
    r = TakeFileAway(path, IdentityOf(path), dir.filePath(QStringLiteral("moved.csv")));
    EXPECT_EQ(r.Outcome, TTakeAwayOutcome::Failed);
    EXPECT_EQ(r.Stage, TTakeAwayStage::SetAside);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_EQ(Read(path), QByteArray("SZ0001,A-1\r\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("moved.csv"))));
}

namespace {

// Runs TakeFileAway in a child process that stops at `moment` and waits
// there; the child's pid, or 0 when it never got there (then it is gone).
pid_t ChildStoppedAt(TTakeAwayMoment moment, const QString& path, const TFileIdentity& identity,
                     const QString& target)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(ready[0]);
        SetTakeAwayHookForTests([&](TTakeAwayMoment m) {
            if (m != moment)
                return;
            [[maybe_unused]] const ssize_t n = ::write(ready[1], "x", 1);
            for (;;)
                ::pause();
        });
        TakeFileAway(path, identity, target);
        ::_exit(3);
    }
    ::close(ready[1]);
    char byte = 0;
    struct pollfd wait{ready[0], POLLIN, 0};
    const bool reached = pid > 0 && ::poll(&wait, 1, 60000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!reached && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return 0;
    }
    return pid;
}

void Kill(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// A pid that no process has (a child that has ended and been reaped).
pid_t DeadPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

} // namespace

// A program killed while it moves or deletes the file (SIGKILL at each
// moment that leaves something) hides nothing: once it is gone the file is
// put back under its name and a cut copy in the move folder is removed;
// while it still runs, nothing of its is touched.
TEST(FileOps, AKilledTakeAwayIsUndone)
{
    struct TCase
    {
        const char* Name;
        TTakeAwayMoment Moment;
        bool Move;
        bool CopyLeft;  // a cut temporary copy in the move folder
        bool MovedWhole; // the copy is complete under its name
    };
    const TCase cases[] = {
        {"set aside, delete", TTakeAwayMoment::SetAside, false, false, false},
        {"set aside, move", TTakeAwayMoment::SetAside, true, false, false},
        {"during the copy", TTakeAwayMoment::Copying, true, true, false},
        {"before the removal, move", TTakeAwayMoment::BeforeRemove, true, false, true},
        {"before the removal, delete", TTakeAwayMoment::BeforeRemove, false, false, false},
    };
    QByteArray rows;
    for (int i = 0; rows.size() < 200000; ++i)
        rows += QByteArray("SZ0001,A-") + QByteArray::number(i) + ",Part,1,PT01\r\n";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(in);
        const TSmallDisk disk(out, "size=1m"); // another file system: copied
        const QString path = in + QStringLiteral("/parts.csv");
        const QString target = out + QStringLiteral("/20240506070809-parts.csv");
        Write(path, rows);
        const pid_t child = ChildStoppedAt(c.Moment, path, IdentityOf(path), c.Move ? target : QString());
        ASSERT_GT(child, 0) << "the move never got there";
        const QString aside = in + QStringLiteral("/.parts.csv.taking-%1").arg(child);
        const auto copies = [&] {
            QStringList names = QDir(out).entryList(QDir::Files | QDir::Hidden);
            names.removeAll(QStringLiteral("filler"));
            return names;
        };
        ASSERT_TRUE(QFile::exists(aside));
        ASSERT_FALSE(QFile::exists(path));
        ASSERT_EQ(copies().size(), c.CopyLeft || c.MovedWhole ? 1 : 0) << copies().join(u' ').toStdString();

        // The mover still runs and holds the file: left alone.
        TSetAsideRecovery early = RecoverSetAsideFiles(in, out);
        EXPECT_TRUE(early.PutBack.isEmpty());
        EXPECT_TRUE(early.CopiesRemoved.isEmpty());
        EXPECT_TRUE(QFile::exists(aside));

        Kill(child);
        const TSetAsideRecovery r = RecoverSetAsideFiles(in, out);
        EXPECT_EQ(r.PutBack, QStringList{path});
        EXPECT_TRUE(r.Stuck.empty());
        EXPECT_EQ(Read(path), rows);
        EXPECT_EQ(QDir(in).entryList(QDir::Files | QDir::Hidden), QStringList{"parts.csv"});
        EXPECT_EQ(r.CopiesRemoved.size(), c.CopyLeft ? 1 : 0);
        EXPECT_EQ(copies(), c.MovedWhole ? QStringList{"20240506070809-parts.csv"} : QStringList{});
        if (c.MovedWhole) {
            EXPECT_EQ(Read(target), rows);
        }
    }
}

// A file set aside by a process that is gone, whose name another file has
// taken meanwhile, stays where it is and is named; one whose pid now
// belongs to another process (that does not hold it) is put back.
TEST(FileOps, AFileSetAsideByAGoneProcessIsPutBackOrNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("parts.csv"));
    const QString aside = dir.filePath(QStringLiteral(".parts.csv.taking-%1").arg(DeadPid()));
    Write(aside, "old rows\r\n");
    Write(path, "new rows\r\n");
    // The pid of a running process that does not hold the file.
    const QString reused = dir.filePath(QStringLiteral(".other.csv.taking-%1").arg(::getpid()));
    Write(reused, "other rows\r\n");
    // Not of the kind that is looked for.
    Write(dir.filePath(QStringLiteral(".x.taking-abc")), "");
    Write(dir.filePath(QStringLiteral(".20240506070809-parts.csv.ABC123")), "");

    const TSetAsideRecovery r = RecoverSetAsideFiles(dir.path(), QString());
    EXPECT_EQ(r.PutBack, QStringList{dir.filePath(QStringLiteral("other.csv"))});
    ASSERT_EQ(r.Stuck.size(), 1u);
    EXPECT_EQ(r.Stuck[0].Path, path);
    EXPECT_EQ(r.Stuck[0].Aside, aside);
    EXPECT_EQ(r.Stuck[0].Reason, QString::fromLocal8Bit(std::strerror(EEXIST)));
    EXPECT_EQ(Read(path), QByteArray("new rows\r\n"));
    EXPECT_EQ(Read(aside), QByteArray("old rows\r\n"));
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("other.csv"))), QByteArray("other rows\r\n"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral(".x.taking-abc"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral(".20240506070809-parts.csv.ABC123"))));
}

// An entry is written whole or not at all: on a disk that takes only a part
// of it the file is cut back to what it held, and the failure is raised.
TEST(FileOps, AnAppendOnAFullDiskLeavesNoTornEntry)
{
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("logs"));
    QDir().mkpath(logs);
    const QString path = logs + QStringLiteral("/errors.log");
    const QByteArray first = "2026/12/14\t22:31:48\tLine 2:a message\r\n";
    AppendLinesToFileLocked(path, first);
    const QByteArray entry = "2026/12/14\t22:31:49\tLine 3:" + QByteArray(52, 'm') + "\r\nSZ0001,A-1\r\n";
    ASSERT_EQ(entry.size(), 93);
    // As the disk was seen: 8 bytes of the 93 taken, then no room.
    struct TDiskSeam
    {
        ~TDiskSeam() { SimulateSmallDiskForTests(QString(), 0); }
    } seam;
    SimulateSmallDiskForTests(logs, 8);
    EXPECT_THROW(AppendLinesToFileLocked(path, entry), EInOutError);
    EXPECT_EQ(Read(path), first);
    SimulateSmallDiskForTests(logs, 8);
    EXPECT_THROW(AppendToFileLocked(path, entry), EInOutError);
    EXPECT_EQ(Read(path), first);
    SimulateSmallDiskForTests(QString(), 0);
    AppendLinesToFileLocked(path, entry);
    EXPECT_EQ(Read(path), first + entry);
}

// Another program's append holds the file's lock (flock): ours waits for
// it to end instead of going in between its writes.
TEST(FileOps, ALockedAppendWaitsForAnotherProgramsAppend)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("errors.log"));
    Write(path, "");
    const QByteArray native = QFile::encodeName(path);
    int locked[2], go[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The other program: one entry in two writes, under the lock.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = ::open(native.constData(), O_WRONLY | O_APPEND);
        char byte = 0;
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "first half", 10) != 10 ||
            ::write(locked[1], "x", 1) != 1 || ::read(go[0], &byte, 1) != 1 ||
            ::write(fd, " second half\r\n", 14) != 14)
            ::_exit(1);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(locked[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(locked[0], &byte, 1), 1);
    std::atomic<bool> appended{false};
    std::thread ours([&] {
        AppendLinesToFileLocked(path, "ours\r\n");
        appended = true;
    });
    // Ours is seen waiting for the lock (a blocked flock in /proc/locks), or
    // it went ahead without it.
    struct stat info{};
    ASSERT_EQ(::stat(native.constData(), &info), 0);
    const QByteArray inode = ':' + QByteArray::number(static_cast<qulonglong>(info.st_ino)) + ' ';
    bool waiting = false;
    for (int i = 0; i < 6000 && !waiting && !appended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (const QByteArray& line : Read(QStringLiteral("/proc/locks")).split('\n'))
            waiting = waiting || (line.contains("-> FLOCK") && line.contains(inode));
    }
    EXPECT_FALSE(appended.load()) << "the append did not wait for the lock";
    EXPECT_TRUE(waiting);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ours.join();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(locked[0]);
    ::close(go[1]);
    EXPECT_EQ(Read(path), QByteArray("first half second half\r\nours\r\n"));
}
