// The rows of a file that imports stored before, judged by how the file
// relates to those imports: its own earlier imports' rows passed over, a
// row that only equals another file's row stored.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "qtxcommon/import_rows_before.h"
#include "qtxcommon/import_stored_rows.h"

namespace {

// An import that noted rows of this file; Lines: this file's lines it noted
// by their keys, LayoutLines: lines that may update their part, found by it
// only keyed with the value columns they lack empty.
struct TImportCase
{
    QString File;
    QString Stamp;
    int Noted; // rows it noted in all (r)
    std::vector<int> Lines;
    TBeforeKin Expected; // the import's kin
    std::vector<int> LayoutLines = {};
    bool AtOnce = false;   // noted while this file's run (or its writer's) went on
    bool SameFile = false; // its run read this very file
    int FileRows = 0;      // its file's rows, as its run record says (0: not known)
    QString Machine = QStringLiteral("PC-1");
    QByteArray Digest = {}; // the content its run read (empty: not kept)
    QByteArray WriterDigest = {}; // a rest or check file's import: its writer's content
    QString MachineId = {};       // its PC's install id (empty: not kept)
    bool Undecided = false;       // its rows noted in a save not decided yet
    bool NotedSince = false;      // noted rows of this file since its writer's run began
    std::vector<int> ReadLines = {}; // this file's lines it read and noted nothing else of
    std::vector<TImportId> Kin = {};  // the families its run took for its own file's
};

struct TFileCase
{
    const char* What;
    int Rows; // this file's data rows (N)
    std::vector<TImportCase> Imports;
    QString Name = QStringLiteral("today.csv");
    QString WriterStamp = {};
    std::vector<int> Recurring = {}; // this file's lines without part number
    std::map<int, int> RunRows = {};  // by import (its index): the rows its writer's run read
    QByteArray Digest = {};           // this file's content (a rest file's: its writer's; empty: not known)
    QString WriterMachine = {};       // a rest or check file's writer's PC (empty: not known)
    QString WriterMachineId = {};     // and its install id
    std::map<int, int> ReadRows = {}; // by import (its index): the rows its own run read
    // By import of a rest or check file (its index): the rows every import
    // of its family the memory keeps noted (absent: not known).
    std::map<int, int> FamilyNoted = {};
    // By import of a rest or check file (its index): its family's first run
    // as the memory keeps it.
    std::map<int, TImportId> FamilyFirst = {};
    QString WriterLast = {}; // a rest or check file's writer's last row noted (empty: not a rest file)
    // By family an import's run took for its own (see TImportCase::Kin): the
    // contents its first file held, as the memory keeps them.
    std::map<TImportId, std::set<QByteArray>> KinDigests = {};
    // A rest file of a rest file: its family's first run (empty: not known).
    TImportId WriterFirst = {};
};

// The lines at Offsets of each order From..To of a file of orders of
// Width rows each, its first data line 2.
std::vector<int> OrderLines(int From, int To, std::initializer_list<int> Offsets, int Width = 7)
{
    std::vector<int> lines;
    for (int o = From; o <= To; ++o)
        for (const int offset : Offsets)
            lines.push_back(2 + o * Width + offset);
    return lines;
}

std::vector<int> Range(int From, int To)
{
    std::vector<int> lines;
    for (int l = From; l <= To; ++l)
        lines.push_back(l);
    return lines;
}

TBeforeJudgement Judge(const TFileCase& c)
{
    std::map<int, std::vector<TStoredBy>> found;
    std::map<TImportId, int> noted;
    TBeforeFile file;
    file.Rows = c.Rows;
    file.Name = c.Name;
    file.WriterStamp = c.WriterStamp;
    file.Digest = c.Digest;
    file.WriterMachine = c.WriterMachine;
    file.WriterMachineId = c.WriterMachineId;
    file.WriterLast = c.WriterLast;
    file.KinDigests = c.KinDigests;
    file.WriterFirst = c.WriterFirst;
    file.Recurring.insert(c.Recurring.begin(), c.Recurring.end());
    for (std::size_t n = 0; n < c.Imports.size(); ++n) {
        const TImportCase& i = c.Imports[n];
        TStoredBy by;
        by.File = i.File;
        by.Stamp = i.Stamp;
        by.Machine = i.Machine;
        by.MachineId = i.MachineId;
        by.Undecided = i.Undecided;
        for (const int l : i.Lines) {
            by.Line = l;
            found[l].push_back(by);
        }
        for (const int l : i.LayoutLines)
            file.ByLayout[l].push_back(ImportOf(by));
        for (const int l : i.ReadLines)
            file.ReadOnly[l].push_back(ImportOf(by));
        noted[ImportOf(by)] = i.Noted;
        if (i.AtOnce)
            file.AtOnce.insert(ImportOf(by));
        if (i.SameFile)
            file.SameFile.insert(ImportOf(by));
        if (!i.Kin.empty())
            file.Kin[ImportOf(by)] = i.Kin;
        if (i.NotedSince)
            file.NotedSince.insert(ImportOf(by));
        if (i.FileRows > 0)
            file.FileRows[ImportOf(by)] = i.FileRows;
        if (!i.Digest.isEmpty())
            file.Digests[ImportOf(by)] = i.Digest;
        if (!i.WriterDigest.isEmpty())
            file.WriterDigests[ImportOf(by)] = i.WriterDigest;
        if (const auto rows = c.RunRows.find(static_cast<int>(n)); rows != c.RunRows.end())
            file.RunRows[ImportOf(by)] = rows->second;
        if (const auto rows = c.ReadRows.find(static_cast<int>(n)); rows != c.ReadRows.end())
            file.ReadRows[ImportOf(by)] = rows->second;
        if (const auto rows = c.FamilyNoted.find(static_cast<int>(n)); rows != c.FamilyNoted.end())
            file.FamilyNoted[ImportOf(by)] = rows->second;
        if (const auto first = c.FamilyFirst.find(static_cast<int>(n)); first != c.FamilyFirst.end())
            file.FamilyFirst[ImportOf(by)] = first->second;
    }
    return JudgeRowsBefore(found, file, noted);
}

void ExpectCases(const std::vector<TFileCase>& Cases)
{
    for (const TFileCase& c : Cases) {
        const TBeforeJudgement judged = Judge(c);
        // A row is this file's when any import that noted it is (no case
        // here mixes an untold import with another file's on one row).
        std::map<int, TBeforeKin> lines;
        for (const TImportCase& i : c.Imports) {
            const TImportId id{i.File, i.Stamp, i.Machine, i.MachineId};
            ASSERT_TRUE(judged.Of.count(id)) << c.What;
            EXPECT_EQ(static_cast<int>(judged.Of.at(id)), static_cast<int>(i.Expected))
                << c.What << ": " << i.File.toStdString();
            for (const int l : i.Lines) {
                const auto [it, fresh] = lines.emplace(l, i.Expected);
                if (!fresh && i.Expected == TBeforeKin::ThisFile)
                    it->second = i.Expected;
            }
        }
        for (const auto& [l, kin] : lines)
            EXPECT_EQ(static_cast<int>(judged.Kin.at(l)), static_cast<int>(kin)) << c.What << ": line " << l;
    }
}

const auto thisFile = TBeforeKin::ThisFile, otherFile = TBeforeKin::OtherFile, untold = TBeforeKin::Untold;

} // namespace

// The files planners make, each with its outcome under the default answers:
// this file's rows are passed over, another file's stored, an untold row
// asked about (its default: this file's, passed over).
TEST(RowsBeforeTest, AFileIsTheImportsItHoldsMostOfAndNoOtherFilesEqualRow)
{
    const std::vector<TFileCase> cases = {
        {"a new day's file whose one standard part equals a row of an earlier day's file",
         40,
         {{"day3.csv", "20270104-090000", 40, {17}, otherFile}}},
        {"the same name every day: the name decides nothing",
         40,
         {{"parts.csv", "20270104-090000", 40, {17}, otherFile}},
         QStringLiteral("parts.csv")},
        {"a copy of that file under another name (on another PC)",
         40,
         {{"day3.csv", "20270104-090000", 40, Range(2, 41), thisFile}}},
        {"the kept file re-saved: the rows its import stored, the failed ones not",
         40,
         {{"parts.csv", "20270104-090000", 30, Range(2, 31), thisFile}}},
        {"the kept file of an import that stored few of its rows",
         40,
         {{"parts.csv", "20270104-090000", 3, {2, 3, 4}, thisFile}}},
        {"a week's file repeating two parts of a day's file on purpose",
         30,
         {{"day3.csv", "20270104-090000", 20, {5, 9}, otherFile}}},
        {"a third of an earlier file imported on its own",
         10,
         {{"big.csv", "20270104-090000", 30, Range(2, 11), thisFile}}},
        {"one row of an import that stored one row: cannot be told",
         30,
         {{"one.csv", "20270104-090000", 1, {7}, untold}}},
        // Told now: the file holds one of the many rows that import stored,
        // and that import is not what the file holds (s = 1, r and N >= 2).
        {"one row of a file of two rows equal to one of an import's many rows",
         2,
         {{"day3.csv", "20270104-090000", 4000, {2}, otherFile}}},
        {"the kept file with its rest file's one row imported: one family",
         21,
         {{"parts.csv", "20270104-090000", 20, Range(2, 21), thisFile},
          {"parts-rest-20270104-090000.csv", "20270104-100000", 1, {22}, thisFile}}},
        {"the rest of a rest file's import joins the first import too",
         22,
         {{"parts.csv", "20270104-090000", 20, Range(2, 21), thisFile},
          {"parts-rest-20270104-090000.csv", "20270104-100000", 1, {22}, thisFile},
          {"parts-rest-20270104-100000-2.csv", "20270104-110000", 1, {23}, thisFile}}},
        // The name decides nothing: a one-row import of this file's name is
        // asked about like any other (fault: taken for this file's by the
        // name of its other import).
        {"the corrected row of the kept file's second import: the same file name, cannot be told",
         5,
         {{"parts.csv", "20270104-090000", 4, {2, 3, 5, 6}, thisFile},
          {"parts.csv", "20270104-100000", 1, {4}, untold}}},
        {"this file's rows and another file's standard part",
         50,
         {{"parts.csv", "20270104-090000", 45, Range(2, 46), thisFile},
          {"day3.csv", "20270101-090000", 400, {50}, otherFile}}},
        // The files planners make.
        {"a new day's small file with yesterday's two standard parts (2s = r = N): stored",
         4,
         {{"daily-1214.csv", "20271214-090000", 4, {2, 3}, otherFile}},
         QStringLiteral("daily-1215.csv")},
        {"the same name every day, the daily grease and one new part: stored",
         2,
         {{"parts.csv", "20271214-090000", 40, {2}, otherFile}},
         QStringLiteral("parts.csv")},
        {"a renamed copy",
         40,
         {{"d01.csv", "20270104-090000", 40, Range(2, 41), thisFile}},
         QStringLiteral("d01-copy.csv")},
        {"a re-sorted copy",
         40,
         {{"d01.csv", "20270104-090000", 40, {41, 40, 39, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                               19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
                                               38},
           thisFile}}},
        {"a filtered copy: wholly rows of that file",
         12,
         {{"d01.csv", "20270104-090000", 40, Range(2, 13), thisFile}}},
        {"yesterday's file plus today's rows: all that import stored",
         70,
         {{"d01.csv", "20270104-090000", 40, Range(2, 41), thisFile}},
         QStringLiteral("d02.csv")},
        {"the kept file corrected without its empty column, with Update the same part number: the numbered rows "
         "count as keyed with the column empty",
         100,
         {{"parts.csv", "20270104-090000", 40, Range(2, 9), thisFile, Range(10, 41)}},
         QStringLiteral("parts.csv")},
        {"the kept file corrected keeping its empty column, with Update the same part number",
         100,
         {{"parts.csv", "20270104-090000", 40, Range(2, 41), thisFile}},
         QStringLiteral("parts.csv")},
        {"the kept file corrected with or without its empty column, without Update the same part number (empty "
         "values key as no column)",
         100,
         {{"parts.csv", "20270104-090000", 40, Range(2, 41), thisFile}},
         QStringLiteral("parts.csv")},
        {"with Update the same part number, a new file's numbered new parts count toward its size: its three "
         "standard parts are stored",
         33,
         {{"d01.csv", "20270104-090000", 40, {31, 32, 33}, otherFile}},
         QStringLiteral("other-33.csv")},
        {"the same file on both PCs at once: the other PC's import read the same bytes",
         40,
         {{"parts.csv", "20270104-090010", 17, Range(2, 18), thisFile, {}, true, true, 40, QStringLiteral("PC-2")}},
         QStringLiteral("parts.csv")},
        {"the same file on both PCs at once, copied and renamed (same bytes)",
         40,
         {{"mine.csv", "20270104-090010", 3, {2, 3, 4}, thisFile, {}, true, true, 40, QStringLiteral("PC-2")}},
         QStringLiteral("parts.csv")},
        {"two PCs' different files with equal standard parts at once: each stored, the other PC's file "
         "measured by the rows it holds, not the three it noted so far",
         40,
         {{"d05-pc2.csv", "20270108-090005", 3, {5, 6, 7}, otherFile, {}, true, false, 40, QStringLiteral("PC-2")}},
         QStringLiteral("d05-pc1.csv")},
        {"a rest file after the other PC's import of the same file (the bytes its run read) at once: passed over",
         40,
         {{"parts.csv", "20270104-090010", 37, {12, 20, 31}, thisFile, {}, true, true, 0, QStringLiteral("PC-2")}},
         QStringLiteral("parts-rest-20270104-090000.csv"),
         QStringLiteral("20270104-090000")},
        {"a rest file after the other PC's different file at once: stored (the rest file is a part of its "
         "run's 40-row file)",
         40,
         {{"d01-pc2.csv", "20270104-090010", 40, {12, 20, 31}, otherFile, {}, true, false, 0, QStringLiteral("PC-2")}},
         QStringLiteral("d01-pc1-rest-20270104-090000.csv"),
         QStringLiteral("20270104-090000")},
        {"a rest file's rows noted by its own run's check file's import: its own family",
         40,
         {{"parts-check-20270104-090000.csv", "20270104-093000", 1, {12}, thisFile}},
         QStringLiteral("parts-rest-20270104-090000.csv"),
         QStringLiteral("20270104-090000")},
        // The boundaries of the rule.
        {"2s = r, 2s < N: half of what that import stored, a quarter of this file: another file",
         20,
         {{"d01.csv", "20270104-090000", 10, Range(2, 6), otherFile}}},
        {"2s = r, s = N: half of an earlier file imported on its own: this file",
         5,
         {{"d01.csv", "20270104-090000", 10, Range(2, 6), thisFile}}},
        {"2s = N, 2s < r: half of this file, a few of that import's rows: another file",
         10,
         {{"d01.csv", "20270104-090000", 40, Range(2, 6), otherFile}}},
        {"2s = N, s = r: half of this file, all that import stored: this file",
         10,
         {{"d01.csv", "20270104-090000", 5, Range(2, 6), thisFile}}},
        {"2s = r + 1: more than half of what that import stored: this file",
         100,
         {{"d01.csv", "20270104-090000", 5, {2, 3, 4}, thisFile}}},
        {"2s = N + 1: more than half of this file: this file",
         5,
         {{"d01.csv", "20270104-090000", 100, {2, 3, 4}, thisFile}}},
        {"s = 1 of a one-row file: cannot be told",
         1,
         {{"d01.csv", "20270104-090000", 40, {2}, untold}}},
        {"s = 1, r = 2, N = 2: another file",
         2,
         {{"d01.csv", "20270104-090000", 2, {2}, otherFile}}},
    };
    ExpectCases(cases);
}

// What identifies a file decides, never its name, and rows without part
// number (the same standard parts in every day's file) show only that a
// file is made of an import's rows, never that it holds that import. Each
// case under the default answers; the fault each catches in its comment.
TEST(RowsBeforeTest, AFileIsToldByWhatIdentifiesItAndRecurringRowsAreNoEvidence)
{
    const std::vector<TFileCase> cases = {
        // Fault: an import of this file's name running at once taken for this
        // file whatever it holds (its 40 standard parts passed over).
        {"two different files of one name at once, equal standard parts: another file",
         60,
         {{"parts.csv", "20270104-090002", 3, {5, 6, 7}, otherFile, {}, true, false, 60, QStringLiteral("PC-2")}},
         QStringLiteral("parts.csv"),
         {},
         {5, 6, 7}},
        {"the same bytes on both PCs at once, any name: this file",
         60,
         {{"parts.csv", "20270104-090002", 3, {5, 6, 7}, thisFile, {}, true, true, 60, QStringLiteral("PC-2")}},
         QStringLiteral("parts.csv"),
         {},
         {5, 6, 7}},
        // Fault: r of a rest file's import taken as the rows it noted, not
        // the rows its writer's run read (44 of its 70 rows look like most
        // of it).
        {"a day file after the other PC's rest file of its 180-row day file: another file",
         180,
         {{"day1-rest-20270104-090000.csv", "20270104-100000", 70, Range(2, 45), otherFile}},
         QStringLiteral("day2.csv"),
         {},
         {},
         {{0, 180}}},
        // Fault: the family's r taken as its largest import's (6: 10 > 6).
        {"a family of an import (6 rows) and its rest file's (4): 2s = r = 10, N = 20: another file",
         20,
         {{"d01.csv", "20270104-090000", 6, {2, 3, 4}, otherFile},
          {"d01-rest-20270104-090000.csv", "20270104-100000", 4, {5, 6}, otherFile}}},
        // Fault: a check file's import, which notes again the rows its
        // writer's save carried, added to the family's r (2): the kept file's
        // row of a lost save taken for another file's and stored.
        {"the kept file after its check file's import: the lost save's row counted once, cannot be told",
         2,
         {{"parts.csv", "20270104-090000", 1, {2}, untold},
          {"parts-check-20270104-090000.csv", "20270104-100000", 1, {2}, untold}},
         QStringLiteral("parts.csv")},
        // Fault: rows without part number counted toward "more than half of
        // that import" (6 > 4): the day file's three standard parts lost.
        {"a day file holding the standard parts of a small file (3 standard parts and a new part): another file",
         40,
         {{"s04-pc2.csv", "20270104-090000", 4, {5, 6, 7}, otherFile}},
         QStringLiteral("d05.csv"),
         {},
         {5, 6, 7}},
        {"the next day's file into that order: the small file and yesterday's file are other files",
         40,
         {{"s04-pc2.csv", "20270104-090000", 4, {5, 6, 7}, otherFile},
          {"d05.csv", "20270105-090000", 40, {5, 6, 7}, otherFile}},
         QStringLiteral("d06.csv"),
         {},
         {5, 6, 7}},
        {"a copy of the small file: this file (2s > N)",
         4,
         {{"s04-pc2.csv", "20270104-090000", 4, Range(2, 5), thisFile}},
         QStringLiteral("s04-copy.csv"),
         {},
         {2, 3, 4}},
        {"the small file corrected, its numbered row changed: this file (2s > N)",
         4,
         {{"s04-pc2.csv", "20270104-090000", 4, {2, 3, 4}, thisFile}},
         QStringLiteral("s04-pc2.csv"),
         {},
         {2, 3, 4}},
        {"yesterday's file (30 numbered, 10 standard parts) plus today's 30 rows: this file",
         70,
         {{"d01.csv", "20270104-090000", 40, Range(2, 41), thisFile}},
         QStringLiteral("d02.csv"),
         {},
         Range(32, 41)},
        {"yesterday's file of 4 numbered rows and 10 standard parts plus today's 30 rows: this file",
         44,
         {{"d01.csv", "20270104-090000", 14, Range(2, 15), thisFile}},
         QStringLiteral("d02.csv"),
         {},
         Range(6, 15)},
        {"the boundary 2(s - u) = r - u: 2 numbered of 5 rows, one standard part: another file",
         40,
         {{"d01.csv", "20270104-090000", 5, {2, 3, 4}, otherFile}},
         QStringLiteral("d02.csv"),
         {},
         {4}},
        {"2(s - u) = r - u + 2: 3 numbered of 5 rows and one standard part: this file",
         40,
         {{"d01.csv", "20270104-090000", 5, {2, 3, 4, 5}, thisFile}},
         QStringLiteral("d02.csv"),
         {},
         {5}},
        {"a small new day's file of 3 rows, 2 of them yesterday's standard parts: this file (2s > N)",
         3,
         {{"d01.csv", "20270104-090000", 3, {2, 3}, thisFile}},
         QStringLiteral("d02.csv"),
         {},
         {2, 3}},
        // Fault: one standard part of a file of that row alone taken as not
        // to be told (asked, the default passing it over).
        {"the repair file of a standard part passed over: another file's, stored",
         1,
         {{"s04-pc2.csv", "20270104-090000", 4, {2}, otherFile},
          {"d05.csv", "20270105-090000", 40, {2}, otherFile}},
         QStringLiteral("repair.csv"),
         {},
         {2}},
        // Fault: the repair file's one row taken as not to be told by every
        // later day file holding that standard part.
        {"a day file after the repair file: no kin of it",
         40,
         {{"repair.csv", "20270106-090000", 1, {7}, otherFile}},
         QStringLiteral("d07.csv"),
         {},
         {7}},
        // Fault: the other PC's import of this very file, which noted only
        // its standard parts (its numbered rows passed over as this file's),
        // taken as another file's: the rest file stores them twice. It is
        // this file's by the content its run read, not by those rows.
        {"a rest file after the other PC's import of its file, which noted only its standard parts: this file",
         6,
         {{"d01-pc1.csv", "20270104-090010", 3, {2, 3, 4}, thisFile, {}, true, true, 0, QStringLiteral("PC-2")}},
         QStringLiteral("d01-pc1-rest-20270104-090000.csv"),
         QStringLiteral("20270104-090000"),
         {2, 3, 4}},
        {"a rest file after an earlier file of those standard parts only: another file",
         6,
         {{"std.csv", "20270103-090010", 3, {2, 3, 4}, otherFile}},
         QStringLiteral("d01-pc1-rest-20270104-090000.csv"),
         QStringLiteral("20270104-090000"),
         {2, 3, 4}},
        {"a copy of the repair file: cannot be told",
         1,
         {{"repair.csv", "20270106-090000", 1, {2}, untold}},
         QStringLiteral("repair-copy.csv"),
         {},
         {2}},
        // Fault: standard parts alone taken as making this file of an import
        // by 2s > N only (12 > 11): a day file of two orders (5 new parts, 4
        // updates that count in no share, 6 standard parts) after yesterday's
        // file of those orders (15 rows, the 6 standard parts among them),
        // which had also stored the repair file's standard part as its own;
        // the day file's 6 standard parts lost.
        {"a day file of few new parts after yesterday's file of its orders, 6 of its 11 rows its standard parts: "
         "another file",
         11,
         {{"repair-d1-pc2.csv", "20240506-070812", 1, {9}, otherFile},
          {"d2-pc2.csv", "20240506-070816", 15, {2, 3, 5, 10, 11, 13}, otherFile}},
         QStringLiteral("d3-pc2.csv"),
         {},
         {2, 3, 5, 9, 10, 11, 13}},
        // Fault: imports of one content judged apart: the copy of the other
        // PC's killed day file (this file's by its rows) and that killed
        // run (half of its 10 rows, 2 of them standard parts: another
        // file's), the re-saved file's standard parts stored a third time.
        {"a re-save of a file imported twice, killed on one PC and copied to the other: this file by either",
         10,
         {{"copy-d1-pc1.csv", "20240506-070822", 5, {2, 3, 4, 5, 6}, thisFile, {}, false, false, 0,
           QStringLiteral("PC-1"), QByteArray("day1")},
          {"parts.csv", "20240506-070813", 5, {7, 8, 9, 10, 11}, thisFile, {}, true, false, 10,
           QStringLiteral("PC-2"), QByteArray("day1")},
          {"parts.csv", "20240506-070811", 11, {9}, otherFile, {}, false, false, 0, QStringLiteral("PC-1"),
           QByteArray("other")}},
         QStringLiteral("resaved-d1-pc1.csv"),
         {},
         {2, 3, 4, 9, 10}},
        {"a small new day's file of 3 rows, 2 of them of yesterday's 3 rows, standard parts: this file (more than "
         "half of both)",
         3,
         {{"d01.csv", "20270104-090000", 3, {2, 3}, thisFile}},
         QStringLiteral("d02.csv"),
         {},
         {2, 3}},
        // Fault: that import measured by the rows it stored alone (6 > 5): a
        // small file's three standard parts taken for those of the other
        // PC's day file of 13 rows, whose order of 8 rows failed, and lost.
        {"a small file (3 standard parts, a new part) after a day file of 13 rows that stored 5, those 3 among "
         "them: another file",
         4,
         {{"parts.csv", "20240506-070821", 5, {2, 3, 4}, otherFile, {}, false, false, 0, QStringLiteral("PC-3")}},
         QStringLiteral("small-d2-pc1.csv"),
         {},
         {2, 3, 4},
         {},
         {},
         {},
         {},
         {{0, 13}}},
        {"a file of 4 rows, its 3 standard parts stored (its fourth row's order failed), corrected: this file",
         4,
         {{"std-d2.csv", "20240506-070821", 3, {2, 3, 4}, thisFile}},
         QStringLiteral("std-d2.csv"),
         {},
         {2, 3, 4},
         {},
         {},
         {},
         {},
         {{0, 4}}},
        // A day file of 12 rows (yesterday's 5 standard parts, new values
        // for 3 of yesterday's 4 parts, 4 new parts) after yesterday's file
        // of 9 (those 5 standard parts and 4 parts): its 3 update rows count
        // in N where the layout of the import that set their parts is known
        // (10 > 12 fails), so its standard parts are stored. N is the
        // import's to give: the fault, those rows left out (N 9, 10 > 9 of
        // both: this file, the 5 standard parts passed over), is seen end
        // to end (RowsStoredBeforeTest.RowsUpdatingPartsOfAKnownLayout...);
        // the two rows fix the boundary.
        {"a day file of 12 rows holding the 5 standard parts of yesterday's 9 rows and updating 3 of its parts: "
         "another file",
         12,
         {{"parts.csv", "20240506-070810", 9, {2, 7, 9, 10, 13}, otherFile}},
         QStringLiteral("parts.csv"),
         {},
         {2, 7, 9, 10, 13},
         {},
         {},
         {},
         {},
         {{0, 9}}},
        {"the same with its update rows left out (N 9): this file, more than half of both (as a small new day's "
         "file of yesterday's standard parts)",
         9,
         {{"parts.csv", "20240506-070810", 9, {2, 7, 9, 10, 13}, thisFile}},
         QStringLiteral("parts.csv"),
         {},
         {2, 7, 9, 10, 13},
         {},
         {},
         {},
         {},
         {{0, 9}}},
        // Two day files of one name on two PCs at once, each order's rows
        // 0-5 on PC 1 and 2-7 on PC 2 (2 standard parts and 2 numbered rows
        // of equal values shared), PC 1's run killed. Fault: an import at
        // once judged by its shares: its rest file, judged as its 24-row
        // file after PC 2's import has ended and noted all its 24 rows (16
        // shared, 8 numbered: 32 > 24), takes it for this file's and passes
        // the shared standard parts over, where PC 2's run, judging PC 1's
        // at its recheck with the few rows it had noted, stored them.
        {"a killed day file's rest file after the other PC's day file of one name at once, ended, holding most "
         "of its rows: another file by its content",
         24,
         {{"parts.csv", "20270104-090001", 24, Range(2, 17), otherFile, {}, true, false, 24, QStringLiteral("PC-2"),
           QByteArray("day-pc2")}},
         QStringLiteral("parts-rest-20270104-090000.csv"),
         QStringLiteral("20270104-090000"),
         {2, 3, 6, 7, 10, 11, 14, 15},
         {},
         QByteArray("day-pc1")},
        // Fault: a family known by its file's name and start alone: the
        // other PC's import of its parts.csv clicked in the same second as
        // the killed run taken for the rest file's own writer, whatever it
        // read.
        {"a killed day file's rest file after the other PC's day file of one name clicked in the same second: "
         "another file, not its writer's run",
         24,
         {{"parts.csv", "20270104-090000", 24, Range(2, 17), otherFile, {}, true, false, 24, QStringLiteral("PC-2"),
           QByteArray("day-pc2")}},
         QStringLiteral("parts-rest-20270104-090000.csv"),
         QStringLiteral("20270104-090000"),
         {2, 3, 6, 7, 10, 11, 14, 15},
         {},
         QByteArray("day-pc1"),
         QStringLiteral("PC-1")},
        {"the same on two PCs of one host name (one disk image), told apart by their install ids",
         24,
         {{"parts.csv", "20270104-090000", 24, Range(2, 17), otherFile, {}, true, false, 24, QStringLiteral("PC-1"),
           QByteArray("day-pc2"), {}, QStringLiteral("install-2")}},
         QStringLiteral("parts-rest-20270104-090000.csv"),
         QStringLiteral("20270104-090000"),
         {2, 3, 6, 7, 10, 11, 14, 15},
         {},
         QByteArray("day-pc1"),
         QStringLiteral("PC-1"),
         QStringLiteral("install-1")},
        {"the same pair judged at the recheck, the other import still running (4 rows noted): another file",
         24,
         {{"parts.csv", "20270104-090000", 4, {4, 5, 6, 7}, otherFile, {}, true, false, 24, QStringLiteral("PC-1"),
           QByteArray("day-pc1")}},
         QStringLiteral("parts.csv"),
         {},
         {2, 3, 6, 7, 10, 11, 14, 15},
         {},
         QByteArray("day-pc2")},
        {"a killed day file's rest file after the other PC's rest file of the very same day file at once: this file "
         "by its writer's content",
         24,
         {{"parts-rest-20270104-090001.csv", "20270104-090100", 10, Range(2, 11), thisFile, {}, true, false, 0,
           QStringLiteral("PC-2"), QByteArray("rest-pc2"), QByteArray("day-pc1")}},
         QStringLiteral("parts-rest-20270104-090000.csv"),
         QStringLiteral("20270104-090000"),
         {2, 3, 6, 7, 10, 11},
         {},
         QByteArray("day-pc1")},
        // Where a content is not known (an earlier version's record), the
        // shares decide, as before.
        {"the killed day file's rest file, the other import's content not known: by its shares",
         24,
         {{"parts.csv", "20270104-090001", 24, Range(2, 17), thisFile, {}, true, false, 24, QStringLiteral("PC-2")}},
         QStringLiteral("parts-rest-20270104-090000.csv"),
         QStringLiteral("20270104-090000"),
         {2, 3, 6, 7, 10, 11, 14, 15},
         {},
         QByteArray("day-pc1")},
        // A file imported after the killed run (not at once with it) is
        // judged as any earlier import: the day file re-saved, imported
        // before the rest file, is this file's by its shares.
        {"a killed day file's rest file after that file re-saved and imported after the kill: this file",
         24,
         {{"resaved.csv", "20270104-091000", 24, Range(2, 25), thisFile, {}, false, false, 0, QStringLiteral("PC-1"),
           QByteArray("resaved")}},
         QStringLiteral("parts-rest-20270104-090000.csv"),
         QStringLiteral("20270104-090000"),
         {2, 3, 6, 7, 10, 11, 14, 15},
         {},
         QByteArray("day-pc1")},
        // Two PCs of one host name import their day files of one name at
        // once; PC 2's run is killed during its first save, which its next
        // start reads back stored (5 of its 10 rows, 2 standard parts); its
        // rest file holds the other 5. PC 1 then imports a re-save of PC 2's
        // file (quoted, re-sorted: other bytes) before that rest file, and a
        // copy of its own file shares one standard part with it. Fault: a
        // killed run not ended measured by the rows its file holds whatever
        // it shares (5 of 10 is no more than half): the re-save took it for
        // another file's and stored its 10 rows, and the rest file, finding
        // the re-save's 10 rows, stored its 5 again (4 standard parts twice).
        {"a re-save of the other PC's killed day file before that run's rest file, holding the 5 rows its save "
         "read back stored: this file",
         10,
         {{"parts.csv", "20240506-070810", 5, Range(5, 9), thisFile, {}, false, false, 10, QStringLiteral("PC-1"),
           QByteArray("day-pc2"), {}, QStringLiteral("install-2")},
          {"copy-d1-pc1.csv", "20240506-070812", 4, {4}, otherFile, {}, false, false, 0, QStringLiteral("PC-1"),
           QByteArray("day-pc1"), {}, QStringLiteral("install-1")}},
         QStringLiteral("resaved-d1-pc1.csv"),
         {},
         {4, 6, 7},
         {},
         QByteArray("resaved-day-pc2"),
         {},
         {},
         {{0, 10}, {1, 9}}},
        {"that run's rest file after the re-save that stored the other 5 rows: this file",
         10,
         {{"resaved-d1-pc1.csv", "20240506-070813", 5, Range(2, 6), thisFile, {}, false, false, 0,
           QStringLiteral("PC-1"), QByteArray("resaved-day-pc2"), {}, QStringLiteral("install-1")}},
         QStringLiteral("parts-rest-20240506-070810-2.csv"),
         QStringLiteral("20240506-070810"),
         {3, 4},
         {},
         QByteArray("day-pc2"),
         QStringLiteral("PC-1"),
         QStringLiteral("install-2"),
         {{0, 10}}},
        // A day file's rest file refused again, its rest file imported after a
        // copy of the day file (the same bytes) stored the 3 standard parts
        // the day file's runs never stored; the day-2 files of both PCs
        // stored equal standard parts too. The very same bytes decide, not
        // the shares (s = u = 3, r = 3, N = 9 would make the copy another
        // file's). Which content is "the same" is the caller's to give: the
        // first import's file the rest file carries, not the first rest
        // file its writer read (RowsStoredBeforeTest.ARestFileOfARestFile-
        // IsToldByTheFirstImportsContent sees that fault end to end).
        {"a rest file of a rest file after a copy of the first import's file that stored its standard parts: "
         "this file",
         9,
         {{"copy-d2-pc2.csv", "20240506-070825", 3, {2, 5, 6}, thisFile, {}, false, true, 0, QStringLiteral("pc-1"),
           QByteArray("day1-pc1"), {}, QStringLiteral("install-2")},
          {"parts.csv", "20240506-070816", 10, {2, 5}, otherFile, {}, false, false, 0, QStringLiteral("pc-1"),
           QByteArray("day2-pc2"), {}, QStringLiteral("install-2")},
          {"parts.csv", "20240506-070816", 12, {6}, otherFile, {}, false, false, 0, QStringLiteral("pc-1"),
           QByteArray("day2-pc1"), {}, QStringLiteral("install-1")},
          {"small-d2-pc2.csv", "20240506-070826", 4, {2, 5, 6}, otherFile, {}, false, false, 0,
           QStringLiteral("pc-1"), QByteArray("small"), {}, QStringLiteral("install-2")}},
         QStringLiteral("parts-rest-20240506-070814.csv"),
         QStringLiteral("20240506-070814"),
         {2, 5, 6},
         {},
         QByteArray("day1-pc1"),
         QStringLiteral("pc-1"),
         QStringLiteral("install-2"),
         {{0, 9}, {1, 10}, {2, 12}, {3, 4}}},
        {"the same shares from a file of other bytes: another file",
         9,
         {{"copy-d2-pc2.csv", "20240506-070825", 3, {2, 5, 6}, otherFile, {}, false, false, 0, QStringLiteral("pc-1"),
           QByteArray("another-day"), {}, QStringLiteral("install-2")}},
         QStringLiteral("parts-rest-20240506-070814.csv"),
         QStringLiteral("20240506-070814"),
         {2, 5, 6},
         {},
         QByteArray("day1-pc1"),
         QStringLiteral("pc-1"),
         QStringLiteral("install-2"),
         {{0, 9}}},
        // The other side of that rule: a run killed during its first save,
        // read back too slowly at its next start (its 6 rows left to its
        // check file), shares only that save with a file of its rest and
        // check rows: measured by its 58 rows, not the 6 it sent. Fault: a
        // killed run measured by the rows it noted whatever they are: the 6
        // rows taken for this file's and passed over to wait for the check
        // file.
        {"a file of a killed run's rest and check rows, sharing only the save it had in flight, not decided: "
         "another file",
         58,
         {{"parts.csv", "20270104-090000", 6, Range(2, 7), otherFile, {}, false, false, 58, QStringLiteral("PC-1"),
           QByteArray("kept"), {}, {}, true}},
         QStringLiteral("again.csv"),
         {},
         {},
         {},
         QByteArray("again")},
        // Two PCs' day files of one name, 6 orders of 7 rows each: PC 2's
        // file holds rows 2-7 of each order and one of its own, PC 1's rows
        // 0-5 and one of its own; they share rows 2-5 (the standard parts 2
        // and 5, the numbered parts 3 and 4). PC 1's run is killed after
        // storing 3 orders, before PC 2's click; PC 2's run is killed
        // before storing any (its rest file holds all 6 orders). PC 1's rest
        // file is imported after PC 2's click, then PC 2's rest file: PC 1's
        // family now holds 24 of its 42 rows (2s > N), though PC 2's run at
        // its click took it for another file's with the 12 rows PC 1 had
        // stored. Fault: a family at once only through one import that both
        // started before the writer's last row and noted rows since: the
        // rest file takes PC 1's family for its own file and passes the 12
        // shared standard parts over (the two-PC kill test's round, seen
        // failing 1 run in 8 there).
        {"the other PC's killed day file of one name, killed before this rest file's writer clicked, its rest "
         "file imported after: another file, as the writer judged it",
         42,
         {{"parts.csv", "20270104-090000", 21, OrderLines(0, 2, {0, 1, 2, 3}), otherFile, {}, false, false, 0,
           QStringLiteral("PC-1"), QByteArray("day-pc1")},
          {"parts-rest-20270104-090000.csv", "20270104-090100", 21, OrderLines(3, 5, {0, 1, 2, 3}), otherFile, {},
           false, false, 0, QStringLiteral("PC-1"), QByteArray("rest-pc1"), QByteArray("day-pc1"), {}, false, true}},
         QStringLiteral("parts-rest-20270104-090002.csv"),
         QStringLiteral("20270104-090002"),
         OrderLines(0, 5, {0, 3, 5}),
         {{1, 42}},
         QByteArray("day-pc2"),
         QStringLiteral("PC-2"),
         {},
         {},
         {},
         {},
         QStringLiteral("20270104-090002")},
        // The other side: a re-save of PC 1's file (other bytes) on PC 2, so
        // clicked and killed, holds every numbered row of PC 1's family:
        // this file's, by those rows alone. And a family that started after
        // the writer's last row (a re-save of the file imported after the
        // kill) is judged by all its shares, as any earlier import.
        {"a re-save of the other PC's killed day file, killed before storing any row, its rest file after that "
         "PC's rest file: this file",
         42,
         {{"parts.csv", "20270104-090000", 21, OrderLines(0, 2, {0, 1, 2, 3, 4, 5, 6}), thisFile, {}, false, false,
           0, QStringLiteral("PC-1"), QByteArray("day-pc1")},
          {"parts-rest-20270104-090000.csv", "20270104-090100", 21, OrderLines(3, 5, {0, 1, 2, 3, 4, 5, 6}), thisFile,
           {}, false, false, 0, QStringLiteral("PC-1"), QByteArray("rest-pc1"), QByteArray("day-pc1"), {}, false,
           true}},
         QStringLiteral("resaved-rest-20270104-090002.csv"),
         QStringLiteral("20270104-090002"),
         OrderLines(0, 5, {2, 5}),
         {{1, 42}},
         QByteArray("resaved-day-pc1"),
         QStringLiteral("PC-2"),
         {},
         {},
         {},
         {},
         QStringLiteral("20270104-090002")},
        {"the first pair, the other PC's file imported after the writer's last row: by its shares",
         42,
         {{"parts.csv", "20270104-090500", 42, OrderLines(0, 5, {0, 1, 2, 3}), thisFile, {}, false, false, 0,
           QStringLiteral("PC-1"), QByteArray("day-pc1"), {}, {}, false, true}},
         QStringLiteral("parts-rest-20270104-090002.csv"),
         QStringLiteral("20270104-090002"),
         OrderLines(0, 5, {0, 3, 5}),
         {},
         QByteArray("day-pc2"),
         QStringLiteral("PC-2"),
         {},
         {},
         {},
         {},
         QStringLiteral("20270104-090002")},
        // Its rest rows, which its settling noted as read, change nothing:
        // rows read only count for an import known to have stored a row
        // this file shares. Fault: such rows counted whatever the import's
        // rows are (58 of 58: this file's, its 6 rows left to the check
        // file).
        {"that file again, the killed run's rest rows read and noted by its settling: another file",
         58,
         {{"parts.csv", "20270104-090000", 6, Range(2, 7), otherFile, {}, false, false, 58, QStringLiteral("PC-1"),
           QByteArray("kept"), {}, {}, true, false, Range(8, 59)}},
         QStringLiteral("again.csv"),
         {},
         {},
         {},
         QByteArray("again")},
        // PC 2's day file (14 rows, 4 standard parts) killed before it
        // stored a row: its rest file holds all 14. PC 1 imports that rest
        // file; one order is stored (7 rows, lines 2-8 of the re-save below)
        // and the other refused (its 7 rows read only, a rest file of them
        // left). PC 3 then imports a re-save of PC 2's day file (quoted,
        // re-sorted: other bytes); PC 1's own day file shares two standard
        // parts with it. Fault: rows a family's import read and stored
        // nothing of left out of its share: 7 of the writer's 14 rows (u = 2:
        // 10 > 12 and 14 > 14 fail), another file's; the re-save stored all
        // 14 rows, and the last rest file, finding 5 of them stored by the
        // re-save (r = 12), its 5 again: 4 standard parts twice.
        {"a re-save of a killed day file after its rest file's import stored one order and failed the other: this "
         "file",
         14,
         {{"parts-rest-20240506-070813.csv", "20240506-070816", 7, Range(2, 8), thisFile, {}, false, false, 0,
           QStringLiteral("pc-1"), QByteArray("rest-of-pc2"), QByteArray("day-pc2"), QStringLiteral("install-1"),
           false, false, Range(9, 15)},
          {"parts.csv", "20240506-070811", 12, {2, 9, 10}, otherFile, {}, false, false, 0, QStringLiteral("pc-1"),
           QByteArray("day-pc1"), {}, QStringLiteral("install-1")}},
         QStringLiteral("resaved-d2-pc3.csv"),
         {},
         {2, 3, 9, 10},
         {{0, 14}},
         QByteArray("resaved-day-pc2"),
         {},
         {},
         {{0, 14}, {1, 12}}},
        // The end of that road: the refused order's rest file, after the
        // re-save stored those 7 rows but two older updates (5 noted).
        {"that rest file's rest file after the re-save stored its rows: this file",
         14,
         {{"resaved-d2-pc3.csv", "20240506-070827", 5, {2, 3, 5, 6, 7}, thisFile, {}, false, false, 0,
           QStringLiteral("pc-3"), QByteArray("resaved-day-pc2"), {}, QStringLiteral("install-3"), false, false, {4, 8}}},
         QStringLiteral("parts-rest-20240506-070816.csv"),
         QStringLiteral("20240506-070816"),
         {3, 7},
         {},
         QByteArray("day-pc2"),
         QStringLiteral("pc-1"),
         QStringLiteral("install-1"),
         {{0, 14}}},
        // A day file sharing only rows without part number with an import
        // that stored some and read others only (a failed order): no more
        // evidence than before. N = 14, s = 4 (2 stored, 2 read), u = 4.
        {"a day file sharing standard parts stored and read only by another import: another file",
         14,
         {{"d1.csv", "20240506-070811", 7, {2, 3}, otherFile, {}, false, false, 0, QStringLiteral("pc-1"),
           QByteArray("d1"), {}, {}, false, false, {4, 5}}},
         QStringLiteral("d2.csv"),
         {},
         {2, 3, 4, 5},
         {},
         QByteArray("d2"),
         {},
         {},
         {{0, 14}}},
        // A run killed before it stored a row, its rest file (all 11 rows of
        // its day file) imported on another PC, where one order's save is
        // refused: that order's 5 rows go to a rest file of the rest file,
        // not imported yet, and 2 older updates are passed over; the family
        // noted 4 rows. Then the killed run's PC imports yesterday's file
        // with today's 2 rows. Fault: the family measured by its first
        // file's 11 rows though no import of it stored 7 of them (4 of 11,
        // 2 standard parts: another file): the 4 rows stored again, and the
        // rest file of the rest file, finding its 5 rows stored by this
        // file, stored them again too (4 standard parts twice).
        {"yesterday's file with today's rows after the other PC's import of its killed run's rest file, one order "
         "of it refused again: this file",
         13,
         {{"parts-rest-20240506-070812.csv", "20240506-070824", 4, {7, 8, 9, 12}, thisFile, {}, false, false, 0,
           QStringLiteral("PC-1"), QByteArray("day1-pc2"), QByteArray("day1-pc2"), QStringLiteral("install-1")},
          {"parts.csv", "20240506-070820", 14, {4, 5, 7}, otherFile, {}, false, false, 0, QStringLiteral("PC-1"),
           QByteArray("day1-pc1"), {}, QStringLiteral("install-1")}},
         QStringLiteral("parts.csv"),
         {},
         {4, 5, 7, 8},
         {{0, 11}},
         QByteArray("day2-pc2"),
         {},
         {},
         {{0, 11}, {1, 14}},
         {{0, 4}}},
        // The other side: the rows the killed run stored before its kill
        // still count against a file that holds only rows of its rest file's
        // import (the family noted 60 + 70 of 180).
        {"a day file sharing 44 rows of the other PC's rest file's import, the killed run having stored 60: "
         "another file",
         180,
         {{"day1-rest-20270104-090000.csv", "20270104-100000", 70, Range(2, 45), otherFile}},
         QStringLiteral("day2.csv"),
         {},
         {},
         {{0, 180}},
         {},
         {},
         {},
         {},
         {{0, 130}}},
        // A killed run that stored 5 of its 9 rows; its rest file refused
        // again three times, each import noting nothing, the last rest file's
        // import storing the other 4; then a copy of the day file. The
        // imports between are not met. Fault: the last import's family not
        // joined to the killed run's through the memory's first run: alone,
        // 4 of the 9 its family noted (2 standard parts: another file), its
        // 4 rows stored again.
        {"a copy of a killed day file after the rest file of the rest file of its rest file stored the other 4 "
         "rows: this file",
         9,
         {{"parts.csv", "20240506-070812", 5, Range(2, 6), thisFile, {}, false, false, 0, QStringLiteral("PC-1"), {},
           {}, QStringLiteral("install-1")},
          {"parts-rest-20240506-070829.csv", "20240506-070830", 4, Range(7, 10), thisFile, {}, false, false, 0,
           QStringLiteral("PC-1"), {}, {}, QStringLiteral("install-2")}},
         QStringLiteral("copy-d3-pc2.csv"),
         {},
         {9, 10},
         {{1, 4}},
         {},
         {},
         {},
         {},
         {{1, 9}},
         {{1, TImportId{QStringLiteral("parts.csv"), QStringLiteral("20240506-070812"), QStringLiteral("PC-1"),
                        QStringLiteral("install-1"), 0}}}},
        // The rest file of the rest file after that day file stored its 5
        // rows (and today's 2): that day file's import is this file's.
        {"the rest file of the rest file after yesterday's file with today's rows stored its 5 rows: this file",
         11,
         {{"parts.csv", "20240506-070825", 7, {2, 3, 4, 5, 6}, thisFile, {}, false, false, 0, QStringLiteral("PC-1"),
           QByteArray("day2-pc2"), {}, QStringLiteral("install-2")}},
         QStringLiteral("parts-rest-20240506-070824.csv"),
         QStringLiteral("20240506-070824"),
         {4, 5},
         {},
         QByteArray("day1-pc2"),
         QStringLiteral("PC-1"),
         QStringLiteral("install-1"),
         {{0, 13}}},
    };
    ExpectCases(cases);
}

// A row is judged by every import that noted it: this file's when one is,
// and its text names that import, not the oldest.
TEST(RowsBeforeTest, ARowIsThisFilesWhenAnyImportThatNotedItIs)
{
    // The rest file of parts.csv: its three standard parts were noted by an
    // older day's other file, then by the other PC's import of this very
    // file a minute before.
    TFileCase c{"rest file",
                40,
                {{"d01-pc2.csv", "20270101-090000", 400, {12, 20, 31}, otherFile},
                 {"parts.csv", "20270104-090010", 37, {12, 20, 31}, thisFile, {}, true, true, 0,
                  QStringLiteral("PC-2")}},
                QStringLiteral("parts-rest-20270104-090000.csv"),
                QStringLiteral("20270104-090000")};
    const TBeforeJudgement judged = Judge(c);
    for (const int l : {12, 20, 31}) {
        EXPECT_EQ(static_cast<int>(judged.Kin.at(l)), static_cast<int>(thisFile)) << l;
        EXPECT_EQ(judged.By.at(l).File, QStringLiteral("parts.csv")) << l;
        EXPECT_EQ(judged.By.at(l).Machine, QStringLiteral("PC-2")) << l;
    }
    ASSERT_EQ(judged.Groups.size(), 1u);
    EXPECT_EQ(judged.Groups.front().Lines.size(), 3u);
    // An import noted at once whose bytes differ, of this file's name or
    // another: by the shares, with what it noted so far.
    c.Imports[1].SameFile = false;
    EXPECT_EQ(static_cast<int>(Judge(c).Kin.at(12)), static_cast<int>(otherFile));
    c.Imports[1].File = QStringLiteral("mine.csv");
    EXPECT_EQ(static_cast<int>(Judge(c).Kin.at(12)), static_cast<int>(otherFile));
}

// What the memory counts for an import: each row it noted once (stored or
// sent), those another import noted first too: a row two imports noted
// counts for each (fault: counted only for the import that stored it first,
// day6.csv counting 1).
TEST(RowsBeforeTest, TheRowsAnImportNotedAreCountedOnceForEachImport)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    std::map<int, TRowKey> keys;
    for (int l = 2; l <= 6; ++l)
        keys[l] = TRowKey{QByteArray(32, static_cast<char>('a' + l)), 1};
    QString error;
    {
        TStoredRowsNote first;
        first.Begin(folder, QStringLiteral("/in/day3.csv"), QStringLiteral("20270104-090000"), keys);
        ASSERT_TRUE(first.Note({2, 3, 4}, error)) << error.toStdString();
        ASSERT_TRUE(first.Note({2, 3}, error)) << error.toStdString(); // noted again: once
        ASSERT_TRUE(first.Note({5}, error, TRowNote::Sent)) << error.toStdString();
    }
    {
        TStoredRowsNote second;
        second.Begin(folder, QStringLiteral("/in/day6.csv"), QStringLiteral("20270107-090000"), keys);
        ASSERT_TRUE(second.Note({2, 6}, error)) << error.toStdString(); // 2 stays stored by the first
    }
    std::map<TImportId, int> noted;
    std::map<int, TStoredBy> found;
    ASSERT_TRUE(LookUpStoredRows(folder, keys, found, &error)) << error.toStdString();
    for (const auto& [line, by] : found)
        noted[ImportOf(by)] = -1;
    ASSERT_EQ(noted.size(), 2u);
    ASSERT_TRUE(CountRowsNoted(folder, noted, &error)) << error.toStdString();
    EXPECT_EQ(found.at(2).File, QStringLiteral("day3.csv"));
    for (const auto& [import, count] : noted)
        EXPECT_EQ(count, import.File == QStringLiteral("day3.csv") ? 4 : 2) << import.File.toStdString();
}

// A rest file holds a part of its file only: the start of the run that
// wrote it is the moment from which imports ran at once with it.
TEST(RowsBeforeTest, TheRunThatWroteARestFileStartedAtTheLastStampOfItsName)
{
    EXPECT_EQ(WriterStartOf(QStringLiteral("parts-rest-20270104-090000.csv")), QStringLiteral("2027/01/04 09:00:00"));
    EXPECT_EQ(WriterStartOf(QStringLiteral("parts-rest-20270104-090000-rest-20270104-100000-2.csv")),
              QStringLiteral("2027/01/04 10:00:00"));
    EXPECT_EQ(WriterStartOf(QStringLiteral("parts.csv")), QString());
}

// The import a row is judged and named by, of those that noted it (earliest
// first): the earliest of the nearest kin, unless its save is undecided and
// an import of that kin noted the row decided after every undecided save
// (the check file's import that settled it). Fault: the earliest always,
// the lost save's undecided note, so that a copy of that save's file passed
// the row over as "whose answer is not known yet" long after its check file
// had stored it.
TEST(RowsBeforeTest, ARowIsJudgedByTheImportThatSettledItsUndecidedSave)
{
    const TBeforeKin thisFile = TBeforeKin::ThisFile, otherFile = TBeforeKin::OtherFile;
    struct TNote
    {
        const char* File;
        bool Undecided;
        TBeforeKin Kin;
    };
    struct TCase
    {
        const char* What;
        std::vector<TNote> Notes;
        std::size_t Judging;
    };
    const TCase cases[] = {
        {"the lost save, then its check file's import", {{"day2.csv", true, thisFile}, {"day2-check-1.csv", false, thisFile}}, 1},
        {"another file's row first, then the lost save and its check file's import",
         {{"other.csv", false, otherFile}, {"day2.csv", true, thisFile}, {"day2-check-1.csv", false, thisFile}},
         2},
        {"the same, all another file's",
         {{"other.csv", false, otherFile}, {"day2.csv", true, otherFile}, {"day2-check-1.csv", false, otherFile}},
         0},
        {"stored, then a lost save of this file's kin: the earliest",
         {{"day2.csv", false, thisFile}, {"copy-day2.csv", true, thisFile}}, 0},
        {"settled, then a later save lost again: it waits",
         {{"day2.csv", true, thisFile}, {"day2-check-1.csv", false, thisFile}, {"copy-day2.csv", true, thisFile}},
         0},
        {"the check file's save lost too: the earliest",
         {{"day2.csv", true, thisFile}, {"day2-check-1.csv", true, thisFile}}, 0},
        {"a settling by another file's import decides nothing of this file's kin",
         {{"day2.csv", true, thisFile}, {"other.csv", false, otherFile}}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<TStoredBy> list;
        std::map<QString, TBeforeKin> kin;
        for (const TNote& n : c.Notes) {
            TStoredBy by;
            by.File = QString::fromUtf8(n.File);
            by.Undecided = n.Undecided;
            list.push_back(by);
            kin[by.File] = n.Kin;
        }
        EXPECT_EQ(JudgingNote(list, [&](const TStoredBy& By) { return kin.at(By.File); }), c.Judging);
    }
}

// The family of a rest file's import as the memory's run lines name it: the
// first run (where it has a line: a run that stored nothing has none), the
// imports of its rest and check files and of their rest files, at any
// depth. Two PCs of one host name (a cloned image) start runs in one second:
// their install ids tell them apart. Fault: a writer found by its start and
// host name alone: the other install's run of that second joined the family
// (and with it the rows it noted, the family's r).
TEST(RowsBeforeTest, ARestFilesFamilyIsEveryImportItsWritersLeadTo)
{
    const auto run = [](const char* File, const char* Stamp, const char* Id, const char* WriterStamp = "",
                        const char* WriterId = "") {
        TStoredRun r;
        r.File = QString::fromLatin1(File);
        r.Stamp = QString::fromLatin1(Stamp);
        r.Machine = QStringLiteral("PC-1");
        r.MachineId = QString::fromLatin1(Id);
        r.RunNo = 1;
        r.WriterStamp = QString::fromLatin1(WriterStamp);
        if (!r.WriterStamp.isEmpty()) {
            r.WriterMachine = QStringLiteral("PC-1");
            r.WriterMachineId = QString::fromLatin1(WriterId);
        }
        return r;
    };
    const auto id = [](const TStoredRun& R) { return TImportId{R.File, R.Stamp, R.Machine, R.MachineId, R.RunNo}; };
    const TStoredRun other = run("parts.csv", "20240506-070812", "install-1");
    const TStoredRun rest = run("parts-rest-20240506-070812.csv", "20240506-070824", "install-1", "20240506-070812",
                                "install-2");
    const TStoredRun check = run("parts-check-20240506-070812.csv", "20240506-070823", "install-3",
                                 "20240506-070812", "install-2");
    const TStoredRun restOfRest = run("parts-rest-20240506-070824.csv", "20240506-070828", "install-1",
                                      "20240506-070824", "install-1");
    const TStoredRun dayTwo = run("parts.csv", "20240506-070825", "install-2");
    const TStoredRun killed = run("parts.csv", "20240506-070812", "install-2");
    const auto ids = [&](std::vector<TStoredRun> Of) {
        std::vector<TImportId> out;
        for (const TStoredRun& r : Of)
            out.push_back(id(r));
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto family = [&](const std::vector<TStoredRun>& Runs, const TStoredRun& Of) {
        std::vector<TImportId> got = FamilyImportsOf(Runs, id(Of));
        std::sort(got.begin(), got.end());
        return got;
    };
    // The killed run stored nothing: no line of its own.
    const std::vector<TStoredRun> noFirst = {other, rest, check, restOfRest, dayTwo};
    EXPECT_EQ(family(noFirst, rest), ids({rest, check, restOfRest}));
    EXPECT_EQ(family(noFirst, restOfRest), ids({rest, check, restOfRest}));
    EXPECT_EQ(family(noFirst, check), ids({rest, check, restOfRest}));
    // It stored rows before its kill.
    const std::vector<TStoredRun> withFirst = {other, killed, rest, check, restOfRest, dayTwo};
    EXPECT_EQ(family(withFirst, restOfRest), ids({killed, rest, check, restOfRest}));
    TImportId first;
    FamilyImportsOf(withFirst, id(restOfRest), &first);
    EXPECT_EQ(first, id(killed));
    FamilyImportsOf(noFirst, id(restOfRest), &first);
    EXPECT_EQ(first, (TImportId{QString(), killed.Stamp, killed.Machine, killed.MachineId, 0}));
    // Not a rest or check file's import, or not in the memory: not known.
    EXPECT_TRUE(family(withFirst, dayTwo).empty());
    EXPECT_TRUE(family(withFirst, killed).empty());
    EXPECT_TRUE(family({other, dayTwo}, rest).empty());
}

// An import whose run took a family for its own file's at its click (its
// run line keeps the family) stored that file's rows: it is this file's
// where that family is this file's own run family (a rest file's writer's)
// or a family judged this file's, whatever its shares say. Fault: the
// families it took not read: in the first case (a killed run's rest file
// after a re-save of its file stored the 3 standard parts the killed run
// never reached) 3 standard parts of a 10-row file, another file's, stored
// again; in the second (a re-save of day 1 after yesterday's file with
// today's rows took the killed day-1 run's family for its own) 4 of that
// import's 9 rows, another file's. A family it took that is not this
// file's decides nothing.
TEST(RowsBeforeTest, AnImportThatTookThisFilesFamilyForItsOwnIsThisFiles)
{
    const TImportId killedDay1{QStringLiteral("parts"), QStringLiteral("20240506-070923"), QStringLiteral("pc-1")};
    TFileCase restAfterReSave{"the killed run's rest file after a re-save of its file took that run for its own",
                              10,
                              {{"resaved-d1-pc3.csv", "20240506-071030", 3, {2, 3, 4}, thisFile}},
                              QStringLiteral("parts-rest-20240506-070923.csv"),
                              QStringLiteral("20240506-070923"),
                              {2, 3, 4}};
    restAfterReSave.Imports[0].Machine = QStringLiteral("pc-3");
    restAfterReSave.Imports[0].Kin = {killedDay1};
    restAfterReSave.WriterMachine = QStringLiteral("pc-1");
    TFileCase reSaveAfterDay2{"a re-save of day 1 after yesterday's file with today's rows took the killed run for its own",
                              11,
                              {{"parts.csv", "20240506-070923", 4, {2, 3, 4, 5}, thisFile},
                               {"parts.csv", "20240507-070000", 9, {6, 7, 8, 9}, thisFile}},
                              QStringLiteral("resaved-d1.csv")};
    reSaveAfterDay2.Imports[0].Machine = QStringLiteral("pc-1");
    reSaveAfterDay2.Imports[1].Kin = {killedDay1};
    TFileCase otherFamily = restAfterReSave;
    otherFamily.What = "the same, the re-save having taken another family for its own";
    otherFamily.Imports[0].Kin = {TImportId{QStringLiteral("parts"), QStringLiteral("20240505-070923"),
                                            QStringLiteral("pc-1")}};
    otherFamily.Imports[0].Expected = otherFile;
    // A rest file of a rest file: PC 1's day file refused an order (4 rows,
    // 2 of them standard parts), its rest file imported on PC 2 and refused
    // again, so the rest file of it is written by PC 2's import. Yesterday's
    // file with today's rows took PC 1's day-1 import for its own and stored
    // that order's 4 rows; the rest file of the rest file then finds them
    // stored by it, its writer's family's first run being what that import
    // took (s = 4, u = 2, r = 8 of a whole file of 8: by its shares another
    // file's). One host name on both PCs, told by their install ids.
    // Fault: this file's own run family only its writer (WriterFirst not
    // read): another file's, its 4 rows stored again and its numbered
    // parts set back to day 1's values (the first two cases here fail, all
    // 4 lines another file's).
    const QString pc1Id(32, QChar(u'a')), pc2Id(32, QChar(u'b'));
    TFileCase restOfRest{"a rest file of a rest file after yesterday's file with today's rows took its first run",
                         8,
                         {{"parts.csv", "20240506-070818", 8, {2, 3, 4, 5}, thisFile},
                          {"parts.csv", "20240506-070823", 16, {2, 5}, otherFile}},
                         QStringLiteral("parts-rest-20240506-070817.csv"),
                         QStringLiteral("20240506-070817"),
                         {2, 5}};
    restOfRest.Imports[0].Machine = restOfRest.Imports[1].Machine = QStringLiteral("pc-1");
    restOfRest.Imports[0].MachineId = pc1Id;
    restOfRest.Imports[0].Kin = {TImportId{QStringLiteral("parts"), QStringLiteral("20240506-070812"),
                                           QStringLiteral("pc-1"), pc1Id}};
    restOfRest.Imports[1].MachineId = pc2Id;
    restOfRest.WriterMachine = QStringLiteral("pc-1");
    restOfRest.WriterMachineId = pc2Id;
    restOfRest.WriterLast = QStringLiteral("20240506-070817");
    restOfRest.WriterFirst = TImportId{QStringLiteral("parts.csv"), QStringLiteral("20240506-070812"),
                                       QStringLiteral("pc-1"), pc1Id};
    // The same where the memory keeps no line of the first run (it noted
    // nothing): the family key the import took is its start and PC alone.
    TFileCase firstWithoutLine = restOfRest;
    firstWithoutLine.What = "the same, the first run without a line of its own";
    firstWithoutLine.WriterFirst.File.clear();
    // The same first run's start on the other PC: not this file's family.
    TFileCase otherPC = restOfRest;
    otherPC.What = "the same, the import having taken a family of that start on the other PC";
    otherPC.Imports[0].Kin = {TImportId{QStringLiteral("parts"), QStringLiteral("20240506-070812"),
                                        QStringLiteral("pc-1"), pc2Id}};
    otherPC.Imports[0].Expected = otherFile;
    // The same road from a killed run: its rest file imported on another PC,
    // its order refused again, left this one (written by that import, which
    // stored nothing). Yesterday's file with today's rows had taken the
    // killed day-2 run's family for its own and stored the 4 rows it never
    // reached, 2 standard parts among them, beside 3 rows of its own: this
    // file's by the family its run took, this file's family's first run,
    // though by its shares another file's (s = 4, u = 2, r = 7, N = 11).
    // Fault: this file's own run family its writer alone: the import another
    // file's, its 2 standard parts stored again. A first run of another PC
    // decides nothing.
    const TImportId killedDay2{QStringLiteral("parts"), QStringLiteral("20240506-070817"), QStringLiteral("pc-3")};
    TFileCase restOfKilled{"a rest file of a killed run's rest file after yesterday's file with today's rows took "
                           "its first run for its own",
                           11,
                           {{"resaved-d1-pc2.csv", "20240506-070816", 5, {2}, otherFile},
                            {"parts.csv", "20240506-070811", 5, {3}, otherFile},
                            {"parts.csv", "20240506-070938", 7, {2, 3, 4, 5}, thisFile}},
                           QStringLiteral("parts-rest-20240506-070937.csv"),
                           QStringLiteral("20240506-070937"),
                           {2, 3}};
    restOfKilled.Imports[2].Machine = QStringLiteral("pc-3");
    restOfKilled.Imports[2].Kin = {killedDay2};
    restOfKilled.WriterMachine = QStringLiteral("pc-1");
    restOfKilled.WriterFirst = killedDay2;
    TFileCase killedOnOtherPC = restOfKilled;
    killedOnOtherPC.What = "the same, its first run on another PC";
    killedOnOtherPC.WriterFirst.Machine = QStringLiteral("pc-2");
    killedOnOtherPC.Imports[2].Expected = otherFile;
    ExpectCases({restAfterReSave, reSaveAfterDay2, otherFamily, restOfRest, firstWithoutLine, otherPC, restOfKilled,
                 killedOnOtherPC});
}

// A rest file of a rest file is its writer's run family (the import of the
// rest file refused again), not the first import's, whose file it carries
// (its content). PC 3's day file, killed with one order stored, left a
// rest file of the other order's 5 rows (3 numbered, 2 standard parts);
// its import was refused again on PC 3 and on PC 1, and the rest file of
// that is imported. Meanwhile PC 3's yesterday's file with today's rows
// took the killed run's family for its own at its click, passed that run's
// 5 rows over and stored the rest's 5 rows with its 3 new ones: 5 of its 8
// rows shared, 2 of them standard parts, another file's by its shares.
// The family it took read this file's content: this file's. Fault: the
// families taken compared with this file's run family and the families
// judged this file's alone, not by their content (seed 937 of the site
// simulator, every feature): that import another file's, its 5 lines with
// it, and the 2 standard parts stored again. A family taken of another
// content decides nothing.
TEST(RowsBeforeTest, AnImportThatTookAFamilyOfThisFilesContentForItsOwnIsThisFiles)
{
    const QByteArray dayOne = QByteArrayLiteral("PC 3's day 1 file");
    const TImportId killed{QStringLiteral("parts"), QStringLiteral("20240506-070810"), QStringLiteral("pc-3")};
    TFileCase restOfRest{"the rest file of a rest file after yesterday's file with today's rows took its first run",
                         10,
                         {{"parts.csv", "20240506-070819", 8, {2, 3, 4, 5, 6}, thisFile},
                          {"parts.csv", "20240506-070810", 10, {6}, otherFile},
                          {"repair-d1-pc3.csv", "20240506-070814", 1, {6}, otherFile}},
                         QStringLiteral("parts-rest-20240506-070818.csv"),
                         QStringLiteral("20240506-070818"),
                         {5, 6}};
    restOfRest.Imports[0].Machine = QStringLiteral("pc-3");
    restOfRest.Imports[0].Kin = {killed};
    restOfRest.Imports[1].Machine = QStringLiteral("pc-1");
    restOfRest.Imports[2].Machine = QStringLiteral("pc-3");
    restOfRest.Digest = dayOne;
    restOfRest.WriterMachine = QStringLiteral("pc-1");
    restOfRest.KinDigests[killed] = {dayOne};
    TFileCase otherContent = restOfRest;
    otherContent.What = "the same, the family it took of another content";
    otherContent.KinDigests[killed] = {QByteArrayLiteral("another day file")};
    otherContent.Imports[0].Expected = otherFile;
    TFileCase contentNotKept = restOfRest;
    contentNotKept.What = "the same, the content of the family it took not kept";
    contentNotKept.KinDigests.clear();
    contentNotKept.Imports[0].Expected = otherFile;
    ExpectCases({restOfRest, otherContent, contentNotKept});
}

// The contents of a family a run took for its own, from the memory's run
// lines: its first run's file (a run of that file base, start and PC that
// names no writer), and the whole file carried by the imports of the rest
// files that run wrote (its first run killed before it noted a row, no
// line of its own). Fault: the content looked up by start alone (no file
// base, no PC): the other PC's file of that name and start and a small
// file of that start count, 4 expectations failed, and a family of another
// content would be taken for this file's.
TEST(RowsBeforeTest, AFamilysContentsAreWhatItsRunsReadAsTheMemoryKeepsThem)
{
    const auto run = [](const char* File, const char* Stamp, const char* Machine, const char* Id,
                        const char* Digest, const char* WriterStamp = "", const char* WriterDigest = "") {
        TStoredRun r;
        r.File = QString::fromLatin1(File);
        r.Stamp = QString::fromLatin1(Stamp);
        r.Machine = QString::fromLatin1(Machine);
        r.MachineId = QString::fromLatin1(Id);
        r.RunNo = 1;
        r.Digest = QByteArray(Digest);
        r.WriterStamp = QString::fromLatin1(WriterStamp);
        if (!r.WriterStamp.isEmpty()) {
            r.WriterMachine = r.Machine;
            r.WriterMachineId = r.MachineId;
            r.WriterDigest = QByteArray(WriterDigest);
        }
        return r;
    };
    const TStoredRun killed = run("parts.csv", "20240506-070810", "pc-3", "install-3", "day 1 of pc-3");
    const TStoredRun otherPC = run("parts.csv", "20240506-070810", "pc-1", "install-1", "day 1 of pc-1");
    const TStoredRun rest = run("parts-rest-20240506-070810.csv", "20240506-070817", "pc-3", "install-3",
                                "its rest", "20240506-070810", "day 1 of pc-3");
    const TStoredRun restOfRest = run("parts-rest-20240506-070817.csv", "20240506-070821", "pc-3", "install-3",
                                      "the rest of its rest", "20240506-070817", "day 1 of pc-3");
    const TStoredRun small = run("small.csv", "20240506-070810", "pc-3", "install-3", "a small file");
    const TImportId family{QStringLiteral("parts"), QStringLiteral("20240506-070810"), QStringLiteral("pc-3"),
                           QStringLiteral("install-3")};
    const std::set<QByteArray> dayOne = {QByteArrayLiteral("day 1 of pc-3")};
    EXPECT_EQ(FamilyContents({otherPC, killed, rest, restOfRest, small}, family), dayOne);
    // Its first run killed before it noted a row: its rest file's import
    // carries its file.
    EXPECT_EQ(FamilyContents({otherPC, rest, restOfRest, small}, family), dayOne);
    EXPECT_TRUE(FamilyContents({otherPC, restOfRest, small}, family).empty());
    // Of a PC of one host name: told by its install id.
    TImportId sameHost = family;
    sameHost.MachineId = QStringLiteral("install-9");
    EXPECT_TRUE(FamilyContents({killed, rest}, sameHost).empty());
}
