#pragma once

#include <QString>

#include <map>
#include <vector>

#include "qtxcommon/import_stored_rows.h"

// The rows of a file that imports stored before, judged by how the file
// relates to those imports: a row the file's own earlier imports stored
// (the file imported again, renamed or not, re-saved or not, copied to
// another PC, or its kept, rest or check file) is passed over; a row that
// only equals a row of another file (a standard part without part number
// in a new day's file) is a part of its own and is stored.
//
// One row cannot tell; the file as a whole does. The imports are taken in
// families: an import and the imports of its rest and check files (whose
// names carry its file's name and its start). For each family, s is the
// number of this file's rows it noted, r the number of rows it noted in
// all, N the number of this file's data rows:
// - this file's: s >= 2, and s at least half of r (the file holds most of
//   what those imports stored: the file again, or the file they came
//   from) or at least half of N (the file is mostly theirs: a part of
//   their file);
// - another file's: s less than half of r and less than half of N;
// - untold: the rest, a single row of an import or of a file of one or
//   two rows, is this file's when another import of the same file name
//   is this file's, else the planner is asked, naming both groups.
// A row an import noted while this file's run (for a rest or check file,
// the run that wrote it) went on is this file's.
enum class TBeforeKin { ThisFile, OtherFile, Untold };

// One family of imports and what this file holds of its rows.
struct TBeforeGroup
{
    std::vector<TImportId> Imports; // earliest first
    std::vector<int> Lines;         // this file's lines they noted (s)
    int Noted = 0;                  // rows they noted in all (r)
    TBeforeKin Kin = TBeforeKin::Untold;
};

struct TBeforeJudgement
{
    std::vector<TBeforeGroup> Groups;
    std::map<int, TBeforeKin> Kin; // by line, every line of Found
};

// Judges the rows Found (by line: the import that noted each, stored or
// undecided) of a file of Rows data rows, Noted giving the rows each of
// those imports noted in all (see CountRowsNoted). A row noted at or after
// Since ("yyyy/mm/dd hh:nn:ss"; empty: none) is this file's whatever the
// shares: for a rest or check file, the start of the run that wrote it, so
// that a row an import running at the same time stored (two PCs importing
// overlapping files at once) is passed over, not judged by the part of the
// file the rest file holds.
TBeforeJudgement JudgeRowsBefore(const std::map<int, TStoredBy>& Found, int Rows,
                                 const std::map<TImportId, int>& Noted, const QString& Since = QString());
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
