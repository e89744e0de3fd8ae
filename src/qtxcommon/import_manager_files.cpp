// TImportManager: import settings, logs, lock file and after-import handling.

#include "qtxcommon/import_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "common/helvin_dm.h"
#include "component/hv_query.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/date_format.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/machine_identity.h"
#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"
#include "util/shared_clock.h"

namespace {

// An empty path counts as no folder without asking the file system; otherwise this is true only
// for an existing directory, and QFileInfo follows a symbolic link to one.
bool IsFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Turns the throwing plat::CheckEntryName into a yes or no answer; only EFolderError is caught, so
// any other exception from the check still reaches the caller.
bool IsEntryName(const QString& name)
{
    try {
        plat::CheckEntryName(name);
        return true;
    } catch (const EFolderError&) {
        return false;
    }
}

} // namespace

// An injected FSysDateSource wins, then the server date through HelvinDM, and the local clock only
// when neither is present; log dates and after-import names are taken from here.
plat::TDateTime TImportManager::SysDate() const
{
    if (FSysDateSource)
        return FSysDateSource();
    return HelvinDM ? HelvinDM->GetSysDate() : plat::Now();
}

// Both paths fill Text, Sent and Received, record them with NoteServerTime and return whether
// ReadServerTimeText can read Text; the parsed value and resolution are dropped, so true only
// means the text was readable.
bool TImportManager::AskServerTime(QString& Text, plat::TDateTime& Sent, plat::TDateTime& Received) const
{
    if (FServerTimeSource) {
        if (!FServerTimeSource(Text, Sent, Received))
            return false;
        NoteServerTime(Text, Sent, Received);
        plat::TDateTime value = 0;
        double resolution = 0;
        return ReadServerTimeText(Text, value, resolution);
    }
    // Without an injected source and without HelvinDM there is no server to ask.
    if (!HelvinDM)
        return false;
    // GET /sysdate now, its answer noted with the moments its request went
    // and its answer came (the server's clock stood at it in between).
    try {
        Sent = plat::Now();
        const THVResponseRec response =
            HelvinDM->GetRequest(HelvinDM->MainWindowHandle(), QStringLiteral("/sysdate"), HelvinDM->httpDate());
        Received = plat::Now();
        plat::Json body;
        // The answer must parse as a JSON object with a string member "sysdate"; any other shape
        // returns false before NoteServerTime, so nothing is recorded.
        if (!plat::JsonTryParse(plat::ToUtf8(response.ResultText), body) || !body.is_object())
            return false;
        const auto member = body.find("sysdate");
        if (member == body.end() || !member->is_string())
            return false;
        Text = QString::fromStdString(member->get<std::string>());
    } catch (const Exception&) {
        return false;
    }
    NoteServerTime(Text, Sent, Received);
    plat::TDateTime value = 0;
    double resolution = 0;
    return ReadServerTimeText(Text, value, resolution);
}

// With owner "TFoo" and FAddSection "A" this gives "TFoo_A"; with an empty FAddSection it is just
// "TFoo", so two managers of one class share an ini section unless their FAddSection values
// differ.
QString TImportManager::SectionName() const
{
    return FAddSection.isEmpty() ? FOwnerClassName : FOwnerClassName + u'_' + FAddSection;
}

// ---- Settings -----------------------------------------------------------------------------

void TImportManager::SetUpReadIni(TCvMemIniFile& IniFile)
{
    const QString section = SectionName();
    // The per-user folders are the defaults; reading the settings creates
    // them even where the ini names other folders.
    const QString logFolder = gloOrvelLib_GetUserFolder(QStringLiteral("LOG"));
    const QString errLogFolder = gloOrvelLib_GetUserFolder(QStringLiteral("ERRLOG"));
    const QString backupFolder = gloOrvelLib_GetUserFolder(QStringLiteral("BACKUP"));

    CsvFileFolderPath = IniFile.ReadString(section, QStringLiteral("CsvFileFolderPath"), QString());
    CsvFileNM = IniFile.ReadString(section, QStringLiteral("CsvFileNM"), QString());
    MultiImport = IniFile.ReadBool(section, QStringLiteral("MultiImport"), false);
    // 0, which is also the value when the key is absent, means comma-separated; every other stored
    // number means tab-separated.
    FileType = IniFile.ReadInteger(section, QStringLiteral("FileExtension"), 0) == 0 ? fstCommaSep : fstTabSep;
    // 0 sorts by file name; every other stored number sorts by file age.
    SortType = IniFile.ReadInteger(section, QStringLiteral("FileSortType"), 0) == 0 ? fsortFileName : fsortFileAge;
    // LockFileName joins this suffix to PrefixLockName with a hyphen; an absent key gives
    // "Lockfile".
    SuffixLockName = IniFile.ReadString(section, QStringLiteral("FSuffixLockName"), QStringLiteral("Lockfile"));
    LogFolderPath = IniFile.ReadString(section, QStringLiteral("LogFolderPath"), logFolder);
    ErrLogFolderPath = IniFile.ReadString(section, QStringLiteral("ErrLogFolderPath"), errLogFolder);
    ExportLog = IniFile.ReadBool(section, QStringLiteral("ExportLog"), false);
    ExportErrLog = IniFile.ReadBool(section, QStringLiteral("ExportErrLog"), false);
    // The stored number is cast straight to TFIleOperationKbn; an absent key gives fokMove.
    FileOpeKbn = static_cast<TFIleOperationKbn>(IniFile.ReadInteger(section, QStringLiteral("FILEOPEKBN"), fokMove));
    AfterMoveFolderPath = IniFile.ReadString(section, QStringLiteral("AfterMoveFolderPath"), backupFolder);

    // Preparing the logs can rename this month's last log file and replace a missing folder
    // setting; a failure is shown in a dialog, so the values read above stay set.
    try {
        const plat::TDateTime date = SysDate();
        PrepareLogFile(QStringLiteral("log"), date);
        PrepareErrLogFile(QStringLiteral("log"), date);
    } catch (const Exception& e) {
        gloOrvelLib_MessageDlg(e.Message(), mtError, {mbOK}, 0);
    }
}

// Writes the keys SetUpReadIni reads, with the same 0/1 mapping for FileExtension and
// FileSortType.
void TImportManager::SetUpWriteIni(TCvMemIniFile& IniFile)
{
    const QString section = SectionName();
    IniFile.WriteString(section, QStringLiteral("CsvFileFolderPath"), CsvFileFolderPath);
    IniFile.WriteString(section, QStringLiteral("CsvFileNM"), CsvFileNM);
    IniFile.WriteString(section, QStringLiteral("FSuffixLockName"), SuffixLockName);
    IniFile.WriteString(section, QStringLiteral("LogFolderPath"), LogFolderPath);
    IniFile.WriteString(section, QStringLiteral("ErrLogFolderPath"), ErrLogFolderPath);
    IniFile.WriteBool(section, QStringLiteral("ExportLog"), ExportLog);
    IniFile.WriteBool(section, QStringLiteral("ExportErrLog"), ExportErrLog);
    IniFile.WriteInteger(section, QStringLiteral("FILEOPEKBN"), static_cast<int>(FileOpeKbn));
    IniFile.WriteString(section, QStringLiteral("AfterMoveFolderPath"), AfterMoveFolderPath);
    // This runs after the folder keys are written, so a folder that PrepareLog replaces with the
    // per-user folder is not written back, and an exception here leaves MultiImport, FileExtension
    // and FileSortType unwritten.
    const plat::TDateTime date = SysDate();
    PrepareLogFile(QStringLiteral("log"), date);
    PrepareErrLogFile(QStringLiteral("log"), date);
    IniFile.WriteBool(section, QStringLiteral("MultiImport"), MultiImport);
    IniFile.WriteInteger(section, QStringLiteral("FileExtension"), FileType == fstCommaSep ? 0 : 1);
    IniFile.WriteInteger(section, QStringLiteral("FileSortType"), SortType == fsortFileName ? 0 : 1);
}

// ---- Logs ---------------------------------------------------------------------------------

void TImportManager::PrepareLogFile(const QString& Ext, plat::TDateTime Date)
{
    PrepareLog(Ext, Date, false);
}

void TImportManager::PrepareErrLogFile(const QString& Ext, plat::TDateTime Date)
{
    PrepareLog(Ext, Date, true);
}

void TImportManager::PrepareLog(const QString& Ext, plat::TDateTime Date, bool ErrorLog)
{
    // A reference, so falling back to the per-user folder also changes LogFolderPath or
    // ErrLogFolderPath.
    QString& folderSetting = ErrorLog ? ErrLogFolderPath : LogFolderPath;
    QString folder = folderSetting;
    if (!IsFolder(folder)) {
        folder = gloOrvelLib_GetUserFolder(ErrorLog ? QStringLiteral("ERRLOG") : QStringLiteral("LOG"));
        folderSetting = folder;
    }
    const QString base = ProgramBaseName();
    const QString month = plat::FormatDateTime(QStringLiteral("yyyymm"), Date);
    // Only this program's file of this month: "<base>_<YYYYMMDD>.<ext>" in
    // any letter case; of several, the latest day.
    const QRegularExpression pattern(
        QStringLiteral("^%1_(%2)(0[1-9]|[12][0-9]|3[01])\\.%3$")
            .arg(QRegularExpression::escape(base), month, QRegularExpression::escape(Ext)),
        QRegularExpression::CaseInsensitiveOption);
    QString found;
    int foundDay = 0;
    // Hidden and system files are listed too, so a log file marked hidden is still found.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = pattern.match(entry);
        if (!match.hasMatch())
            continue;
        // Group 2 is the day; with "Prog_<month>05.log" and "Prog_<month>12.log" present, day 12
        // wins.
        const int day = match.captured(2).toInt();
        // Strictly greater, so of two names for the same day that differ only in case, the first
        // one listed is kept.
        if (day > foundDay) {
            foundDay = day;
            found = entry;
        }
    }
    const QString newName = base + u'_' + plat::FormatDateTime(QStringLiteral("yyyymmdd"), Date) + u'.' + Ext;
    const QString newPath = plat::JoinPath(folder, newName);
    // Only a file of the current month can match, so a new month starts a new file; a file already
    // named for today is left as it is.
    if (!found.isEmpty() && found != newName) {
        // A failed rename (a file of today's name exists) keeps the old name;
        // today's file is started anew.
        QFile::rename(plat::JoinPath(folder, found), newPath);
    }
    (ErrorLog ? FErrLogFilename : FLogFileName) = newPath;
}

// Prefixes the message with the host name in brackets, as "[HOST] msg"; control characters and
// line or paragraph separators in the name become '?', so a host name cannot split a log line.
QString TImportManager::LogText(const QString& Msg)
{
    QString name = plat::MachineIdentity().HostName();
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u'?';
    return u'[' + name + QStringLiteral("] ") + Msg;
}

QString TImportManager::ErrorLogLine(const QString& Msg)
{
    // Tab-separated date, time and tagged message, with no line end and no version; the date here
    // comes from the local clock, not SysDate.
    return plat::DateToStr(plat::Date()) + u'\t' + plat::TimeToStr(plat::Now()) + u'\t' + LogText(Msg);
}

// lgInfo writes to the info log with a version column; lgWarn or lgFailure write to the error log
// without one, and a set holding both kinds writes both files. Each log is prepared on first use.
void TImportManager::LogOutPut(const QString& Msg, const QString& RowText, const QString& Version, TLogKbnSet LogKbn)
{
    const QString crlf = QStringLiteral("\r\n");
    if (LogKbn.Contains(lgInfo)) {
        if (FLogFileName.isEmpty())
            PrepareLogFile(QStringLiteral("log"), SysDate());
        // The date comes from SysDate and the time from the local clock, so the two can disagree
        // when the server clock differs.
        const QString line = plat::DateToStr(SysDate()) + u'\t' + plat::TimeToStr(plat::Now()) + u'\t' + Version +
                             u'\t' + LogText(Msg) + crlf;
        // The lossy code-page conversion alters characters the system code page cannot hold
        // instead of failing the write.
        plat::AppendLinesToFileLocked(FLogFileName, plat::ToSystemCodePageLossy(line));
    }
    if (LogKbn.Contains(lgWarn) || LogKbn.Contains(lgFailure)) {
        if (FErrLogFilename.isEmpty())
            PrepareErrLogFile(QStringLiteral("log"), SysDate());
        QString text = plat::DateToStr(SysDate()) + u'\t' + plat::TimeToStr(plat::Now()) + u'\t' + LogText(Msg) + crlf;
        if (!RowText.isEmpty())
            text += RowText + crlf;
        // One append, so the row line stays with its message.
        plat::AppendLinesToFileLocked(FErrLogFilename, plat::ToSystemCodePageLossy(text));
    }
}

void TImportManager::LogInfoLines(const QStringList& Msgs, const QString& Version)
{
    // An empty list writes nothing and does not prepare the log.
    if (Msgs.isEmpty())
        return;
    if (FLogFileName.isEmpty())
        PrepareLogFile(QStringLiteral("log"), SysDate());
    // One server date for the lines, and one append, so they stay together.
    const QString stamp =
        plat::DateToStr(SysDate()) + u'\t' + plat::TimeToStr(plat::Now()) + u'\t' + Version + u'\t' + LogText(QString());
    QString text;
    for (const QString& msg : Msgs)
        text += stamp + msg + QStringLiteral("\r\n");
    plat::AppendLinesToFileLocked(FLogFileName, plat::ToSystemCodePageLossy(text));
}

void TImportManager::LogDBSave(THVQuery* Query, const QString& Msg, const QString& Version, TLogKbn LogKbn)
{
    // Kinds outside DBLogKbnSet are dropped here and not written to any file either.
    if (!DBLogKbnSet.Contains(LogKbn))
        return;
    try {
        if (!Query)
            throw Exception(QStringLiteral("No query for the database log"));
        // Closing first drops any statement the shared query held before, so its SQL can be
        // replaced.
        Query->Close();
        Query->SQL().SetText(QStringLiteral(
            "INSERT INTO LOGDATA (LOGSEQNO, LOGYMD, MESSAGE, LOGKBN, PGNAME, PGVERSION)\n"
            "VALUES (SEQ_LOGSEQNO.NEXTVAL, SYSDATE, :MESSAGE, :LOGKBN, :PGNAME, :PGVERSION)"));
        Query->ParamByName(QStringLiteral("MESSAGE"))->SetAsString(Msg);
        Query->ParamByName(QStringLiteral("LOGKBN"))->SetAsInteger(static_cast<int>(LogKbn));
        Query->ParamByName(QStringLiteral("PGNAME"))->SetAsString(gloOrvelLib_GetExeFileName());
        Query->ParamByName(QStringLiteral("PGVERSION"))->SetAsString(Version);
        Query->ExecSQL();
    } catch (const Exception& e) {
        // A failure is logged to file under the same kind, so an lgInfo failure lands in the info
        // log and not the error log.
        TLogKbnSet kinds;
        kinds.Include(LogKbn);
        LogOutPut(e.Message(), QString(), Version, kinds);
    }
}

// ---- Lock file ----------------------------------------------------------------------------

QString TImportManager::LockFileName(const QString& chgFileName) const
{
    if (CsvFileFolderPath.isEmpty())
        throw EFolderError(QStringLiteral("No import folder is set for the lock file"));
    // A non-empty chgFileName replaces the whole name; otherwise PrefixLockName "P" with
    // SuffixLockName "Lockfile" gives "P-Lockfile", or "P" when the suffix is empty.
    QString name = chgFileName;
    if (name.isEmpty()) {
        name = PrefixLockName;
        if (!SuffixLockName.isEmpty())
            name += u'-' + SuffixLockName;
    }
    // A name from the ini file or the dialog must not reach outside the folder.
    plat::CheckEntryName(name);
    return plat::JoinPath(CsvFileFolderPath, name);
}

bool TImportManager::CreateLockfile(const QString& chgFileName)
{
    // Both diagnostics are reset first, so after a failure they describe only this call.
    FLockPlaceKind = plat::TPathKind::Missing;
    FLockCreateError.clear();
    // A stored CSV name that is not a plain entry name refuses the lock before any file is
    // touched.
    if (!CsvFileNM.isEmpty() && !IsEntryName(CsvFileNM))
        return false;
    QString path;
    try {
        path = LockFileName(chgFileName);
    } catch (const EFolderError&) {
        return false;
    }
    // A manager that already holds a lock refuses a second one, even under another name.
    if (FLockHandle >= 0)
        return false;
    QString error;
    bool held = false;
    const int handle = plat::AcquireLockFile(path, &error, &held);
    if (handle < 0) {
        // FLockPlaceKind records what stands at the path; FLockCreateError is set only when nobody
        // else holds the lock, with "?" when there is no error text, so an empty error after false
        // means the lock is held elsewhere.
        FLockPlaceKind = plat::PathKindAt(path);
        if (!held)
            FLockCreateError = error.isEmpty() ? QStringLiteral("?") : error;
        return false;
    }
    FLockHandle = handle;
    FLockPath = path;
    Lock = true;
    return true;
}

bool TImportManager::DeleteLockfile(const QString& chgFileName)
{
    QString path;
    try {
        path = LockFileName(chgFileName);
    } catch (const EFolderError&) {
        return false;
    }
    // The held handle is released only for the same path it was taken at; any other name falls
    // through to a plain file removal.
    if (FLockHandle >= 0 && path == FLockPath) {
        plat::ReleaseLockFile(path, FLockHandle);
        FLockHandle = -1;
        FLockPath.clear();
        Lock = false;
        return true;
    }
    // A missing file or a failed removal returns false and leaves Lock as it was.
    if (!QFileInfo::exists(path) || !QFile::remove(path))
        return false;
    Lock = false;
    return true;
}

// ---- After the import -----------------------------------------------------------------------

TAfterImportResult TImportManager::DeleteCsvFile(const QString& ToFileName, const plat::TFileIdentity& Identity)
{
    // Moves the opened CSV file when FileOpeKbn is fokMove and deletes it otherwise; every refusal
    // becomes Kept with a message, while a vanished source becomes SourceMissing.
    TAfterImportResult result;
    // Sets Kept with the looked-up message and returns a copy of result.
    auto kept = [&](const QString& key, const QString& argument) {
        result.Outcome = TAfterImportOutcome::Kept;
        result.Reason = gloOrvelLib_GetMessage(key, argument);
        return result;
    };
    // With no file opened there is nothing to move or delete.
    if (FOpenedCsvFile.isEmpty())
        return kept(QStringLiteral("MES_AFTERIMPORT_NOTOPENED"), QString());
    // A given target name must be a plain entry name so it stays inside the move folder.
    if (!ToFileName.isEmpty() && !IsEntryName(ToFileName))
        return kept(QStringLiteral("MES_AFTERIMPORT_BADNAME"), ToFileName);
    const QString source = FOpenedCsvFile;
    const QFileInfo sourceInfo(source);

    // Every FileOpeKbn other than fokMove deletes, and target stays empty.
    const bool move = FileOpeKbn == fokMove;
    QString target;
    if (move) {
        // Without a given name the target is a 14-digit SysDate stamp, a hyphen and the source
        // name, as "<stamp>-data.csv".
        const QString name =
            !ToFileName.isEmpty()
                ? ToFileName
                : plat::FormatDateTime(QStringLiteral("yyyymmddhhnnss"), SysDate()) + u'-' + sourceInfo.fileName();
        if (!IsFolder(AfterMoveFolderPath)) {
            // A source that is already gone is reported ahead of the missing folder.
            if (!sourceInfo.exists()) {
                result.Outcome = TAfterImportOutcome::SourceMissing;
                return result;
            }
            return kept(QStringLiteral("MES_AFTERIMPORT_NOFOLDER"), AfterMoveFolderPath);
        }
        target = plat::JoinPath(AfterMoveFolderPath, name);
    }
    // The file is checked against what was read and taken in one step, so
    // that a file put in its place meanwhile is never the one moved or deleted.
    const plat::TTakeAwayResult taken = plat::TakeFileAway(source, Identity, target);
    switch (taken.Outcome) {
    case plat::TTakeAwayOutcome::Done:
        result.Outcome = move ? TAfterImportOutcome::Moved : TAfterImportOutcome::Deleted;
        result.Target = target;
        return result;
    case plat::TTakeAwayOutcome::Missing:
        result.Outcome = TAfterImportOutcome::SourceMissing;
        return result;
    // The file no longer matches Identity and is left alone; any error text is added in brackets.
    case plat::TTakeAwayOutcome::Changed:
        result.Outcome = TAfterImportOutcome::Kept;
        result.Reason = gloOrvelLib_GetCaption(QStringLiteral("MES_FILECHANGEDREPLACED"));
        if (!taken.Error.isEmpty())
            result.Reason += QStringLiteral(" (") + taken.Error + u')';
        return result;
    case plat::TTakeAwayOutcome::Failed:
        break;
    }
    // The message names what failed: a link at the import path, the import
    // folder where the file could not be set aside, the move folder where
    // it could not be copied, the file where it could not be removed.
    switch (taken.Stage) {
    case plat::TTakeAwayStage::SymbolicLink:
        return kept(QStringLiteral("MES_AFTERIMPORT_SYMLINK"), source);
    case plat::TTakeAwayStage::SetAside:
        return kept(QStringLiteral("MES_AFTERIMPORT_ASIDEFAILED"),
                    sourceInfo.absolutePath() + QStringLiteral(" (") + taken.Error + u')');
    case plat::TTakeAwayStage::Remove:
        return kept(QStringLiteral("MES_AFTERIMPORT_DELETEFAILED"), source + QStringLiteral(" (") + taken.Error + u')');
    // Other stages, such as the copy, fall through to a message chosen by the mode.
    default:
        break;
    }
    if (move)
        return kept(QStringLiteral("MES_AFTERIMPORT_COPYFAILED"), target + QStringLiteral(" (") + taken.Error + u')');
    return kept(QStringLiteral("MES_AFTERIMPORT_DELETEFAILED"), source + QStringLiteral(" (") + taken.Error + u')');
}
