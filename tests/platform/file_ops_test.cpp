#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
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
    enum TChange { None, Replaced, RewrittenInPlace, Removed };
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
        const TFileIdentity read = IdentityOf(path);
        const QByteArray other("SZ0009,Z-9\r\n");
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
        }
        const TTakeAwayResult r = TakeFileAway(path, read, c.Move ? target : QString());
        EXPECT_EQ(r.Outcome, c.Outcome) << r.Error.toStdString();
        if (c.Outcome == TTakeAwayOutcome::Done) {
            EXPECT_FALSE(QFile::exists(path));
            if (c.Move) {
                EXPECT_EQ(Read(target), QByteArray("SZ0001,A-1\r\n"));
            }
        } else if (c.Outcome == TTakeAwayOutcome::Changed) {
            EXPECT_EQ(Read(path), other);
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
    if (!disk.Mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    QByteArray rows;
    for (int i = 0; rows.size() < 6237; ++i)
        rows += QByteArray("SZ0001,A-") + QByteArray::number(i) + ",Part,1,PT01\r\n";
    const QString path = dir.filePath(QStringLiteral("parts.csv"));
    const QString target = out + QStringLiteral("/20240506070809-parts.csv");
    Write(path, rows);
    disk.Fill(4096);
    for (const long left : {4096L, 0L}) {
        SCOPED_TRACE(left);
        if (left == 0) {
            QFile filler(out + QStringLiteral("/more"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            filler.write(QByteArray(4096, 'f'));
        }
        const TTakeAwayResult r = TakeFileAway(path, IdentityOf(path), target);
        EXPECT_EQ(r.Outcome, TTakeAwayOutcome::Failed);
        EXPECT_FALSE(r.Error.isEmpty());
        EXPECT_EQ(Read(path), rows);
        EXPECT_FALSE(QFile::exists(target));
        for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(name == u"filler" || name == u"more") << name.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"parts.csv"});
    }
    QFile::remove(out + QStringLiteral("/filler"));
    QFile::remove(out + QStringLiteral("/more"));
    const TTakeAwayResult r = TakeFileAway(path, IdentityOf(path), target);
    EXPECT_EQ(r.Outcome, TTakeAwayOutcome::Done) << r.Error.toStdString();
    EXPECT_EQ(Read(target), rows);
    EXPECT_FALSE(QFile::exists(path));
}
