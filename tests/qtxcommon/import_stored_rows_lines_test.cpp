// The files of the note of rows stored: their lines as read and appended,
// the old single file, a month's end and a file replaced.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "qtxcommon/import_stored_rows.h"
#include "row_keys.h"
#include "support/file_bytes.h"
#include "stored_rows_fixture.h"

TEST(StoredRowsTest, ANoteThatCannotBeTrustedIsRefusedNamingItATornLastLineIsNot)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString path = QDir(folder).filePath(StoredRowsMonthName(plat::Now()));
    TStoredRowsNote note;
    note.Begin(folder, QStringLiteral("/i/a.csv"), QStringLiteral("20261215-101500"), FieldKeysOf(kFile, {2, 3, 4, 5}));
    QString error;
    ASSERT_TRUE(note.Note({2, 3}, error));
    const QByteArray whole = ReadAll(path);
    // Torn by a kill: the whole rows stand, and the next note goes after them.
    WriteAll(path, whole + "row\tzz");
    EXPECT_EQ(Stored(folder).size(), 2u);
    ASSERT_TRUE(note.Note({5}, error)) << error.toStdString();
    EXPECT_EQ(Stored(folder).size(), 3u);
    EXPECT_FALSE(ReadAll(path).contains("row\tzz"));

    const QByteArray digest(64, 'a');
    struct TCase
    {
        const char* What;
        QByteArray Bytes;
        const char* Named;
    };
    const TCase cases[] = {
        {"a row with a bad rank", whole + "row\t" + digest + "\tx\t2\t20261215-101500\t13\n", "line 5"},
        {"a row naming no run line", whole + "row\t" + digest + "\t1\t2\t20261215-101500\t14\n", "line 5"},
        {"no header", whole.mid(whole.indexOf('\n') + 1), "line 1"},
        {"the old file's header", "qtx-stored\t1\n", "line 1"},
    };
    for (const TCase& c : cases) {
        WriteAll(path, c.Bytes);
        std::map<TRowKey, TStoredBy> rows;
        error.clear();
        EXPECT_FALSE(ReadStoredRows(folder, rows, &error)) << c.What;
        EXPECT_TRUE(rows.empty()) << c.What;
        EXPECT_TRUE(error.contains(path) && error.contains(QLatin1String(c.Named))) << c.What << ": " << error.toStdString();
    }
    {
        // Over the size (a sparse file: nothing of it is read).
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(kStoredRowsMaxBytes + 1));
    }
    std::map<TRowKey, TStoredBy> rows;
    EXPECT_FALSE(ReadStoredRows(folder, rows, &error));
    EXPECT_TRUE(error.contains(path) && error.contains(QLatin1String("larger than"))) << error.toStdString();
    // A link is never followed, a folder never read.
    QFile::remove(path);
    const QString old = QDir(folder).filePath(kStoredRowsName);
    WriteAll(QDir(folder).filePath(QStringLiteral("elsewhere")), "qtx-stored\t1\n");
    ASSERT_TRUE(QFile::link(QDir(folder).filePath(QStringLiteral("elsewhere")), old));
    EXPECT_FALSE(ReadStoredRows(folder, rows, &error));
    EXPECT_FALSE(StoredRowsWritable(folder, &error));
    EXPECT_TRUE(error.contains(old));
}

// The single note of earlier versions is the oldest month: its rows count
// while any of them is kept, and it goes, as a month does, once all are
// older than the days kept; the rows it leaves undecided stay undecided.
TEST(StoredRowsTest, TheOldSingleNoteIsReadAsTheOldestMonth)
{
    const auto keys = FieldKeysOf(kFile, {2, 3, 4, 5});
    const auto stamp = [](double DaysAgo) {
        return plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), plat::Now() - DaysAgo).toLatin1();
    };
    const auto entry = [&](const char* Word, int Line, const QByteArray& When) {
        return QByteArray(Word) + '\t' + keys.at(Line).Digest.toHex() + '\t' + QByteArray::number(keys.at(Line).Rank) +
               '\t' + QByteArray::number(Line) + '\t' + When + "\told.csv\t" + When + "\tpc\n";
    };
    for (const bool recent : {true, false}) {
        SCOPED_TRACE(recent ? "a row of it is recent" : "all its rows are old");
        QTemporaryDir dir;
        const QString folder = dir.path();
        const QString path = QDir(folder).filePath(kStoredRowsName);
        const QByteArray old = stamp(kStoredRowsKeepDays + 40);
        WriteAll(path, "qtx-stored\t1\n" + entry("row", 2, old) + entry("sent", 3, old) +
                           entry("row", 4, recent ? stamp(kStoredRowsKeepDays - 1) : old));
        // The PC that wrote it noted a row yesterday: its rows age by its
        // own clock (a PC that noted nothing since tells nothing of this
        // PC's clock).
        const QByteArray yesterday = stamp(1);
        WriteAll(QDir(folder).filePath(StoredRowsMonthName(plat::Now() - 1)),
                 "qtx-stored\t2\nrun\tlater.csv\t" + yesterday + "\tpc\nrow\t" + QByteArray(64, 'e') + "\t1\t2\t" +
                     yesterday + "\t13\n");
        ASSERT_EQ(Stored(folder).size(), 4u);
        TStoredRowsNote note;
        note.Begin(folder, QStringLiteral("/i/new.csv"), QStringLiteral("20261215-101500"), FieldKeysOf(kFile, {2, 3, 4, 5}));
        QString error;
        ASSERT_TRUE(note.Note({5}, error)) << error.toStdString();
        const auto rows = Stored(folder);
        EXPECT_EQ(QFile::exists(path), recent);
        EXPECT_EQ(rows.count(keys.at(2)) > 0, recent);
        EXPECT_EQ(rows.count(keys.at(4)) > 0, recent);
        ASSERT_TRUE(rows.count(keys.at(3)));
        EXPECT_TRUE(rows.at(keys.at(3)).Undecided);
        EXPECT_EQ(rows.at(keys.at(3)).File, QStringLiteral("old.csv"));
        EXPECT_EQ(rows.at(keys.at(3)).When.left(10), QString::fromLatin1(old.left(8)).insert(4, u'/').insert(7, u'/'));
        EXPECT_EQ(rows.at(keys.at(5)).File, QStringLiteral("new.csv"));
        EXPECT_EQ(ReadAll(path).isEmpty(), !recent) << "the old file is never written";
    }
}

// A run that goes on past a month's end notes its later rows in the new
// month's file, which gets the run's line too: every row names a run line of
// its own file, and reads back as the run's.
TEST(StoredRowsTest, ARunPastAMonthsEndNamesItselfInTheNewMonthsFile)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const TMachine pc(QStringLiteral("pc-one"));
    plat::FixedClock clock(plat::EncodeDateTime(2027, 1, 31, 23, 59, 50));
    const auto keys = FieldKeysOf(kFile, {2, 3, 4, 5});
    TStoredRowsNote note;
    note.Begin(folder, QStringLiteral("/imports/parts.csv"), QStringLiteral("20270131-235940"), keys);
    QString error;
    ASSERT_TRUE(note.Note({2}, error)) << error.toStdString();
    ASSERT_TRUE(note.Note({3}, error, TRowNote::Sent)) << error.toStdString();
    clock.Set(plat::EncodeDateTime(2027, 2, 1, 0, 0, 10));
    ASSERT_TRUE(note.Note({3, 4}, error)) << error.toStdString();
    ASSERT_TRUE(note.Note({5}, error, TRowNote::Sent)) << error.toStdString();
    for (const char* month : {"202701", "202702"}) {
        const QByteArray bytes = ReadAll(QDir(folder).filePath(QStringLiteral(".qtxstored-") + QLatin1String(month)));
        EXPECT_EQ(bytes.count("\nrun\t"), 1) << month << ": " << bytes.toStdString();
    }
    const auto rows = Stored(folder);
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& [line, key] : keys) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(rows.count(key));
        const TStoredBy& by = rows.at(key);
        EXPECT_EQ(by.File, QStringLiteral("parts.csv"));
        EXPECT_EQ(by.Stamp, QStringLiteral("20270131-235940"));
        EXPECT_EQ(by.Machine, QStringLiteral("pc-one"));
        EXPECT_EQ(by.Line, line);
        EXPECT_EQ(by.Undecided, line == 5);
    }
}

// A month file replaced by another file (a copy put back, a file synced in
// from elsewhere) is read again whole, though the new file is longer and
// ends the bytes read before alike: what this process read of the old file
// no longer counts.
TEST(StoredRowsTest, AMonthFileReplacedByAnotherIsReadAgainWhole)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto keys = FieldKeysOf(kFile, {2, 3, 4, 5});
    TStoredRowsNote note;
    note.Begin(folder, QStringLiteral("/i/a.csv"), QStringLiteral("20261215-101500"), keys);
    QString error;
    ASSERT_TRUE(note.Note({2, 5}, error)) << error.toStdString();
    const QString path = QDir(folder).filePath(StoredRowsMonthName(plat::Now()));
    std::map<int, TStoredBy> found;
    ASSERT_TRUE(LookUpStoredRows(folder, keys, found, &error)) << error.toStdString();
    ASSERT_EQ(found.size(), 2u);
    ASSERT_TRUE(found.count(2) && found.count(5));
    // The other file: line 2's row is line 4's (as long), line 5's row ends
    // what was read as before, and a row of line 3 follows.
    const QByteArray old = ReadAll(path);
    QByteArray other = old;
    other.replace(keys.at(2).Digest.toHex(), keys.at(4).Digest.toHex());
    const qsizetype last = old.lastIndexOf("\nrow\t") + 1;
    other += old.mid(last).replace(keys.at(5).Digest.toHex(), keys.at(3).Digest.toHex()).replace("\t1\t5\t", "\t2\t3\t");
    ASSERT_EQ(other.left(old.size()).right(32), old.right(32));
    const QString next = path + QStringLiteral(".new");
    WriteAll(next, other);
    ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(LookUpStoredRows(folder, keys, found, &error)) << error.toStdString();
    EXPECT_FALSE(found.count(2)) << "a row of the file replaced";
    EXPECT_TRUE(found.count(3));
    EXPECT_TRUE(found.count(4));
    EXPECT_TRUE(found.count(5));
}
