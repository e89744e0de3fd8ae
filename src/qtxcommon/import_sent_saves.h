#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <vector>

#include "qtxcommon/import_stored_rows.h"

// What decides the saves a run sent, kept beside the memory of rows stored
// (import_stored_rows.h) for as long as a row of theirs is undecided, so that
// a check file's rows are decided by what they store (their keys), whatever
// became of the check file's bytes: saved again by an editor or a
// spreadsheet, or its hidden files lost.
//
// One hidden append-only file per run in the error log's folder,
// ".qtxsent-<run start>-<16 hex>" (the hex: the start of the SHA-256 of the
// run's "run" line fields as the memory writes them, see SentSavesName):
//   qtx-sent<TAB>1
//   save<TAB><compact JSON>       one per save sent, before its rows are
//                                 noted "sent": {"seizono": the order,
//                                 "rows": [[file line, digest hex, rank]...],
//                                 "expect": what decides it, each part's
//                                 "keys" ([digest hex, rank]...) in place
//                                 of its "lines" (a reader makes them of
//                                 the keys; files of earlier versions hold
//                                 both)}
// Some 417 bytes a row (qtx-bench-import --stored-rows 0: rows keyed twice,
// in "rows" and in their part's "keys", and an updated part's values before
// and after), kept as long as the memory's rows: the format every version
// reads, for programs of earlier versions on other PCs decide check files by
// these files too.
// Appended under flock and synced. Read within bounds (kSentSavesMaxBytes, a
// regular file): a torn last line (a kill) is left out; any other line that
// does not read as above makes the file unreadable, with the reason.
//
// The memory's purge (at a run's first note, under its lock) deletes a
// file last changed more than kStoredRowsKeepDays ago whose run holds no
// undecided row any more (see OldSentSaves).
inline constexpr qint64 kSentSavesMaxBytes = qint64(64) << 20;

// The file's name for the run of the file File (its name) started at Stamp
// on Machine, of the install id MachineId and run number RunNo where its
// run line names them (two PCs of one host name, one file name and one
// second keep two files).
QString SentSavesName(const QString& File, const QString& Stamp, const QString& Machine,
                      const QString& MachineId = QString(), quint64 RunNo = 0);

// A save as its run's file holds it.
struct TSentSave
{
    QString SeizoNo;
    std::vector<std::pair<int, TRowKey>> Rows; // file line and key
    QByteArray Expect;                         // compact JSON
};

// Reads the file at Path: false with Error (the path and why) when it is not
// there, cannot be read or is damaged.
bool ReadSentSaves(const QString& Path, std::vector<TSentSave>& Saves, QString& Error);

// The saves one run sends, appended to its file as they go.
class TSentSavesFile
{
public:
    // The run of ImportPath started at Stamp, with its rows' Keys; its file
    // goes into Folder (none without), named with this PC's host name, its
    // install id MachineId and the run's number RunNo (see SentSavesName).
    void Begin(const QString& Folder, const QString& ImportPath, const QString& Stamp,
               const std::map<int, TRowKey>& Keys, const QString& MachineId = QString(), quint64 RunNo = 0);
    // The next save to be sent: its order and expectation (JSON, each part's
    // "lines" lines of the run's file), held until Append.
    void Stage(const QString& SeizoNo, const QByteArray& Expect);
    // Appends the staged save carrying Lines, synced: false (Error: the file
    // and why) when it is not on the disk. Nothing staged: a save without
    // expectation, written with an empty one.
    bool Append(const std::vector<int>& Lines, QString& Error);
    QString Path() const { return FPath; }

private:
    QString FPath;
    std::map<int, TRowKey> FKeys;
    QString FSeizoNo;
    QByteArray FExpect;
};

// A save that decides rows of a check file: its order, its expectation with
// each part's "lines" lines of the check file (by key), and the check
// file's lines it decides.
struct TCheckSaveFound
{
    QString SeizoNo;
    QByteArray Expect;
    std::vector<int> Lines;
};

// For a check file's rows Undecided (by line; Keys: the keys of all its data
// lines) in Folder: the latest save of each row's run that carried its key.
// A row whose save cannot be found gets why in NotFound.
void FindCheckSaves(const QString& Folder, const std::map<int, TRowKey>& Keys,
                    const std::map<int, TStoredBy>& Undecided, std::vector<TCheckSaveFound>& Saves,
                    std::map<int, QString>& NotFound);

// The same for rows each with the path of the file that holds its save.
void FindCheckSavesIn(const std::map<int, TRowKey>& Keys, const std::map<int, QString>& Paths,
                      std::vector<TCheckSaveFound>& Saves, std::map<int, QString>& NotFound);

// Of a check file's rows Stored (stored, by line) the ones stored before the
// run that wrote the check file (CheckName: its name, which holds that run's
// start) and sent again by a save of that run (a row stored again on
// purpose): the memory says stored, but that save decides whether it is
// there again. By line: the file of that save.
std::map<int, QString> RowsSentAgain(const QString& Folder, const QString& CheckName,
                                     const std::map<int, TRowKey>& Keys, const std::map<int, TStoredBy>& Stored);

// The rows equal to a row a save carried (Digest: the raw SHA-256 of what it
// stores; of ranks 1 to MaxRank among a file's equal rows) that imports
// other than that save's run (IsWriter: its entries) noted after it, as
// Folder's note holds them now: Stored, and Undecided (carried by a save
// not decided yet). An import is after that run when it came to the note
// after it for a row both noted (the imports of a row come in the order of
// their first line of it, a save's "sent" before it goes: one order's
// saves follow each other under its lock). Placed is false when an import
// that noted such a row cannot be placed so (it noted no rank that run
// noted, or that run's entries are gone). Entries Own says are the
// caller's own run's are left out. false (Error) when the note cannot be
// read.
struct TEqualRowsNoted
{
    bool Placed = false;
    int Stored = 0;
    int Undecided = 0;
};
bool EqualRowsNotedSince(const QString& Folder, const QByteArray& Digest, int MaxRank,
                         const std::function<bool(const TStoredBy&)>& IsWriter,
                         const std::function<bool(const TStoredBy&)>& Own, TEqualRowsNoted& Since,
                         QString* Error = nullptr);

// The names of the files in Folder last changed before Cutoff (a time as
// the clock gives): the memory's purge deletes those whose runs hold no
// undecided row.
std::vector<QString> OldSentSaves(const QString& Folder, double Cutoff);
