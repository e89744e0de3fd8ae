#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

#include "platform/file_ops.h"
#include "qtxcommon/import_run_record.h"

// A run found unfinished in a log folder, settled now.
struct TSettledRun
{
    QString RecordPath;
    QString ImportPath;
    QString RestPath;  // empty: no line was left
    QString CheckPath; // empty: no save was in flight or unknown
    QString LockedOrder; // the order whose lock may still be held, empty for none
    // When the server frees it at the latest ("yyyy/mm/dd hh:nn:ss"): its
    // session time-out after the record's last entry, the last call of the
    // run it knows (see OrderHeldByRun). Empty without LockedOrder.
    QString FreeBy;
    // The run had ended, its release of LockedOrder not confirmed, and its
    // program ended before one was (LockedOrder: every order its session
    // locked since its last release confirmed, ", " between them; FreeBy:
    // from then on they are free;
    // ImportPath, RestPath and CheckPath are the run's). Nothing else was
    // settled: the record stays as it is until then.
    bool EndedHolding = false;
    // Lines of a save found not stored whose part someone changed since:
    // left as they are, in no file, named to the user.
    std::vector<int> ChangedLines;
    QString Problem;     // non-empty: the record could not be settled (and why)
    bool FileChanged = false; // the import file is no longer the one the run read
};

// Decides a save whose outcome a record does not know (sent and not
// settled, or settled as not known) from its "expect" entry: Stored or
// NotStored when the server tells, Unknown (Why says why) when it cannot.
// CeilingMs (above 0) is the longest the decision may take, its read of the
// server included: a read not answered by then leaves the save Unknown.
// Changed gets, for a save NotStored, its lines whose part someone changed
// since (they are left as they are, in no rest or check file).
using TSaveDecider = std::function<TImportRunRecord::TOutcome(const QByteArray& Expect, int CeilingMs, QString& Why,
                                                              std::vector<int>& Changed)>;
// The program's decider (none: such saves stay not known, their lines go
// to the check file).
void SetSaveDecider(TSaveDecider Decider);

// Settles every record in Folder that Owner's program wrote, whose program
// no longer runs and that has not been settled yet: writes its rest and check
// files from the import file (which must still hold the content the run
// read), notes them in the record and reports each. A record that ended
// without files is removed; a settled record whose import file no longer
// holds that content is removed too; a malformed one, or one of this owner
// naming a file outside its import folder, is renamed aside. Records of other
// owners are left alone. A record whose import file no longer holds that
// content (changed, moved, replaced) is renamed aside too (FileChanged),
// once its saves in doubt are settled from the lines it kept: read back
// as above, the rows found stored noted so, the rows of saves not stored
// or never sent noted not stored, and the rows still not known written
// into a check file (CheckPath) from the kept lines; no rest file. Stop is asked before each record: true ends the
// settling there (Left is then set), and the next call goes on.
// ReadMsLeft, when given, is the time the decider may take in all (ms): each
// decision gets at most what is left, which the time it took lessens; with
// less than kMinSettleReadMs left a save is not asked about and stays not
// known, as one whose order cannot be read (its lines go to the check file).
// A record settled before (its run ended with rest or check files, or was
// settled at an earlier start) is removed once nothing refers to it any
// longer, or kRunRecordKeepDays after its last entry whatever refers to it:
// referring are a rest or check file of its run (its "files" entry, or the
// register's entries of its start and PC) still in the folder and not
// imported yet, a run of one of those files that did not end (it runs, or
// waits for its own settling), and, for the server's session time-out after
// its last entry, the lock its dead session may still hold (another PC
// refused the order finds the run by it). The file it read, when it stays
// in the import folder, is no longer refused then: imported again, its
// rows stored before are passed over by the memory of stored rows, which
// keeps them as long. A register that cannot be read keeps every record.
// Hidden partial files of a run of this owner settled here (a rest or check
// file's write killed before the file got its name: ".<name>.<pid>.part",
// the run's stamp in the name) are removed; not one whose writer's pid is a
// live process other than the run's, and none while another record of the
// folder is of the same second.
inline constexpr qint64 kMinSettleReadMs = 100;
std::vector<TSettledRun> SettleUnfinishedRuns(const QString& Folder, const TRunOwner& Owner,
                                              const std::function<bool()>& Stop = {}, bool* Left = nullptr,
                                              qint64* ReadMsLeft = nullptr);

// A run whose file is not imported again as a whole: one that did not end
// and was settled, or one that ended with rows not stored.
struct TKeptRun
{
    QString RestPath;  // empty when every row was stored
    QString CheckPath; // empty when no save's outcome was unknown
    bool Ended = false; // the run ended (its rows not stored went to the files)
};

// A run of the file at ImportPath, with that content (Identity's digest;
// without one, its device, inode, size and modification time) whose record
// is kept: false when there is none, and then the file may be imported as
// usual.
bool UnfinishedRunOf(const QString& Folder, const QString& ImportPath, const plat::TFileIdentity& Identity,
                     TKeptRun* Run = nullptr);
// The same for the file at ImportPath as it is now.
bool UnfinishedRunOf(const QString& Folder, const QString& ImportPath, TKeptRun* Run = nullptr);

// The run that holds an order's lock, as the records in a folder show it.
// When the server's refusal named the session that holds it (Said), the
// run that did not end whose record locked orders under that session
// (records of older programs name no session: judged as below),
// settled or not (its program started again and settled it, and the dead
// session still holds the lock); the latest time the server frees the
// order is the one the server gave (its drop of that session, counted from
// the session's last call). When the server named none: a record (of
// another PC, or of a program that still runs) that locked the order, did
// not give it back, did not end and is not settled, and the time is the
// record's last entry plus the server's session time-out
// (kServerSessionMinutes). Its import file, its start (PC's time,
// "yyyymmdd-hhnnss"), its PC, and that time, "yyyy/mm/dd hh:nn:ss".
struct TOrderHolder
{
    QString ImportPath;
    QString Stamp;
    QString Machine;
    QString FreeBy;
    // Its program still runs (it holds the record's flock): the import goes
    // on, and its session with the lock stays alive.
    bool Running = false;
    // The run ended with its release not confirmed and its program ended
    // too (see TSettledRun::EndedHolding): FreeBy is the first second the
    // order is free, RestPath the run's rest file (empty: none).
    bool Ended = false;
    QString RestPath;
};
inline constexpr int kServerSessionMinutes = 16;
// How long a settled record is kept at most: as long as the memory of
// stored rows keeps the rows its run stored (kStoredRowsKeepDays).
inline constexpr int kRunRecordKeepDays = 90;
// The time the server frees the locks of a session whose last call was at
// LastCallSecs (seconds since the epoch): kServerSessionMinutes later,
// "yyyy/mm/dd hh:nn:ss", on the server's clock (the shared clock's offset
// added: a PC whose clock is behind does not give a time before it).
QString LockFreeByText(qint64 LastCallSecs);
// A moment of this PC's clock (seconds since the epoch) on the server's:
// the shared clock's offset added, "yyyy/mm/dd hh:nn:ss".
QString ServerTimeOfPcSecs(qint64 PcSecs);
// Now on the server's clock at its latest, ms since the epoch: the shared
// clock's now plus the bound its offset is known within. What a run notes
// as a call of its session (a release tried), so that a time counted from
// it is never before the server's.
qint64 ServerNowMsLatest();
// The first second the server no longer holds a lock of a session whose
// last call was at LastCallMs (the server's clock, ms since the epoch): the
// server notes a call in its whole second and drops the session once a
// whole kServerSessionMinutes lie after that; seconds since the epoch.
qint64 LockFreeFromSecs(qint64 LastCallMs);
// A second of the server's clock (seconds since the epoch) as the program
// says times: "yyyy/mm/dd hh:nn:ss".
QString ServerSecsText(qint64 ServerSecs);
// What the server's refusal said of the session that holds the order: its
// log id (0: not said) and when the server drops it (invalid: not said).
struct TLockHolderSaid
{
    qint64 LogId = 0;
    QDateTime DropAt;
};
// False when no record shows it. Except: a record not to look at (the run's
// own).
bool OrderHeldByRun(const QString& Folder, const QString& Order, TOrderHolder& Holder,
                    const QString& Except = QString(), const TLockHolderSaid& Said = {});

// The settings of the run that wrote the rest or check file Name, from that
// run's record in Folder (one whose "files" entry names a file of that
// name), for a file whose note is gone: false when no such record with
// settings is there.
bool RunSettingsFromRecord(const QString& Folder, const QString& Name, TRunSettings& Settings);

// What the record of a run (its file's name, empty: any, its start and PC:
// its host name, and where both sides name them its install id and number)
// in Folder says of the file it read: its data lines, its content (raw
// SHA-256, empty when the record has none), whether the run ended, and the
// settings it read the file with. false when no such record is there, or it
// does not read as written.
struct TRunFileFacts
{
    int Rows = 0;
    QByteArray Digest;
    bool Ended = false;
    // Its program runs it now (holds its record's lock): not ended and not
    // killed.
    bool Live = false;
    TRunSettings Settings;
};
bool RunFileFacts(const QString& Folder, const QString& File, const QString& Stamp, const QString& Machine,
                  TRunFileFacts& Facts, const QString& MachineId = QString(), quint64 RunNo = 0);
