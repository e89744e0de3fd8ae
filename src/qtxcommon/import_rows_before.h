#pragma once

#include <QString>

#include <functional>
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
// One row cannot tell; the file as a whole does, by what identifies it,
// never by its name: two different files of one name (an export that
// names every day's file alike) are two files, at the same moment or
// later. A row is looked at with
// every import that noted it, not only the first: when one of them is this
// file's, the row is this file's (the file's own earlier import stored it
// again after another file's equal row), and its text names that import.
// The imports are taken in families: an import and the imports of its rest
// and check files (whose names the program gives carry its file's name and
// its start). For each family, s is the number of this file's rows its
// imports noted (a row that may update its part and was not found by its
// key counts when they noted it as keyed with the value columns it lacks
// empty: its key holds the file's layout, an empty value clearing where no
// column leaves, so the kept file without its empty column finds it only
// so; and a row one of them read and noted nothing else of, see
// TBeforeFile::ReadOnly), u how many of those s rows have no part number,
// r the number of rows they noted in all, each import's own summed, and
// those rows read only (a check file's import,
// which notes again the rows its writer's saves carried, only in a family
// of such imports alone; with an import of a
// rest or check file, at least the rows the run that wrote it read: that
// file is a part of its writer's, as N is), N the number of this file's
// data rows, every one of them (for a rest or check file, the rows of the
// file its run read: the file is that file; for a rest file of a rest
// file, of the first import's file, which it carries).
//
// Rows without part number (a standard part: the same bolt in every day's
// file) recur in many files: they show that this file is made of an
// earlier import's rows, never that it holds that import. They count
// toward "more than half of this file" (2s > N), and toward "more than
// half of that import" only through its other rows: this file holds that
// import when its numbered rows are more than half of the import's rows
// other than the u it shares (2(s - u) > r - u; with u = 0 this is
// 2s > r). So:
// - this file's: s >= 2, and 2s > N or 2(s - u) > r - u (all of either
//   is more than half of it: s = N, and s = r with u = 0, the kept file
//   of an import that stored two numbered rows);
// - another file's: s >= 2 otherwise. On the boundaries: 2s = r with 2s <
//   N (half of what they stored, a half of this file: a new day's 4-row
//   file holding 2 of yesterday's 4 rows, 2s = r = N) and 2s = N with
//   2s < r are another file's; 2s = r with s = N (half of an earlier file
//   imported on its own) is this file's. A day file holding the standard
//   parts of a small earlier file (3 standard parts and a new part: s = u
//   = 3, r = 4, N = 40) is another file: 0 > 1 and 6 > 40 fail; a copy or
//   re-save of that small file (s = r = N = 4, u = 3) is this file's by
//   2s > N, its correction holding its numbered row too by 2 > 1;
//   yesterday's file plus today's rows holds all of yesterday's numbered
//   rows (2(s - u) = 2(r - u) > r - u);
// - s = 1: a single row is another file's when the family noted more rows
//   and this file holds more (a file of the same name holding one of the
//   many rows yesterday's import stored), or when it has no part number
//   and the family noted more rows (a file of that one standard part: the
//   planner's repair file of a part passed over); else (an import of one
//   row, or a file of one numbered row) it cannot be told, and the planner
//   is asked, naming both groups.
// An import that ran at the same time as this file's run (for a rest or
// check file, as the run that wrote it: one that noted rows since that run
// began and started before its last row noted, killed or not; AtOnce) is
// told by its content alone, never by its shares, where both contents are
// known: this file's when it is of this file's family by its name and
// start, or when its run (a rest or check file's import: its writer's) read
// the very bytes this file's run reads (SameFile), another file's
// otherwise. What the other PC's import noted while both runs went on says
// nothing of which file it is: two day files of one name holding the same
// standard parts and a few equal rows would be judged two ways, at the
// recheck with the few rows it noted so far, and by a killed run's rest
// file once it has ended and noted them all. An import and the imports of
// its rest and check files are one import of one file spread over time:
// for a rest or check file, a family that started no later than its
// writer's last row noted and noted rows since its writer began through
// any of its imports ran at once with it, though its first run was killed
// before the writer's click (WriterLast, NotedSince). Its shares grow as
// its rest file goes in: judged by them, the writer's run at its click and
// its rest file after that rest file would judge one pair of files two
// ways (two day files sharing their standard parts and half their
// numbered rows: another file's at the click, with the rows the killed run
// stored; most of the rest file's whole file once its rest is in, and its
// standard parts passed over). Where a content is not known
// (an earlier version's record), such an import is judged by its shares,
// its r the rows its file holds when its run record says (FileRows), so
// that what it noted so far does not make it look small. A file imported
// after the run ended (a copy or re-save before the killed run's rest
// file) is judged as any earlier import. An import whose run read the
// very bytes an import taken for this file's read is this file's too: a
// copy of the other PC's killed day file stores the rows that run did not,
// and the file re-saved then finds half its rows by each; one file, judged
// once. An import whose run took this file's own run family, or a family
// judged this file's, for its own file's at its click is this file's as
// well (TBeforeFile::Kin): the rows it stored beside those it passed over
// are that file's, which a rest file holds. For a rest file of a rest file,
// this file's own run family is its family's first run's as well as its
// writer's (TBeforeFile::WriterFirst).
enum class TBeforeKin { ThisFile, OtherFile, Untold };

// One family of imports and what this file holds of its rows.
struct TBeforeGroup
{
    std::vector<TImportId> Imports; // earliest first
    // The family as the memory's run lines name it: its first import's file
    // name without its extension (and a rest or check file's "-rest-
    // <stamp>"), start and PC (see TStoredRun::Kin).
    TImportId Family;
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
    // Its PC: host name and install id (empty: not known).
    QString WriterMachine;
    QString WriterMachineId;
    // Its family's first run, where its writer imported a rest or check file
    // itself (a rest file of a rest file): as the memory's run lines lead to
    // it from its writer (start and PC; its file empty where that run has no
    // line), the run a family met is keyed by (see FamilyFirst,
    // TBeforeGroup::Family); empty where not known. This file is a part of
    // that run's file as much as of its writer's: an import of that family,
    // or one whose run took that family for its own file's (Kin), is this
    // file's. Its writer alone would not find the import of yesterday's file
    // with today's rows that took the killed first run for its own and
    // stored the rows it never reached, which this file holds.
    TImportId WriterFirst;
    // For an import of a rest or check file: the PC of the run that wrote
    // it (host name and install id), where known: two PCs' imports of one
    // name may start in one second, on PCs of one host name too.
    std::map<TImportId, std::pair<QString, QString>> WriterMachines;
    // Imports that noted rows while this file's run (or its writer's) went on.
    std::set<TImportId> AtOnce;
    // For a rest or check file: the last row its writer's run noted
    // ("yyyymmdd-hhnnss"; its start where it noted none), and the imports
    // that noted rows of this file since that run began. A family whose
    // first import started no later than that row and one of whose imports
    // noted rows since (a run killed before the writer's click, its rest
    // file imported after it) imported its file at once with this file's
    // run: its rows noted since are no more evidence than an import's at
    // once.
    QString WriterLast;
    std::set<TImportId> NotedSince;
    // Imports whose runs read this very file (the same bytes).
    std::set<TImportId> SameFile;
    // The rows the files of imports hold, as their run records say: of an
    // import at once, and of a killed run not ended (waiting for its
    // settling, or for the imports of its rest and check files). Such a
    // killed run is measured by them only while every row this file shares
    // with it is undecided (the save it had in flight, sent and not known
    // stored): those rows say what it sent, not how far into its file it
    // went. Once a row it shares is known stored (its settling read the save
    // back), it is measured by the rows it noted, as any import that ended
    // is: the rows it never reached are its rest file's, whose import joins
    // its family, so a file holding all it stored and the rest of its rows
    // (a re-save of the other PC's killed day file imported before that
    // rest file) is its file.
    std::map<TImportId, int> FileRows;
    // Rows that may update their part, not found by their key: the imports
    // that noted them keyed with the value columns they lack empty.
    std::map<int, std::vector<TImportId>> ByLayout;
    // Rows of this file that imports read and noted nothing else of (a row
    // refused, its order failed, passed over, or a killed run's rows it
    // never stored, as its settling notes them), by line: the imports that
    // read each. Such a row is a row of that import's file all the same: it
    // counts in that family's s, and in its r too (the rows it noted, and
    // those of its file this file holds), once that import is known to
    // have stored a row this file shares, in a family measured by the whole
    // file its rest or check file's writer read (RunRows): its r counts
    // those rows already, its s must too. No row is judged by it, as
    // nothing of it was stored. So a re-save of a file whose rest file's
    // import stored one order and failed the other (a rest file of it
    // left) holds every row that family read, not the half it stored. A
    // plain import's r is the rows it noted, its rows read only in neither:
    // counted in its s, a later day file would take it for its own file at
    // the click while that file's rest file, which holds none of the rows
    // passed over then, judged it another's, its rows judged both ways. A
    // killed run whose shared rows are only its save in flight is measured
    // by its file instead (see FileRows).
    std::map<int, std::vector<TImportId>> ReadOnly;
    // For an import met: the families its run took for its own file's at
    // its click, as its run line keeps them (TStoredRun::Kin). Such an
    // import is this file's when one of them is this file's own run family
    // (a rest or check file's writer's) or a family judged this file's: it
    // stored rows of that file on its behalf (a re-save of a killed run's
    // file passed that run's rows over and stored the rest, the standard
    // parts that run never reached among them), and the rest file, which
    // holds those rows, is that file too. Judged by its shares instead, it
    // would be another file (its rows all without part number, a few of
    // the whole file), and those rows stored twice.
    std::map<TImportId, std::vector<TImportId>> Kin;
    // This file's lines without part number (u counts those shared).
    std::set<int> Recurring;
    // For an import of a rest or check file: the rows of the file the run
    // that wrote it read, as its record says.
    std::map<TImportId, int> RunRows;
    // For an import of a rest or check file: the rows every import of its
    // family the memory keeps noted now (its first import, and the imports
    // of the rest files its runs left at any depth; a check file's import,
    // which notes again the rows its writer's saves carried, not counted).
    // Where known, it measures the family in place of RunRows: the rows of
    // that first file no import of the family stored yet (those of a rest
    // file of a rest file not imported yet, and rows passed over) are no
    // rows a file can be seen to share with it, as the rows an ended import
    // did not store are not (see FamilyImportsOf).
    std::map<TImportId, int> FamilyNoted;
    // For such an import: its family's first run as the memory keeps it
    // (its file empty where it has no line). Imports of one family met
    // through imports that are not (a rest file of a rest file, the rest
    // files between noting none of this file's rows) are one group.
    std::map<TImportId, TImportId> FamilyFirst;
    // The rows each import's run read, as its record or the memory's facts
    // say (its rows refused and its orders that failed too).
    std::map<TImportId, int> ReadRows;
    // The content each import's run read (raw SHA-256), where its record or
    // the memory keeps it: imports of one content are imports of one file.
    std::map<TImportId, QByteArray> Digests;
    // Contents of imports already taken for this file's (a recheck's).
    std::set<QByteArray> OwnDigests;
    // This file's content (raw SHA-256; a rest or check file's, the file its
    // writer's run read), and for an import of a rest or check file the
    // content of the file its writer's run read: what tells an import at
    // once (empty: not known).
    QByteArray Digest;
    std::map<TImportId, QByteArray> WriterDigests;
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
// The kin of one family by its shares (see above): s, r, N and u (of the
// s rows, those without part number); Read: the rows that family's runs
// read (0: not known), its stored rows and those it refused.
TBeforeKin KinOfShares(int S, int R, int N, int Recurring = 0, int Read = 0);
// When the values of the rows of a file were read, row by row, where an
// earlier import read them: ReadBy gives, by line, the imports of Runs that
// read each row as it stands (its key: the same order, part and values;
// see LookUpRowsRead), Rows the file's data rows (N) and Recurring its
// lines without part number. The imports are taken in families (an import
// and the imports of the rest and check files its run left, at any depth);
// a family this file is made of by its shares (KinOfShares over every row
// its imports read, stored or not: the kept file corrected, copied or
// re-saved, yesterday's file with today's rows) read the rows it shares
// with it at its own moment (the moment its values were read, carried from a rest file at
// any depth); the rows the planner changed, and every row of a file that
// is another's, were read at Since (by SinceMachine), the new click. Gives
// the rows read before Since, each with the earliest such moment and its PC.
using TRowRead = TRowMoment;
std::map<int, TRowRead> RowsReadBefore(const std::map<int, std::vector<std::size_t>>& ReadBy,
                                       const std::vector<TStoredRun>& Runs, int Rows, const std::set<int>& Recurring,
                                       const QString& Since, const QString& SinceMachine);

// The imports of the family of Import (an import of a rest or check file)
// as the memory's run lines Runs name them: every import whose file's
// writers, followed up as far as the memory keeps them, lead to the same
// first run (its first import; a run that noted nothing has no line, and
// its rest file's imports are its family all the same), Import among them.
// Empty when Import has no line or its line names no writer (a line of an
// earlier version): the family is then not known.
// First: that family's first run (its file empty where it has no line).
std::vector<TImportId> FamilyImportsOf(const std::vector<TStoredRun>& Runs, const TImportId& Import,
                                       TImportId* First = nullptr);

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

// Of the imports that noted a row (List, earliest first, not empty), the
// one the row is judged and named by, each import's kin given by KinOf:
// the earliest of the nearest kin (this file's, then untold, then another
// file's), unless its save is undecided and a later import of that kin
// noted the row decided after every undecided one (the check file's import
// that decided that save): then the first such.
std::size_t JudgingNote(const std::vector<TStoredBy>& List, const std::function<TBeforeKin(const TStoredBy&)>& KinOf);

// The import By names, as the question and the logs name it.
TImportId ImportOf(const TStoredBy& By);
// The import a run line of the memory is.
TImportId ImportOf(const TStoredRun& Run);

// The result's text of a row passed over as noted by By (Kin: how the
// file relates to that import): stored before by this file's import, equal
// to a row of an import the program could not tell, or carried by a save
// not decided yet (naming the check file that decides it; Checks keeps
// those found by run). Folder: the error log's folder. The one text of a
// row passed over for what another import noted.
QString PassedOverText(const QString& Folder, const TStoredBy& By, TBeforeKin Kin,
                       std::map<std::pair<QString, QString>, QString>& Checks);
