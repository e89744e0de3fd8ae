#pragma once

#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "plan/model/datatype2.h"
#include "plan/model/keikaku_save_check.h"
#include "platform/datetime.h"
#include "qtxcommon/frm_base_import.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_run_settling.h"

class QTimer;
class THVLabel;
class TBuhin;
class TKeikaku;
class TStepIdForecast;
struct THVResponseRec;

// The program's import window: turns the rows of a parts file into parts of
// existing production orders. Created last by the start-up callback; it is
// the main window, and the program ends when it closes.
//
// The import run (on the base window's worker): every row names its order
// (SEIZONO). When the order number changes, the order held so far is
// rescheduled, saved and released, and the new order is looked up, locked
// and read into the plan data module's order. A row becomes a new part (or,
// with UniqueBuban, updates the part with its part number); a new part gets
// the steps of its process pattern (KOTEIPTNCD). Orders are marked while a
// run goes on: NOTFOUND (not in the order master), LOCK (another session
// holds it) and ERROR (a row failed, or the order could not be read or
// saved); a marked order is never saved and sends no further request.
//
// Whatever fails, no order is left locked by this session: the lock of the
// order held is released when the rows move on, after its save or a failed
// save, when the order is marked ERROR, and when the run ends in any way. A
// release that fails (or a lock request whose answer was lost, which the
// server may still grant) leaves a release pending: it is sent again at the
// end of the run, then 2 s after the failure and with gaps that double up to
// 25 s (or the keep-alive period when that is shorter) until the server
// confirms it; after a lost lock answer only a release sent twice the stall
// time after the lock was given up counts as the last one.
//
// Stopping: after Close during a run the order in hand is finished as a
// whole (the rest of its visit is taken), saved and released; no other
// order is locked, read or saved, and the rows not reached say so. When the program is being ended (a signal cancels the
// requests) the run takes no new step at all: no lock, read, number draw or
// save is sent after the signal, and no further row of the order in hand is
// taken. A save already sent is waited for within the shared shutdown
// budget; an answer that does not come is settled by reading the order back
// when the budget allows, otherwise the outcome is reported as not known.
// The release of the order held comes next and the logout right after it,
// before the rest of the run's work (rows, logs, the rest file).
//
// An order answer for another order than the one asked for is refused by
// the read (TKeikaku::RequestAPI): the row fails, the lock goes.
//
// The rows of an order that was not saved show that they were not imported.
// That mark belongs to one visit of the order (a run of consecutive rows):
// rows saved in an earlier visit of the same order keep their result.
class TFrmQtx4410 : public TFrmBaseImport
{
    Q_OBJECT

public:
    explicit TFrmQtx4410(QWidget* parent = nullptr);
    ~TFrmQtx4410() override;
    TFrmQtx4410(const TFrmQtx4410&) = delete;
    TFrmQtx4410& operator=(const TFrmQtx4410&) = delete;

    bool Checked_UniqueBuban() const { return FChecked_UniqueBuban; }
    bool Checked_SameBubanNG() const { return FChecked_SameBubanNG; }
    bool Checked_BubanLengthCut() const { return FChecked_BubanLengthCut; }
    plat::TDateTime ImpDate() const { return FImpDate; }
    // The mark of an order during and after a run ("NOTFOUND", "LOCK",
    // "ERROR"), empty when it has none. Safe from any thread.
    QString SeizoNoMark(const QString& SeizoNo) const;
    // True while a release of the session's locks waits for the server's
    // confirmation.
    bool ReleasePending() const { return FReleasePending; }
    // The retry step of the pending release (its timer's event): sends the
    // release when one is pending, its time has come and no import runs.
    void RetryPendingRelease();
    // When the pending release is sent next (monotonic ms, 0 for none).
    long long NextReleaseAt() const { return FNextReleaseMs; }
    // What a row stores: its order number, its part number (or that it has
    // none: a new part each time, whether the column is empty or not
    // selected), and each other column of the run's settings by name (an
    // empty one left out where the row stores with it what it stores
    // without the column: see the rule where the key is built), as
    // its check converts it (a date or a number as its value, so
    // "2027/1/11" is "2027/01/11" and "1,000" is "1000"; a text as stored,
    // its trailing blanks cut by the reader, its leading ones kept), in a
    // fixed order whatever the columns' order. A field that fails its
    // conversion keys by its trimmed text: the row fails its check anyway.
    // No server or master is asked.
    QString RowKeyText(const TCsvFile& Line, const TSettings& Settings) const override;
    // A row's part: its order and part number, as the row's checks read
    // them; none without a part number. A row updates it with *Update the
    // same part number* ticked.
    QString RowPartText(const TCsvFile& Line, const TSettings& Settings) const override;
    bool RowsUpdateTheirPart(const TSettings& Settings) const override;
    bool RowWithoutPartNumber(const TCsvFile& Line, const TSettings& Settings) const override;
    // Earlier versions wrote every empty column but the part number.
    QString FormerRowKeyText(const TCsvFile& Line, const TSettings& Settings) const override;
    // A row that may update its part, each text and date column it lacks
    // of the other layout's as an empty one.
    QString LayoutRowKeyText(const TCsvFile& Line, const TSettings& Settings, const TSettings& Other) const override;

    // The process-pattern rows (steps 1 and up of a pattern).
    std::unique_ptr<THVQuery> quePtn;

    THVLabel* labCsvFile = nullptr;
    THVLabel* labLastDate = nullptr;
    THVLabel* HVLabel2 = nullptr;
    THVLabel* HVLabel3 = nullptr;

protected:
    void DefineColumns() override;
    std::unique_ptr<TFrmQtxColSelect> CreateColSelectForm() override;
    void SetGridColumns(int Mode) override;
    std::unique_ptr<TCsvFile> CreateCsvFile(const QString& Path) override;
    void ReadGridIni(TCvMemIniFile& Ini) override;
    void WriteGridIni(TCvMemIniFile& Ini) override;
    // The part-number options travel with a run's rest and check files (the
    // length cut changes nothing and does not).
    TSettings RunSettings() const override;
    std::pair<QString, QString> RunSettingText(const QString& Key, const QString& Value) const override;
    bool IsAutoParam() override { return false; }
    void showEvent(QShowEvent* event) override;

    bool OpenCsv(int& ColCount) override;
    bool CanStartImport(QString& ErrMsg) override;
    bool BeforeImport() override;
    // An expectation KeikakuJudgeSave cannot read never will be judged.
    bool SaveExpectJudgeable(const QByteArray& Expect, QString& Why) const override;
    std::pair<QString, QString> RowOrderAndPart(const TCsvFile& Line) const override;
    bool ColumnValueSet(TColumnInfo* Column, const TFieldData& Field, QString& ErrMsg, QString& ErrID) override;
    void ImportRows(QStringList& LeftList, QStringList& DelList) override;
    bool CsvImport(int RowIndex, QString& ErrMsg, TLogKbn& LogKbn) override;
    void ThreadStep(const QString& Step) override;
    bool CanDeleteCsv(int LeftCount) override;
    bool TakesRowWhileStopping() override;
    void RowPassedOver(int RowIndex) override;
    // A row is stored with its order's save.
    bool StoresRowsAtOnce() const override { return false; }
    void OpenTargetChanged() override;

public:
    QString GetCellText(int ACol, int ARow) const override;
    QStringList RestFileNotes() const override;
    // The longest the reading back of an order after a save without answer
    // may take (ms), its tries and the waits for a server that is away
    // included; after it the save's outcome is not known and the order is
    // released.
    static inline int ReadBackCeilingMs = 60 * 1000;
    // The longest the import waits for a server that is away (refuses the
    // connection) or busy (503 or 429 with Retry-After) before an order's
    // lookup, lock or read fails (ms): a restart of the server does not fail
    // the rest of the file.
    static inline int ServerAwayMs = 60 * 1000;
    // The reads in all of an order whose answer is cut off in transfer
    // (the connection broke after the answer began), within ServerAwayMs.
    static inline int CutReadTries = 3;
    // The record's decider (SetSaveDecider): reads back the order of a save
    // a killed run left not known, ending within CeilingMs (and within
    // SettleReadMs) whatever the server does.
    static TImportRunRecord::TOutcome DecideRecordedSave(const QByteArray& Expect, int CeilingMs, QString& Why,
                                                         std::vector<int>& Changed);
    static inline int SettleReadMs = 700;

private:
    // RowKeyText; Former: as earlier versions gave it; AbsentAsEmpty: a row
    // that may update its part with each of these columns it lacks, of those
    // an empty value clears, as an empty one (LayoutRowKeyText).
    QString KeyText(const TCsvFile& Line, const TSettings& Settings, bool Former,
                    const QStringList& AbsentAsEmpty = {}) const;

    // The row of one line once its check passed.
    bool ImportLine(const QString& SeizoNo, QString& ErrMsg, TLogKbn& LogKbn);
    // Looks the order up, locks and reads it; False with the row's result
    // when the order cannot be imported (it is marked then).
    bool SwitchOrder(TKeikaku& Plan, const QString& SeizoNo, QString& ErrMsg, TLogKbn& LogKbn);
    // Leaves the order the plan holds: saves it when it is unmarked and in
    // edit, then releases the lock whatever happened.
    void LeaveOrder(TKeikaku& Plan);
    // What the order read back after a save without answer shows: tried
    // again, while the server is away, up to ReadBackCeilingMs. Judged as
    // the settling and the check file judge (KeikakuDecideSave); Changed
    // gets, for a save Absent, the lines whose part someone changed since.
    TSaveFound ReadBackSave(const QString& SeizoNo, const plat::Json& Expect, QString& Why, std::vector<int>& Changed);
    // Rows of the order held whose save was found not stored and whose part
    // someone changed since (Changed: their lines): taken out of the rows
    // not stored, each left as its part is and named in its grid row, the
    // error log and the order's log line.
    void LeaveChangedRows(const QString& SeizoNo, const std::vector<int>& Changed, const QString& Why);
    // The waits of one request for a server that is away or busy.
    struct TServerWait
    {
        long long StartMs = 0;
        int Tries = 0;
        bool Waited = false;
    };
    // Waits before a request that met a server away (no answer) or busy
    // (RetryAfterS >= 0) is sent again; the status bar says so. False when
    // it is not to be sent again: a stop, the end of the program, or
    // ServerAwayMs used up.
    bool WaitForServer(TServerWait& Wait, int RetryAfterS);
    // The status bar's note of a wait is taken back.
    void EndServerWait(TServerWait& Wait);
    // The saves of this run whose outcome was not known are read back once
    // more at the run's end: their rows are stored or not stored after all.
    void DecideUnknownSaves();
    // Reschedules and saves the order; False (order marked, log written)
    // when the server did not take it.
    bool SaveOrder(TKeikaku& Plan);
    // Releases the session's lock when the plan holds one; a failed release
    // only adds a log line.
    void ReleaseLock(TKeikaku& Plan);
    // Sends the release of every lock of the session; a confirmation clears
    // the pending release (the one after a lost lock answer only when
    // FromKeepAlive).
    bool SendPendingRelease(TKeikaku& Plan);
    // The release request itself: allowed, and waited for, while the
    // program ends; then, once the program is being ended, the logout at
    // once.
    THVResponseRec SendRelease(TKeikaku& Plan);
    // A release is pending: the next try is scheduled (the gap grows with
    // each failure).
    void ScheduleRelease();
    // After an exception inside a row of SeizoNo: the order is marked and,
    // when the plan holds it or was switching to it, released and dropped.
    void AbandonOrder(TKeikaku& Plan, const QString& SeizoNo);
    // Reads the order's row: False when there is none; ID is its id (0 then).
    // Waits for a server that is away or busy (WaitForServer); raises when
    // the row cannot be read.
    bool FindOrder(const QString& SeizoNo, int& ID);
    // The order number of the current line, read from its own field.
    QString LineSeizoNo() const;
    void SetMark(const QString& SeizoNo, const QString& Mark);
    // The grid row of the worker's row index starts a new visit when its
    // order differs from the previous row's.
    void NoteRowVisit(int RowIndex, const QString& SeizoNo);
    // A row of an order other than the one held ends that order's visit
    // whatever becomes of the row: the order held is saved and released.
    void EndVisitOfOrderHeld(const QString& SeizoNo);
    void ClearVisits();
    // An OK row whose visit of its order was cancelled (not saved).
    bool RowCancelled(int ARow) const;
    // An OK row whose visit's save has an outcome that is not known.
    bool RowUnknown(int ARow) const;
    // An OK row whose save's outcome, not known at first, was found stored.
    bool RowFoundStored(int ARow) const;
    // Importing a check file: its rows of the order just read (Answer)
    // decided by what their saves made (see KeikakuJudgeSave).
    void JudgeCheckSaves(const QString& SeizoNo, const plat::Json& Answer);
    // The visit of the order held ends with a save whose outcome is not
    // known (its rows say so).
    void SetUnknown(const QString& SeizoNo);
    bool HasMark(const QString& SeizoNo) const { return !SeizoNoMark(SeizoNo).isEmpty(); }
    // The steps of a process pattern, read once per run.
    const TKPtnMstRecArray& PatternRows(const QString& KoteiPtnCd);
    // The step ids to ask for with Part's pattern of Size steps: with the
    // first pattern of an order, the ids of the whole visit.
    int StepIdBlock(const TKeikaku& Plan, const TBuhin& Part, int Size);
    // The first part of the order in hand with the part number Number (not
    // empty), or none.
    TBuhin* PartByNumber(TKeikaku& Plan, const QString& Number);
    // The lookups of a run start and end together with it.
    void EndRunRounds();
    void ReadKoteiPtnList();
    // An order-level line of the error log (no CSV line under it).
    void LogOrderLine(const QString& Msg);
    // The rows added to the order held are not stored (its save failed or
    // has an outcome that is not known, or the order was given up): each is
    // named in the error log with its line, and its grid row says so (Msg
    // when given, else that its order was not saved).
    void LogPlanRowsNotStored(bool Unknown, const QString& Msg = QString());
    static QString ServerText(const THVResponseRec& Response);
    // Whether an error answer is the server's own refusal (its JSON error
    // body): then the request was not carried out.
    static bool ServerRefused(const THVResponseRec& Answer);
    // The session's logout, sent now through the worker's client (the
    // program is being ended: it goes right after the release, within the
    // budget, before the window's last work); once confirmed the end of the
    // program sends none.
    static void LogoutNow();

private:
    plat::TDateTime FImpDate = 0;
    bool FChecked_UniqueBuban = false;
    bool FChecked_SameBubanNG = false;
    bool FChecked_BubanLengthCut = false;
    // The order marks, keyed by the exact order number. The worker writes
    // them while the grid draws from them.
    std::map<QString, QString> FSeizoNoList;
    // The message of an order marked LOCK, for each of its rows.
    std::map<QString, QString> FLockMessages;
    // Each grid row's visit (index 0 is row 1), the latest visit of each
    // order and the visits whose rows were not saved.
    std::vector<int> FRowVisit;
    std::map<QString, int> FOrderVisit;
    std::set<int> FCancelledVisits;
    std::set<int> FUnknownVisits;
    // Whether the visit of row ARow (1-based) is one of Visits; read under
    // the order-mark mutex, as the grid asks while the worker writes.
    bool RowVisitIn(int ARow, const std::set<int>& Visits) const;
    QString FLastRowSeizoNo;
    int FVisitCount = 0;
    mutable std::mutex FSeizoNoMutex;
    // The server id of the order held.
    int FOrderID = 0;
    // The order the current row's check found (null when it checked none)
    // and its id.
    QString FCheckedSeizoNo;
    int FCheckedSeizoID = 0;
    std::atomic<bool> FReleasePending{false};
    std::atomic<bool> FReleaseAfterLostLock{false};
    // Monotonic ms: a lock given up without an answer may still be granted
    // until then.
    std::atomic<long long> FLostLockUntilMs{0};
    std::atomic<long long> FNextReleaseMs{0};
    std::atomic<int> FReleaseGapMs{0};
    std::unique_ptr<QTimer> FReleaseTimer;
    QStringList FKoteiPtnList;
    bool FKoteiPtnListRead = false;
    // One run's pattern rows by pattern code.
    std::map<QString, TKPtnMstRecArray> FPatternRows;
    std::unique_ptr<TStepIdForecast> FStepIdForecast;
    // The step ids the order held still expects to insert; -1 before its
    // first pattern.
    int FStepIdsAhead = -1;
    // An order of this run could not be saved: the file stays.
    bool FOrderFailed = false;
    // The rows added to the order held, not yet saved: the 0-based row
    // index and the line as read.
    std::vector<std::pair<int, QString>> FPlanRows;
    // Grid rows (1-based) that went in but whose order was not stored, and
    // whether that save's outcome is not known (guarded by FSeizoNoMutex).
    std::map<int, bool> FNotStoredRows;
    // Of those, the rows whose message says more than that their order was
    // not saved (its save was refused for the order's size).
    std::map<int, QString> FRowNotStoredMsg;
    // What the rest file's note adds: the orders of this run too large for
    // the server.
    QStringList FTooLargeNotes;
    // Grid rows (1-based) of a save not known at first and found stored at
    // the run's end (guarded by FSeizoNoMutex).
    std::set<int> FFoundStoredRows;
    // The parts the rows of the order held set (by number), for what
    // decides its save, and those of them the rows added.
    std::set<int> FPlanParts;
    std::set<int> FAddedParts;
    // The order's part numbers, each at its first part (by position), for
    // the first FPartNumbersIndexed parts: a row looks its part up without
    // going through every part of a large order, and the index takes the
    // parts the rows add as they come.
    std::unordered_map<QString, int> FPartNumbers;
    int FPartNumbersIndexed = 0;
    // Of the parts the rows of the order held update: their values as the
    // order was read (by number); and the file lines that set each part.
    std::map<int, plat::Json> FPartBefore;
    std::map<int, std::vector<int>> FPartLines;
    // The part the row in hand set, and its file line.
    int FRowPart = 0;
    int FRowLine = 0;
    // The file the run imports is a check file: each undecided row is
    // decided by what the save that carried it made (found by the row's key
    // beside the memory of rows, see FindCheckSaves). A row its save stored
    // is passed over (FRowPassedOver for the row in hand), named when the
    // part it added was changed since (StoredChanged); one whose part
    // someone changed since is left as it is (FRowLeftChanged); one that
    // cannot be decided is not imported, unless the user said at the click
    // that its part is missing; a row no save carried is an ordinary row.
    bool FCheckFileRun = false;
    bool FRowPassedOver = false;
    bool FRowLeftChanged = false;
    enum class TCheckVerdict { Stored, StoredChanged, Import, Changed, Undecided };
    struct TCheckSave
    {
        plat::Json Expect;
        QString SeizoNo;
        std::vector<int> Lines;
    };
    std::vector<TCheckSave> FCheckSaves;
    // By file line: a row of a save judged (the others are Undecided), and why.
    std::map<int, std::pair<TCheckVerdict, QString>> FCheckVerdicts;
    QString FCsvPath;
    // A save of this run whose outcome is not known: what decides it, its
    // order, its file lines and its rows (0-based row indexes).
    struct TUnknownSave
    {
        plat::Json Expect;
        QString SeizoNo;
        std::vector<int> Lines;
        std::vector<int> Rows;
    };
    std::vector<TUnknownSave> FUnknownSaves;
    // An order of this run has a save whose outcome is not known (yet).
    bool FSaveUnknown = false;
    TFrmQtxColSelect* FColSelect = nullptr; // the dialog of the running column command
};

// The one instance, set by the constructor and cleared by the destructor.
extern TFrmQtx4410* FrmQtx4410;
