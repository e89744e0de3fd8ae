#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/file_ops.h"

// The settings an import run read its file with (the columns selected, the
// title line, the part-number options, the kind): key and value each, in a
// fixed order. They are kept in the run's record and beside its rest and
// check files, whose rows mean what they meant only under them.
using TRunSettings = std::vector<std::pair<QString, QString>>;

struct TRowKey;
// The ranks that the rows of a rest or check file had among their equal rows
// in the file of the run that wrote it, by the rows' digest (raw SHA-256):
// the n-th row of a digest in the file has the n-th rank listed.
using TRowRanks = std::map<QByteArray, std::vector<int>>;

// When a row's values were read, and by which PC (its host name and install
// id, empty where not known): a stamp "yyyymmdd-hhnnss" on the clock the PCs
// share.
struct TRowMoment
{
    QString Read;
    QString ReadMachine;
    QString ReadMachineId{};
    bool operator==(const TRowMoment&) const = default;
};

// What a rest or check file carries of the import whose values it holds,
// beside its settings (its note, and the register's entry): the moment
// those values were first read (that import's click, on the clock the PCs
// share, "yyyymmdd-hhnnss") and the PC that read them, however many runs
// wrote them again since; and the whole file of the run that wrote it (its
// content, raw SHA-256, and its data lines), which the file is a part of:
// for a run of a rest or check file, the whole file that one carries (the
// first import's, at any depth).
// Empty (-1) where not known: a file of an earlier version.
struct TRunFileCarried
{
    QString ReadStamp;
    QString ReadMachine;
    QByteArray WholeDigest;
    int WholeRows = -1;
    QString ReadMachineId{}; // the install id of ReadMachine (empty: not carried)
    // The rows whose values were read at another moment (a row of the kept
    // file corrected, left as an earlier import read it), by line: of the
    // file it is carried with (its note, the register), or, given to
    // WriteRestFiles, of the run's file.
    std::map<int, TRowMoment> Rows{};
    bool Empty() const { return ReadStamp.isEmpty() && WholeDigest.isEmpty(); }
};

// What an import run has settled, line by line, and the files that hand the
// rest of it to the user.
//
// Every data line of the file (a line after the title lines that is not
// blank) is pending until the run says it was stored, or that the save that
// carried it has an outcome that is not known. At the end of a run the lines
// still pending make the rest file and the unknown ones the check file, each
// beside the error log and holding the title lines and its own lines exactly
// as they were read (bytes, code page and line ends), in file order. A line
// a run did not confirm as stored is never left out of both: importing the
// rest file stores what is missing, and nothing that was stored.
//
// While a run goes on the same account is kept on disk, in a small
// append-only record in the error log's folder (".qtxrun-<start>-<pid>-m<pc>",
// <pc> the first 8 hex digits of the SHA-256 of the PC's host name, so that
// two PCs sharing the folder never take one name; "-2" and on after it when
// an earlier run of the same second kept its record), so
// that a run that was killed can be settled by the next start or Open:
//   qtx-run<TAB>1                          the header: the file read, its
//   path<TAB><path>                        identity, the run's start (the
//   identity<TAB><dev><TAB><ino><TAB><size><TAB><mtime ns>   PC's time), its
//   start<TAB><yyyymmdd-hhnnss>            title lines and its data lines
//   titles<TAB><n>
//   lines<TAB><ranges>
//   session<TAB><log id>                   the server session the locks
//                                          after it are asked under (when
//                                          it is known and another than
//                                          before)
//   lock<TAB><order>                       a lock asked for
//   refused<TAB><order>                    the lock just asked for, refused
//                                          by the server (another session
//                                          holds the order): not held
//   release<TAB><order>                    a lock given back
//   expect<TAB><what decides it>           before a save: what a later read of
//                                          the order decides it by (its number
//                                          and id, and per part the members the
//                                          rows set and the step ids; JSON)
//   save<TAB><order><TAB><ranges>          a save about to be sent (synced)
//   saved | notsaved | unknown             its outcome (synced)
//   notstored<TAB><ranges>                 lines of a save whose outcome was
//                                          not known, later found not stored
//                                          (found stored: a "stored" entry)
//   changed<TAB><ranges>                   lines of such a save found not
//                                          stored whose part someone changed
//                                          since: left as it is, never offered
//                                          again
//   stored<TAB><ranges>                    lines stored without a save
//   files<TAB><rest><TAB><check>           the files written for the rest
//   end                                    a run that ended
//   unreleased<TAB><order><TAB><ms>        a release tried and not confirmed:
//                                          the session called the server by
//                                          then (ms since the epoch, server's
//                                          clock); also after "files" and
//                                          "end", while the program tries
//                                          again after the run
//   release<TAB><order>                    (after "end") the release confirmed
//   owner<TAB><machine><TAB><import folder>[<TAB><id>]  whose run it is
//                                          (after pid): the host name, and
//                                          the PC's own id when it has one
//   digest<TAB><sha-256 hex>               the content Open read (after owner)
//   setting<TAB><key><TAB><value>           the settings the run read the
//                                          file with (after owner, before
//                                          any other entry)
//   moment<TAB><line><TAB><yyyymmdd-hhnnss><TAB><machine>[<TAB><id>]
//                                          a row whose values were read at
//                                          another moment than the run's
//                                          (after the settings; each line
//                                          once, in order), for the rest
//                                          and check files a settling
//                                          writes
//   title<TAB><bytes>                      each title line as read (after the
//                                          settings), when the run keeps lines
//   keep<TAB><line><TAB><sha-256 hex><TAB><rank><TAB><bytes>
//                                          a line a save is about to carry,
//                                          first kept: its key and its bytes
//                                          as read (line break included),
//                                          before the save's "expect"
// Texts are percent-encoded UTF-8 (a line's bytes percent-encoded as they
// are), ranges "2-40,45". The kept lines and titles are what a check file
// needs when the import file is no longer the one the run read: the
// settling writes it from them (see SettleUnfinishedRuns). A line counts only with
// its line break, so a line torn by the kill is left out; anything else that
// does not read as above makes the record malformed: it is renamed aside
// (".bad") and reported, never trusted. The running program holds an
// advisory lock (flock) on its record, so another program sharing the folder
// leaves a live run's record alone; a record another machine or another
// import folder wrote is left to its own program (a record naming the PC's
// id, to the program of that id, whatever the host names). A run that ended with rows
// left to a rest or check file keeps its record (with its "files" and "end")
// while its file is unchanged: that file is not imported again as a whole.
//
// A record is read within bounds: only a regular file (never a link, a FIFO
// or a device, and no open waits), of at most 64 MiB and 4,194,304 entries,
// whose lines are lines of the import file as it is now (its real size and
// line count, never what the record claims).
//
// No lock is asked for and no save sent
// that the record does not name first; once a write to it fails, nothing
// more is written and the run stops, so a record that fell behind errs only
// toward lines not stored or not known, never toward lines stored. The one
// entry still written after a failure is the release of the lock the record
// names (over what the failed write left): a start after it does not warn
// of a lock that was given back.
class TImportRunRecord
{
public:
    // How a save ended.
    enum class TOutcome { Stored, NotStored, Unknown };

    TImportRunRecord() = default;
    ~TImportRunRecord();
    TImportRunRecord(const TImportRunRecord&) = delete;
    TImportRunRecord& operator=(const TImportRunRecord&) = delete;

    // The run of the file ImportPath (as read at Open: Identity, Bytes)
    // starts at Stamp ("yyyymmdd-hhnnss"). DataLines are the 1-based line
    // numbers of its data lines. With a Folder the record is created there;
    // false (Error: the system's reason) when it cannot be, and then every
    // entry is refused (Failed()).
    // Settings go into the record's header.
    // Lines (when given) gives a line's bytes as read and, for a data line,
    // its key (false: it has none); the record keeps the title lines' bytes
    // at once and a data line's when a save first carries it. Called on
    // the thread of the entry, under the record's lock.
    using TLineSource = std::function<bool(int Line, QByteArray& Bytes, TRowKey& Key)>;
    bool Begin(const QString& Folder, const QString& ImportPath, const plat::TFileIdentity& Identity,
               const QString& Stamp, int TitleLines, const std::vector<int>& DataLines, QString* Error = nullptr,
               const TRunSettings& Settings = {}, TLineSource Lines = {});
    // The rows (by line) whose values were read at another moment than the
    // run's, for the header Begin writes after this.
    void SetRowMoments(const std::map<int, TRowMoment>& Moments) { FRowMoments = Moments; }
    // Lines stored at once (no save of their own to wait for).
    void Stored(const std::vector<int>& Lines);
    // The lock of Order is about to be asked for, under the server session
    // of log id Session (0: not known). False when the record cannot say
    // so: the lock must not be asked for.
    bool OrderLocked(const QString& Order, qint64 Session = 0);
    // The server answered the lock of Order just asked for with a refusal
    // (another session holds it): the run does not hold it.
    void OrderRefused(const QString& Order);
    // A release (it frees every lock of the session) was confirmed. After
    // the run ended with one not confirmed (HoldsRelease), the record then
    // goes as End would have let it go.
    void OrderReleased(const QString& Order);
    // A release of Order was tried and not confirmed (or is about to be
    // tried again): the session called the server at ServerMs at the
    // latest (ms since the epoch, the server's clock). The next start and
    // other imports count the server's drop of the session, and so the
    // order's freeing, from the latest such call.
    void ReleaseTried(const QString& Order, qint64 ServerMs);
    // The run ended with a release not confirmed: the record stays open
    // and locked after End, for the tries that follow, until OrderReleased.
    bool HoldsRelease() const;
    // The order of the last release tried and not confirmed since, empty
    // for none.
    QString UnreleasedOrder() const;
    // A save of Order carrying Lines is about to be sent, with what decides
    // it later when its answer is lost (Expect, empty for nothing); the
    // record is on the disk before this returns. False when it is not: the
    // save must not be sent (its lines stay pending). The lines not kept
    // before are kept first (see Begin), on the disk before the rows are
    // told (OnSaveRows); a line the source cannot give is not kept (a
    // settling then cannot write that save's check file without the file).
    bool SaveSent(const QString& Order, const std::vector<int>& Lines, const QByteArray& Expect = QByteArray());
    // Lines of a save whose outcome was not known, since found stored (or
    // not stored): on the disk before this returns.
    // Changed (of Lines, not stored) are lines whose part someone changed
    // since: they are left as they are, in no rest or check file.
    void Decided(const std::vector<int>& Lines, bool Stored, const std::vector<int>& Changed = {});
    // The outcome of the last save sent (on the disk before this returns).
    // Changed (of a save NotStored, read back during the run) are its lines
    // whose part someone changed since: left as they are, in no rest or
    // check file, as Decided leaves them.
    void SaveSettled(TOutcome Outcome, const std::vector<int>& Changed = {});
    // The rest and check files were written (empty: none was needed).
    void FilesWritten(const QString& RestPath, const QString& CheckPath);
    // The run ended: the record goes (see HoldsRelease).
    void End();

    // The lines the run has not stored, and those whose save has an outcome
    // that is not known (a save sent and not settled counts so).
    std::vector<int> RestLines() const;
    std::vector<int> CheckLines() const;
    int TitleLines() const { return FTitleLines; }
    const QString& Stamp() const { return FStamp; }
    // The run's number on this PC (gloOrvelLib_NextRunNumber, taken at
    // Begin; 0 when none could be had) and this PC's install id: with the
    // stamp and the host name, what names the run in the shared folder.
    quint64 RunNo() const { return FRunNo; }
    const QString& MachineId() const { return FMachineId; }
    const QString& ImportPath() const { return FImportPath; }
    const TRunSettings& Settings() const { return FSettings; }
    // The record's file, empty when there is none.
    const QString& RecordPath() const { return FPath; }
    // Why a write to the record failed (the first failure), empty when none did.
    QString WriteFailure() const;
    // Whether a write to the record failed: from then on the record on the
    // disk falls behind the run, which must take no new order and send no
    // save (a stop).
    bool Failed() const { return FFailed; }
    // The run ends without its record ending: the record stays on the disk
    // (for the next start or Open to settle, as a run that did not end),
    // closed and unlocked. For a run whose rest could not be handed over.
    void Leave();
    // Called with lines as they become stored, before the record says so;
    // false (Error: why) fails the record as a write to it would (a stop).
    using TStoredHook = std::function<bool(const std::vector<int>& Lines, QString& Error)>;
    void OnStored(TStoredHook Hook);
    // Called with the lines a save is about to carry (Sent: before the
    // record names the save), and with lines of a save since found not
    // stored (NotStored: before the record says so), so that no other
    // import stores them while that save's outcome is not known. False
    // fails the record as a write to it would (a stop); a save whose lines
    // could not be told is not sent.
    enum class TSaveRows { Sent, NotStored };
    using TSaveRowsHook = std::function<bool(TSaveRows Kind, const std::vector<int>& Lines, QString& Error)>;
    void OnSaveRows(TSaveRowsHook Hook);
    // The bytes written to the record so far.
    qint64 BytesWritten() const { return FBytesWritten; }
    // The order whose lock the record on the disk names as asked for and
    // not given back (empty for none): the next start names it. Of several
    // (a release failed, then the next order was asked for), the first.
    QString HeldLock() const;

    // Tests: called with each entry of every record before it is written
    // (after a failure too); an answer other than 0 is the error number the
    // write then fails with. Empty: none.
    static void SetEntryHookForTests(std::function<int(const QByteArray& Entry)> Hook);

private:
    // Under FMutex: the hook told of Lines; false when it failed (then the
    // record has failed too).
    bool TellStored(const std::vector<int>& Lines);
    bool TellSaveRows(TSaveRows Kind, const std::vector<int>& Lines);
    // False when the entry is not on the disk (true without a record file).
    bool Append(const QByteArray& Line, bool Sync);
    // After a failure, for an entry that only says less is held.
    bool AppendAfterFailure(const QByteArray& Line);

    enum TState : char { kNone = 0, kPending, kStored, kUnknown };
    mutable std::mutex FMutex;
    int FHandle = -1;
    QString FPath;
    QString FImportPath;
    QString FStamp;
    quint64 FRunNo = 0;
    QString FMachineId;
    TRunSettings FSettings;
    std::map<int, TRowMoment> FRowMoments;
    int FTitleLines = 0;
    std::vector<char> FState; // by line number
    TLineSource FLineSource;
    std::vector<bool> FKept; // by line number: its "keep" entry is written
    std::vector<int> FInFlight;
    QString FFailure;
    std::atomic<bool> FFailed{false};
    qint64 FBytesWritten = 0;
    bool FLeftFiles = false; // a rest or check file was written
    QString FRecordedLock;   // the lock the record on the disk names as held
    bool FLockAddedByLast = false; // the last lock asked for set FRecordedLock
    qint64 FRecordedSession = 0;   // the session the last "session" entry names
    QString FUnreleased;           // the order of the last release not confirmed
    bool FEnded = false;           // End was called
    TStoredHook FStoredHook;
    TSaveRowsHook FSaveRowsHook;
};

// Whose run a record is: the machine and the import folder of the program.
struct TRunOwner
{
    QString Machine;
    QString ImportFolder;
    // The PC's own id (gloOrvelLib_GetMachineId), empty when it has none.
    QString MachineId;
    // This machine (its host name and id), with ImportFolder (absolute, cleaned).
    static TRunOwner Here(const QString& ImportFolder);
};

// Now on the clock the PCs share (SharedNow: the server's) as the files'
// names and the memory of stored rows use it: "yyyymmdd-hhnnss".
QString RunStamp();
