#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QColor>
#include <QFont>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <vector>

#include "component/hv_query.h"
#include "platform/exception.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon/import_rows_before.h"
#include "qtxcommon/import_sent_saves.h"
#include "qtxcommon/import_stored_rows.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTableView;
class QTimer;
class TCsvFile;
class TCvMemIniFile;
class TFieldData;
class TFrmQtxColSelect;
class TFrmQtxCsvFileSetting;
class TImportPreviewModel;
class TImportRunRecord;
class TStoredRowsNote;
struct TKeptRun;
struct TImportLeft;
struct TLockHolderSaid;
class THVLabel;
class THVPanel;
class THVStatusBar;
class THVTitle;
class THVToolButton;

// The reusable import window: menu, tool bars, title, preview grid, progress
// panel and status bar. It owns the import settings (TImportManager) and the
// open file (TCsvFile); it lets the user set folders and files (the file
// settings dialog), choose and order the columns (the column dialog) and open
// a file into the preview grid under the import folder's lock file.
//
// A concrete window derives from it and defines its columns. Qt calls no
// virtual function of a derived class from a base constructor, so the derived
// window's constructor ends with FormCreate() and its destructor starts with
// FormDestroy(); both run once.
//
// The preview grid is a model (TImportPreviewModel) and a view: column 0 is
// 18 pixels wide, column 1 is the judge column headed by "KEKKA", the
// selected columns start at column 2, each header holding its TColumnInfo;
// further fields have no header.
// The figure of the progress label and bar: Done of Total rows as a whole
// percentage, rounded; 0 without rows.
int ImportProgressPercent(int Done, int Total);

// What is said of an order a program that ended may leave locked: the order
// and until when at the latest (FreeBy, "yyyy/mm/dd hh:nn:ss": the server's
// session time-out after that program's last call).
QString OrderLeftLockedText(const QString& Order, const QString& FreeBy);
// What is said of a release of Order the server did not confirm: what its
// StatusCode means (0: no answer came), and that the order stays locked
// until a release gets through or the logout, or, should the program end at
// NowSecs (seconds since the epoch) without either, until the session's
// time-out after that last call.
QString OrderNotReleasedText(const QString& Order, int StatusCode, qint64 NowSecs);

class TFrmBaseImport : public QMainWindow
{
    Q_OBJECT

public:
    explicit TFrmBaseImport(QWidget* parent = nullptr);
    ~TFrmBaseImport() override;

    // Creation (the window's steps in their order) and closing.
    void FormCreate();
    void FormDestroy();

    TImportManager* ImpManager() const { return GetImpManager(); }
    TCsvFile* CsvFile() const { return FCsvFile.get(); }
    void SetCsvFile(std::unique_ptr<TCsvFile> Value);
    int StartCol() const { return FStartCol; }
    int JudgeCol() const { return FJudgeCol; }
    bool AutoExecuteFlg() const { return FAutoExecuteFlg; }
    bool KankakuExecuteFlg() const { return FKankakuExecuteFlg; }
    const QString& SheetName() const { return FSheetName; }
    const QStringList& LogList() const { return FLogList; }
    TImportPreviewModel* Preview() const { return FPreview; }
    TFileExtensionSet FileOpenTypeSet() const { return FFileOpenTypeSet; }

    // For DefineColumns: a new column definition ("NULL_COLUMN" is reserved).
    TColumnInfo* AddColumn(const QString& FieldNM, const QString& Caption, TFieldType FieldType, int MaxLength,
                           int MaxDecimal, bool PrimaryKey, bool MustFlg, bool DefaultFlg, bool LengthCutFlg);

    // ---- Commands --------------------------------------------------------------------
    void meiOpenClick();
    int meiCsvSetClick() { return ShowFileSetting(); }
    void meiSetUpClick();
    void meiStatusBarClick();
    void meiCloseClick() { close(); }

    // The column command in its three steps (meiSetUpClick runs them with
    // the dialog shown modally in between): the dialog filled and wired, and
    // its result taken on OK.
    std::unique_ptr<TFrmQtxColSelect> PrepareColSelectForm();
    void TakeColSelectResult(TFrmQtxColSelect& Dlg);
    // The file settings command in the same way.
    std::unique_ptr<TFrmQtxCsvFileSetting> PrepareFileSetting();
    void TakeFileSetting(TFrmQtxCsvFileSetting& Dlg);

    // The next file of a folder import: by name, or by file time then name;
    // the extension without regard to letter case; never the lock file.
    QString GetNextCsvFile();

    // The settings ini: the per-user SetUp folder, the program's name + ".ini".
    static QString SetUpIniFileName();

    // The log routing: Stage 0 start-up, 1 import start and end and file
    // errors, 2 a row (the text gets the line number), 3 shut-down. Warnings
    // and failures go to the error log (with the open file's current line
    // quoted on the next line), information to the info log; both are
    // appended at once. A line that cannot be written is noted (see
    // LogWriteFailed) and does not raise, but for the start-up's line: a log
    // that cannot be opened at the start is shown and ends the program.
    virtual void WriteLog(int Stage, const QString& Msg, TLogKbnSet Kinds, int LineNo);
    // The same with the line to quote given (empty: none).
    void WriteLogWithText(int Stage, const QString& Msg, TLogKbnSet Kinds, int LineNo, const QString& RowText);
    // A log line of this run (or, outside a run, since the last run) could
    // not be written: the window said so once and the summary marks the log
    // as incomplete.
    bool LogWriteFailed() const;

    // ---- The import run -----------------------------------------------------------------
    // The import command: walks the open file's data lines on a worker of the
    // default pool; a finishing step on the main thread writes the logs and
    // deletes or moves the file after a clean run. Open, import and both
    // settings commands are off until the finishing step has run.
    void meiImportClick();
    bool Running() const { return FRunning; }
    // Close during a run (or the end of the program) asks the run to stop:
    // no row is taken that TakesRowWhileStopping() does not claim, and the
    // window closes once the finishing step has run. Safe from any thread.
    // A write to the run record that fails stops the run as well, and then
    // no row is taken at all (RunRecordFailed).
    bool StopRequested() const;
    bool RunRecordFailed() const;
    // After a run that was stopped: the first grid row it did not reach
    // (those rows have no result and say so); 0 when it was not stopped.
    int NotReachedFrom() const { return FNotReachedFrom; }
    // Whether a grid row is one that a stopped run did not reach.
    bool RowNotReached(int ARow) const;
    // An Open is reading its file (it shows its progress and lets the
    // window paint; Close stops it).
    bool Opening() const { return FOpening; }
    // An Open that has read this long shows its progress (ms).
    static inline int OpenProgressAfterMs = 500;
    // The file that Open would take now (the settings' file, or the next
    // file of the folder), empty when there is none.
    QString OpenTarget();
    // The progress refresh (every 2,000 ms during a run): "n / N (p%)".
    void TimerTimer();
    // What a row of a file stores, as text (see import_stored_rows.h): the
    // key of the rows stored before, so that a spreadsheet's re-save of a
    // file changes no row and a corrected value makes a new one. Line stands
    // on the row (read as the run reads it), Settings are the run's (see
    // RunSettings: "columns" names the field of each position). The base
    // knows nothing of its columns: the fields, trimmed (FieldsKeyText).
    // Pure: no server, no master, no window state but the column
    // definitions; any thread while no run goes on.
    virtual QString RowKeyText(const TCsvFile& Line, const std::vector<std::pair<QString, QString>>& Settings) const;
    // The part a row sets, as text (see PartDigestOf): empty for a row that
    // names no part by itself, and in the base, which knows no parts. As
    // pure as RowKeyText.
    virtual QString RowPartText(const TCsvFile& Line, const std::vector<std::pair<QString, QString>>& Settings) const;
    // Whether a row that names its part (RowPartText) updates that part
    // when the order holds it, under a run's Settings: such a row never
    // puts back values older than another import's (see
    // PassOverRowsStoredBefore). The base: never.
    virtual bool RowsUpdateTheirPart(const std::vector<std::pair<QString, QString>>& Settings) const;
    // Whether a row has no part number (a standard part, the same in many
    // files): such rows show that a file is made of an earlier import's
    // rows, never that it holds that import (see JudgeRowsBefore). The
    // base, which knows no parts: never. As pure as RowKeyText.
    virtual bool RowWithoutPartNumber(const TCsvFile& Line,
                                      const std::vector<std::pair<QString, QString>>& Settings) const;
    // The key text earlier versions gave the row (empty: RowKeyText's):
    // the rows they noted are found by it too, so that a file imported
    // before an update is known after it.
    virtual QString FormerRowKeyText(const TCsvFile& Line,
                                     const std::vector<std::pair<QString, QString>>& Settings) const
    {
        (void)Line;
        (void)Settings;
        return QString();
    }
    // The key text a row that may update its part would have had in a file
    // laid out as another run's Other settings say: with each value column
    // it lacks of those, empty (empty: no other text than RowKeyText's), so
    // that the kept file corrected without its empty columns is told to be
    // the file that run read (see JudgeRowsBefore). As pure as RowKeyText.
    virtual QString LayoutRowKeyText(const TCsvFile& Line, const std::vector<std::pair<QString, QString>>& Settings,
                                     const std::vector<std::pair<QString, QString>>& Other) const
    {
        (void)Line;
        (void)Settings;
        (void)Other;
        return QString();
    }

    // ---- Automatic and interval runs ---------------------------------------------------
    // On activation: the automatic run when AutoExecuteFlg is set, else the
    // interval timer started when KankakuExecuteFlg is set; neither while
    // Escape is held down. An activation during a run starts nothing.
    void FormActivate();
    // Opens the file the settings name (the next one of the folder) and
    // imports it without the user.
    void AutoExecute();
    // The next file of an automatic run over a folder; closes the window when
    // none is left.
    void ContinueAutoExecute();
    // The interval timer's tick: the timer stops once the flag is off; the
    // interval step runs either way.
    void KankakuTimerTimer();
    // The text of a data cell: the judge and message columns from the row's
    // result, any other column from the file.
    virtual QString GetCellText(int ACol, int ARow) const;
    // What the grid shows of that text: its beginning, with a mark when it
    // goes on (TImportPreviewModel::CellShown); a field of the file is never
    // copied whole for it.
    QString GetCellTextShown(int ACol, int ARow) const;
    // How a cell is drawn: the view's delegate asks this for every cell.
    struct TCellStyle
    {
        QString Text; // as shown (GetCellTextShown)
        QColor Background;
        QColor Foreground;
        bool Bold = false;
        Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
        // Shown when the pointer rests on the cell; the message of the
        // message column (up to ToolTipChars characters), empty elsewhere.
        QString ToolTip;
    };
    TCellStyle CellStyle(int ACol, int ARow) const;
    static constexpr int ToolTipChars = 2048;
    // The message column: after the selected columns.
    int MessageCol() const;
    // What the last finishing step did with the file.
    const TAfterImportResult& LastAfterImport() const { return FLastAfterImport; }
    // The files the last run wrote for its rows not stored (the rest file)
    // and for those whose save has an outcome that is not known (the check
    // file), beside the error log; empty when none was needed.
    const QString& LastRestFile() const { return FLastRestFile; }
    const QString& LastCheckFile() const { return FLastCheckFile; }
    // Settles the runs of this log folder that this program's machine and
    // import folder left unended (a killed program): their rest and check
    // files are written, the info log says so for each and, in an
    // interactive run, one box for all of them. Run at Open (whole; the end
    // of the program stops it) and at the start (in slices of SettleSliceMs
    // between which the window's events run, the box once it is done).
    void SettleUnfinishedRuns();
    static inline int SettleSliceMs = 300;
    // A save whose outcome a record does not know is decided by reading its
    // order, on the window's thread: those reads take at most
    // SettleStepReadMs in one settling step (a slice, or Open) and
    // SettleReadsMs in all the start's settling, so that a server that
    // does not answer never holds the window more than about a second. A
    // save not read in time stays not known (its rows go to the check file,
    // whose import decides them).
    static inline int SettleStepReadMs = 700;
    static inline int SettleReadsMs = 3000;
    // The runs the box of a settling names in full; it counts the others.
    static inline int SettledRunsShown = 5;
    // The sentences that name a run's rest and check files, or why they
    // could not be written (empty parts say nothing).
    static QStringList RestFileTexts(const QString& RestPath, const QString& CheckPath, const QString& Error);
    // What the note of a run's rest file adds after naming it (an order the
    // server refuses for its size: what its rows wait for).
    virtual QStringList RestFileNotes() const { return {}; }
    // Returns when no run is going on (the worker's hand-over is served).
    void WaitForRun();

    // ---- Components ------------------------------------------------------------------
    QMenu* meiFile = nullptr;
    QMenu* meiEdit = nullptr;
    QMenu* meiView = nullptr;
    QAction* meiOpen = nullptr;
    QAction* meiImport = nullptr;
    QAction* meiStop = nullptr;
    QAction* meiFileSetting = nullptr;
    QAction* meiColumnsSetting = nullptr;
    QAction* meiClose = nullptr;
    QAction* meiCsvSet = nullptr;
    QAction* meiSetUp = nullptr;
    QAction* meiToolbar = nullptr;
    QAction* meiStatusBar = nullptr;
    THVToolButton* tobFile = nullptr;
    THVToolButton* tobEdit = nullptr;
    THVToolButton* tobView = nullptr;
    THVToolButton* tobOpen = nullptr;
    THVToolButton* tobImport = nullptr;
    THVToolButton* HVToolButton3 = nullptr;
    THVToolButton* HVToolButton4 = nullptr;
    THVPanel* pnTITLE = nullptr;
    THVTitle* HVTitle = nullptr;
    THVLabel* lbOnTimer = nullptr;
    THVPanel* panTop = nullptr;
    QTableView* stgImport = nullptr;
    THVPanel* panProgress = nullptr;
    THVLabel* labProgress = nullptr;
    QProgressBar* ProgressBar = nullptr;
    THVStatusBar* stbBase = nullptr;
    QTimer* Timer = nullptr;
    QTimer* KankakuTimer = nullptr;
    std::unique_ptr<THVQuery> queLog;
    std::unique_ptr<THVQuery> queImport;

protected:
    // The folder of the error log, where the rest files and run records are.
    QString ErrorLogFolder() const;
    // ---- The window's steps ------------------------------------------------------------
    virtual std::unique_ptr<TCvMemIniFile> CreateIniFile(const QString& Path);
    virtual std::unique_ptr<TCsvFile> CreateCsvFile(const QString& Path);
    virtual TImportManager* GetImpManager() const { return FImpManager.get(); }
    virtual void SetGridColumns(int Mode);
    virtual bool Initialize();
    virtual void Finalize();
    virtual void ReadSetUpIni(TCvMemIniFile& Ini);
    virtual void WriteSetUpIni(TCvMemIniFile& Ini);
    virtual void DefineColumns() = 0;
    virtual bool OpenCsv(int& ColCount);
    virtual void ReadGridIni(TCvMemIniFile& Ini);
    virtual void WriteGridIni(TCvMemIniFile& Ini);
    virtual int ShowFileSetting();
    virtual QString GetMoveFileName() { return QString(); }
    virtual QString GetLockFileName() { return QString(); }

    // While the run waits for the server where no row moves (a save's
    // read-back): the status bar says so, Note giving the text for the
    // seconds left of LeftMs, counted down as they go, and the progress bar
    // runs as busy. EndWaitShown puts the bar back and clears the text if it
    // is still the wait's. Main thread; the run's thread queues them.
    void ShowWait(const std::function<QString(int SecondsLeft)>& Note, int LeftMs);
    void EndWaitShown();
    virtual bool IsAutoParam();
    virtual std::unique_ptr<TFrmQtxColSelect> CreateColSelectForm();
    virtual void OnIntervalTimer() {}
    // After anything that changes what Open would take: the file settings,
    // a failed Open, the end of a run.
    virtual void OpenTargetChanged() {}
    // Open first puts back the files of the import folder that a move or
    // delete left set aside when its program was killed (see
    // RecoverSetAsideFiles); this is called for each one put back (its full
    // path), once the runs that did not end are settled and before Open
    // chooses its file. The base looks the file up in the run records: one
    // imported by a run (all its rows were stored before its move began) is
    // named in both logs and not taken again by a folder import, and its
    // own Open is refused.
    virtual void SetAsideFilePutBack(const QString& Path);
    // Before a run starts: a rest or check file's import is noted in the
    // error log's folder, once; false (Refusal says why) when it was
    // imported before or cannot be noted.
    bool ClaimRestFileImport(QString& Refusal);
    // The settings a run reads its file with (see TRunSettings): the base
    // gives the columns selected, the title line and the file kind; a window
    // with options of its own adds them. They go into the run's record and
    // beside its rest and check files, and Open refuses such a file under
    // other settings, naming each one by RunSettingText (its caption, the
    // value the file needs and the window's).
    using TSettings = std::vector<std::pair<QString, QString>>;
    virtual TSettings RunSettings() const;
    // A setting's caption and its value as the dialogs show them.
    virtual std::pair<QString, QString> RunSettingText(const QString& Key, const QString& Value) const;
    // "ticked" for "1", else "not ticked".
    QString TickedText(const QString& Value) const;
    // Before a run starts: the rows of the file that imports stored before
    // (in the error log's folder, by any file and any PC sharing it) are
    // judged by how the file relates to those imports (JudgeRowsBefore):
    // the rows of this file's earlier imports are passed over, the rows
    // that only equal rows of other files are stored, unless the user
    // answered otherwise at the question that lists them (an automatic run
    // takes those answers; rows it cannot tell it passes over, in both
    // logs). False when the run does not start: the note of the rows
    // stored cannot be read (Refusal names it) or the user cancelled
    // (Refusal empty). A check file's rows are decided by their orders.
    bool PassOverRowsStoredBefore(QString& Refusal);
    // The moment of this import, taken once at its click (see
    // JudgeClickMoment, util/shared_clock.h): the server's time asked then,
    // held against this PC's clock and the newest moment the folder's memory
    // holds. The run's stamp, its rest and check files' names and what it
    // compares with other imports are this moment, however long a question
    // is read. False when the run does not start (Refusal: a server's time
    // no clock of the site comes near, or the memory cannot be read).
    bool TakeClickMoment(QString& Refusal);
    // Whether a grid row was passed over as equal to a row of an import not
    // taken for this file's (counted apart in the summary).
    bool PassedOverAsEqual(int ARow) const;
    // A row of the run looked at again just before it joins a save: noted
    // since the click (stored, or carried by a save not decided) by another
    // import, it is passed over (Message: its result's text, logged as at
    // the click) and noted nowhere by this run; the note unreadable, it
    // fails (Message why). Refresh reads first what was noted since the
    // last look. Any thread.
    enum class TRowRecheck { Import, PassOver, Fail };
    TRowRecheck RecheckStoredRow(int LineNo, bool Refresh, QString& Message);
    // The newer-values part of both: an update row whose part another
    // import set with values read after this file's (a rest or check
    // file's: when the run that wrote it began; any other file's: at its
    // click) is passed over naming that import, unless the user answered
    // Yes at the question; an import whose values are older never counts,
    // whenever it stored its rows. FindNewerRows takes them at the click
    // (Stored: the rows stored before, looked at no more; false with Error
    // when the note cannot be read); RecheckNewerRow looks again just
    // before the row joins a save, as RecheckStoredRow does.
    bool FindNewerRows(const std::map<int, TStoredBy>& Stored, QString& Error);
    TRowRecheck RecheckNewerRow(int LineNo, bool Refresh, QString& Message);
    // The rows of a file made of an earlier import's file (the kept file
    // corrected) whose values that import read as they stand: read at its
    // moment, not at this click (RowsReadBefore), into FRowRead. For a
    // rest or check file, the moments its rows carry of their own (its
    // note: the run that wrote it had read them before its click).
    bool FindRowsReadBefore(const QString& Folder, QString& Error);
    // The keys of the file's rows laid out as a file of the settings
    // Earlier was (see LayoutRowKeyText), of the lines whose key differs
    // from this run's: empty when no line's does.
    std::map<int, TRowKey> LaidRowKeys(const TRunSettings& Earlier) const;
    // When the values of the row of LineNo were read, and by which PC.
    TRowRead ValuesReadOfLine(int LineNo) const;
    // The rows whose values were read at another moment than the run's
    // (FRowRead), by line: what their lines in the memory and the rest or
    // check file the run leaves carry of their own.
    std::map<int, TRowMoment> RowMomentsOfRun() const;
    // The question about those rows (empty when there are none), and the
    // text of a row's result (of the line LineNo, read at its moment).
    QString NewerRowsQuestion() const;
    QString NewerRowText(const TStoredBy& By, int LineNo) const;
    // Asks it in a box of its own (after the question about rows stored
    // before), its answer deciding those rows only: false when the user
    // cancelled.
    bool AskAboutNewerRows();
    // Yes at the question: those rows are stored as well.
    void StoreNewerRowsAnyway();
    // The next save's order and what decides it (JSON, see
    // import_sent_saves.h): written beside the memory of rows when the run
    // record tells the save's rows, before the save goes; the run stops
    // (the save unsent) when it cannot be. Call just before SaveSent.
    void StageSaveExpect(const QString& Order, const QByteArray& Expect);
    // A check file's run, as found at the click: the saves that decide its
    // undecided rows, the rows no save can decide (why, by line), and of
    // those the ones to import on the user's word.
    const std::vector<TCheckSaveFound>& CheckSavesFound() const { return FCheckSavesFound; }
    const std::map<int, QString>& CheckUndecidable() const { return FCheckUndecidable; }
    const std::set<int>& CheckTakenOnWord() const { return FCheckTakenOnWord; }
    // Of a check file's run: the rows equal to a row (Digest, raw) that the
    // save deciding its row of Line carried, noted after that save by
    // imports other than that save's run and this one (see
    // EqualRowsNotedSince). False when the memory cannot be read or that
    // save's run is not known.
    bool CheckEqualRowsSince(int Line, const QByteArray& Digest, int MaxRank, TEqualRowsNoted& Since) const;
    // Whether a save's expectation can be judged at all (Why: why not): one
    // that cannot never will, and its rows are asked about at the click.
    virtual bool SaveExpectJudgeable(const QByteArray& Expect, QString& Why) const
    {
        (void)Expect;
        (void)Why;
        return true;
    }
    // A data line's order and part number (empty: none), as the question
    // about rows that cannot be decided names them: the base takes its
    // first two fields.
    virtual std::pair<QString, QString> RowOrderAndPart(const TCsvFile& Line) const;
    // For a lock refused: the sentence naming the import of another PC (or
    // program) whose run holds Order and the latest time it is free, as the
    // records in the error log's folder show it, with what the server's
    // refusal said of the holding session (Said, see OrderHeldByRun); empty
    // when none shows it. Held by a run that ended with its release not
    // confirmed and whose program ended (Ended set): the whole text, naming
    // the order (Caption) as held by that run, not by another user, and the
    // rest file to import and when.
    QString LockHolderText(const QString& Order, const TLockHolderSaid& Said, bool* Ended = nullptr,
                           const QString& Caption = QString()) const;

    // Steps of the run. ImportRows, BeforeImport, CsvImport, CheckRow,
    // ColumnValueSet, LogException and ThreadStep("WORKER") run on the
    // worker and touch no widget; ThreadStep("UI") starts the finishing step
    // on the main thread.
    virtual void ImportRows(QStringList& LeftList, QStringList& DelList);
    virtual bool BeforeImport() { return true; }
    virtual bool CsvImport(int RowIndex, QString& ErrMsg, TLogKbn& LogKbn);
    virtual bool CheckRow(int RowIndex, bool Flag, QString& ErrMsg, TLogKbn& LogKbn);
    virtual bool ColumnValueSet(TColumnInfo* Column, const TFieldData& Field, QString& ErrMsg, QString& ErrID);
    virtual void ThreadStep(const QString& Step) { (void)Step; }
    // While the run is asked to stop (not when the program is being ended):
    // whether the current line is still taken, because it finishes what the
    // run has in hand. The base takes none.
    virtual bool TakesRowWhileStopping() { return false; }
    // A row passed over as stored before (on the worker, the line current).
    virtual void RowPassedOver(int RowIndex) { (void)RowIndex; }
    // From CsvImport: a stop came while the row was checked, and the row is
    // not taken after all; the run ends before it.
    void LeaveRowUnreached() { FRowUnreached = true; }
    virtual void LogException(const Exception& E, int LineNo);
    // Appends lines to the error log at once (any thread).
    void AppendErrorLines(const QStringList& Lines);
    // The file line number of a 0-based data row.
    int LineNoOfRow(int RowIndex) const;
    // The account of the run under way (what is stored, what a save in
    // flight carries), kept on disk as it settles; null outside a run.
    TImportRunRecord* RunRecord() const { return FRunRecord.get(); }
    // A release of the session tried and not confirmed (Order: the order it
    // gives back), or confirmed: noted in the run's record, and in the
    // record of an ended run that still waits for it (kept open after its
    // end for that, see TImportRunRecord::HoldsRelease); a confirmation lets
    // that record go.
    void NoteReleaseTried(const QString& Order);
    void NoteReleaseConfirmed(const QString& Order);
    bool ReleaseRecordKept() const { return FReleaseRecord != nullptr; }
    // Whether a row that CsvImport took is stored by then. A window that
    // stores rows later (in a save of their own) says no and tells the run
    // record when they are.
    virtual bool StoresRowsAtOnce() const { return true; }
    // Asked by the import command before anything starts: False with a
    // message refuses the run (the message is shown and logged).
    virtual bool CanStartImport(QString& ErrMsg) { (void)ErrMsg; return true; }
    // Whether the file may be deleted or moved: only when every data row
    // went in (LeftCount holds the title lines and the failed lines).
    virtual bool CanDeleteCsv(int LeftCount);

    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

    // The window's ini section: its class name.
    QString ClassSection() const;
    // Empties every data cell; one empty row stays.
    void ClearGrid();
    // The two import commands follow an opened file; a window may keep them off.
    virtual void SetImportEnabled(bool Value);
    QString Caption(const QString& Key) const;

    std::unique_ptr<TImportManager> FImpManager;
    std::unique_ptr<TCsvFile> FCsvFile;
    int FStartCol = 2;
    int FJudgeCol = 1;
    bool FAutoExecuteFlg = false;
    bool FKankakuExecuteFlg = false;
    bool FWriteIniFlg = false;
    QString FSheetName;
    QString FCap_JudgeCol;
    TFileExtensionSet FFileOpenTypeSet{fstCommaSep};
    QString FVersion;
    TLogKbnSet FprogressLogKbn;
    std::atomic<int> FRowIndex{0};
    // The error-log lines written by the run (already in the file).
    QStringList FLogList;
    // The worker appends error-log lines while the main thread may log too.
    mutable std::mutex FLogMutex;
    std::map<QString, QString> FCaptionDic;

private:
    void BuildMenus();
    void BuildToolBars();
    void ApplyFonts();
    void FillPreview(int& ColCount);
    bool FailOpen(const QString& Msg);
    // Undoes what a killed move or delete left in the import folder and the
    // move folder (plat::RecoverSetAsideFiles) and logs it.
    // Returns the files put back.
    QStringList RecoverSetAsideFiles();
    void SetRunCommandsEnabled(bool Value);
    void FinishImport(QStringList& LeftList, std::exception_ptr Escaped);
    // The run stops before the line LineNo (grid row FRowIndex + 1).
    void StopBeforeRow(int LineNo);
    // The Open's reading: progress shown, events let through, Close heard.
    void OpenStep(TCsvFile& Csv, qint64 Lines);
    void ShowProgress();
    // Outside a run: the lines written so far are in the file already; the
    // record of them is cleared.
    void FlushErrorLog();
    void NoteLogFailure(const QString& Reason);
    // The end of a run in the info log: whether it finished or stopped, and
    // the summary.
    void WriteRunEnd();

    TImportPreviewModel* FPreview = nullptr;
    bool FRunning = false;
    std::atomic<bool> FStoppedEarly{false};
    std::atomic<bool> FStopRequested{false};
    // Close was asked for during the run: the finishing step closes.
    bool FCloseWhenStopped = false;
    std::atomic<bool> FRowUnreached{false};
    std::atomic<int> FNotReachedFrom{0};
    // The Open under way, and Close asked for during it.
    bool FOpening = false;
    bool FOpenStopRequested = false;
    bool FCloseWhenOpened = false;
    qint64 FOpenStartMs = 0;
    qint64 FOpenShownMs = 0;
    // The last run found no data row in the file: it stays where it is.
    std::atomic<bool> FNoDataRows{false};
    // A log line could not be written (guarded by FLogMutex).
    bool FLogFailed = false;
    QString FLogFailure;
    int FColCountRun = 0;
    TAfterImportResult FLastAfterImport;
    std::unique_ptr<TImportRunRecord> FRunRecord;
    // The record of a run that ended with a release not confirmed, while
    // the program tries again.
    std::unique_ptr<TImportRunRecord> FReleaseRecord;
    // The rows the run stores, noted beside the error log as they are stored.
    std::shared_ptr<TStoredRowsNote> FStoredNote;
    // The run's lines stored before, with the text of their result.
    std::map<int, QString> FPassOver;
    // The keys of the run's data lines, taken once at Import from the bytes
    // read at Open (with the ranks a rest or check file's note carries).
    std::map<int, TRowKey> FRunKeys;
    // Of those lines, the keys earlier versions gave them where they differ.
    std::map<int, TRowKey> FFormerKeys;
    // Takes them: false (Refusal says why) when they cannot be.
    bool KeyRunRows(QString& Refusal);
    // The run's lines stored before that the user asked to store again.
    std::set<int> FStoredAgain;
    // The parts the run's lines set (see RowPartText), taken with the keys.
    std::map<int, quint64> FRunParts;
    // The run's lines without part number (RowWithoutPartNumber).
    std::set<int> FRunRecurring;
    void PartRunRows();
    // The run's update rows whose part another import set since the run's
    // values were read (by line, that import), those the user asked to
    // store all the same, and from when and whose rows count as newer.
    std::map<int, TStoredBy> FNewerRows;
    std::set<int> FNewerAgain;
    QString FNewerSince;
    // This import's moment (TakeClickMoment), "yyyymmdd-hhnnss".
    QString FClickStamp;
    QString FNewerMachine; // the PC whose values were read at FNewerSince
    QString FNewerMachineId; // and its install id (empty: not known)
    // The rows whose values an earlier import read as they stand, read at
    // its moment rather than FNewerSince (see FindRowsReadBefore).
    std::map<int, TRowRead> FRowRead;
    // When the run's values were read and by which PC (and, for a rest or
    // check file, the whole file its writer read): set at the click, kept
    // with every row it notes and carried by every file it leaves.
    TRunFileCarried FValuesRead;
    // What the run's rest and check files carry of it (see WriteRestFiles).
    TRunFileCarried RunFileCarriedOut() const;
    TRunIsOwn FNewerOwn;
    // How the file relates to each import that noted its rows (judged at
    // the click); every row is passed over when the user answered No to All.
    // The worker's during a run.
    std::map<TImportId, TBeforeKin> FBeforeKin;
    // The families taken for this file's at the click (their keys, see
    // TBeforeGroup::Family), kept in the run line of the memory.
    std::vector<TImportId> FOwnFamilies;
    // This file as the judgement sees it, and the content an import's run
    // must have read to be this very file (for a rest or check file, the
    // writing run's; empty: not known), to judge imports met during the run.
    TBeforeFile FBeforeFile;
    QByteArray FBeforeDigest;
    // What Folder's run records say of the imports Imports (those running
    // at once, those that read this very file, and the rows the runs that
    // wrote their rest or check files read), into File.
    void JudgeImportsAtOnce(const QString& Folder, const std::set<TImportId>& Imports, TBeforeFile& File) const;
    bool FPassAllOver = false;
    // Grid rows passed over as equal to rows of imports not this file's.
    mutable std::mutex FEqualMutex;
    std::set<int> FPassedOverEqual;
    // The kin of the import By: as judged at the click, else judged now as
    // an import running at once (see JudgeRowsBefore).
    TBeforeKin BeforeKinOf(const TStoredBy& By);
    // Asks about the rows whose imports cannot be told (Untold in Judged),
    // or takes them as this file's in an automatic run: false when the
    // user cancelled.
    bool DecideUntoldRows(TBeforeJudgement& Judged);
    // A check file's rows undecided (taken out of Stored): finds the saves
    // that decide them, and asks about those no save can decide. False when
    // the user cancelled. A row of Stored is the check file's writer's when
    // any import that noted it (NotedBy) is that run, its save undecided,
    // whichever import the row's first standing names (another file's
    // equal row stored since that save was sent).
    bool DecideCheckRows(std::map<int, TStoredBy>& Stored, const std::map<int, std::vector<TStoredBy>>& NotedBy);
    // A check file's import: the saves that decide its undecided rows (see
    // FindCheckSaves), its rows that cannot be decided (why, by line), and
    // of those the ones the user asked, at the click, to import on their
    // word (they looked in the suite and found the parts missing).
    std::vector<TCheckSaveFound> FCheckSavesFound;
    std::map<int, QString> FCheckUndecidable;
    // The run whose undecided save each of its rows waits for, by line.
    std::map<int, TStoredBy> FCheckWriters;
    std::set<int> FCheckTakenOnWord;
    // Of those, the ones the user said are stored (their parts are in the
    // suite): passed over (in FPassOver) and noted stored by this run.
    std::set<int> FCheckStoredOnWord;
    // The expectations of the run's saves, kept with the memory of rows.
    std::shared_ptr<TSentSavesFile> FSentSaves;
    // The data lines of the file as read at Open (1-based).
    std::vector<int> DataLinesRead() const;
    QString FLastRestFile;
    QString FLastCheckFile;
    // Whether the rest and check files a kept file's run named were all
    // imported: nothing of that file is left to do.
    bool KeptRunSettled(const TKeptRun& Kept) const;
    // Begins the run's record; when it cannot be, says so (a box, or in an
    // automatic run the logs, and the window closes) and gives false: the
    // import does not start.
    bool BeginRunRecord();
    // Writes the rest and check files of the run that ends; says where (the
    // texts added to the summary are returned).
    QStringList WriteRestOfRun(const std::function<void(const QString&)>& AddToSummary);
    // The order whose lock the run's record names as held while the
    // program is being ended (empty for none): the release could not be
    // sent, and the record stays for the next start to name it.
    QString LockLeftAtEnd() const;
    // The rest could not be handed over: the run's record stays.
    bool FRunRecordLeft = false;
    bool FCreated = false;
    bool FDestroyed = false;
    bool FAutoStarting = false;
    // Files an automatic run over a folder has handled: kept ones are not taken again.
    QSet<QString> FAutoDoneFiles;
    // Files of the import folder (names) that a run which did not end has
    // imported: the next-file choice goes past them while that is so.
    QSet<QString> FImportedByUnendedRun;
    // What settled runs said, for the one box that names them.
    QStringList FSettledTexts;
    // The wait shown (ShowWait): its text, its end, the bar's range before.
    QTimer* FWaitTimer = nullptr;
    std::function<QString(int)> FWaitNote;
    qint64 FWaitUntilMs = 0;
    QString FWaitShown;
    int FWaitBarMaximum = 0;
    void ShowWaitLeft();
    bool FSettleLeft = false; // records the start has not reached yet
    qint64 FSettleReadsUsedMs = 0; // the settling's reads of the server so far
    bool SettleRunsFor(qint64 BudgetMs);
    void ShowSettledRuns();
    void SettleAtStart();
    // Open's refusal of a kept file: what its run left and where.
    QString KeptRunText(const QString& Path, const TKeptRun& Kept) const;
    QString RestFileImportedText(const QString& Name, const QByteArray& Digest);
    // The refusal of a rest or check file imported before (at When): it
    // names the files that import left, when it noted them.
    static QString RestImportedRefusal(const QString& Name, const QString& When, const TImportLeft& Left);
    // A rest or check file whose run had other settings than the window
    // has now: the refusal naming each one, empty when they agree or the
    // file has no settings note.
    QString RestSettingsRefusal(const QString& Name);
    // Writes a settings file now, as Write fills it (a kill after the
    // dialog's OK loses no choice); a write that fails is shown.
    void WriteSettingsNow(const QString& Path, void (TFrmBaseImport::*Write)(TCvMemIniFile&));
};
