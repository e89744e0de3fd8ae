// The rows of a file that imports stored before, judged by how the file
// relates to those imports: its own earlier imports' rows passed over, a
// row that only equals another file's row stored.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <vector>

#include "qtxcommon/import_rows_before.h"
#include "qtxcommon/import_stored_rows.h"

namespace {

// An import of File started at Stamp, that stored rows; Lines: this file's
// lines it stored (its own line: the same number).
struct TImportCase
{
    QString File;
    QString Stamp;
    int Noted;          // rows it noted in all (r)
    std::vector<int> Lines;
    TBeforeKin Expected;
};

struct TFileCase
{
    const char* What;
    int Rows; // this file's data rows (N)
    std::vector<TImportCase> Imports;
};

std::vector<int> Range(int From, int To)
{
    std::vector<int> lines;
    for (int l = From; l <= To; ++l)
        lines.push_back(l);
    return lines;
}

} // namespace

TEST(RowsBeforeTest, AFileIsTheImportsItHoldsMostOfAndNoOtherFilesEqualRow)
{
    const auto thisFile = TBeforeKin::ThisFile, otherFile = TBeforeKin::OtherFile, untold = TBeforeKin::Untold;
    const std::vector<TFileCase> cases = {
        {"a new day's file whose one standard part equals a row of an earlier day's file",
         40,
         {{"day3.csv", "20270104-090000", 40, {17}, otherFile}}},
        {"the same name every day: the name decides nothing",
         40,
         {{"parts.csv", "20270104-090000", 40, {17}, otherFile}}},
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
        {"one row of a file of two rows: cannot be told",
         2,
         {{"day3.csv", "20270104-090000", 4000, {2}, untold}}},
        {"the kept file with its rest file's one row imported: one family",
         21,
         {{"parts.csv", "20270104-090000", 20, Range(2, 21), thisFile},
          {"parts-rest-20270104-090000.csv", "20270104-100000", 1, {22}, thisFile}}},
        {"the rest of a rest file's import joins the first import too",
         22,
         {{"parts.csv", "20270104-090000", 20, Range(2, 21), thisFile},
          {"parts-rest-20270104-090000.csv", "20270104-100000", 1, {22}, thisFile},
          {"parts-rest-20270104-100000-2.csv", "20270104-110000", 1, {23}, thisFile}}},
        {"the corrected row of the kept file's second import: the same file name",
         5,
         {{"parts.csv", "20270104-090000", 4, {2, 3, 5, 6}, thisFile},
          {"parts.csv", "20270104-100000", 1, {4}, thisFile}}},
        {"this file's rows and another file's standard part",
         50,
         {{"parts.csv", "20270104-090000", 45, Range(2, 46), thisFile},
          {"day3.csv", "20270101-090000", 400, {50}, otherFile}}},
    };
    for (const TFileCase& c : cases) {
        std::map<int, TStoredBy> found;
        std::map<TImportId, int> noted;
        for (const TImportCase& i : c.Imports) {
            TStoredBy by;
            by.File = i.File;
            by.Stamp = i.Stamp;
            by.Machine = QStringLiteral("PC-1");
            for (const int l : i.Lines) {
                by.Line = l;
                found[l] = by;
            }
            noted[ImportOf(by)] = i.Noted;
        }
        const TBeforeJudgement judged = JudgeRowsBefore(found, c.Rows, noted);
        for (const TImportCase& i : c.Imports)
            for (const int l : i.Lines)
                EXPECT_EQ(static_cast<int>(judged.Kin.at(l)), static_cast<int>(i.Expected))
                    << c.What << ": line " << l << " of " << i.File.toStdString();
    }
}

// What the memory counts for an import: each row it noted once (stored or
// sent), not rows another import noted first.
TEST(RowsBeforeTest, TheRowsAnImportNotedAreCountedOnce)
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
        ASSERT_TRUE(second.Note({2, 6}, error)) << error.toStdString(); // 2 stays the first's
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
        EXPECT_EQ(count, import.File == QStringLiteral("day3.csv") ? 4 : 1) << import.File.toStdString();
}

// A rest file holds a part of its file only: a row another import stored
// while the run that wrote the rest file went on (the other PC importing an
// overlapping file at once) is this file's whatever the shares; one stored
// before that run began is judged by them.
TEST(RowsBeforeTest, ARowStoredWhileTheRestFilesRunWentOnIsTheFilesOwn)
{
    const QString rest = QStringLiteral("parts-rest-20270104-090000.csv");
    EXPECT_EQ(WriterStartOf(rest), QStringLiteral("2027/01/04 09:00:00"));
    EXPECT_EQ(WriterStartOf(QStringLiteral("parts.csv")), QString());
    std::map<int, TStoredBy> found;
    TStoredBy other;
    other.File = QStringLiteral("pc2.csv");
    other.Stamp = QStringLiteral("20270104-085959");
    other.Machine = QStringLiteral("PC-2");
    other.When = QStringLiteral("2027/01/04 09:00:05");
    found[2] = other; // stored while the writer ran
    TStoredBy day3 = other;
    day3.File = QStringLiteral("day3.csv");
    day3.Stamp = QStringLiteral("20270101-090000");
    day3.When = QStringLiteral("2027/01/01 09:00:30");
    found[9] = day3; // days before
    const std::map<TImportId, int> noted = {{ImportOf(other), 40}, {ImportOf(day3), 400}};
    const TBeforeJudgement judged = JudgeRowsBefore(found, 30, noted, WriterStartOf(rest));
    EXPECT_EQ(static_cast<int>(judged.Kin.at(2)), static_cast<int>(TBeforeKin::ThisFile));
    EXPECT_EQ(static_cast<int>(judged.Kin.at(9)), static_cast<int>(TBeforeKin::OtherFile));
    // Without the writer's start, both by the shares.
    EXPECT_EQ(static_cast<int>(JudgeRowsBefore(found, 30, noted).Kin.at(2)), static_cast<int>(TBeforeKin::OtherFile));
}
