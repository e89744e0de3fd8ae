// The index beside each file of the note of rows stored: what a look reads
// of it, that it never hides a row, and that it answers as the lines do.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <functional>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "qtxcommon/import_stored_rows.h"
#include "support/file_bytes.h"
#include "support/memory_status.h"
#include "stored_rows_fixture.h"

// A site's four months noted as imports note them (a "sent" and a "row"
// line a row): the first look of a program start reads of each month's
// index only what its keys need, and of the files only the lines past their
// indexes, and finds every row, those appended past the indexes too.
TEST(StoredRowsTest, TheFirstLookOfAProgramStartReadsOnlyWhatItsKeysNeed)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    QDir().mkpath(folder);
    plat::FixedClock clock(plat::EncodeDateTime(2026, 12, 20, 9, 0, 0));
    // 12,000 rows a month (six times the bytes past which an index is
    // written again), the last 500 of January undecided.
    std::map<int, TRowKey> months[4];
    const plat::TDateTime when[4] = {plat::EncodeDateTime(2026, 12, 20, 9, 0, 0), plat::EncodeDateTime(2027, 1, 20, 9, 0, 0),
                                     plat::EncodeDateTime(2027, 2, 20, 9, 0, 0), plat::EncodeDateTime(2027, 3, 10, 9, 0, 0)};
    for (int m = 0; m < 4; ++m)
        months[m] = NoteRun(clock, folder, m % 2 ? QStringLiteral("pc-two") : QStringLiteral("pc-one"), when[m],
                            "month" + QByteArray::number(m), 12000, m == 1 ? 500 : 0, [m](int Line) {
                                // Each row names its part, as a row with a part number does.
                                return PartDigestOf(QStringLiteral("order%1/%2").arg(m).arg(Line));
                            });
    qint64 total = 0;
    for (const QString& name : {QStringLiteral("202612"), QStringLiteral("202701"), QStringLiteral("202702"),
                                QStringLiteral("202703")}) {
        const QString path = QDir(folder).filePath(QStringLiteral(".qtxstored-") + name);
        total += QFileInfo(path).size();
        EXPECT_TRUE(QFile::exists(path + QStringLiteral(".idx"))) << name.toStdString();
    }
    // Two lines a row, as the guide and the code say (the bench's longer
    // offsets make its rows a few bytes longer).
    EXPECT_NEAR(static_cast<double>(total) / (4 * 12000), kStoredRowBytes, kStoredRowBytes * 0.06);
    // An older program appends a row past March's index, knowing none.
    const QString march = QDir(folder).filePath(QStringLiteral(".qtxstored-202703"));
    const TRowKey older = ShaKey("older/1");
    const qint64 runAt = QFileInfo(march).size();
    WriteAll(march, ReadAll(march) + "run\told.csv\t20270310-100000\tpc-old\nrow\t" + older.Digest.toHex() +
                        "\t1\t7\t20270310-100001\t" + QByteArray::number(runAt) + '\n');

    // The look of a new file's 2,000 rows, and of a few of each month's.
    clock.Set(plat::EncodeDateTime(2027, 3, 11, 9, 0, 0));
    std::map<int, TRowKey> probe;
    for (int i = 0; i < 2000; ++i)
        probe[i + 2] = ShaKey("new/" + QByteArray::number(i));
    for (int m = 0; m < 4; ++m)
        for (const int line : {2, 6000, 12001})
            probe[10000 * (m + 1) + line] = months[m].at(line);
    probe[50000] = older;
    const qint64 before = StoredRowsBytesRead();
    std::map<int, TStoredBy> found;
    QString error;
    ASSERT_TRUE(LookUpStoredRows(FreshView(folder, QStringLiteral("view")), probe, found, &error)) << error.toStdString();
    const qint64 read = StoredRowsBytesRead() - before;
    // A whole read is `total`; the prefixes of 48,000 rows are 192,000
    // bytes, and the lines of March past its index some 300,000.
    EXPECT_LT(read, total / 10) << read << " of " << total << " bytes read";
    EXPECT_EQ(found.size(), 13u);
    for (int m = 0; m < 4; ++m)
        for (const int line : {2, 6000, 12001}) {
            const auto it = found.find(10000 * (m + 1) + line);
            ASSERT_NE(it, found.end()) << m << " " << line;
            EXPECT_EQ(it->second.File, QStringLiteral("month%1.csv").arg(m));
            EXPECT_EQ(it->second.Line, line);
            EXPECT_EQ(it->second.Machine, m % 2 ? QStringLiteral("pc-two") : QStringLiteral("pc-one"));
            EXPECT_EQ(it->second.Undecided, m == 1 && line == 12001) << m << " " << line;
        }
    ASSERT_TRUE(found.count(50000)) << "a row appended past the index by an older program";
    EXPECT_EQ(found.at(50000).Machine, QStringLiteral("pc-old"));
    // The keys earlier versions made of the same lines are looked up in the
    // same reading: each index part's buckets and fingerprints (read whole
    // for a few hundred keys) are read once for both.
    std::map<int, TRowKey> few, former;
    for (int line = 2; line < 402; ++line) {
        few[line] = probe.at(line);
        former[line] = ShaKey("former/" + QByteArray::number(line));
    }
    former[2] = months[2].at(7); // line 2 stored under its former key alone
    const auto probeBytes = [&](const QString& View, const std::map<int, TRowKey>& Former,
                                std::map<int, TStoredBy>& Found) {
        QString why;
        EXPECT_TRUE(LookUpStoredRows(View, {}, Found, &why)) << why.toStdString(); // the lines past the indexes
        const qint64 at = StoredRowsBytesRead();
        EXPECT_TRUE(LookUpStoredRows(View, few, Former, Found, &why)) << why.toStdString();
        return StoredRowsBytesRead() - at;
    };
    std::map<int, TStoredBy> alone, both;
    const qint64 keysAlone = probeBytes(FreshView(folder, QStringLiteral("alone")), {}, alone);
    const qint64 keysBoth = probeBytes(FreshView(folder, QStringLiteral("both")), former, both);
    EXPECT_LT(keysBoth, keysAlone * 14 / 10) << keysBoth << " against " << keysAlone;
    EXPECT_TRUE(alone.empty());
    ASSERT_EQ(both.size(), 1u);
    ASSERT_TRUE(both.count(2));
    EXPECT_EQ(both.at(2).File, QStringLiteral("month2.csv"));
    EXPECT_EQ(both.at(2).Line, 7);
    // Everything the note holds, read whole, agrees.
    std::map<TRowKey, TStoredBy> all;
    ASSERT_TRUE(ReadStoredRows(FreshView(folder, QStringLiteral("all")), all, &error)) << error.toStdString();
    EXPECT_EQ(all.size(), 4u * 12000 + 1);
}

// An index stands only for the bytes it was made of: a file replaced, or
// written over in place, is read as it is now; an index that does not read
// as written is left aside and its file read whole; what is appended past an
// index (a save's "notstored" too) decides as it does without index.
TEST(StoredRowsTest, AnIndexNeverHidesARow)
{
    struct TCase
    {
        const char* What;
        std::function<void(const QString& File, const std::map<int, TRowKey>& Keys)> Change;
        // The standing of the first and the last of the run's rows, and of a
        // row of the replacing file: 0 none, 1 undecided, 2 stored.
        int First, Last, Other;
    };
    const TRowKey other = ShaKey("other/1");
    // Another file, longer than the one the index was made of.
    const auto replaced = [&](const QString& File, const std::map<int, TRowKey>&) {
        QByteArray bytes = "qtx-stored\t2\nrun\tb.csv\t20270310-100000\tpc-b\n";
        for (int i = 0; i < 700; ++i)
            bytes += "row\t" + (i == 0 ? other : ShaKey("b/" + QByteArray::number(i))).Digest.toHex() + "\t1\t" +
                     QByteArray::number(i + 2) + "\t20270310-100000\t13\n";
        const qint64 was = QFileInfo(File).size();
        QFile::remove(File);
        WriteAll(File, bytes);
        ASSERT_GT(bytes.size(), was);
    };
    const TCase cases[] = {
        {"nothing changed", [](const QString&, const std::map<int, TRowKey>&) {}, 2, 1, 0},
        {"the file replaced by another", replaced, 0, 0, 2},
        {"the file written over in place, its index left",
         [&](const QString& File, const std::map<int, TRowKey>&) {
             const QByteArray bytes = ReadAll(File); // its last line garbled, same size, same inode
             QFile f(File);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(bytes.size() - 40);
             f.write(QByteArray(39, 'x'));
         },
         -1, -1, -1},
        {"a record of the index damaged",
         [](const QString& File, const std::map<int, TRowKey>&) {
             QFile f(File + QStringLiteral(".idx"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             for (qint64 r = 0; r < 300; ++r) {
                 f.seek(160 + r * 56 + 44); // past the header
                 f.write("\x09");
             }
         },
         2, 1, 0},
        {"the index's buckets out of order",
         [](const QString& File, const std::map<int, TRowKey>&) {
             QFile f(File + QStringLiteral(".idx"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(160 + 300 * 56 + 4); // where the second bucket begins
             f.write("\xff\xff\xff\x7f");
         },
         2, 1, 0},
        {"the undecided row found not stored past the index",
         [](const QString& File, const std::map<int, TRowKey>& Keys) {
             const QByteArray bytes = ReadAll(File);
             WriteAll(File, bytes + "notstored\t" + Keys.rbegin()->second.Digest.toHex() + "\t1\t" +
                                QByteArray::number(Keys.rbegin()->first) + "\t20270310-110000\t13\n");
         },
         2, 0, 0},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
        QDir().mkpath(folder);
        plat::FixedClock clock(plat::EncodeDateTime(2027, 3, 10, 9, 0, 0));
        // 300 rows, the last undecided; the index written by the next run's
        // first note, a month later.
        const std::map<int, TRowKey> keys =
            NoteRun(clock, folder, QStringLiteral("pc-a"), plat::EncodeDateTime(2027, 2, 10, 9, 0, 0), "a", 300, 1);
        NoteRun(clock, folder, QStringLiteral("pc-a"), plat::EncodeDateTime(2027, 3, 10, 9, 0, 0), "c", 1);
        const QString file = QDir(folder).filePath(QStringLiteral(".qtxstored-202702"));
        ASSERT_TRUE(QFile::exists(file + QStringLiteral(".idx")));
        c.Change(file, keys);
        const std::map<int, TRowKey> probe = {{1, keys.begin()->second}, {2, keys.rbegin()->second}, {3, other}};
        std::map<int, TStoredBy> found;
        QString error;
        const bool read = LookUpStoredRows(FreshView(folder, QStringLiteral("view%1").arg(++n)), probe, found, &error);
        if (c.First < 0) {
            EXPECT_FALSE(read);
            EXPECT_TRUE(error.contains(QStringLiteral("/.qtxstored-202702: line ")) && error.contains(QStringLiteral("damaged")))
                << error.toStdString();
            continue;
        }
        ASSERT_TRUE(read) << error.toStdString();
        const int want[] = {c.First, c.Last, c.Other};
        for (int i = 0; i < 3; ++i) {
            const int standing = !found.count(i + 1) ? 0 : found.at(i + 1).Undecided ? 1 : 2;
            EXPECT_EQ(standing, want[i]) << "row " << i + 1;
        }
    }
}

// The rows that set a part since a moment, and the rows each import noted,
// are what the lines say whether a file's lines were read or its index:
// the index parts hold the part rows and the rows of each run, and read only
// the parts and runs looked up. An index part of an older version (without
// them), or one whose part rows are damaged, is set aside and its file read.
TEST(StoredRowsTest, TheIndexAnswersThePartsAndTheImportsAsTheLinesDo)
{
    const auto magic = [](const QString& File, const QByteArray& Bytes, qint64 At) {
        QFile f(File + QStringLiteral(".idx"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(At);
        f.write(Bytes);
    };
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> cases = {
        {"as written", [](const QString&) {}},
        {"an index part of an older version",
         [&](const QString& File) { magic(File, QByteArrayLiteral("qtx-stored-idx1\n"), 0); }},
        {"an index part of the version before, one record a row",
         [&](const QString& File) { magic(File, QByteArrayLiteral("qtx-stored-idx2\n"), 0); }},
        {"its part rows damaged",
         [](const QString& File) {
             // Each part row begins with its part's digest (u64): its run (at
             // 48 in it) set beyond the part's runs.
             QFile f(File + QStringLiteral(".idx"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const QByteArray all = f.readAll();
             int damaged = 0;
             for (int p = 0; p < 50; ++p) {
                 const quint64 part = qToLittleEndian(PartDigestOf(QStringLiteral("order/%1").arg(p)));
                 const QByteArray bytes(reinterpret_cast<const char*>(&part), 8);
                 for (qsizetype at = all.indexOf(bytes); at >= 0; at = all.indexOf(bytes, at + 1), ++damaged) {
                     f.seek(at + 48);
                     f.write("\xff\xff\xff\x7f");
                 }
             }
             ASSERT_GT(damaged, 300);
         }},
    };
    int n = 0;
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
        QDir().mkpath(folder);
        plat::FixedClock clock(plat::EncodeDateTime(2027, 3, 10, 9, 0, 0));
        // a.csv: 300 rows of 50 parts on 2027/02/10, the last undecided;
        // b.csv: 40 rows of its first 20 parts a day later; c.csv a month
        // later (its first note writes February's index), a row of part 7.
        const auto partOf = [](int Line) { return PartDigestOf(QStringLiteral("order/%1").arg(Line % 50)); };
        NoteRun(clock, folder, QStringLiteral("pc-a"), plat::EncodeDateTime(2027, 2, 10, 9, 0, 0), "a", 300, 1, partOf);
        NoteRun(clock, folder, QStringLiteral("pc-b"), plat::EncodeDateTime(2027, 2, 11, 9, 0, 0), "b", 40, 0,
                [](int Line) { return PartDigestOf(QStringLiteral("order/%1").arg(Line % 20)); });
        NoteRun(clock, folder, QStringLiteral("pc-a"), plat::EncodeDateTime(2027, 3, 10, 9, 0, 0), "c", 1, 0,
                [](int) { return PartDigestOf(QStringLiteral("order/7")); });
        const QString file = QDir(folder).filePath(QStringLiteral(".qtxstored-202702"));
        ASSERT_TRUE(QFile::exists(file + QStringLiteral(".idx")));
        change(file);
        // The same lines without any index.
        const QString lines = QDir(dir.path()).filePath(QStringLiteral("lines"));
        QDir().mkpath(lines);
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (name.startsWith(QStringLiteral(".qtxstored-")) && !name.contains(QStringLiteral(".idx"))) {
                ASSERT_TRUE(QFile::copy(QDir(folder).filePath(name), QDir(lines).filePath(name)));
            }

        std::map<int, quint64> parts;
        for (int p = 0; p < 52; ++p) // two parts no row names
            parts[p + 2] = PartDigestOf(QStringLiteral("order/%1").arg(p));
        const TRunIsOwn ownB = [](const TStoredRun& Run) {
            return Run.File == QStringLiteral("b.csv");
        };
        std::map<TImportId, int> counts = {
            {TImportId{QStringLiteral("a.csv"), QStringLiteral("20270210-090000"), QStringLiteral("pc-a")}, 0},
            {TImportId{QStringLiteral("b.csv"), QStringLiteral("20270211-090000"), QStringLiteral("pc-b")}, 0},
            {TImportId{QStringLiteral("c.csv"), QStringLiteral("20270310-090000"), QStringLiteral("pc-a")}, 0}};
        // Also from a second before b's rows (February's index holds rows
        // later than that) and from the second after theirs (it holds none
        // then or later; rows of the moment's own second count, the
        // caller's rule telling them apart).
        struct TAnswers
        {
            std::map<int, TStoredBy> Since, NotB, BeforeB, AtB;
            std::map<TImportId, int> Counts;
        };
        const auto answers = [&](const QString& Folder, TAnswers& A) {
            QString error;
            ASSERT_TRUE(LookUpNewerParts(Folder, parts, QStringLiteral("20270210-120000"), {}, A.Since, true, &error))
                << error.toStdString();
            ASSERT_TRUE(LookUpNewerParts(Folder, parts, QStringLiteral("20270201-000000"), ownB, A.NotB, true, &error))
                << error.toStdString();
            ASSERT_TRUE(LookUpNewerParts(Folder, parts, QStringLiteral("20270211-085959"), {}, A.BeforeB, true, &error))
                << error.toStdString();
            ASSERT_TRUE(LookUpNewerParts(Folder, parts, QStringLiteral("20270211-090001"), {}, A.AtB, true, &error))
                << error.toStdString();
            A.Counts = counts;
            ASSERT_TRUE(CountRowsNoted(Folder, A.Counts, &error)) << error.toStdString();
        };
        TAnswers index, byLines;
        answers(FreshView(folder, QStringLiteral("view%1").arg(++n)), index);
        answers(lines, byLines);
        auto& [since, notB, beforeB, atB, noted] = index;
        auto& [sinceLines, notBLines, beforeBLines, atBLines, notedLines] = byLines;
        EXPECT_EQ(beforeBLines.size(), 20u);
        EXPECT_EQ(atBLines.size(), 1u); // part 7, c's
        // What the lines say.
        EXPECT_EQ(since.size(), 20u); // b's parts; part 7 c's, later
        ASSERT_TRUE(since.count(9));
        EXPECT_EQ(since.at(9).File, QStringLiteral("c.csv"));
        EXPECT_EQ(notB.size(), 50u); // a's parts, part 7 c's
        ASSERT_TRUE(notB.count(51));
        EXPECT_EQ(notB.at(51).File, QStringLiteral("a.csv"));
        EXPECT_EQ(notB.at(51).Line % 50, 49);
        EXPECT_EQ(notB.at(51).Undecided, false);
        EXPECT_EQ(notedLines.begin()->second, 300);
        // ... and the index alike.
        const auto same = [](const std::map<int, TStoredBy>& A, const std::map<int, TStoredBy>& B) {
            ASSERT_EQ(A.size(), B.size());
            for (const auto& [line, by] : A) {
                SCOPED_TRACE(line);
                ASSERT_TRUE(B.count(line));
                EXPECT_EQ(by.File, B.at(line).File);
                EXPECT_EQ(by.Line, B.at(line).Line);
                EXPECT_EQ(by.Stamp, B.at(line).Stamp);
                EXPECT_EQ(by.Undecided, B.at(line).Undecided);
            }
        };
        same(since, sinceLines);
        same(notB, notBLines);
        same(beforeB, beforeBLines);
        same(atB, atBLines);
        EXPECT_EQ(noted, notedLines);
        if (std::string(what) == "as written") {
            // One part, and one import of 40 rows: of the index only what
            // they need (the whole file is 75 kB).
            std::map<int, TStoredBy> one;
            std::map<TImportId, int> b = {{std::next(counts.begin())->first, 0}};
            QString error;
            qint64 before = StoredRowsBytesRead();
            ASSERT_TRUE(LookUpNewerParts(FreshView(folder, QStringLiteral("one")), {{2, parts.at(2)}},
                                         QStringLiteral("20270201-000000"), {}, one, true, &error));
            EXPECT_LT(StoredRowsBytesRead() - before, QFileInfo(file).size() / 8) << "a part's rows";
            // From a moment after every row of February: its part rows are
            // not read at all (what is read is the files' ends and the
            // index's header and runs).
            const QString later = FreshView(folder, QStringLiteral("later"));
            ASSERT_TRUE(LookUpStoredRows(later, {}, one, &error));
            before = StoredRowsBytesRead();
            ASSERT_TRUE(LookUpNewerParts(later, parts, QStringLiteral("20270301-000000"), {}, one, true, &error));
            EXPECT_LT(StoredRowsBytesRead() - before, 200) << "the part rows of an index with no row later";
            before = StoredRowsBytesRead();
            ASSERT_TRUE(CountRowsNoted(FreshView(folder, QStringLiteral("b")), b, &error));
            EXPECT_LT(StoredRowsBytesRead() - before, QFileInfo(file).size() / 8) << "an import's rows";
            EXPECT_EQ(b.begin()->second, 40);
        }
    }
}

// The same rows stored by two imports, each import's lines in parts of the
// month file's index of their own, the parts then merged by a later run's
// first note: each row still names the import that stored it first, as the
// lines do (fault: the merge taking the newer part's standing for a key
// both parts name: every row names the later import).
TEST(StoredRowsTest, MergedIndexPartsKeepTheFirstImportThatStoredARow)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    QDir().mkpath(folder);
    plat::FixedClock clock(plat::EncodeDateTime(2027, 3, 10, 9, 0, 0));
    const std::map<int, TRowKey> keys =
        NoteRun(clock, folder, QStringLiteral("pc-a"), plat::EncodeDateTime(2027, 3, 1, 9, 0, 0), "a", 1500);
    NoteRun(clock, folder, QStringLiteral("pc-b"), plat::EncodeDateTime(2027, 3, 2, 9, 0, 0), "a", 1500);
    NoteRun(clock, folder, QStringLiteral("pc-a"), plat::EncodeDateTime(2027, 3, 3, 9, 0, 0), "c", 1);
    ASSERT_FALSE(QDir(folder).entryList({QStringLiteral(".qtxstored-202703.idx*")}, QDir::Files | QDir::Hidden).isEmpty());
    std::map<int, TStoredBy> found;
    QString error;
    ASSERT_TRUE(LookUpStoredRows(FreshView(folder, QStringLiteral("view")), keys, found, &error)) << error.toStdString();
    ASSERT_EQ(found.size(), keys.size());
    int first = 0;
    for (const auto& [line, by] : found)
        first += by.Stamp == QStringLiteral("20270301-090000") && by.Machine == QStringLiteral("pc-a") && !by.Undecided;
    EXPECT_EQ(first, static_cast<int>(keys.size()));
}

namespace {

// Each line's imports as a look-up lists them, earliest first: "<machine>
// S" (stored) or "<machine> U" (undecided).
std::map<int, QStringList> ImportsOf(const QString& Folder, const std::map<int, TRowKey>& Keys)
{
    std::map<int, std::vector<TStoredBy>> found;
    QString error;
    EXPECT_TRUE(LookUpStoredRows(Folder, Keys, {}, found, &error)) << error.toStdString();
    std::map<int, QStringList> imports;
    for (const auto& [line, list] : found)
        for (const TStoredBy& by : list)
            imports[line] << by.Machine + (by.Undecided ? QStringLiteral(" U") : QStringLiteral(" S"));
    return imports;
}

// The note's month files alone, without their indexes, in a folder of
// their own: what the lines say.
QString LinesOnly(const QString& Folder, const QString& Name)
{
    const QString lines = QFileInfo(Folder).dir().filePath(Name);
    QDir().mkpath(lines);
    for (const QString& name : QDir(Folder).entryList(QDir::Files | QDir::Hidden))
        if (name.startsWith(QStringLiteral(".qtxstored-")) && !name.contains(QStringLiteral(".idx"))) {
            EXPECT_TRUE(QFile::copy(QDir(Folder).filePath(name), QDir(lines).filePath(name)));
        }
    return lines;
}

} // namespace

// The same 1,500 rows noted by imports on four PCs: pc-a in February, pc-b
// in March (its last 5 rows only sent), pc-c (its first 1,400 rows), each
// in an index part of its own, then pc-e (3 rows) past the index, whose
// first note merges March's two parts. A look lists for each row every
// import that noted it, each with its own standing, through the indexes as
// the lines say, before and after the merge; and each import counts every
// row it noted. Faults: the look-up giving the import that stored a row
// first only (one import a row), the merge keeping one record a key (pc-b
// or pc-c lost from the merged part), CountRowsNoted counting a row for
// the import that stored it first only (pc-b, pc-c and pc-e counting none).
TEST(StoredRowsTest, ALookListsEveryImportThatNotedARowEachWithItsOwnStanding)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    QDir().mkpath(folder);
    plat::FixedClock clock(plat::EncodeDateTime(2027, 3, 10, 9, 0, 0));
    const std::map<int, TRowKey> keys =
        NoteRun(clock, folder, QStringLiteral("pc-a"), plat::EncodeDateTime(2027, 2, 10, 9, 0, 0), "a", 1500);
    NoteRun(clock, folder, QStringLiteral("pc-b"), plat::EncodeDateTime(2027, 3, 2, 9, 0, 0), "a", 1500, 5);
    NoteRun(clock, folder, QStringLiteral("pc-c"), plat::EncodeDateTime(2027, 3, 3, 9, 0, 0), "a", 1400);
    const auto marchParts = [&] {
        return QDir(folder).entryList({QStringLiteral(".qtxstored-202703.idx*")}, QDir::Files | QDir::Hidden).size();
    };
    ASSERT_EQ(marchParts(), 2);
    std::map<int, QStringList> expected;
    for (const auto& [line, key] : keys) {
        const int i = line - 2;
        expected[line] << QStringLiteral("pc-a S") << (i >= 1495 ? QStringLiteral("pc-b U") : QStringLiteral("pc-b S"));
        if (i < 1400)
            expected[line] << QStringLiteral("pc-c S");
    }
    const auto counts = [&](const QString& Folder) {
        std::map<TImportId, int> noted;
        for (const char* pc : {"pc-a", "pc-b", "pc-c", "pc-e"})
            for (const char* stamp : {"20270210-090000", "20270302-090000", "20270303-090000", "20270305-090000"})
                noted[TImportId{QStringLiteral("a.csv"), QString::fromLatin1(stamp), QString::fromLatin1(pc)}] = 0;
        QString error;
        EXPECT_TRUE(CountRowsNoted(Folder, noted, &error)) << error.toStdString();
        std::map<std::string, int> byPc;
        for (const auto& [import, count] : noted)
            byPc[import.Machine.toStdString()] += count;
        return byPc;
    };
    std::map<std::string, int> expectedCounts = {{"pc-a", 1500}, {"pc-b", 1500}, {"pc-c", 1400}, {"pc-e", 0}};
    const auto check = [&](const QString& Stage) {
        for (const bool byIndex : {true, false}) {
            SCOPED_TRACE((Stage + (byIndex ? QStringLiteral(", by the indexes") : QStringLiteral(", by the lines")))
                             .toStdString());
            const QString view = byIndex ? FreshView(folder, Stage + QStringLiteral("-view"))
                                         : LinesOnly(folder, Stage + QStringLiteral("-lines"));
            const std::map<int, QStringList> imports = ImportsOf(view, keys);
            ASSERT_EQ(imports.size(), expected.size());
            int wrong = 0;
            for (const auto& [line, list] : expected) {
                if (imports.at(line) == list || ++wrong > 3)
                    continue;
                ADD_FAILURE() << "line " << line << ": " << imports.at(line).join(u',').toStdString()
                                  << " for " << list.join(u',').toStdString();
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(counts(view), expectedCounts);
        }
    };
    check(QStringLiteral("parts"));
    NoteRun(clock, folder, QStringLiteral("pc-e"), plat::EncodeDateTime(2027, 3, 5, 9, 0, 0), "a", 3);
    ASSERT_EQ(marchParts(), 1) << "merged at the run's first note";
    for (int line = 2; line < 5; ++line)
        expected[line] << QStringLiteral("pc-e S");
    expectedCounts["pc-e"] = 3;
    check(QStringLiteral("merged"));
    // Who stored each row first is as it was: pc-a.
    std::map<int, TStoredBy> first;
    QString error;
    ASSERT_TRUE(LookUpStoredRows(FreshView(folder, QStringLiteral("first")), keys, first, &error));
    ASSERT_EQ(first.size(), keys.size());
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](const auto& F) { return F.second.Machine == "pc-a"; }));
}

namespace {

// A month file as an older version left it, without index: runs of 2,500
// rows ("<run>/<i>", lines 2 and on), each row "sent" then "row", naming
// its part, a row a second from 2027/02/01. Rows from First to Last, those
// of SentOnly only sent.
void WriteOldMonth(const QString& File, int First, int Last, const std::set<int>& SentOnly = {})
{
    QByteArray bytes = QFile::exists(File) ? QByteArray() : QByteArrayLiteral("qtx-stored\t2\n");
    qint64 size = QFileInfo(File).size();
    for (int run = First / 2500; run * 2500 < Last; ++run) {
        const QByteArray runAt = QByteArray::number(size + bytes.size());
        const QByteArray stamp = plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"),
                                                      plat::EncodeDateTime(2027, 2, 1, 0, 0, 0) + run * 2500 / 86400.0)
                                     .toLatin1();
        bytes += "run\tr" + QByteArray::number(run) + ".csv\t" + stamp + "\tpc-" + QByteArray::number(run % 2) + '\n';
        for (int i = std::max(First, run * 2500); i < std::min(Last, (run + 1) * 2500); ++i) {
            const QByteArray when = plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"),
                                                         plat::EncodeDateTime(2027, 2, 1, 0, 0, 0) + i / 86400.0)
                                        .toLatin1();
            const QByteArray rest = '\t' + QByteArray::number(i % 2500 + 2) + '\t' + when + '\t' + runAt + '\t' +
                                    QByteArray::number(PartDigestOf(QStringLiteral("part/%1").arg(i % 5000)), 16)
                                        .rightJustified(16, '0') +
                                    '\n';
            const QByteArray key = ShaKey("r" + QByteArray::number(run) + '/' + QByteArray::number(i)).Digest.toHex();
            bytes += "sent\t" + key + "\t1" + rest;
            if (!SentOnly.count(i))
                bytes += "row\t" + key + "\t1" + rest;
        }
    }
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

// The first look after an update of the program (its months' indexes of a
// version it cannot read, or none) writes each month's index as it reads it,
// a piece at a time: what it holds meanwhile does not grow with the month
// (a month read whole held some 2.5 bytes a byte of its lines: 240 MB for a
// site's 70 MB month), and says so once.
TEST(StoredRowsTest, TheFirstLookAfterAnUpdateWritesAMonthsIndexInBoundedMemory)
{
    if (StatusKb("VmHWM") < 0 || !ResetPeak())
        GTEST_SKIP() << "the process's peak memory cannot be read or reset here";
    QTemporaryDir dir;
    TStoredRowsIndexBuilt built;
    (void)StoredRowsIndexBuiltNoticeDue(built); // what other tests built
    // Each look in a process of its own, forked from this one, so that
    // neither finds the heap the other let go: its peak over what it held
    // at the start (bytes, -1 when it failed).
    const auto growth = [&](int Rows, qint64& Bytes) {
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog%1").arg(Rows));
        QDir().mkpath(folder);
        const QString file = QDir(folder).filePath(QStringLiteral(".qtxstored-202702"));
        WriteOldMonth(file, 0, Rows);
        Bytes = QFileInfo(file).size();
        const QString view = FreshView(folder, QStringLiteral("view%1").arg(Rows));
        int pipe[2];
        if (::pipe(pipe) != 0)
            return -1.0;
        const pid_t child = ::fork();
        if (child == 0) {
            const double before = StatusKb("VmRSS");
            std::map<int, TStoredBy> found;
            double grew = -1;
            if (ResetPeak() && LookUpStoredRows(view, {{2, ShaKey("r0/7")}, {3, ShaKey("new/1")}}, found) &&
                found.size() == 1)
                grew = (StatusKb("VmHWM") - before) * 1024;
            TStoredRowsIndexBuilt seen;
            const double out[3] = {grew, StoredRowsIndexBuiltNoticeDue(seen) ? static_cast<double>(seen.Bytes) : 0,
                                   QFile::exists(file + QStringLiteral(".idx")) ? 1.0 : 0.0};
            (void)!::write(pipe[1], out, sizeof out);
            ::_exit(0);
        }
        ::close(pipe[1]);
        double in[3] = {-1, 0, 0};
        const bool read = ::read(pipe[0], in, sizeof in) == static_cast<ssize_t>(sizeof in);
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(read);
        EXPECT_GE(in[0], 0) << "the look of " << Rows << " rows failed";
        EXPECT_EQ(static_cast<qint64>(in[1]), Bytes) << "the build noted for the info log";
        EXPECT_EQ(in[2], 1.0) << "its index written";
        return in[0];
    };
    qint64 smallBytes = 0, bigBytes = 0;
    const double small = growth(40000, smallBytes);
    const double big = growth(160000, bigBytes);
    // Four times the lines (9 MB, then 38 MB): the peak grows by the
    // records' few bytes a row a merge holds, not by the lines.
    EXPECT_LT(big - small, static_cast<double>(bigBytes - smallBytes) / 4)
        << "grew " << small / 1e6 << " MB for " << smallBytes << " bytes of lines, " << big / 1e6 << " MB for "
        << bigBytes;
    RecordProperty("growth_mb", std::to_string(small / 1e6) + " " + std::to_string(big / 1e6));
    // Once for what was written: a later look reads the indexes.
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog160000"));
    std::map<int, TStoredBy> found;
    QString error;
    ASSERT_TRUE(LookUpStoredRows(FreshView(folder, QStringLiteral("first")), {{2, ShaKey("r63/159999")}}, found,
                                 &error));
    EXPECT_EQ(found.size(), 1u);
    EXPECT_FALSE(StoredRowsIndexBuiltNoticeDue(built)) << "written by the first look";
    // A month of an older version appended: its build is noted, once.
    WriteOldMonth(QDir(folder).filePath(QStringLiteral(".qtxstored-202701")), 0, 10000);
    ASSERT_TRUE(LookUpStoredRows(FreshView(folder, QStringLiteral("second")), {{2, ShaKey("r3/9999")}}, found,
                                 &error));
    EXPECT_EQ(found.size(), 1u);
    ASSERT_TRUE(StoredRowsIndexBuiltNoticeDue(built));
    EXPECT_EQ(built.Files, 1);
    EXPECT_FALSE(StoredRowsIndexBuiltNoticeDue(built)) << "said once";
    ASSERT_TRUE(LookUpStoredRows(FreshView(folder, QStringLiteral("third")), {{2, ShaKey("r3/9999")}}, found,
                                 &error));
    EXPECT_FALSE(StoredRowsIndexBuiltNoticeDue(built));
}

// The index the first look writes piece by piece, its pieces merged as they
// come, answers as the lines do, where a key's lines fall in pieces far
// apart too: a row stored and later carried by another save (stored by the
// first), a save's row then found not stored (none), a save's row then
// stored by another (the other's). Its size a row stays what an import's
// index takes.
TEST(StoredRowsTest, TheIndexWrittenAtTheFirstLookAnswersAsTheLinesDo)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral(".qtxstored-202702"));
    constexpr int kRows = 150000;
    // Run 0's row 7 stored, run 0's row 8 left undecided (its "row" line
    // dropped below), run 0's row 9 likewise: at the end (some 30 MB later)
    // another run carries row 7 in a save, run 0 finds row 8 not stored and
    // the other run stores row 9.
    WriteOldMonth(file, 0, kRows, {8, 9});
    {
        QByteArray bytes = ReadAll(file);
        const qint64 runAt = bytes.size();
        const QByteArray tail = "\t20270310-100001\t" + QByteArray::number(runAt) + '\n';
        bytes += "run\tlate.csv\t20270310-100000\tpc-late\n";
        bytes += "sent\t" + ShaKey("r0/7").Digest.toHex() + "\t1\t3" + tail;
        bytes += "notstored\t" + ShaKey("r0/8").Digest.toHex() + "\t1\t10" + tail;
        bytes += "row\t" + ShaKey("r0/9").Digest.toHex() + "\t1\t4" + tail;
        WriteAll(file, bytes);
    }
    const QString view = FreshView(folder, QStringLiteral("view"));
    std::map<TRowKey, TStoredBy> all;
    QString error;
    ASSERT_TRUE(ReadStoredRows(view, all, &error)) << error.toStdString();
    std::vector<QString> parts;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (name.contains(QStringLiteral(".idx")))
            parts.push_back(name);
    EXPECT_GE(parts.size(), 1u);
    EXPECT_LE(parts.size(), 3u) << "pieces merged as they come";
    qint64 indexBytes = 0;
    for (const QString& name : parts)
        indexBytes += QFileInfo(QDir(folder).filePath(name)).size();
    EXPECT_LE(static_cast<double>(indexBytes) / kRows, (kStoredRowIndexBytes + kStoredRowPartIndexBytes) * 1.03);
    // Read again through the index alone.
    all.clear();
    ASSERT_TRUE(ReadStoredRows(FreshView(folder, QStringLiteral("again")), all, &error)) << error.toStdString();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kRows) - 1);
    for (int i = 0; i < kRows; ++i) {
        const QByteArray name = "r" + QByteArray::number(i / 2500) + '/' + QByteArray::number(i);
        const auto it = all.find(ShaKey(name));
        if (i == 8) {
            EXPECT_EQ(it, all.end()) << "found not stored";
            continue;
        }
        ASSERT_NE(it, all.end()) << name.constData();
        const TStoredBy& by = it->second;
        if (i == 9) {
            EXPECT_EQ(by.File, QStringLiteral("late.csv"));
            EXPECT_FALSE(by.Undecided);
            continue;
        }
        if (by.File != QStringLiteral("r%1.csv").arg(i / 2500) || by.Line != i % 2500 + 2 || by.Undecided ||
            by.Machine != QStringLiteral("pc-%1").arg(i / 2500 % 2))
            ADD_FAILURE() << name.constData() << " reads as " << by.File.toStdString() << " line " << by.Line
                          << (by.Undecided ? " undecided" : "");
    }
    // A part's rows from every piece, and the rows of a run.
    std::map<int, TStoredBy> newer;
    ASSERT_TRUE(LookUpNewerParts(FreshView(folder, QStringLiteral("parts")),
                                 {{2, PartDigestOf(QStringLiteral("part/7"))}}, QStringLiteral("20270201-000000"), {},
                                 newer, true, &error));
    ASSERT_EQ(newer.size(), 1u);
    EXPECT_EQ(newer.at(2).File, QStringLiteral("r58.csv")); // row 145,007, the last naming part 7
    std::map<TImportId, int> noted = {
        {TImportId{QStringLiteral("r0.csv"), QStringLiteral("20270201-000000"), QStringLiteral("pc-0")}, 0},
        {TImportId{QStringLiteral("r59.csv"), QStringLiteral("20270202-165820"), QStringLiteral("pc-1")}, 0}};
    ASSERT_TRUE(CountRowsNoted(FreshView(folder, QStringLiteral("runs")), noted, &error)) << error.toStdString();
    // Run 0 noted every row of its own: rows 8 and 9 as sent, its own lines
    // saying no more of them (the later lines are the other run's).
    EXPECT_EQ(noted.begin()->second, 2500);
    EXPECT_EQ(std::next(noted.begin())->second, 2500);
}

// A part whose rows are all older than the moment looked from may still hold
// rows that count: those of a run started at or after it (a run's rows are
// stamped as they are noted, its start as it began, by PCs whose clocks
// were apart). The part is skipped only when both its newest entry and its
// runs' starts are before the moment.
TEST(StoredRowsTest, APartIsSkippedOnlyWhenItsRowsAndItsRunsAreOlder)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    QDir().mkpath(folder);
    const QString february = QDir(folder).filePath(QStringLiteral(".qtxstored-202702"));
    const quint64 part = PartDigestOf(QStringLiteral("order/late"));
    const QByteArray hex = QByteArray::number(part, 16).rightJustified(16, '0');
    QByteArray bytes = "qtx-stored\t2\n";
    const QByteArray runAt = QByteArray::number(bytes.size());
    bytes += "run\tlate.csv\t20270215-120000\tpc-late\n";
    bytes += "row\t" + ShaKey("late/1").Digest.toHex() + "\t1\t2\t20270210-090000\t" + runAt + '\t' + hex + '\n';
    WriteAll(february, bytes);
    // A run in March writes February's index at its first note.
    plat::FixedClock clock(plat::EncodeDateTime(2027, 3, 10, 9, 0, 0));
    NoteRun(clock, folder, QStringLiteral("pc-a"), plat::EncodeDateTime(2027, 3, 10, 9, 0, 0), "march", 3);
    ASSERT_TRUE(QFile::exists(february + QStringLiteral(".idx")));
    for (const auto& [since, counts] : std::vector<std::pair<QString, bool>>{
             {QStringLiteral("20270212-000000"), true}, // the run began after it
             {QStringLiteral("20270216-000000"), false}}) {
        SCOPED_TRACE(since.toStdString());
        std::map<int, TStoredBy> found;
        QString error;
        ASSERT_TRUE(LookUpNewerParts(FreshView(folder, QStringLiteral("view") + since), {{2, part}}, since, {}, found,
                                     true, &error))
            << error.toStdString();
        EXPECT_EQ(found.count(2), counts ? 1u : 0u);
        if (counts && found.count(2)) {
            EXPECT_EQ(found.at(2).File, QStringLiteral("late.csv"));
        }
    }
}

// Two PCs of one host name (cloned images) importing files of one name in
// one second each write a run line of the same file, start and PC, and
// their rows name each its own line. Read once (the index written then
// covers both lines), the file reads on as its rows are appended to either
// line: never damaged, every row stored, the two runs' rows as one
// import's. (Fault: the index keeping one offset of the two lines, the
// later rows of the second reading as damaged.)
TEST(StoredRowsTest, TwoRunLinesOfOneNameReadOnWhenAnIndexCoversBoth)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral(".qtxstored-202703"));
    const QByteArray runLine = "run\tday.csv\t20270310-100000\tpc-clone\n";
    QByteArray bytes = "qtx-stored\t2\n";
    const auto row = [](const QByteArray& Name, int Line, qint64 RunAt) {
        return "row\t" + ShaKey(Name).Digest.toHex() + "\t1\t" + QByteArray::number(Line) + "\t20270310-100001\t" +
               QByteArray::number(RunAt) + '\n';
    };
    constexpr int kRows = 7000; // each PC's: some 1.4 MB in all, indexed at the first look
    qint64 at[2] = {0, 0};
    for (int pc = 0; pc < 2; ++pc) {
        at[pc] = bytes.size();
        bytes += runLine;
        for (int i = 0; i < kRows; ++i)
            bytes += row("pc" + QByteArray::number(pc) + '/' + QByteArray::number(i), i + 2, at[pc]);
    }
    WriteAll(file, bytes);
    std::map<TRowKey, TStoredBy> all;
    QString error;
    ASSERT_TRUE(ReadStoredRows(FreshView(folder, QStringLiteral("first")), all, &error)) << error.toStdString();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(2 * kRows));
    bool indexed = false;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        indexed = indexed || name.contains(QStringLiteral(".idx"));
    ASSERT_TRUE(indexed);
    // Each PC goes on: its rows name its own run line.
    for (int pc = 0; pc < 2; ++pc)
        for (int i = kRows; i < kRows + 10; ++i)
            bytes += row("pc" + QByteArray::number(pc) + '/' + QByteArray::number(i), i + 2, at[pc]);
    WriteAll(file, bytes);
    all.clear();
    ASSERT_TRUE(ReadStoredRows(FreshView(folder, QStringLiteral("again")), all, &error)) << error.toStdString();
    EXPECT_EQ(all.size(), static_cast<std::size_t>(2 * (kRows + 10)));
    std::map<TImportId, int> noted = {
        {TImportId{QStringLiteral("day.csv"), QStringLiteral("20270310-100000"), QStringLiteral("pc-clone")}, 0}};
    ASSERT_TRUE(CountRowsNoted(FreshView(folder, QStringLiteral("count")), noted, &error)) << error.toStdString();
    EXPECT_EQ(noted.begin()->second, 2 * (kRows + 10));
}
