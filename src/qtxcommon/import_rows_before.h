#pragma once

#include <QString>

#include <map>
#include <set>
#include <vector>

#include "qtxcommon/import_stored_rows.h"

// The rows of a file that imports stored before, judged by how the file
// relates to those imports: a row the file's own earlier imports stored
// (the file imported again, renamed or not, re-saved or not, copied to
// another PC, or its kept, rest or check file) is passed over; a row that
// only equals a row of another file (a standard part without part number
// in a new day's file) is a part of its own and is stored.
//
// One row cannot tell; the file as a whole does. A row is looked at with
// every import that noted it, not only the first: when one of them is this
// file's, the row is this file's (the file's own earlier import stored it
// again after another file's equal row), and its text names that import.
// The imports are taken in families: an import and the imports of its rest
// and check files (whose names carry its file's name and its start). For
// each family, s is the number of this file's rows its imports noted (a row
// that may update its part and was not found by its key counts when they
// noted it as keyed with the value columns it lacks empty: its key holds
// the file's layout, an empty value clearing where no column leaves, so the
// kept file without its empty column finds it only so), r the number of
// rows they noted in all, N the number of
// this file's data rows, every one of them (for a rest or check file, the
// rows of the file its run read: the file is that file):
// - this file's: s >= 2, and the file holds all that the family stored
//   (s = r), or is wholly rows of it (s = N), or holds more than half of
//   either (2s > r or 2s > N);
// - another file's: s >= 2 otherwise. On the boundaries: 2s = r with 2s < N
//   (half of what they stored, a half of this file: a new day's 4-row file
//   holding 2 of yesterday's 4 rows, its standard parts, 2s = r = N) and
//   2s = N with 2s < r are another file's; 2s = r with s = N (half of an
//   earlier file imported on its own) and s = r (all the family stored,
//   however few: the kept file of an import that stored two rows) are
//   this file's;
// - s = 1: a single row is another file's when the family noted more rows
//   and this file holds more (a file of the same name holding one of the
//   many rows yesterday's import stored); else (an import of one row, or a
//   file of one row) it cannot be told: this file's when another import of
//   the same file name is this file's, else the planner is asked, naming
//   both groups.
// An import that noted rows while this file's run went on (for a rest or
// check file, the run that wrote it) is judged by the same rules, not taken
// for this file's: it is this file's when it is of this file's family by
// its name and start, when it carries this file's name (the same file
// imported on the other PC at once), or when its run read the very bytes
// this file's run reads (SameFile); another PC's file of another name that
// holds equal rows is another file, its r the rows its file holds when its
// run record says (FileRows), so that what it noted so far does not make
// it look small.
enum class TBeforeKin { ThisFile, OtherFile, Untold };

// One family of imports and what this file holds of its rows.
struct TBeforeGroup
{
    std::vector<TImportId> Imports; // earliest first
    std::vector<int> Lines;         // this file's lines judged by this family
    int Shared = 0;                 // this file's lines its imports noted (s)
    int Noted = 0;                  // rows they noted in all (r)
    TBeforeKin Kin = TBeforeKin::Untold;
};

struct TBeforeJudgement
{
    std::vector<TBeforeGroup> Groups;   // those that judged a line
    std::map<int, TBeforeKin> Kin;      // by line, every line of Found
    std::map<int, TStoredBy> By;        // by line: the import it was judged by
    std::map<TImportId, TBeforeKin> Of; // every import met
};

// What the judgement knows of this file beyond its rows found.
struct TBeforeFile
{
    int Rows = 0;         // N
    QString Name;         // the file's name (a rest or check file's too)
    // For a rest or check file: the writing run's file name and start
    // ("yyyymmdd-hhnnss"), empty for another file.
    QString WriterFile;
    QString WriterStamp;
    // Imports that noted rows while this file's run (or its writer's) went on.
    std::set<TImportId> AtOnce;
    // Imports whose runs read this very file (the same bytes).
    std::set<TImportId> SameFile;
    // The rows the files of imports at once hold, as their run records say.
    std::map<TImportId, int> FileRows;
    // Rows that may update their part, not found by their key: the imports
    // that noted them keyed with the value columns they lack empty.
    std::map<int, std::vector<TImportId>> ByLayout;
};

// Judges the rows Found (by line: every import that noted each, stored or
// undecided, earliest first) of the file File, Noted giving the rows each
// of those imports noted in all (see CountRowsNoted).
TBeforeJudgement JudgeRowsBefore(const std::map<int, std::vector<TStoredBy>>& Found, const TBeforeFile& File,
                                 const std::map<TImportId, int>& Noted);
// The same for a file of Rows data rows whose rows were each noted by one
// import (tests and tools).
TBeforeJudgement JudgeRowsBefore(const std::map<int, TStoredBy>& Found, int Rows,
                                 const std::map<TImportId, int>& Noted);
// The kin of one family by its shares (see above): s, r and N.
TBeforeKin KinOfShares(int S, int R, int N);
// The start of the run that wrote the rest or check file Name (the last
// stamp of its name), "yyyy/mm/dd hh:nn:ss"; empty for any other file.
QString WriterStartOf(const QString& Name);

// "1 row", "3 rows".
QString RowsText(int Count);
// A group as the question and the info log list it: its lines ("lines
// 2-4, 7 (4 rows)") and each import (its file, start and PC).
QString GroupText(const TBeforeGroup& Group);
// The groups of Judged of one kin, each on a line of its own after a line
// break (empty when none): at most Shown of them, then "…".
QString GroupsText(const TBeforeJudgement& Judged, TBeforeKin Kin, int Shown = 20);
// The rows of Judged of one kin.
int RowsOfKin(const TBeforeJudgement& Judged, TBeforeKin Kin);

// The import By names, as the question and the logs name it.
TImportId ImportOf(const TStoredBy& By);

// The result's text of a row passed over as noted by By (Kin: how the
// file relates to that import): stored before by this file's import, equal
// to a row of an import the program could not tell, or carried by a save
// not decided yet (naming the check file that decides it; Checks keeps
// those found by run). Folder: the error log's folder. The one text of a
// row passed over for what another import noted.
QString PassedOverText(const QString& Folder, const TStoredBy& By, TBeforeKin Kin,
                       std::map<std::pair<QString, QString>, QString>& Checks);
