// A row whose values were read at another moment than its run's (a row of
// the kept file corrected, left as an earlier import read it) carries that
// moment of its own: in its line of the memory of stored rows and in its
// index, and in the note of a rest or check file its run leaves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qtxcommon/import_left_register.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_run_notes.h"
#include "stored_rows_fixture.h"

namespace {

plat::TDateTime At(int Month, int Hour, int Minute)
{
    return plat::EncodeDateTime(2027, Month, 4, Hour, Minute, 0);
}

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& Path, const QByteArray& Bytes)
{
    QFile::remove(Path);
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
}

} // namespace

// The corrected file's run (its values read at 09:00) stores line 2 as day
// 1's import read it (08:00) and line 3 as corrected; a file whose values
// were read at 08:30 meets line 2's row as older and line 3's as newer,
// whether the memory is read from its lines, from its index, or from an
// index part whose header says the format before moments (set aside, its
// lines read: never taken as a part without moments). A part of that
// format as an earlier version wrote it (no row carrying a moment) still
// reads as written. Faults seen: the moment left out of the row's line
// (line 2 found from the lines), the index's moment written as 0 (found
// from the index), the index written under the older format's name (the
// magic), a part of the older format refused (its lines read in its
// place: 812 bytes, not the index's 846). A part of the older format is
// never taken as one of the new: it covers no row with a moment (its
// writers refuse such lines), and the new format's parts do not carry its
// name, so a version that reads only that format sets them aside.
TEST(RowMomentTest, ARowsOwnMomentIsReadFromItsLineAndItsIndex)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    ASSERT_TRUE(QDir().mkpath(folder));
    plat::FixedClock clock(At(1, 9, 0));
    TMachine pc(QStringLiteral("pc-1"));
    const std::map<int, TRowKey> keys = {{2, ShaKey("X-2 as read")}, {3, ShaKey("X-3 corrected")}};
    const quint64 x2 = PartDigestOf(QStringLiteral("SZ0002\nX-2")), x3 = PartDigestOf(QStringLiteral("SZ0002\nX-3"));
    const auto noteCorrected = [&](bool Moments) {
        TStoredRowsNote note;
        note.Begin(folder, QStringLiteral("/in/day1.csv"), QStringLiteral("20270104-090000"), keys);
        TStoredRun facts;
        facts.Read = QStringLiteral("20270104-090000");
        facts.ReadMachine = QStringLiteral("pc-1");
        note.NoteRun(facts);
        note.NoteParts({{2, x2}, {3, x3}});
        if (Moments)
            note.NoteMoments({{2, TRowMoment{QStringLiteral("20270104-080000"), QStringLiteral("pc-1")}}});
        QString error;
        EXPECT_TRUE(note.Note({2, 3}, error, TRowNote::Sent)) << error.toStdString();
        EXPECT_TRUE(note.Note({2, 3}, error)) << error.toStdString();
    };
    // A February run's first note writes January's index.
    const auto indexJanuary = [&] {
        clock.Set(At(2, 9, 0));
        TStoredRowsNote note;
        note.Begin(folder, QStringLiteral("/in/feb.csv"), QStringLiteral("20270204-090000"),
                   {{2, ShaKey("february")}});
        QString error;
        EXPECT_TRUE(note.Note({2}, error)) << error.toStdString();
        clock.Set(At(1, 9, 0));
    };
    const QString index = QDir(folder).filePath(StoredRowsMonthName(At(1, 9, 0)) + QStringLiteral(".idx"));
    int views = 0;
    // The rows found newer than values read at 08:30 on pc-2, and the bytes read.
    const auto newer = [&](std::map<int, TStoredBy>& Found) {
        const QString view = FreshView(folder, QStringLiteral("view%1").arg(++views));
        const qint64 before = StoredRowsBytesRead();
        const QString since = QStringLiteral("20270104-083000");
        const TRunIsOwn older = [&](const TStoredRun& Run) {
            return ValuesOlder(Run, since, QStringLiteral("pc-2"), QString());
        };
        QString error;
        EXPECT_TRUE(LookUpNewerParts(view, {{2, x2}, {3, x3}}, since, older, Found, true, &error))
            << error.toStdString();
        return StoredRowsBytesRead() - before;
    };
    noteCorrected(true);
    {
        SCOPED_TRACE("from the lines");
        const QList<QByteArray> lines = ReadAll(QDir(folder).filePath(StoredRowsMonthName(At(1, 9, 0)))).split('\n');
        ASSERT_GE(lines.size(), 6);
        EXPECT_TRUE(lines[4].startsWith("row\t") && lines[4].endsWith("\tread=20270104-080000&by=pc-1"))
            << lines[4].toStdString();
        EXPECT_EQ(lines[5].split('\t').size(), 7) << lines[5].toStdString();
        std::map<int, TStoredBy> found;
        newer(found);
        EXPECT_FALSE(found.count(2));
        EXPECT_TRUE(found.count(3));
    }
    indexJanuary();
    ASSERT_TRUE(QFile::exists(index));
    {
        SCOPED_TRACE("from the index");
        EXPECT_TRUE(ReadAll(index).startsWith("qtx-stored-idx4\n"));
        std::map<int, TStoredBy> found;
        newer(found);
        EXPECT_FALSE(found.count(2));
        EXPECT_TRUE(found.count(3));
    }
    {
        SCOPED_TRACE("an index part of the format before moments holding one");
        QByteArray bytes = ReadAll(index);
        bytes.replace(0, 16, "qtx-stored-idx3\n");
        WriteAll(index, bytes);
        std::map<int, TStoredBy> found;
        newer(found);
        EXPECT_FALSE(found.count(2));
        EXPECT_TRUE(found.count(3));
    }
    // The same rows as an earlier version noted them, without moments: its
    // index part of the older format reads as written (as few bytes as the
    // new format's), each row of its run's moment.
    qint64 bytesOf[2] = {0, 0};
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "a part of the older format" : "a part of the new format");
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        noteCorrected(false);
        indexJanuary();
        if (older) {
            QByteArray bytes = ReadAll(index);
            ASSERT_TRUE(bytes.startsWith("qtx-stored-idx4\n"));
            bytes.replace(0, 16, "qtx-stored-idx3\n");
            WriteAll(index, bytes);
        }
        std::map<int, TStoredBy> found;
        bytesOf[older] = newer(found);
        EXPECT_TRUE(found.count(2));
        EXPECT_TRUE(found.count(3));
    }
    EXPECT_EQ(bytesOf[1], bytesOf[0]);
}

// A row's moment in its line: "read" and "by", and "byid" where known;
// anything else there is a damaged line, as is a moment on a row that
// names no part or on a line of another kind.
TEST(RowMomentTest, ARowsMomentReadsStrictly)
{
    struct TCase
    {
        const char* What;
        const char* Tail; // after the row's part ("" none)
        bool Part;        // the row names its part
        const char* Word;
        bool Reads;
    };
    const TCase cases[] = {
        {"a moment and its PC", "read=20270104-080000&by=pc-1", true, "row", true},
        {"with the PC's install id", "read=20270104-080000&by=pc-1&byid=0123456789abcdef0123456789abcdef", true,
         "sent", true},
        {"a PC's name percent-encoded", "read=20270104-080000&by=pc%091", true, "row", true},
        {"no PC", "read=20270104-080000", true, "row", false},
        {"no moment", "by=pc-1", true, "row", false},
        {"not a stamp", "read=2027-01-04&by=pc-1", true, "row", false},
        {"a run's fact", "read=20270104-080000&by=pc-1&rows=6", true, "row", false},
        {"an install id that is none", "read=20270104-080000&by=pc-1&byid=xyz", true, "row", false},
        {"empty", "", true, "row", false},
        {"without the row's part", "read=20270104-080000&by=pc-1", false, "row", false},
        {"on a notstored line", "read=20270104-080000&by=pc-1", false, "notstored", false},
    };
    const QByteArray digest = ShaKey("X-2").Digest.toHex();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        plat::FixedClock clock(At(1, 9, 0));
        const QString path = QDir(dir.path()).filePath(StoredRowsMonthName(At(1, 9, 0)));
        QByteArray line = QByteArray(c.Word) + '\t' + digest + "\t1\t2\t20270104-090000\t13";
        if (c.Part)
            line += "\t00000000000000ab";
        line += '\t' + QByteArray(c.Tail);
        WriteAll(path, "qtx-stored\t2\nrun\tday1.csv\t20270104-090000\tpc-1\n" + line + '\n');
        std::map<TRowKey, TStoredBy> rows;
        QString error;
        EXPECT_EQ(ReadStoredRows(dir.path(), rows, &error), c.Reads) << error.toStdString();
        if (!c.Reads) {
            EXPECT_TRUE(error.contains(QStringLiteral("line 3 is damaged"))) << error.toStdString();
        }
    }
}

// The note of a rest or check file carries each row read at a moment of its
// own ("rowread", by its line there), after the file's moment, each line
// once and in order; a note that does not read so is not taken (nothing
// carried). WriteRestFiles gives each file the moments of its own lines.
// A file a settling adopts keeps them. Faults seen: the rest file's note
// written without its rows' moments; an adopted file's note written again
// with the settling's (none).
TEST(RowMomentTest, ARestFilesNoteCarriesItsRowsMoments)
{
    struct TCase
    {
        const char* What;
        const char* Lines;
        std::map<int, QString> Rows; // line: moment
    };
    const QByteArray head = "qtx-settings\t1\nsetting\tcolumns\tA\nread\t20270104-090000\tpc-1\n";
    const TCase cases[] = {
        {"two rows", "rowread\t3\t20270104-080000\tpc-1\nrowread\t5\t20270104-081500\tpc-2\n",
         {{3, QStringLiteral("20270104-080000")}, {5, QStringLiteral("20270104-081500")}}},
        {"with an install id", "rowread\t2\t20270104-080000\tpc-1\t0123456789abcdef0123456789abcdef\n",
         {{2, QStringLiteral("20270104-080000")}}},
        {"a line twice", "rowread\t3\t20270104-080000\tpc-1\nrowread\t3\t20270104-080000\tpc-1\n", {}},
        {"out of order", "rowread\t5\t20270104-080000\tpc-1\nrowread\t3\t20270104-080000\tpc-1\n", {}},
        {"line 0", "rowread\t0\t20270104-080000\tpc-1\n", {}},
        {"not a stamp", "rowread\t3\t2027-01-04\tpc-1\n", {}},
        {"no PC", "rowread\t3\t20270104-080000\t\n", {}},
        {"a leading zero", "rowread\t03\t20270104-080000\tpc-1\n", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        const QString name = QStringLiteral("day1-rest-20270104-090000.csv");
        WriteAll(RunSettingsNotePath(dir.path(), name), head + c.Lines);
        const TRunFileCarried carried = RunFileCarriedOf(dir.path(), name);
        std::map<int, QString> rows;
        for (const auto& [line, moment] : carried.Rows)
            rows.emplace(line, moment.Read);
        EXPECT_EQ(rows, c.Rows);
        EXPECT_EQ(carried.ReadStamp.isEmpty(), c.Rows.empty());
    }
    // Written: the rest file of lines 3, 5 and 6 of a run carries the
    // moments of its lines 2 and 4 (the run's 3 and 6).
    QTemporaryDir dir;
    TRunFileCarried carried;
    carried.ReadStamp = QStringLiteral("20270104-090000");
    carried.ReadMachine = QStringLiteral("pc-1");
    carried.Rows = {{3, TRowMoment{QStringLiteral("20270104-080000"), QStringLiteral("pc-1")}},
                    {4, TRowMoment{QStringLiteral("20270104-080000"), QStringLiteral("pc-1")}},
                    {6, TRowMoment{QStringLiteral("20270104-081500"), QStringLiteral("pc-1")}}};
    const QByteArray bytes = "A\n1\n2\n3\n4\n5\n6\n";
    const TRestFiles files = WriteRestFiles(dir.path(), QStringLiteral("/in/day1.csv"),
                                            QStringLiteral("20270104-090000"), bytes, 1, {3, 5, 6}, {}, false,
                                            {{QStringLiteral("columns"), QStringLiteral("A")}}, nullptr, carried);
    ASSERT_TRUE(files.Error.isEmpty()) << files.Error.toStdString();
    ASSERT_FALSE(files.RestPath.isEmpty());
    const TRunFileCarried read = RunFileCarriedOf(dir.path(), QFileInfo(files.RestPath).fileName());
    std::map<int, QString> rows;
    for (const auto& [line, moment] : read.Rows)
        rows.emplace(line, moment.Read);
    EXPECT_EQ(rows, (std::map<int, QString>{{2, QStringLiteral("20270104-080000")},
                                            {4, QStringLiteral("20270104-081500")}}));
    // A settling of that run (killed after it wrote its files, before its
    // end) adopts the file and writes its note again with what it knows,
    // the run's moment alone: the rows keep theirs.
    TRunFileCarried settled = carried;
    settled.Rows.clear();
    const TRestFiles adopted = WriteRestFiles(dir.path(), QStringLiteral("/in/day1.csv"),
                                              QStringLiteral("20270104-090000"), bytes, 1, {3, 5, 6}, {}, true,
                                              {{QStringLiteral("columns"), QStringLiteral("A")}}, nullptr, settled);
    ASSERT_TRUE(adopted.Error.isEmpty()) << adopted.Error.toStdString();
    ASSERT_EQ(adopted.RestPath, files.RestPath);
    EXPECT_EQ(RunFileCarriedOf(dir.path(), QFileInfo(files.RestPath).fileName()).Rows, read.Rows);
}
