#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <tuple>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "qtxcommon/import_run_record.h"

class TCsvFile;

// The rows that imports stored, kept in the error log's folder so that no
// import stores such a row a second time, whatever file carries it: the kept
// file corrected, a copy of it on another PC sharing the folder, a rest file
// corrected after its own import, or a file whose register of rest files was
// lost.
//
// A row is what its import would store, and its rank among the rows of its
// file that store the same (1 for the first): two equal rows of one file
// are two parts, and the second is not taken for the first. What a row
// stores is its window's key text (TFrmBaseImport::RowKeyText: the order,
// the part number or its absence, and every value the row sets, as the
// reader and the row's checks convert them), so a spreadsheet's re-save of a
// file (dates, numbers, quoting, line ends written otherwise) changes no
// row, a corrected value makes a new one, and equal rows are the same part
// of the same order whichever file carries them: a file renamed, copied or
// corrected is still recognised. A row that another file holds by chance is
// passed over just the same, but never silently: its result names the
// import that stored it and how to store it again on purpose. A rest or
// check file carries the ranks its rows had in the run's file (its
// settings note, see ReadRunRanks): the second of two equal rows stays the
// second wherever it goes.
//
// The note is a file a month, ".qtxstored-yyyymm" (the month by the clock
// the PCs share at the append, SharedNow: every time here is the server's), each appended and synced under its own lock before the
// run's record says the row is stored (a kill in between leaves the row
// noted and the save for the next start to decide). A run's file, start and
// PC are written once per month file, and its rows refer to that line by its
// byte offset:
//   qtx-stored<TAB>2
//   run<TAB><file name><TAB><run start yyyymmdd-hhnnss><TAB><machine>[<TAB><facts>]
//   row<TAB><sha-256 hex><TAB><rank><TAB><line><TAB><yyyymmdd-hhnnss stored>
//      <TAB><offset of its run line>[<TAB><part>[<TAB><its own moment>]]
//   read<TAB><sha-256 hex><TAB><rank><TAB><line><TAB><yyyymmdd-hhnnss>
//      <TAB><offset of its run line>
// (file name and machine percent-encoded UTF-8). A "read" line notes a row
// its run read and noted nothing else of (refused, its order failed, the
// run stopped), as the run ends: the row stays neither stored nor undecided
// by it and ends no other run's standing, but the memory then holds what
// the run read of every row, so that the kept file corrected is told by it
// (LookUpRowsRead); some kStoredRowBytes a row not stored, nothing for a
// row stored. A "row" or "sent" line of a row naming its part whose values
// were read at another moment than its run's (the kept file corrected, a
// row left as an earlier import read it: see RowsReadBefore) ends with that
// moment of its own, "read=<stamp>&by=<PC>[&byid=<install id>]" as the
// facts write them (see NoteMoments): the newer-values look-up judges the
// row by it, not by its run's. The facts (see TStoredRun)
// are what judges the run's rows for as long as the file keeps them,
// whatever became of its run's record: "<key>=<value>" joined by "&", each
// value percent-encoded, "read" and "by" (the moment its values were read
// and that PC), "digest" and "rows" (its file), "set" once a setting
// ("<key>:<value>", each percent-encoded), and for a rest or check file's
// import "wstart", "wby", "wdigest", "wrows" (the run that wrote it and its
// whole file); "pc" and "no" (the install id of the run's PC and the run's
// number there: what names the run beside its file, start and host name, so
// that two PCs of one host name importing one file name in one second
// write two runs), "byid" and "wbyid" (the install ids of the PCs of "by"
// and "wby"), and "kin" (the families of earlier imports its run took for
// its own file's at its click, see TStoredRun::Kin: "<base>:<start>:<PC>:
// <install id>" each percent-encoded, joined by ","); a key not known here
// is passed over, one known that does not
// read as written damages the file. A run line without them (an earlier
// version's) reads as before: its values read at its start, a rest file's at
// the stamp in its name. A "row" or "sent" entry
// of a row that names a part (its order and part number) ends with the
// part's digest (PartDigestOf, 16 hex digits), so that an update of that
// part finds the rows that set it (LookUpNewerParts); files written before
// it was added, without it, read as they did (their rows name no part). The single ".qtxstored" of
// earlier versions (header "qtx-stored<TAB>1", each row naming its run) is
// read as the oldest month and never written again. A row a save is about
// to carry is noted "sent" (the time it was sent) before the save goes, and
// "notstored" once that save is found not to have stored it: until then the
// row is undecided, for the save may have stored it though its answer was
// lost. Any import passes an undecided row over, naming the check file that
// decides it (that file's import stores it, or notes it stored), so that no
// other file stores it a second time meanwhile. A "row" entry makes it
// stored whatever came before; "sent" does not undo a row stored.
//
// An import notes a row in two lines, "sent" before its save and "row"
// once stored: some kStoredRowBytes with its part's digest (a 10,000-row
// day about 2.4 MB, a 30-day month about 71 MB, 90 days kept some 212 MB, a
// file refused beyond kStoredRowsMaxBytes some 2.3 million rows), and a "run" line per run a
// month file.
//
// Kept by age, never by size, and by the rows' own times, never by one PC's
// clock: a file goes (when a run notes its first rows, under the folder's
// lock file) once its newest entry is more than kStoredRowsKeepDays older
// than the shared clock, it is not this PC's month, and either each PC whose
// rows it holds has noted a row kStoredRowsKeepDays later than its newest
// there (each PC's rows age by its own times, so rows an older program
// stamped by a PC's clock that runs ahead make no other PC's rows look old) or nothing was appended to it for
// kStoredRowsKeepDays by the folder's clock (its last change against the
// note's newest; so the rows of a PC taken out of use go as well). A PC
// whose clock disagrees with the other PCs' rows (see TStoredRowsClock)
// deletes nothing and says so. The undecided rows of a file that goes are
// first carried into the current month with their times, so a save not
// decided is never forgotten. A file larger than kStoredRowsMaxBytes, not a
// regular file, or with a line that does not read as above (a torn last
// line aside) is refused, naming it, and no import starts until it is moved
// aside.
//
// Beside each file its index, in a few parts ("<file>.idx", "<file>.idx-
// <offset>", see import_stored_rows_index.h): its keys sorted with their
// standing by the bytes each part covers (and each run's own standing of a
// key more than one run noted, a record more a run), some
// kStoredRowIndexBytes a row noted by one import,
// then the lines that name a part sorted by the part's digest and the rows
// of each run, so that LookUpNewerParts and CountRowsNoted read only the
// parts and imports they look up (some kStoredRowPartIndexBytes more a row
// naming a part, in two lines). A
// run that appends writes a part of the lines past the last once they are
// 256 KiB (and, at its first note, of every file no longer written) and
// merges parts of like size at its first note. A look reads of a part only
// what its keys need (at most its buckets and fingerprints, some 1.25 bytes
// a row: a 10,000-row import's keys and former keys against four months of
// 10,000 rows a day about 1.5 MB), of its part rows nothing when they are
// all older than the moment looked from (a new file's run), and of each
// file only the lines past its index, so the first look of a program start
// costs what an import costs (qtx-bench-import --stored-rows 10000: 5.1 MB
// read against 3.0 MB with no rows noted). An index never hides a row: lines appended
// after it (by this program, or an older one that knows no index) are read
// as lines; a part that does not match its file's bytes or does not read as
// written is left aside and the file read from there.
//
// Each process keeps what it read of a folder's note (TStoredRowsNote and
// LookUpStoredRows share it, from any thread): a later look reads only the
// bytes appended since and the parts of the indexes its new keys need, a
// file again from its start only when it was replaced or shrank.
//
// A row has one standing in the note, by its first import that stored it
// (ReadStoredRows, LookUpStoredRows by line, LookUpNewerParts and the purge
// go by it), and each import that noted it has its own, by that import's
// own lines (stored stays stored; else undecided by its last save that
// carried it until its own line says that save did not store it), kept
// apart only for the rows more than one import noted: the look-up of every
// import of a row and CountRowsNoted go by those, so that a row is judged
// against each import that noted it, not only the first.
//
// The units: the look-ups and TStoredRowsNote (import_stored_rows.cpp), the
// rows' keys (import_stored_rows_keys.cpp), and behind internal headers the
// cache of what was read (import_stored_rows_memory), the files' lines
// (import_stored_rows_lines), their index (import_stored_rows_index and
// import_stored_rows_index_write.cpp) and the purge (import_stored_rows_purge).
inline constexpr int kStoredRowsKeepDays = 90;
inline constexpr qint64 kStoredRowsMaxBytes = qint64(512) << 20;
// The bytes a row stored takes, as an import notes it: in its month file
// (measured: qtx-bench-import --stored-rows 10000), and in the file's index.
inline constexpr int kStoredRowBytes = 236;
inline constexpr int kStoredRowIndexBytes = 57;
inline constexpr int kStoredRowPartIndexBytes = 146;
// A PC's clock disagrees with the rows of the other PCs when one of them
// noted a row more than a day later than it is now by this PC's clock, or
// when this PC notes its first rows since another PC's more than 30 days
// after that PC's newest row.
inline constexpr int kStoredRowsClockBehindDays = 1;
inline constexpr int kStoredRowsClockAheadDays = 30;
extern const QString kStoredRowsName; // the old single file
// The month file of the moment When (".qtxstored-yyyymm").
QString StoredRowsMonthName(double When);
// The bytes this process has read of notes of rows stored, all folders.
qint64 StoredRowsBytesRead();

// A row: the digest of what it stores and its rank among equal rows.
struct TRowKey
{
    QByteArray Digest; // SHA-256, raw
    int Rank = 0;
    bool operator<(const TRowKey& Other) const
    {
        return Digest != Other.Digest ? Digest < Other.Digest : Rank < Other.Rank;
    }
};

// The keys of a file's data lines (1-based numbers) from their key texts:
// the SHA-256 of the text (UTF-8), ranked by file order among equal texts,
// or by Carried where it names the digest (its n-th rank for the n-th row;
// rows beyond its list rank after its last).
std::map<int, TRowKey> RowKeysOf(const std::map<int, QString>& Texts, const TRowRanks& Carried = {});
// The ranks a file made of Lines (of the file Keys keys) carries: for each
// digest whose rows would rank otherwise in the new file, their ranks here,
// in file order.
TRowRanks RanksToCarry(const std::map<int, TRowKey>& Keys, const std::vector<int>& Lines);

// The key text of the current line of a reader, under the settings of the
// run that reads it (see TFrmBaseImport::RunSettings).
using TRowKeyText = std::function<QString(const TCsvFile& Line, const TRunSettings& Settings)>;
// The key text of a window that says nothing of its columns: the line's
// fields trimmed, without the empty ones at its end, each ended by a line
// break (which no field holds).
QString FieldsKeyText(const TCsvFile& Line);
// The keys of the data lines of the file Csv reads (from its first line),
// read under Settings, with the ranks its note carries: Text gives the key
// texts (empty: the program's, see SetRowKeyText). EInOutError when the
// file cannot be read.
std::map<int, TRowKey> RowKeysOfFile(TCsvFile& Csv, const std::vector<int>& DataLines, const TRunSettings& Settings,
                                     const TRowRanks& Carried, const TRowKeyText& Text = {});
// The program's key text, for the keys of a run settled after a kill
// (none: FieldsKeyText).
void SetRowKeyText(TRowKeyText Text);

// The part a row sets, known apart from the rest of what it stores: a
// digest of the text naming it (a window's order and part number; empty for
// a row that names no part, such as one without part number): the first 8
// bytes of its SHA-256, 0 for none.
quint64 PartDigestOf(const QString& Text);
// The parts of the data lines of the file Csv reads (from its first line)
// under Settings, by line, only those naming one: Text gives the text that
// names a line's part (see PartDigestOf).
using TRowPartText = std::function<QString(const TCsvFile& Line, const TRunSettings& Settings)>;
std::map<int, quint64> RowPartsOfFile(TCsvFile& Csv, const std::vector<int>& DataLines, const TRunSettings& Settings,
                                      const TRowPartText& Text);

// The import that stored a row.
struct TStoredBy
{
    QString File;    // the import file's name
    int Line = 0;    // its line there
    QString Stamp;   // its run's start, "yyyymmdd-hhnnss"
    QString Machine; // the PC
    QString When;    // when the row was stored, "yyyy/mm/dd hh:nn:ss"
    // Not known to be stored: the save that carried it (sent at When) has
    // no known outcome yet.
    bool Undecided = false;
    // The PC's install id and the run's number there (see TStoredRun).
    QString MachineId{};
    quint64 RunNo = 0;
};

// An import, as the memory names it: its file's name, its run's start
// ("yyyymmdd-hhnnss") and its PC, and where its run line keeps them the PC's
// install id and the run's number (two PCs of one host name, a file name
// and a second apart).
struct TImportId
{
    QString File;
    QString Stamp;
    QString Machine;
    QString MachineId{};
    quint64 RunNo = 0;
    bool operator<(const TImportId& Other) const
    {
        return std::tie(File, Stamp, Machine, MachineId, RunNo) <
               std::tie(Other.File, Other.Stamp, Other.Machine, Other.MachineId, Other.RunNo);
    }
    bool operator==(const TImportId&) const = default;
};

// Whether two PCs named by host name and install id are one: by both where
// both carry an install id, else (a line of an earlier version) by the host
// name alone.
inline bool SamePC(const QString& Machine, const QString& MachineId, const QString& OtherMachine,
                   const QString& OtherMachineId)
{
    return Machine == OtherMachine && (MachineId.isEmpty() || OtherMachineId.isEmpty() || MachineId == OtherMachineId);
}

// An import as its run line in the memory names it, with the facts kept
// beside it (see the format above): what judges its rows for as long as
// the memory keeps them, never only its run's record, which goes sooner.
struct TStoredRun
{
    QString File;
    QString Stamp;
    QString Machine;
    // The install id of its PC (gloOrvelLib_GetMachineId) and the run's
    // number there (gloOrvelLib_NextRunNumber): empty and 0 where the line
    // keeps none (an earlier version's, or none could be had).
    QString MachineId{};
    quint64 RunNo = 0;
    // When its values were read, and by which PC (its host name and install
    // id): its click, or the moment the rest or check file it imported
    // carries (empty: not kept).
    QString Read;
    QString ReadMachine;
    QString ReadMachineId{};
    QByteArray Digest; // its file's content, raw SHA-256 (empty: not kept)
    int Rows = -1;     // its file's data lines (-1: not kept)
    bool HasSettings = false;
    TRunSettings Settings; // what its rows were keyed under
    // Of a rest or check file's import: the run that wrote it and the whole
    // file that run read.
    QString WriterStamp;
    QString WriterMachine;
    QString WriterMachineId{};
    QByteArray WriterDigest;
    int WriterRows = -1;
    // The families of earlier imports its run took for its own file's at its
    // click (a re-save of a killed run's file passing that run's rows over
    // and storing the rest): each by its first import's file name without
    // its extension (and a rest or check file's "-rest-<stamp>"), start and
    // PC (host name and install id, empty where not known), RunNo 0. The
    // rows it stored are that file's too: its rest file, which holds them,
    // finds them as its own (see TBeforeFile::Kin). At most kStoredRunKinMax.
    std::vector<TImportId> Kin{};
};
inline constexpr int kStoredRunKinMax = 64;
// Every import the memory of Folder holds now (as long as a file keeps rows
// of it): false (Error) when the memory cannot be read.
bool StoredRuns(const QString& Folder, std::vector<TStoredRun>& Runs, QString* Error = nullptr);

// Whether Runs hold a run of the host name Machine by another install id
// than MachineId (another installation of the program on a PC of this
// name: a cloned disk image) since this installation's first run there.
bool OtherInstallOfHost(const std::vector<TStoredRun>& Runs, const QString& Machine, const QString& MachineId);
// True once (for the process) when the memory of Folder holds such a run:
// for the info log. ResetOtherInstallNoticeForTesting makes it due again.
bool OtherInstallNoticeDue(const QString& Folder, const QString& Machine, const QString& MachineId);
void ResetOtherInstallNoticeForTesting();

// For each import of Noted (the counts are set), the rows Folder's note
// holds as noted by it now (stored, or undecided), every one of them, those
// another import noted first too: what a file is measured against to tell
// its own earlier imports from other files'. false (Error)
// when the note cannot be read.
bool CountRowsNoted(const QString& Folder, std::map<TImportId, int>& Noted, QString* Error = nullptr);

// The latest moment ("yyyymmdd-hhnnss", on the clock every PC shares) at
// which the run of Stamp on Machine (of the install MachineId, where both
// name one) noted a row in Folder's note (stored,
// sent, or read as it ended): how long that run is known to have gone on,
// killed or not. Empty when it noted none. false (Error) when the note
// cannot be read.
bool LastRowNoted(const QString& Folder, const QString& Stamp, const QString& Machine, const QString& MachineId,
                  QString& Last, QString* Error = nullptr);

// Reads the rows stored noted in Folder (none when there is no file yet):
// false, with Error naming the file and why, when it cannot be read or is
// damaged. All of them: for tests and tools; an import looks up its own.
bool ReadStoredRows(const QString& Folder, std::map<TRowKey, TStoredBy>& Rows, QString* Error = nullptr);

// Which of Keys (by line) Folder's note holds now, stored or undecided.
bool LookUpStoredRows(const QString& Folder, const std::map<int, TRowKey>& Keys, std::map<int, TStoredBy>& Found,
                      QString* Error = nullptr);
// The same for two keys of each line, a row's Keys and its Former keys
// (as earlier versions keyed it), looked up in one reading of the indexes: a
// line is found by its key, else by its former key.
bool LookUpStoredRows(const QString& Folder, const std::map<int, TRowKey>& Keys,
                      const std::map<int, TRowKey>& Former, std::map<int, TStoredBy>& Found,
                      QString* Error = nullptr);
// The same with every import that noted each line's row now, stored or
// undecided, earliest first (as the imports came to the note), each by its
// own lines: a line is found by its key, else by its former key. What the
// judgement of rows stored before is given (see JudgeRowsBefore): the
// import that stored a row first is not the only one that may be the
// file's.
bool LookUpStoredRows(const QString& Folder, const std::map<int, TRowKey>& Keys,
                      const std::map<int, TRowKey>& Former, std::map<int, std::vector<TStoredBy>>& Found,
                      QString* Error = nullptr);

// Every import that read each line's row (by Keys), whatever it noted of
// it: stored, undecided, found not stored, or only read (see
// TStoredRowsNote::NoteRead), as the indexes of Runs (each import once,
// with its facts). What a file's rows are held against to tell which of
// them carry the values an earlier import read (see RowsReadBefore).
bool LookUpRowsRead(const QString& Folder, const std::map<int, TRowKey>& Keys,
                    std::map<int, std::vector<std::size_t>>& ReadBy, std::vector<TStoredRun>& Runs,
                    QString* Error = nullptr);

// The rows that set a part after a moment. For each of Parts (by line: the
// part a row of a run sets), the newest row another import noted as
// stored, or carried by a save not decided yet (Undecided), that names the
// same part and was noted at or after Since ("yyyymmdd-hhnnss", on the
// clock the PCs share), or by a run started then or after; rows of the runs
// Own says are not newer (this run's own, as the note names its file, start
// and PC, or values read before Since, or within its second by the caller's
// rule; the run as its run line names it, with when its values were read
// and by which PC, empty where it keeps none) do not count.
// Refresh
// reads first what was noted since the last look. The same reading as
// LookUpStoredRows: the rows of a part are kept apart, by its digest.
using TRunIsOwn = std::function<bool(const TStoredRun& Run)>;
bool LookUpNewerParts(const QString& Folder, const std::map<int, quint64>& Parts, const QString& Since,
                      const TRunIsOwn& Own, std::map<int, TStoredBy>& Found, bool Refresh = true,
                      QString* Error = nullptr);

// The newest moment Folder's note holds, as a stamp "yyyymmdd-hhnnss" on
// the clock the PCs share: the latest of its rows' times and its runs'
// starts (empty: it holds none). What an import's moment is held against
// (see JudgeClickMoment, util/shared_clock.h). false (Error) when the note
// cannot be read.
bool StoredRowsNewest(const QString& Folder, QString& Newest, QString* Error = nullptr);

// The files whose index a look wrote as it read them since this was last
// asked: the first look after an update of the program whose index they
// cannot read (or of a note kept by a version that wrote none) reads every
// month whole once and writes its index, a month at a time in bounded
// memory, which takes some seconds a month; later looks read only the
// indexes. Due (true) once for what was written, for the info log.
struct TStoredRowsIndexBuilt
{
    int Files = 0;
    qint64 Bytes = 0; // of their lines
    double Seconds = 0;
};
bool StoredRowsIndexBuiltNoticeDue(TStoredRowsIndexBuilt& Built);

// Whether the folder's note can be read and written (created when missing):
// false with Error naming the file and why.
bool StoredRowsWritable(const QString& Folder, QString* Error = nullptr);

// How a PC's clock stands against the rows the other PCs noted: the PC
// whose row is the newest, when (as TStoredBy::When), and how many days its
// clock and that row are apart.
struct TStoredRowsClock
{
    bool Ahead = false;
    bool Behind = false;
    QString Machine;
    QString When;
    int Days = 0;
};

// What is noted of rows: stored; carried by a save about to be sent; such a
// save found not to have stored them; read by a run that noted them
// nothing else (its "read" line: the run's own standing none).
enum class TRowNote { Stored, Sent, NotStored, Read };

// The rows a run stores, noted as they are stored.
class TStoredRowsNote
{
public:
    // The run of the file ImportPath (Keys: the keys of its data lines)
    // started at Stamp; its rows are noted in Folder (none without).
    // Lines in PassedOver were stored before and are not noted again.
    void Begin(const QString& Folder, const QString& ImportPath, const QString& Stamp,
               const std::map<int, TRowKey>& Keys, const std::vector<int>& PassedOver = {});
    // Notes Lines as stored (or as Kind says), synced: false (Error: the
    // file and why) when they could not be noted. OnlyNeeded (a settling,
    // which may repeat what the run noted before its kill): Sent only for
    // lines neither stored nor undecided by this run, NotStored only for
    // lines undecided by this run.
    bool Note(const std::vector<int>& Lines, QString& Error, TRowNote Kind = TRowNote::Stored,
              bool OnlyNeeded = false);
    // What its run line keeps beside the run (see TStoredRun: its File,
    // Stamp and Machine are Begin's), from its first line on.
    void NoteRun(const TStoredRun& Facts);
    // The parts its rows set (see RowPartsOfFile), noted with each row
    // "row" or "sent" from now on.
    void NoteParts(const std::map<int, quint64>& Parts);
    // The moments its rows' values were read at where that is not the
    // run's own (a row of the kept file corrected, left as an earlier import
    // read it), noted with each row "row" or "sent" that names its part
    // from now on, so that the newer-values look-up judges the row by it.
    void NoteMoments(const std::map<int, TRowMoment>& Moments);
    // Every other import that noted the row of Line, one of this run's, now
    // (stored, or undecided), earliest first, each by its own lines: none
    // when no other did. Refresh reads first what was noted since the last
    // look. false (Error: the file and why) when it cannot be read.
    bool NotedNow(int Line, bool Refresh, std::vector<TStoredBy>& By, QString& Error);
    // How this PC's clock stood against the other PCs' rows at the run's
    // first note: Ahead or Behind, and nothing was deleted by age.
    TStoredRowsClock Clock() const;
    // The row of Line is passed over: no longer this run's to note.
    void Forget(int Line);
    // Notes "read" every row of the run this note noted nothing of (not
    // stored, not sent: refused, its order failed, the run stopped), so
    // that the memory keeps what the run read of every row, and the kept
    // file corrected finds its unchanged rows as this run's values (see
    // RowsReadBefore). Once, as the run ends.
    bool NoteRead(QString& Error);

private:
    bool Append(const std::vector<int>& Lines, TRowNote Kind, QString& Error);

    mutable std::mutex FMutex;
    QString FFolder;
    QString FFile;
    QString FStamp;
    QString FMachine;
    QString FMachineId;
    quint64 FRunNo = 0;
    std::map<int, TRowKey> FKeys;
    std::map<int, quint64> FParts;
    std::map<int, QByteArray> FMoments; // as the lines write them
    QByteArray FFacts; // of its run line
    bool FPurged = false;
    TStoredRowsClock FClock;
    std::pair<QString, qint64> FAppended; // the file last appended to, and its size then
    // Where this run's "run" line stands in each month file (device, inode).
    std::map<std::pair<quint64, quint64>, qint64> FRunLines;
    std::set<int> FNoted; // lines appended by any note
};
