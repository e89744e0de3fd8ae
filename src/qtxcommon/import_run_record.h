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

// A save of a run whose outcome is not known: the lines it carried and what
// decides it later (its "expect" entry).
struct TUncertainSave
{
    std::vector<int> Lines;
    QByteArray Expect;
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
//   lock<TAB><order>                       a lock asked for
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
//   owner<TAB><machine><TAB><import folder>[<TAB><id>]  whose run it is
//                                          (after pid): the host name, and
//                                          the PC's own id when it has one
//   digest<TAB><sha-256 hex>               the content Open read (after owner)
//   setting<TAB><key><TAB><value>           the settings the run read the
//                                          file with (after owner, before
//                                          any other entry)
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
    // Lines stored at once (no save of their own to wait for).
    void Stored(const std::vector<int>& Lines);
    // The lock of Order is about to be asked for. False when the record
    // cannot say so: the lock must not be asked for.
    bool OrderLocked(const QString& Order);
    void OrderReleased(const QString& Order);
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
    // The run ended: the record goes.
    void End();

    // The lines the run has not stored, and those whose save has an outcome
    // that is not known (a save sent and not settled counts so).
    std::vector<int> RestLines() const;
    std::vector<int> CheckLines() const;
    // The saves whose outcome is not known (the one in flight among them),
    // with what decides each: what the check file's import judges by.
    std::vector<TUncertainSave> UncertainSaves() const;
    int TitleLines() const { return FTitleLines; }
    const QString& Stamp() const { return FStamp; }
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
    TRunSettings FSettings;
    int FTitleLines = 0;
    std::vector<char> FState; // by line number
    TLineSource FLineSource;
    std::vector<bool> FKept; // by line number: its "keep" entry is written
    std::vector<int> FInFlight;
    QByteArray FInFlightExpect;
    std::vector<TUncertainSave> FUncertain;
    QString FFailure;
    std::atomic<bool> FFailed{false};
    qint64 FBytesWritten = 0;
    bool FLeftFiles = false; // a rest or check file was written
    QString FRecordedLock;   // the lock the record on the disk names as held
    TStoredHook FStoredHook;
    TSaveRowsHook FSaveRowsHook;
};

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
// entry that cannot be written is an Error as a file is. CheckSaves is
// no longer written beside a check file: what decides its rows is kept with
// the memory of rows as each save goes (import_sent_saves.h), found by the
// rows' keys.
//
// With Keys (the keys of the run's data lines, see RowKeysOf), each note
// also carries the ranks its file's rows had in the run's file wherever
// they differ from their own order in the new file (see ReadRunRanks), so
// that the second of two equal rows is the second there too; a file
// adopted keeps the ranks its note has.
TRestFiles WriteRestFiles(const QString& Folder, const QString& ImportPath, const QString& Stamp,
                          const QByteArray& Bytes, int TitleLines, const std::vector<int>& RestLines,
                          const std::vector<int>& CheckLines, bool AdoptExisting = false,
                          const TRunSettings& Settings = {},
                          const std::vector<TUncertainSave>& CheckSaves = {},
                          const std::map<int, TRowKey>* Keys = nullptr);

// The settings of the run that wrote the rest or check file Name, from its
// note in Folder (".<Name>.settings": a first line "qtx-settings<TAB>1", then
// "setting<TAB><key><TAB><value>" each, percent-encoded, then the ranks
// carried, "rank<TAB><sha-256 hex><TAB><rank>,<rank>..." each). Read within
// bounds (a regular file of at most 32 MiB, 64 settings, and ranks of at
// most 4,194,304 rows). False without
// an Error when there is no note (a file that no run of this folder wrote,
// or one of a run without settings); false with the note's path and why
// when it cannot be read or does not read as written.
bool ReadRunSettings(const QString& Folder, const QString& Name, TRunSettings& Settings, QString* Error = nullptr);
// The ranks carried in that note (none when there is no note, or it holds
// none): the rows of a digest not named there rank by their order in the
// file. False (Error as above) when the note cannot be read.
bool ReadRunRanks(const QString& Folder, const QString& Name, TRowRanks& Ranks, QString* Error = nullptr);
// The path of that note.
QString RunSettingsNotePath(const QString& Folder, const QString& Name);
// The settings of the run that wrote the rest or check file Name, from that
// run's record in Folder (one whose "files" entry names a file of that
// name), for a file whose note is gone: false when no such record with
// settings is there.
bool RunSettingsFromRecord(const QString& Folder, const QString& Name, TRunSettings& Settings);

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

// Whether a file name is one WriteRestFiles gives: "<name>-rest-<stamp>" or
// "-check-", perhaps "-<n>", and an extension.
bool IsRestFileName(const QString& Name);
// Whether it is a check file's name ("-check-"): its import passes over the
// rows their orders hold, and its rows not stored go into a check file again.
bool IsCheckFileName(const QString& Name);

// The bytes of each line (0-based: line 1 first) as offset and length, its
// line break (CR LF, LF or a lone CR) included. The code pages a file is
// imported in never hold a CR or LF byte inside a character: TCsvFile
// refuses the others (UTF-16, UTF-32) when it opens a file.
std::vector<std::pair<qsizetype, qsizetype>> LineSpans(const QByteArray& Bytes);

// A run found unfinished in a log folder, settled now.
struct TSettledRun
{
    QString RecordPath;
    QString ImportPath;
    QString RestPath;  // empty: no line was left
    QString CheckPath; // empty: no save was in flight or unknown
    QString LockedOrder; // the order whose lock may still be held, empty for none
    // Lines of a save found not stored whose part someone changed since:
    // left as they are, in no file, named to the user.
    std::vector<int> ChangedLines;
    QString Problem;     // non-empty: the record could not be settled (and why)
    bool FileChanged = false; // the import file is no longer the one the run read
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

// The run that holds an order's lock, as the records in a folder show it: a
// record (of another PC, or of a program that still runs) that locked the
// order, did not give it back and did not end. Its import file, its start
// (PC's time, "yyyymmdd-hhnnss"), its PC, and the latest time the server
// frees the order: the record's last entry plus the server's session
// time-out (kServerSessionMinutes), "yyyy/mm/dd hh:nn:ss".
struct TOrderHolder
{
    QString ImportPath;
    QString Stamp;
    QString Machine;
    QString FreeBy;
    // Its program still runs (it holds the record's flock): the import goes
    // on, and its session with the lock stays alive.
    bool Running = false;
};
inline constexpr int kServerSessionMinutes = 16;
// False when no record shows it. Except: a record not to look at (the run's
// own).
bool OrderHeldByRun(const QString& Folder, const QString& Order, TOrderHolder& Holder,
                    const QString& Except = QString());

// The rest and check files imported, noted in the error log's folder
// (".qtximported": one line of name, SHA-256 and time each) so that none is
// imported twice, by any program sharing the folder. Whether the file Name
// of content Digest was imported (When: at what time, "yyyy/mm/dd hh:nn:ss");
// Error when the note cannot be read.
// Left gets the rest and check files that import wrote, when it noted them
// (Known).
struct TImportLeft
{
    bool Known = false;
    QString RestPath;  // empty: none was written
    QString CheckPath;
};
bool RestFileImportedBefore(const QString& Folder, const QString& Name, const QByteArray& Digest,
                            QString* When = nullptr, QString* Error = nullptr, TImportLeft* Left = nullptr);
// Whether a rest or check file of that name was imported, whatever its
// content (corrected before its import, say); false when the note cannot be
// read.
bool RestFileNameImportedBefore(const QString& Folder, const QString& Name);
// Notes its import, under the note's lock and synced: false when it was
// noted already (When) or cannot be noted (Error).
bool NoteRestFileImport(const QString& Folder, const QString& Name, const QByteArray& Digest,
                        QString* When = nullptr, QString* Error = nullptr);
// Notes, beside the import of the file Name of content Digest (noted
// before), the rest and check files it wrote (empty: none), so that a
// refusal to import it again names them, on any PC sharing the folder.
// False (Error) when it could not be noted.
bool NoteRestFileLeft(const QString& Folder, const QString& Name, const QByteArray& Digest, const QString& RestPath,
                      const QString& CheckPath, QString* Error = nullptr);

// The check file in Folder of the run that wrote the rest file Name (the
// same name with "-check-" for "-rest-", the same stamp) that is not noted
// as imported: the rest file waits for it, so that a part set by a row of
// each ends with the later row's values whichever is imported first. Empty
// when there is none (or Name is no rest file).
QString CheckFileBeforeRest(const QString& Folder, const QString& Name);

// The check file in Folder that decides the rows a save of the run of the
// file Name started at Stamp carried: the first check file named after
// that file, of a stamp not before Stamp, that is not noted as imported
// (the run's own, or the check file a later import of it left). Empty
// when there is none yet (the run did not end, or was not settled).
QString CheckFileOfRun(const QString& Folder, const QString& Name, const QString& Stamp);

// The PC's time as the files' names use it: "yyyymmdd-hhnnss".
QString RunStamp();
