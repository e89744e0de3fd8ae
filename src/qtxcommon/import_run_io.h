#pragma once

// What the units of a run's files share (import_run_record.cpp,
// import_run_files.cpp, import_run_settling.cpp, import_run_notes.cpp and
// import_left_register.cpp): the record's form as read back, the encoding of
// their texts, the names of a run's files, and the opening and syncing of
// the files an import keeps in the error log's folder. Included by those
// units only.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/file_ops.h"
#include "qtxcommon/import_folder_files.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_stored_rows.h"

namespace importfiles {

inline const QString kRecordPrefix = QStringLiteral(".qtxrun-");
// The settings a run keeps, and the size of their note beside a rest file.
inline constexpr std::size_t kMaxSettings = 64;
inline constexpr char kSettingsMagic[] = "qtx-settings\t1";

// Texts as the record, the notes and the register keep them: percent-encoded.
QByteArray Encoded(const QString& Text);
QString Decoded(const QByteArray& Text);
// The settings as entries "setting<TAB><key><TAB><value>": each after a
// line break (Leading: the header's last line has none), else each with one.
QByteArray SettingsLines(const TRunSettings& Settings, bool Leading);
// A SHA-256 as 64 lower-case hex digits.
bool IsHexDigest(const QByteArray& Text);

// The folder's entries on the disk (best effort).
void SyncFolder(const QString& Folder);
// The file Name of Folder (created when missing; a regular file only)
// opened for appending, locked exclusively and read whole into Bytes (at
// most MaxBytes): -1, with Error naming it and why, when it cannot be.
int OpenLockedWhole(const QString& Folder, const QString& Name, qint64 MaxBytes, QByteArray& Bytes, QString& Error);

// A record as read back.
struct TRecordRead
{
    QString ImportPath;
    plat::TFileIdentity Identity;
    QString Stamp;
    int TitleLines = 0;
    std::vector<char> State; // as TImportRunRecord keeps it (a full reading only)
    std::vector<int> InFlight;
    // What decides the save in flight and each save settled as not known
    // (with its lines), from their "expect" entries.
    QByteArray InFlightExpect;
    std::vector<std::pair<std::vector<int>, QByteArray>> UnknownSaves;
    // The orders asked for and not given back since (a release frees every
    // lock of the session) nor refused, in the order asked; the first of
    // them.
    QStringList HeldOrders;
    QString LockedOrder;
    // The server's log ids of the sessions the run locked orders under
    // (its "session" entries), the newest 64.
    std::vector<qint64> Sessions;
    QString SaveOrder;
    // The order whose release was tried without an answer that confirmed
    // it and not given back since (its "unreleased" entries, which a run
    // that ended goes on writing while its program tries again), and the
    // latest time the session called the server then, on the server's
    // clock (ms since the epoch); empty and 0 for none.
    QString UnreleasedOrder;
    qint64 LastCallMs = 0;
    bool Settled = false; // a "files" line
    QString RestPath;
    QString CheckPath;
    bool Ended = false;
    bool HasOwner = false; // an "owner" line
    QString Machine;
    QString MachineId; // empty in a record of the previous form
    quint64 RunNo = 0; // the run's number on its PC (0: a record of an earlier form)
    QString OwnerFolder;
    QByteArray Digest; // raw SHA-256 of the file read; empty when the record has none
    qint64 Pid = 0;    // the run's program
    TRunSettings Settings;
    // The rows read at moments of their own (its "moment" entries), by line.
    std::map<int, TRowMoment> Moments;
    // The title lines' bytes and the lines kept for the saves (key, bytes),
    // the latter taken in a full reading only (else counted).
    std::vector<QByteArray> Titles;
    std::map<int, std::pair<TRowKey, QByteArray>> Kept;
    qint64 KeptCount = 0;
};

// Strict: a record that does not read as written is refused with the reason.
// LineCount, the lines of the import file as it is now, bounds every line
// the record names; below 0 the record is read only for what it says of its
// file, its owner, its locks and its end (its lines are checked for their
// form, not taken). Nothing the record claims sets what is allocated.
bool ParseRecord(const QByteArray& Bytes, TRecordRead& R, QString& Why, qint64 LineCount = -1);

// The name of a run's file: "<base>-<word>-<stamp>[-n].<ext>"; the base is
// the import file's name without its extension and without the
// "-rest-<stamp>" or "-check-<stamp>" a rest or check file's name ends with.
QString RunFileName(const QString& ImportPath, const QString& Word, const QString& Stamp, int N);

// The bytes of the note at Path: false without Why when there is none,
// false with Why when it cannot be read.
bool ReadNoteBytes(const QString& Path, QByteArray& Bytes, QString& Why);
// The settings and the carried ranks of a note's content; false (Why) when
// it does not read as written.
// Carried: what the note carries of the import whose values its file holds
// ("read<TAB><stamp><TAB><machine>" and "whole<TAB><sha-256 hex><TAB><rows>",
// each once, before the ranks; a note of an earlier version has neither).
bool ParseSettingsNote(const QByteArray& Bytes, TRunSettings& Settings, TRowRanks& Ranks, QString& Why,
                       TRunFileCarried* Carried = nullptr);

// The names the register of the files left holds, so that no new file takes
// one (a file since deleted keeps its name); empty when it cannot be read.
std::set<QString> RegisteredNames(const QString& Folder);
// Registers the rest or check file Name of the run started at Stamp, with
// the note written beside it (Note, its whole content), under the
// register's lock and synced. A file already registered with that note
// (the run's own file, adopted by its settling) is not registered again;
// with another note it is an Error, as is a register that cannot be read.
bool RegisterLeftFile(const QString& Folder, const QString& Name, const QString& Stamp, const QByteArray& Note,
                      QString& Error);
// The names of the files the register holds of the run started at Stamp on
// the PC Machine (its host name) of the install id MachineId (an entry or
// a MachineId of an earlier version without one: by the host name alone);
// false when the register cannot be read or is damaged (then nothing is
// known of them).
bool RegisteredFilesOfRun(const QString& Folder, const QString& Stamp, const QString& Machine, QStringList& Names,
                          const QString& MachineId = QString());

} // namespace importfiles
