// What an import read of every row, stored or not, kept with the memory's
// lines ("read"), and when each row of a later file was read by it: the
// kept file corrected carries its first import's moment in the rows it
// holds as that import read them, the rows changed carry the new click's.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "qtxcommon/import_rows_before.h"
#include "qtxcommon/import_stored_rows.h"
#include "stored_rows_fixture.h"

namespace {

TStoredRun RunOf(const QString& File, const QString& Stamp, const QString& Read, int Rows, int WriterRows = -1)
{
    TStoredRun run;
    run.File = File;
    run.Stamp = Stamp;
    run.Machine = QStringLiteral("pc-1");
    run.Read = Read;
    run.ReadMachine = Read.isEmpty() ? QString() : QStringLiteral("pc-1");
    run.Rows = Rows;
    run.WriterRows = WriterRows;
    return run;
}

// Lines First..Last read by the runs Runs (their indexes).
void ReadLines(std::map<int, std::vector<std::size_t>>& ReadBy, int First, int Last, std::vector<std::size_t> Runs)
{
    for (int line = First; line <= Last; ++line)
        for (const std::size_t r : Runs)
            ReadBy[line].push_back(r);
}

} // namespace

// When each row of a file was read (faults put back, each failing here:
// "every row the click's", no earlier moment at all, fails the corrected
// kept file and the rest file of a rest file; "any import that read an
// equal row", the kin not asked, gives the new day's file that sets a part
// back to an earlier value on purpose the earlier moment; "the latest of
// two imports", the file imported twice, gives 09:30; "each import
// alone", no families, fails the killed run and its rest file's import;
// "families by their shares alone", no kin taken, gives day 2's rows of
// yesterday's file imported again the click's moment; "no content", the
// killed day 2 run's rows beside its copy's).
TEST(RowsReadBeforeTest, ARowAsAnEarlierImportOfThisFileReadItCarriesThatImportsMoment)
{
    const QString click = QStringLiteral("20270105-080000");
    struct TCase
    {
        const char* Name;
        std::vector<TStoredRun> Runs;
        std::map<int, std::vector<std::size_t>> ReadBy;
        int Rows;
        std::set<int> Recurring;
        std::map<int, QString> Expected; // line: its moment; the rest the click's
    };
    std::vector<TCase> cases;
    {
        // day1.csv of 6 rows (K-1, K-2 stored, X-1 stored wrongly, X-2..X-4
        // of an order that failed on X-3, only read); its kept file with X-1
        // and X-3 corrected: lines 2, 3, 5, 7 as day 1 read them.
        TCase c{"the kept file corrected", {RunOf("day1.csv", "20270104-090000", "20270104-090000", 6)}, {}, 6, {},
                {}};
        c.ReadBy[2] = {0};
        c.ReadBy[3] = {0};
        c.ReadBy[5] = {0};
        c.ReadBy[7] = {0};
        c.Expected = {{2, "20270104-090000"}, {3, "20270104-090000"}, {5, "20270104-090000"},
                      {7, "20270104-090000"}};
        cases.push_back(c);
    }
    {
        // A new day's file of 10 rows holding 2 of an earlier 4-row file's
        // rows as they were (a part set back to an earlier value on purpose):
        // another file, its rows read now.
        TCase c{"a new day's file holding two rows of an earlier one",
                {RunOf("day1.csv", "20270104-090000", "20270104-090000", 4)}, {}, 10, {}, {}};
        ReadLines(c.ReadBy, 2, 3, {0});
        cases.push_back(c);
    }
    {
        // The rest file of a rest file of day1.csv imported (its values
        // carried from day 1 at 09:00, its writer's whole file of 6 rows),
        // day1.csv's own import gone from the memory: the kept file
        // corrected, 5 of its 6 rows as that import read them.
        TCase c{"a row of a rest file of a rest file",
                {RunOf("day1-rest-20270104-093000-rest-20270104-110000.csv", "20270104-120000", "20270104-090000", 5,
                       6)},
                {},
                6,
                {},
                {}};
        ReadLines(c.ReadBy, 2, 6, {0});
        for (int line = 2; line <= 6; ++line)
            c.Expected[line] = QStringLiteral("20270104-090000");
        cases.push_back(c);
    }
    {
        // Yesterday's import killed after noting 3 of its 6 rows, its rest
        // file's import storing 2 more (carrying yesterday's moment): one
        // family, 5 of this file's 6 rows; neither alone holds this file.
        TStoredRun killed = RunOf("parts.csv", "20270104-090000", "20270104-090000", 6);
        TStoredRun rest = RunOf("parts-rest-20270104-090000.csv", "20270104-100000", "20270104-090000", 2, 6);
        rest.WriterStamp = killed.Stamp;
        rest.WriterMachine = killed.Machine;
        TCase c{"a killed run and its rest file's import", {killed, rest}, {}, 6, {}, {}};
        ReadLines(c.ReadBy, 2, 4, {0});
        ReadLines(c.ReadBy, 5, 6, {1});
        for (int line = 2; line <= 6; ++line)
            c.Expected[line] = QStringLiteral("20270104-090000");
        cases.push_back(c);
    }
    {
        // The file imported at 09:00 and again at 09:30 (its bytes changed):
        // the earlier of them.
        TCase c{"the file imported twice",
                {RunOf("day1.csv", "20270104-093000", "20270104-093000", 4),
                 RunOf("day1.csv", "20270104-090000", "20270104-090000", 4)},
                {},
                4,
                {},
                {}};
        ReadLines(c.ReadBy, 2, 4, {0, 1});
        for (int line = 2; line <= 4; ++line)
            c.Expected[line] = QStringLiteral("20270104-090000");
        cases.push_back(c);
    }
    {
        // An earlier version's run line keeps no moment: its start.
        TCase c{"a run line without facts", {RunOf("day1.csv", "20270104-090000", QString(), -1)}, {}, 4, {}, {}};
        ReadLines(c.ReadBy, 2, 4, {0});
        for (int line = 2; line <= 4; ++line)
            c.Expected[line] = QStringLiteral("20270104-090000");
        cases.push_back(c);
    }
    {
        // Yesterday's file and today's rows: yesterday's 9 rows as
        // yesterday's import read them, today's 3 new.
        TCase c{"yesterday's file and today's rows",
                {RunOf("parts.csv", "20240506-070824", "20240506-070824", 9)}, {}, 12, {}, {}};
        ReadLines(c.ReadBy, 2, 10, {0});
        for (int line = 2; line <= 10; ++line)
            c.Expected[line] = QStringLiteral("20240506-070824");
        cases.push_back(c);
    }
    {
        // Yesterday's file and today's rows imported again the next day with
        // more rows: day 1's 11 rows, then day 2's run (day 1's rows plus
        // 2) passing day 1's rows over at its click (so noting only its own
        // 2) and taking day 1's family for its own file: its 2 rows as day
        // 2 read them, not this click's (a part another PC set after day 2
        // would be set back).
        TStoredRun day2 = RunOf("parts.csv", "20270104-090000", "20270104-090000", 13);
        day2.Kin = {TImportId{"parts", "20270103-090000", "pc-1", QString(), 0}};
        TCase c{"yesterday's file and today's rows, again the next day",
                {RunOf("parts.csv", "20270103-090000", "20270103-090000", 11), day2}, {}, 16, {}, {}};
        ReadLines(c.ReadBy, 2, 12, {0});
        ReadLines(c.ReadBy, 13, 14, {1});
        for (int line = 2; line <= 12; ++line)
            c.Expected[line] = QStringLiteral("20270103-090000");
        c.Expected[13] = c.Expected[14] = QStringLiteral("20270104-090000");
        cases.push_back(c);
    }
    {
        // The same with day 2's run killed before it kept the families it
        // took, and a copy of day 2's file (its bytes, so its moment) that
        // took day 1's family and noted one row: day 2's run read the very
        // bytes that copy did, one file.
        TStoredRun day2 = RunOf("parts.csv", "20270104-090000", "20270104-090000", 13);
        day2.Digest = QByteArray(32, '\x5a');
        TStoredRun copy = RunOf("copy.csv", "20270104-091000", "20270104-090000", 13);
        copy.Digest = day2.Digest;
        copy.Kin = {TImportId{"parts", "20270103-090000", "pc-1", QString(), 0}};
        TCase c{"a killed day 2 run beside a copy of its file",
                {RunOf("parts.csv", "20270103-090000", "20270103-090000", 11), day2, copy}, {}, 16, {}, {}};
        ReadLines(c.ReadBy, 2, 12, {0});
        ReadLines(c.ReadBy, 13, 13, {1, 2});
        ReadLines(c.ReadBy, 14, 14, {1});
        for (int line = 2; line <= 12; ++line)
            c.Expected[line] = QStringLiteral("20270103-090000");
        c.Expected[13] = c.Expected[14] = QStringLiteral("20270104-090000");
        cases.push_back(c);
    }
    {
        // Only standard parts shared with a small earlier file: another file.
        TCase c{"standard parts of an earlier file",
                {RunOf("small.csv", "20270104-090000", "20270104-090000", 4)}, {}, 40, {2, 3, 4}, {}};
        ReadLines(c.ReadBy, 2, 4, {0});
        cases.push_back(c);
    }
    {
        // Read after this click's moment (another PC, later): not earlier.
        TCase c{"read later than this click", {RunOf("day1.csv", "20270105-080500", "20270105-080500", 4)}, {}, 4, {},
                {}};
        ReadLines(c.ReadBy, 2, 4, {0});
        cases.push_back(c);
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::map<int, TRowRead> got = RowsReadBefore(c.ReadBy, c.Runs, c.Rows, c.Recurring, click, "pc-2");
        std::map<int, QString> moments;
        for (const auto& [line, read] : got)
            moments[line] = read.Read;
        EXPECT_EQ(moments, c.Expected);
    }
}

// A run's "read" lines: every import that read a row is found by it, from
// the lines and from the index that covers them; a row only read is neither
// stored nor undecided and counts toward no import's rows noted; and another
// run's "read" of a row a save left undecided in an earlier month ends no
// standing (the fault "a read line ends the row's standing as notstored
// does", Replaces left out, lets the undecided row go: a second file would
// store it again).
TEST(RowsReadBeforeTest, AReadLineKeepsWhatARunReadAndEndsNoOtherRunsStanding)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    QDir().mkpath(folder);
    plat::FixedClock clock(plat::EncodeDateTime(2027, 1, 4, 9, 0, 0));
    // January: day0.csv sends row "X" and has no answer (undecided).
    std::map<int, TRowKey> day0;
    {
        TMachine machine(QStringLiteral("pc-1"));
        day0 = {{2, ShaKey("X")}};
        TStoredRowsNote note;
        note.Begin(folder, QStringLiteral("day0.csv"), QStringLiteral("20270104-090000"), day0);
        QString error;
        ASSERT_TRUE(note.Note({2}, error, TRowNote::Sent)) << error.toStdString();
    }
    // February: day1.csv stores A, reads B (refused) and X (its order failed).
    clock.Set(plat::EncodeDateTime(2027, 2, 1, 9, 0, 0));
    const std::map<int, TRowKey> day1 = {{2, ShaKey("A")}, {3, ShaKey("B")}, {4, ShaKey("X")}};
    {
        TMachine machine(QStringLiteral("pc-2"));
        TStoredRowsNote note;
        note.Begin(folder, QStringLiteral("day1.csv"), QStringLiteral("20270201-090000"), day1);
        QString error;
        ASSERT_TRUE(note.Note({2}, error, TRowNote::Sent)) << error.toStdString();
        ASSERT_TRUE(note.Note({2}, error)) << error.toStdString();
        ASSERT_TRUE(note.NoteRead(error)) << error.toStdString();
    }
    const auto check = [&](const QString& View) {
        std::map<int, std::vector<std::size_t>> readBy;
        std::vector<TStoredRun> runs;
        QString error;
        ASSERT_TRUE(LookUpRowsRead(View, day1, readBy, runs, &error)) << error.toStdString();
        std::map<int, QStringList> files;
        for (const auto& [line, list] : readBy)
            for (const std::size_t r : list)
                files[line] << runs[r].File;
        EXPECT_EQ(files, (std::map<int, QStringList>{{2, {"day1.csv"}},
                                                     {3, {"day1.csv"}},
                                                     {4, {"day0.csv", "day1.csv"}}}));
        std::map<int, TStoredBy> found;
        ASSERT_TRUE(LookUpStoredRows(View, day1, found, &error)) << error.toStdString();
        ASSERT_EQ(found.size(), 2u);
        EXPECT_FALSE(found.at(2).Undecided);
        EXPECT_EQ(found.at(4).File, QStringLiteral("day0.csv"));
        EXPECT_TRUE(found.at(4).Undecided);
        std::map<TImportId, int> noted{{TImportId{"day1.csv", "20270201-090000", "pc-2"}, 0}};
        ASSERT_TRUE(CountRowsNoted(View, noted, &error)) << error.toStdString();
        EXPECT_EQ(noted.begin()->second, 1);
    };
    {
        SCOPED_TRACE("from the lines");
        check(FreshView(folder, QStringLiteral("lines")));
    }
    // A further run's note writes the indexes of the files it reads.
    {
        TMachine machine(QStringLiteral("pc-3"));
        clock.Set(plat::EncodeDateTime(2027, 2, 2, 9, 0, 0));
        std::map<int, TRowKey> keys;
        std::vector<int> lines;
        for (int i = 0; i < 3000; ++i) {
            keys[i + 2] = ShaKey("filler/" + QByteArray::number(i));
            lines.push_back(i + 2);
        }
        TStoredRowsNote note;
        note.Begin(folder, QStringLiteral("day2.csv"), QStringLiteral("20270202-090000"), keys);
        QString error;
        ASSERT_TRUE(note.Note(lines, error)) << error.toStdString();
    }
    ASSERT_FALSE(QDir(folder).entryList({QStringLiteral(".qtxstored-202702.idx*")}, QDir::Files | QDir::Hidden)
                     .isEmpty());
    {
        SCOPED_TRACE("from the index");
        check(FreshView(folder, QStringLiteral("index")));
    }
}
