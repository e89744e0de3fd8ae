#pragma once

#include <QString>

#include "qtxcommon/import_run_record.h"

// Where the settings a rest or check file is imported with come from, as
// FindRunSettings finds them.
enum class TRunSettingsFrom {
    None,        // no run of this folder wrote it (named so by hand): the window's
    Register,    // the register's entry for its name
    Note,        // its note, without an entry
    Record,      // its run's kept record, without an entry and note
    RegisterBad, // the register cannot be read or is damaged (Why: its path, why)
    NoteEdited,  // its note contradicts the register's entry (Why: the note's path)
    NoteBad,     // without an entry, its note cannot be read (Why: its path, why)
};
// Every rest and check file a run writes with settings (also at a killed
// run's settling) is registered in Folder (".qtxleft": one line per file of
// its name, its run's start, its PC and the whole content of the note
// written beside it), under the register's lock and synced; a register that
// cannot be written fails the file's write as a note does. The register is
// read within bounds (a regular file of at most 16 MiB); a line that does
// not read as written damages it, and no entry of it is trusted. Its names
// are never given to a new file. Settings of the file Name: the register's
// entry for its name decides them, and the note beside it, when there, must
// be the same bytes; without an entry, the note, then the record
// (RunSettingsFromRecord).
TRunSettingsFrom FindRunSettings(const QString& Folder, const QString& Name, TRunSettings& Settings, QString& Why);

// The ranks carried in that note (none when there is no note, or it holds
// none): the rows of a digest not named there rank by their order in the
// file. False (Error as above) when the note cannot be read.
bool ReadRunRanks(const QString& Folder, const QString& Name, TRowRanks& Ranks, QString* Error = nullptr);

// The run that wrote the rest or check file Name: its start ("yyyymmdd-
// hhnnss") and PC as the register names them, or, without an entry (a
// file of an earlier program, or the register unreadable), the start its
// name carries and no PC (empty). False for a name no run gives.
bool RunFileWriter(const QString& Folder, const QString& Name, QString& Stamp, QString& Machine);
// The same with that PC's install id, as the register's entry names it
// (empty in an entry of an earlier version, or without an entry).
bool RunFileWriter(const QString& Folder, const QString& Name, QString& Stamp, QString& Machine, QString& MachineId);

// What the rest or check file Name carries (see TRunFileCarried): from the
// register's entry for its name, else from its note; empty when neither
// carries anything (a file of an earlier program, or neither readable).
TRunFileCarried RunFileCarriedOf(const QString& Folder, const QString& Name);

// The earliest moment (and its PC) that a file registered in Folder
// carries for values of the whole file Digest (raw SHA-256): the kept file,
// whatever became of its run's record and of the rows it stored, is as old
// as the rest and check files its runs left of it. False when none does (or
// the register cannot be read).
bool RegisteredReadOfWhole(const QString& Folder, const QByteArray& Digest, QString& Stamp, QString& Machine);
