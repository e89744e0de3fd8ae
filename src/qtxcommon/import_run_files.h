#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <utility>
#include <vector>

#include "qtxcommon/import_run_record.h"

struct TStoredRun;

// The files written for the rest of a run: where they are (empty when none
// was needed) and why one could not be written.
struct TRestFiles
{
    QString RestPath;
    QString CheckPath;
    QString Error;
};

// Writes the rest file (RestLines) and the check file (CheckLines) of a run of
// ImportPath into Folder from the bytes read (Bytes): the first TitleLines
// lines, then the lines named, each with its own line break. Names:
// "<base>-rest-<Stamp>.<extension>" ("-check-"), the base being the import
// file's name without its extension and without the "-rest-<stamp>" or
// "-check-<stamp>" of a rest or check file (the rest of a rest file keeps its
// length), created exclusively ("-2", "-3", ... before the extension when
// taken, or held by the register of such files: see FindRunSettings). Each file is written
// and synced under a hidden name first and only then given its name, so a
// file of such a name is always whole; none is ever overwritten. The check
// file comes first: a rest file of a run tells that the run's check file
// was written too (or was not needed). A list without lines writes no file.
//
// With AdoptExisting (settling a run that did not end), a file of this run
// already there (its name, with the run's Stamp, and its bytes: the title
// lines and then lines of Bytes, in order) is the run's own, written at its
// end from its own account (which a record that fell behind does not hold):
// it is taken as it is, and no second file of that kind is written.
//
// The rest of a check file's run (ImportPath a check file's name) is a check
// file too: its rows' saves are still not known, so RestLines join CheckLines.
//
// With Settings, each file written (or adopted) gets its settings note
// beside it (see ReadRunSettings), written and synced under a hidden name
// first, and its entry in the register (see FindRunSettings); a note or an
// entry that cannot be written is an Error as a file is. What decides a
// check file's rows is not written beside it: it is kept with the memory of
// rows as each save goes (import_sent_saves.h), found by the rows' keys.
//
// With Keys (the keys of the run's data lines, see RowKeysOf), each note
// also carries the ranks its file's rows had in the run's file wherever
// they differ from their own order in the new file (see ReadRunRanks), so
// that the second of two equal rows is the second there too; a file
// adopted keeps the ranks its note has.
//
// Carried (see TRunFileCarried): when the values of the run's rows were
// read (the run's own moment, or the one its rest or check file carried)
// and the whole file the run read, in each note and register entry written
// (for its settings or ranks): a file written again by a later run, at any
// depth, is as old as its values.
TRestFiles WriteRestFiles(const QString& Folder, const QString& ImportPath, const QString& Stamp,
                          const QByteArray& Bytes, int TitleLines, const std::vector<int>& RestLines,
                          const std::vector<int>& CheckLines, bool AdoptExisting = false,
                          const TRunSettings& Settings = {},
                          const std::map<int, TRowKey>* Keys = nullptr, const TRunFileCarried& Carried = {});

// Whether a file name is one WriteRestFiles gives: "<name>-rest-<stamp>" or
// "-check-", perhaps "-<n>", and an extension.
bool IsRestFileName(const QString& Name);
// The start of the run that wrote a file of such a name (the stamp after
// its "-rest-" or "-check-"), empty for any other name.
QString RunStampOfName(const QString& Name);
// The name a rest or check file's name is made from ("parts" for
// "parts-rest-20270104-090000.csv"), empty for any other name.
QString RunFileBase(const QString& Name);
// Whether the values an import (its file, start and PC as the memory of
// stored rows names them) stored are older than the values read at Since
// on the PC SinceMachine, so that its rows, stored whenever, never count as
// newer (an import begun earlier that reached the part later, or a rest or
// check file of an older run imported late). A rest or check file's import
// stores what the run that wrote it read as it began (the time in the
// file's name), any other import what it read at its click (its start).
// The stamps are the server's time (RunStamp), "yyyymmdd-hhnnss", compared
// as text. Values read within the same second are told apart by one rule,
// so that both PCs decide alike whichever of them stores first: those of
// the PC whose name sorts later (by code points) are the newer ("pc-2"
// after "pc-1"); of one PC, where two imports do not begin within one
// second, neither is newer, and a row of them does not count.
bool ValuesOlder(const QString& File, const QString& Stamp, const QString& Machine, const QString& Since,
                 const QString& SinceMachine);
// The same for an import whose run line keeps when its values were read
// (Read, by ReadMachine: see TStoredRun): that moment and that PC decide,
// not its start, its name or the PC that imported it (a rest file written
// again by a later run, the kept file opened again, carry the moment of
// the import that first read their values). Without them (a line of an
// earlier version), as above.
bool ValuesOlder(const QString& File, const QString& Stamp, const QString& Machine, const QString& Read,
                 const QString& ReadMachine, const QString& Since, const QString& SinceMachine);
// The same for an import as its run line names it (see TStoredRun), against
// values read at Since by the PC SinceMachine of the install id
// SinceMachineId: within one second, of one host name, the PC whose install
// id sorts later reads the newer (two PCs of one host name work as two);
// where either side names no install id (a line of an earlier version), by
// the host name alone, as above.
bool ValuesOlder(const TStoredRun& Run, const QString& Since, const QString& SinceMachine,
                 const QString& SinceMachineId);

// When the values of the file Name (of Folder's error-log folder) were read,
// for an import of it that starts at Stamp on Machine: a rest or check
// file's, as its note or register entry carries it, else as its writer
// began (see RunFileWriter); a file whose content (Digest, raw SHA-256) an
// import the memory of stored rows holds read as well (the kept file opened
// again, whatever became of its record), that import's, the earliest of
// them; any other file's, Stamp on Machine. Whole: for a rest or check
// file, the whole file of the run that wrote it, as carried (empty when
// not). false (Error) when the memory cannot be read.
bool ValuesReadOf(const QString& Folder, const QString& Name, const QByteArray& Digest, const QString& Stamp,
                  const QString& Machine, TRunFileCarried& Read, QString* Error = nullptr,
                  const QString& MachineId = QString());
// Whether the rows an import stored (its file, start and PC as the memory of
// stored rows names them) are those of the run that wrote a rest or check
// file (its start Since on WriterMachine, empty when not known; Base the
// name its files are made from), or of an import of another file that run
// wrote (its check file imported before its rest file, on any PC): the
// rest or check file's own, never newer values than its rows, whichever
// PC's name sorts later.
bool OfRunFilesRun(const QString& File, const QString& Stamp, const QString& Machine, const QString& Since,
                   const QString& WriterMachine, const QString& Base);
// Whether it is a check file's name ("-check-"): its import passes over the
// rows their orders hold, and its rows not stored go into a check file again.
bool IsCheckFileName(const QString& Name);

// The bytes of each line (0-based: line 1 first) as offset and length, its
// line break (CR LF, LF or a lone CR) included. The code pages a file is
// imported in never hold a CR or LF byte inside a character: TCsvFile
// refuses the others (UTF-16, UTF-32) when it opens a file.
std::vector<std::pair<qsizetype, qsizetype>> LineSpans(const QByteArray& Bytes);

// The check file in Folder of the run that wrote the rest file Name (the
// same name with "-check-" for "-rest-", the same stamp) that is not noted
// as imported under its name (with any content: a copy re-saved by an
// editor is that check file): the rest file waits for it, so that a part set by a row of
// each ends with the later row's values whichever is imported first. Empty
// when there is none (or Name is no rest file).
QString CheckFileBeforeRest(const QString& Folder, const QString& Name);

// The check file in Folder that decides the rows a save of the run of the
// file Name started at Stamp carried: the first check file named after
// that file, of a stamp not before Stamp, that is not noted as imported
// under its name (the run's own, or the check file a later import of it left). Empty
// when there is none yet (the run did not end, or was not settled).
QString CheckFileOfRun(const QString& Folder, const QString& Name, const QString& Stamp);
