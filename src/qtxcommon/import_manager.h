#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/datetime.h"
#include "platform/file_ops.h"
#include "qtxcommon/import_column.h"

class TCvMemIniFile;
class TFieldData;
class THVQuery;

// A set of the values of a small enumeration (at most 32 values).
template <class TEnum>
class TEnumSet
{
public:
    TEnumSet() = default;
    TEnumSet(std::initializer_list<TEnum> values)
    {
        for (TEnum v : values)
            Include(v);
    }
    bool Contains(TEnum v) const { return (FBits & Bit(v)) != 0; }
    void Include(TEnum v) { FBits |= Bit(v); }
    void Exclude(TEnum v) { FBits &= ~Bit(v); }
    bool Empty() const { return FBits == 0; }

private:
    static unsigned Bit(TEnum v) { return 1u << static_cast<unsigned>(v); }
    unsigned FBits = 0;
};

// The import file kind, stored as 0 and 1.
enum TFileExtension
{
    fstCommaSep,
    fstTabSep,
};
using TFileExtensionSet = TEnumSet<TFileExtension>;
// The order of a folder's files in a folder import, stored as 0 and 1.
enum TFileSortType
{
    fsortFileName,
    fsortFileAge,
};
// What happens to the file after a clean import, stored as 0 and 1. A stored
// value other than these stays as read (and is written back) and acts as delete.
enum TFIleOperationKbn : int
{
    fokDelete = 0,
    fokMove = 1,
};
// The kind of a log line and of a row result.
enum TLogKbn
{
    lgInfo,
    lgWarn,
    lgFailure,
    lgNew,
    lgEdit,
    lgSkip,
};
using TLogKbnSet = TEnumSet<TLogKbn>;

// The result text of each data line of the last run, keyed by the 1-based
// data line number. The import worker writes it while the main thread draws
// from it, so every access is guarded.
class TImportResults
{
public:
    void Set(int Key, const QString& Value);
    // False (Value untouched) when the line has no result.
    bool TryGetValue(int Key, QString& Value) const;
    void Clear();
    int Count() const;
    std::map<int, QString> Snapshot() const;

private:
    mutable std::mutex FMutex;
    std::map<int, QString> FItems;
};

// What DeleteCsvFile did with the imported file.
enum class TAfterImportOutcome
{
    Deleted,       // the file was deleted
    Moved,         // the file was copied to the move folder and deleted
    SourceMissing, // the file was gone already (not an error)
    Kept,          // nothing was deleted: Reason says why
};

struct TAfterImportResult
{
    TAfterImportOutcome Outcome = TAfterImportOutcome::Kept;
    QString Target; // the copy in the move folder, when moved
    QString Reason; // a message for the log when the file was kept
};

// The non-visual core of an import window: the import columns and the user's
// selection of them, the conversion of one CSV field into its column's value,
// the import settings, the monthly logs, the lock file of the import folder,
// the handling of the file after a clean run and the per-line results.
//
// The manager needs only its owner's class name ("TFrmQtx4410") and a section
// suffix, which name the ini sections. Column definitions and the selection
// must not change while an import runs; the conversion runs on the import
// worker and writes only the column objects. The settings, log, lock and file
// operations belong to the main thread.
class TImportManager
{
public:
    static inline const QString NullColumnName = QStringLiteral("NULL_COLUMN");

    explicit TImportManager(const QString& OwnerClassName, const QString& AddSection = QString());
    ~TImportManager();
    TImportManager(const TImportManager&) = delete;
    TImportManager& operator=(const TImportManager&) = delete;

    // ---- Columns -------------------------------------------------------------------
    // A new column of width 64 appended to the definitions, for the caller to fill.
    TColumnInfo* AddColumnInfo();
    int AllColInfoCount() const { return static_cast<int>(FAllColumnsList.size()); }
    TColumnInfo* GetAllColInfo(int Index) const;
    // The selection: the n-th entry describes the n-th field of a line.
    int SelColInfoCount() const { return static_cast<int>(FSelColumnsList.size()); }
    TColumnInfo* GetSelColInfo(int Index) const;
    // The blank column standing for a skipped field; not among the definitions.
    TColumnInfo* NullColumn() const { return FNullColumn.get(); }

    // Selection from field names in order: "NULL_COLUMN" is the blank column,
    // other names the first definition of that exact name; unknown names are
    // dropped, a repeated name is selected again.
    void SelColInfoSetting(const QStringList& ColumnsList);
    // Every definition with DefaultFlg, in definition order.
    void DefaultSetting();
    TColumnInfo* SearchSelColInfo(const QString& AFieldNM) const;
    int IndexOfSelColumns(const TColumnInfo* Column) const;
    bool GetSelColInfoMustFlg(const QString& ACaption) const;

    // Title-row count, date layout and selection in the grid ini. The date
    // layout always comes from the settings' YMD; the stored "DateFormat" is
    // written for other programs and never read.
    void GRDReadIni(TCvMemIniFile& IniFile);
    void GRDWriteIni(TCvMemIniFile& IniFile);

    // Converts and checks one field into its column (its text and value). On
    // failure ErrMsg gets the message and ErrID its key where there is one;
    // neither is written on success, and ErrID is not written for float, time
    // and date failures. Never raises. Safe on the import worker.
    bool ColumnValueSet(TColumnInfo* ImpColInfo, const TFieldData& CsvField, QString& ErrMsg, QString& ErrID);
    bool ColumnValueSet(TColumnInfo* ImpColInfo, const QString& Text, QString& ErrMsg, QString& ErrID);

    // A date text read by DateFormat: the tokens "yyyy", "mm" and "dd" (any
    // letter case) give the positions of year, month and day; a one-digit
    // month or day moves the later positions one to the left; a time in the
    // text is ignored. Empty text gives 0. A layout without all three tokens,
    // a part that is not a number or an impossible date raises EConvertError.
    plat::TDateTime AsDateTime(const QString& AField) const;
    // A date-time read with the short date format replaced by Fmt.
    bool TryStrToDateTimeEx(const QString& Fmt, const QString& iStr, plat::TDateTime& oDateTime) const;

    QString DateFormat;
    int TitleRowCount = 0;

    // ---- Settings ------------------------------------------------------------------
    QString CsvFileFolderPath;
    QString CsvFileNM;
    bool MultiImport = false;
    TFileExtension FileType = fstCommaSep;
    TFileSortType SortType = fsortFileName;
    QString SuffixLockName;
    QString PrefixLockName; // the executable's name without extension
    bool Lock = false;      // this manager created the lock file
    QString LogFolderPath;
    QString ErrLogFolderPath;
    bool ExportLog = false;
    bool ExportErrLog = false;
    TFIleOperationKbn FileOpeKbn = fokDelete;
    QString AfterMoveFolderPath;
    TLogKbnSet DBLogKbnSet; // kinds LogDBSave writes; none from the start

    // The ini section: the owner's class name, "_" and the suffix when given.
    QString SectionName() const;
    // Reads the settings (creating the per-user folders LOG, ERRLOG and
    // BACKUP), then prepares both logs for the server date; a failure there
    // is shown in an error box and the read goes on.
    void SetUpReadIni(TCvMemIniFile& IniFile);
    // Writes the settings; a failure preparing the logs reaches the caller.
    // The caller saves the ini file.
    void SetUpWriteIni(TCvMemIniFile& IniFile);

    // ---- Logs ----------------------------------------------------------------------
    // Names the month's log file "<program>_<YYYYMMDD>.<Ext>" after the given
    // day: an existing file of this program and month (exactly that pattern,
    // any letter case; the latest day when there are several) is renamed to
    // it. A folder that does not exist is replaced by the per-user one.
    void PrepareLogFile(const QString& Ext, plat::TDateTime Date);
    void PrepareErrLogFile(const QString& Ext, plat::TDateTime Date);
    const QString& LogFileName() const { return FLogFileName; }
    const QString& ErrLogFilename() const { return FErrLogFilename; }

    // The text of a log line: Msg headed by the name of the PC that writes
    // it (its host name, as the run record names it), "[<name>] ", so that
    // the lines of PCs sharing a log folder say whose they are. A control
    // character of the name is written as "?", so the name never breaks a
    // line or its columns.
    static QString LogText(const QString& Msg);
    // An error-log line stamped with the PC's date and time:
    // "<date>TAB<time>TAB" and LogText(Msg).
    static QString ErrorLogLine(const QString& Msg);
    // Appends a line to the info log (lgInfo) and/or the error log (lgWarn,
    // lgFailure), in the system code page with CR LF; each line asks the
    // server for the date, and its text is LogText(Msg) (the row's text
    // below an error line stays as it is). A character the code page lacks
    // is written as "?". Lines are appended under a lock, so several windows
    // or programs can share a log folder. EInOutError when the file cannot
    // be written.
    void LogOutPut(const QString& Msg, const QString& RowText, const QString& Version, TLogKbnSet LogKbn);
    // Appends info-log lines, each as LogOutPut writes one, with one server
    // date and in one append. EInOutError when the file cannot be written.
    void LogInfoLines(const QStringList& Msgs, const QString& Version);
    // The database log row (only for kinds in DBLogKbnSet), with bound
    // parameters; the suite's query sends no writing statement, so nothing
    // reaches the server. A failure is written to the logs instead.
    void LogDBSave(THVQuery* Query, const QString& Msg, const QString& Version, TLogKbn LogKbn);

    // ---- Lock file -----------------------------------------------------------------
    // The lock file's path: the import folder with chgFileName, or, when that
    // is empty, with PrefixLockName and "-" SuffixLockName (no "-" part for
    // an empty suffix). Raises EFolderError when the name is not a single
    // entry name or there is no import folder.
    QString LockFileName(const QString& chgFileName) const;
    // Creates the lock file in one atomic step: of several windows or
    // programs trying at once exactly one gets true. The manager holds an
    // advisory lock on it until DeleteLockfile or its end, so a file left
    // by a program that was killed is taken over. False when a live window
    // or program holds it, it cannot be created, or a name (chgFileName, the
    // suffix, CsvFileNM) would reach outside the import folder.
    bool CreateLockfile(const QString& chgFileName);
    // After a CreateLockfile that gave false: what was at the lock file's
    // place then (a directory, a link or another non-regular entry must be
    // removed by hand; a regular file is held by someone else).
    plat::TPathKind LockPlaceKind() const { return FLockPlaceKind; }
    // After a CreateLockfile that gave false: why the lock file could not be
    // created or taken (the system's reason, e.g. a read-only file system);
    // empty when another holder has it or it was not tried.
    const QString& LockCreateError() const { return FLockCreateError; }
    // Deletes the lock file; true when this call deleted it.
    bool DeleteLockfile(const QString& chgFileName);

    // ---- After the import ----------------------------------------------------------
    // The full path of the file the window opened; DeleteCsvFile acts on this
    // path only, whatever the settings say by the time the run finishes.
    void SetOpenedCsvFile(const QString& Path) { FOpenedCsvFile = Path; }
    const QString& OpenedCsvFile() const { return FOpenedCsvFile; }
    // Deletes the opened file, or with FileOpeKbn move, moves it to the move
    // folder as ToFileName or, when that is empty, as the server's date-time
    // "YYYYMMDDhhnnss", "-" and its own name (an older file of that name is
    // replaced). The file is acted on only while it still is the file that
    // Identity describes (when Known): one found changed or replaced is kept.
    // Moving renames it where the folders allow, else copies it and deletes
    // it only once the copy is complete and on the disk (plat::TakeFileAway).
    // Says what was done or why nothing was.
    TAfterImportResult DeleteCsvFile(const QString& ToFileName, const plat::TFileIdentity& Identity = {});
    // Has no effect.
    void HideChbLeaveWarn() {}

    // ---- Results and server date -----------------------------------------------------
    TImportResults& Results() { return FResultDic; }
    const TImportResults& Results() const { return FResultDic; }

    // The server's current date-time (THelvinDM::GetSysDate, the local clock
    // without a central data module). Tests may install another source.
    using TSysDateSource = std::function<plat::TDateTime()>;
    void SetSysDateSource(TSysDateSource Source) { FSysDateSource = std::move(Source); }
    plat::TDateTime SysDate() const;
    // Asks the server's time now for an import's click (GET /sysdate: the
    // answer's text, read between this PC's moments Sent and Received, noted
    // on the shared clock, util/shared_clock.h): false without an answer
    // carrying a server's time or without a central data module.
    // Tests may install another source (a server whose clock is off).
    using TServerTimeSource = std::function<bool(QString& Text, plat::TDateTime& Sent, plat::TDateTime& Received)>;
    void SetServerTimeSource(TServerTimeSource Source) { FServerTimeSource = std::move(Source); }
    bool AskServerTime(QString& Text, plat::TDateTime& Sent, plat::TDateTime& Received) const;

private:
    void PrepareLog(const QString& Ext, plat::TDateTime Date, bool ErrorLog);
    // The name of the program's files: the executable's name without extension.
    static QString ProgramBaseName();

    QString FOwnerClassName;
    QString FAddSection;
    std::vector<std::unique_ptr<TColumnInfo>> FAllColumnsList;
    std::vector<TColumnInfo*> FSelColumnsList;
    std::unique_ptr<TColumnInfo> FNullColumn;
    QString FLogFileName;
    QString FErrLogFilename;
    QString FOpenedCsvFile;
    // The open lock file this manager holds, -1 for none.
    int FLockHandle = -1;
    plat::TPathKind FLockPlaceKind = plat::TPathKind::Missing;
    QString FLockCreateError;
    QString FLockPath;
    TImportResults FResultDic;
    TSysDateSource FSysDateSource;
    TServerTimeSource FServerTimeSource;
};
