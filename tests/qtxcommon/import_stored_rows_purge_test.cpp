// The note of rows stored kept by age, by the rows' own times.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "qtxcommon/import_stored_rows.h"
#include "row_keys.h"
#include "support/file_bytes.h"
#include "stored_rows_fixture.h"
#include "util/shared_clock.h"

// A site's volume: 10,000 rows a day over four months (900,000 rows), the
// oldest month past the days kept. A run's first note deletes that month,
// keeping the rows it leaves undecided (carried with their times), and a
// look after other runs appended reads only what they appended.
TEST(StoredRowsTest, ASitesMonthsAreKeptByAgeAndReadOnlyAsTheyGrow)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    plat::FixedClock clock(plat::EncodeDateTime(2027, 3, 15, 12, 0, 0));
    const auto digest = [](int Index) { return QByteArray::number(Index, 16).rightJustified(64, '0'); };
    const auto key = [&](int Index) { return TRowKey{QByteArray::fromHex(digest(Index)), 1}; };
    const QByteArray header = "qtx-stored\t2\n";
    const auto entry = [&](const char* Word, int Index, const QByteArray& When) {
        return QByteArray(Word) + '\t' + digest(Index) + "\t1\t" + QByteArray::number(Index % 2000 + 2) + '\t' + When +
               '\t' + QByteArray::number(header.size()) + '\n';
    };
    // Rows 0.. of each month in turn; the undecided ones beyond them.
    constexpr int kPerMonth = 225000;
    constexpr int kUndecided = 1000000; // sent in November, never decided
    constexpr int kDecided = 1000010;   // sent in November, found not stored in December
    constexpr int kStoredLater = 1000020; // sent in November, stored in January
    const char* months[] = {"202611", "202612", "202701", "202702"};
    qint64 total = 0;
    for (int m = 0; m < 4; ++m) {
        const QByteArray when = QByteArray(months[m]) + "15-100000";
        QByteArray bytes = header + "run\tsite.csv\t" + when + "\tpc-site\n";
        bytes.reserve(kPerMonth * 100);
        for (int i = m * kPerMonth; i < (m + 1) * kPerMonth; ++i)
            bytes += entry("row", i, when);
        if (m == 0)
            for (const int i : {kUndecided, kUndecided + 1, kDecided, kStoredLater})
                bytes += entry("sent", i, when);
        if (m == 1)
            bytes += entry("notstored", kDecided, when);
        if (m == 2)
            bytes += entry("row", kStoredLater, when);
        WriteAll(QDir(folder).filePath(QStringLiteral(".qtxstored-") + QLatin1String(months[m])), bytes);
        total += bytes.size();
    }
    const std::map<int, TRowKey> probe = {{1, key(0)},           {2, key(kPerMonth)},    {3, key(kUndecided)},
                                          {4, key(kUndecided + 1)}, {5, key(kDecided)}, {6, key(kStoredLater)},
                                          {7, key(4 * kPerMonth - 1)}};
    std::map<int, TStoredBy> found;
    QString error;
    qint64 before = StoredRowsBytesRead();
    ASSERT_TRUE(LookUpStoredRows(folder, probe, found, &error)) << error.toStdString();
    // Its lines once, and the parts of the indexes it writes as it merges
    // them.
    EXPECT_GE(StoredRowsBytesRead() - before, total) << "the first look reads it all";
    EXPECT_LT(StoredRowsBytesRead() - before, total * 2) << "the first look reads it all";
    EXPECT_EQ(found.size(), 6u);

    // A run of 2,000 rows notes them: November goes.
    QByteArray file = "ORDER,PART\n";
    std::vector<int> lines;
    for (int i = 0; i < 2000; ++i) {
        file += "S-" + QByteArray::number(i) + ",P\n";
        lines.push_back(i + 2);
    }
    TStoredRowsNote run;
    run.Begin(folder, QStringLiteral("/i/today.csv"), QStringLiteral("20270315-120000"), FieldKeysOf(file, lines));
    ASSERT_TRUE(run.Note(lines, error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral(".qtxstored-202611"))));
    const QString march = QDir(folder).filePath(QStringLiteral(".qtxstored-202703"));
    before = StoredRowsBytesRead();
    ASSERT_TRUE(LookUpStoredRows(folder, probe, found, &error)) << error.toStdString();
    // Only the month appended to, the last bytes read of each other file
    // (to see that it was not written over in place), and in the indexes
    // the run's note wrote of the months no longer written (their digests
    // share their first bytes: each key is searched record by record) the
    // few records the keys need.
    EXPECT_GE(StoredRowsBytesRead() - before, QFileInfo(march).size());
    EXPECT_LE(StoredRowsBytesRead() - before, QFileInfo(march).size() + 3 * 32 + 7 * 3 * 1536);
    for (const char* month : {"202612", "202701", "202702"})
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral(".qtxstored-%1.idx").arg(QLatin1String(month)))))
            << month;
    EXPECT_FALSE(found.count(1)) << "a row of the month gone";
    EXPECT_TRUE(found.count(2) && !found.at(2).Undecided);
    for (const int undecided : {3, 4}) {
        ASSERT_TRUE(found.count(undecided));
        EXPECT_TRUE(found.at(undecided).Undecided);
        EXPECT_EQ(found.at(undecided).When, QStringLiteral("2026/11/15 10:00:00"));
        EXPECT_EQ(found.at(undecided).File, QStringLiteral("site.csv"));
    }
    EXPECT_FALSE(found.count(5)) << "a save found not to have stored it";
    EXPECT_TRUE(found.count(6) && !found.at(6).Undecided);
    EXPECT_TRUE(found.count(7));
    // Another run appends a few rows: a look reads those bytes, no more.
    const qint64 size = QFileInfo(march).size();
    TStoredRowsNote other;
    other.Begin(folder, QStringLiteral("/i/other.csv"), QStringLiteral("20270315-120001"), FieldKeysOf(file, lines));
    ASSERT_TRUE(other.Note({2, 3, 4}, error, TRowNote::Sent)) << error.toStdString();
    before = StoredRowsBytesRead();
    ASSERT_TRUE(LookUpStoredRows(folder, {{1, FieldKeysOf(file, {2}).at(2)}}, found, &error)) << error.toStdString();
    EXPECT_GE(StoredRowsBytesRead() - before, QFileInfo(march).size() - size);
    EXPECT_LE(StoredRowsBytesRead() - before, QFileInfo(march).size() - size + 4 * 32 + 3 * 1536);
    EXPECT_EQ(found.at(1).File, QStringLiteral("today.csv"));
    // The process lets go of what it read once the files are gone.
    ASSERT_TRUE(dir.remove());
    EXPECT_TRUE(LookUpStoredRows(folder, probe, found, &error));
    EXPECT_TRUE(found.empty());
}

// A PC whose clock runs 120 days ahead says so and deletes nothing; the rows
// it notes make no other PC's rows look old, so its next import deletes
// none of them either, and a copy of the other PC's file is passed over.
// A PC whose clock is behind another's rows deletes nothing. The rows of a
// PC that notes no more go once the folder's clock says nothing was appended
// to their file for the days kept.
TEST(StoredRowsTest, AMonthFileGoesByItsRowsAgeNotByOnePCsClock)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    plat::FixedClock clock(plat::EncodeDateTime(2027, 3, 20, 9, 0, 0));
    const plat::TDateTime now = plat::EncodeDateTime(2027, 3, 20, 9, 0, 0);
    // pc-one's rows of four months, the oldest 85 days ago.
    std::map<int, TRowKey> keys;
    int m = 0;
    for (const double daysAgo : {85.0, 60.0, 30.0, 0.0}) {
        const auto run = NoteRun(clock, folder, QStringLiteral("pc-one"), now - daysAgo, "one" + QByteArray::number(m), 50);
        for (const auto& [line, key] : run)
            keys[line + 100 * m] = key;
        ++m;
    }
    const QStringList months = {QStringLiteral(".qtxstored-202612"), QStringLiteral(".qtxstored-202701"),
                                QStringLiteral(".qtxstored-202702"), QStringLiteral(".qtxstored-202703")};
    const auto allThere = [&] {
        for (const QString& name : months)
            if (!QFile::exists(QDir(folder).filePath(name)))
                return false;
        return true;
    };
    ASSERT_TRUE(allThere());
    const auto noteOne = [&](const QString& Machine, plat::TDateTime When, const QByteArray& Name,
                             const QString& In = QString()) {
        TMachine machine(Machine);
        clock.Set(When);
        TStoredRowsNote note;
        note.Begin(In.isEmpty() ? folder : In, QString::fromLatin1(Name), plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), When),
                   {{2, ShaKey(Name)}});
        QString error;
        EXPECT_TRUE(note.Note({2}, error)) << error.toStdString();
        return note.Clock();
    };
    // 120 days ahead, its first import: it says so, naming pc-one's newest row.
    const TStoredRowsClock ahead = noteOne(QStringLiteral("pc-fast"), now + 120, "fast1.csv");
    EXPECT_TRUE(ahead.Ahead);
    EXPECT_FALSE(ahead.Behind);
    EXPECT_EQ(ahead.Machine, QStringLiteral("pc-one"));
    EXPECT_EQ(ahead.When, QStringLiteral("2027/03/20 09:00:00"));
    EXPECT_TRUE(allThere());
    // Its next import: its own rows are the newest now, yet pc-one's rows
    // age by pc-one's clock.
    const TStoredRowsClock again = noteOne(QStringLiteral("pc-fast"), now + 121, "fast2.csv");
    EXPECT_FALSE(again.Ahead || again.Behind);
    EXPECT_TRUE(allThere());
    // A copy of pc-one's files: every row passed over.
    {
        TMachine machine(QStringLiteral("pc-fast"));
        std::map<int, TStoredBy> found;
        QString error;
        ASSERT_TRUE(LookUpStoredRows(folder, keys, found, &error)) << error.toStdString();
        EXPECT_EQ(found.size(), keys.size());
    }
    // pc-one, an hour later by its clock: pc-fast's rows are later than it.
    const TStoredRowsClock behind = noteOne(QStringLiteral("pc-one"), now + 1.0 / 24, "one-later.csv");
    EXPECT_TRUE(behind.Behind);
    EXPECT_EQ(behind.Machine, QStringLiteral("pc-fast"));
    EXPECT_TRUE(allThere());

    // pc-two noted rows long ago and nothing since: its file goes once
    // nothing was appended to it for the days kept by the folder's clock.
    QTemporaryDir dir2;
    const QString folder2 = dir2.path();
    NoteRun(clock, folder2, QStringLiteral("pc-two"), now - 130, "two", 10);
    NoteRun(clock, folder2, QStringLiteral("pc-one"), now - 1, "one", 10);
    const QString november = QDir(folder2).filePath(QStringLiteral(".qtxstored-202611"));
    ASSERT_TRUE(QFile::exists(november));
    noteOne(QStringLiteral("pc-one"), now, "one-now.csv", folder2);
    EXPECT_TRUE(QFile::exists(november)) << "its last change is recent by the folder's clock";
    QFile f(november);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-(kStoredRowsKeepDays + 1)),
                              QFileDevice::FileModificationTime));
    f.close();
    noteOne(QStringLiteral("pc-one"), now + 1.0 / 24, "one-then.csv", folder2);
    EXPECT_FALSE(QFile::exists(november));
    EXPECT_FALSE(QFile::exists(november + QStringLiteral(".idx")));
}

// A PC whose clock runs 30 days behind or 120 days ahead of the server's,
// the server's time known (its login's answer noted): its import ages the
// note and names its month file by the server's clock. pc-one's month of
// 100 days ago goes (pc-one noted rows since), the PC's rows go into the
// server's month, and it says nothing of its clock. Faults seen failing
// here: the purge's cut-off and now taken on this PC's clock (the month
// stays, the PC 30 days behind taken for one behind pc-one's rows), and the
// month file's name taken on it (a file of July, or of February).
TEST(StoredRowsTest, APCsClockOffWithTheServersTimeKnownAgesByTheServers)
{
    for (const double pcAhead : {-30.0, 120.0}) {
        SCOPED_TRACE(pcAhead);
        ResetSharedClockForTesting();
        QTemporaryDir dir;
        const QString folder = dir.path();
        const plat::TDateTime now = plat::EncodeDateTime(2027, 3, 20, 9, 0, 0);
        plat::FixedClock clock(now);
        for (const double daysAgo : {100.0, 60.0, 1.0})
            NoteRun(clock, folder, QStringLiteral("pc-one"), now - daysAgo, "one" + QByteArray::number(daysAgo), 20);
        const QString december = QDir(folder).filePath(QStringLiteral(".qtxstored-202612"));
        ASSERT_TRUE(QFile::exists(december));
        const QStringList before = QDir(folder).entryList({QStringLiteral(".qtxstored-??????")}, QDir::Files | QDir::Hidden);

        TMachine machine(QStringLiteral("pc-off"));
        const plat::TDateTime pc = now + pcAhead;
        clock.Set(pc);
        ASSERT_TRUE(NoteServerTime(plat::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), now), pc, pc));
        TStoredRowsNote note;
        note.Begin(folder, QStringLiteral("off.csv"), plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), now),
                   {{2, ShaKey("off")}});
        QString error;
        ASSERT_TRUE(note.Note({2}, error)) << error.toStdString();
        const TStoredRowsClock said = note.Clock();
        EXPECT_FALSE(said.Ahead || said.Behind);
        EXPECT_FALSE(QFile::exists(december)) << "100 days old by the server's clock";
        const QStringList after = QDir(folder).entryList({QStringLiteral(".qtxstored-??????")}, QDir::Files | QDir::Hidden);
        EXPECT_EQ(after.size(), before.size() - 1) << after.join(u' ').toStdString();
        QFile march(QDir(folder).filePath(QStringLiteral(".qtxstored-202703")));
        ASSERT_TRUE(march.open(QIODevice::ReadOnly));
        EXPECT_TRUE(march.readAll().contains("run\toff.csv\t20270320-090000\tpc-off\n"));
    }
    ResetSharedClockForTesting();
}
