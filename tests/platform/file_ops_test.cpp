#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/file_ops.h"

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
