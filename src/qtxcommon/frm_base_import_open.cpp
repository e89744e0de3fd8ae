// The import window's Open: a file of the import folder read into the
// preview grid under the folder's lock file, and the next file to import.
#include "qtxcommon/frm_base_import.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

#include "controls/hv_label.h"
#include "controls/hv_status_bar.h"
#include "platform/file_ops.h"
#include "platform/http_client.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/import_paths.h"
#include "qtxcommon/import_preview.h"
#include "qtxcommon/import_left_register.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_run_notes.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_run_settling.h"
#include "util/orvel_messages.h"

namespace {

QString Quoted(QString text)
{
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

// The pause between two slices of the start's settling.
constexpr int kSettleGapMs = 10;

qint64 SteadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether a line holds nothing but blanks and control characters (what
// QString::trimmed() takes away), looked at only up to its first other
// character.
bool IsBlankLine(const QString& Line)
{
    for (const QChar c : Line) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

QString WithSeparator(const QString& folder)
{
    return folder.endsWith(u'/') || folder.endsWith(u'\\') ? folder : folder + u'/';
}

} // namespace

// ---- Opening a file ---------------------------------------------------------------------

void TFrmBaseImport::meiOpenClick()
{
    if (FRunning || FOpening)
        return;
    ProgressBar->hide();
    Timer->stop();
    labProgress->Clear();
    int colCount = 0;
    OpenCsv(colCount);
    FPreview->SetColCount(colCount);
    ImpManager()->Results().Clear();
    ProgressBar->setValue(0);
    ProgressBar->setMaximum(FPreview->RowCount() - 1);
    stgImport->viewport()->update();
}

bool TFrmBaseImport::FailOpen(const QString& Msg)
{
    WriteLog(1, Msg, {lgInfo, lgFailure}, 0);
    // Outside a run nothing else would save the line: it goes to the file now.
    if (!FRunning)
        FlushErrorLog();
    // A file read stopped by the program's end is logged only: a message box
    // would hold the end up.
    if (!FAutoExecuteFlg && !plat::HttpRequestsCancelled() && !FOpenStopRequested)
        gloOrvelLib_MessageDlg(Msg, mtError, {mbOK}, 0);
    OpenTargetChanged();
    return false;
}

QStringList TFrmBaseImport::RecoverSetAsideFiles()
{
    TImportManager& m = *ImpManager();
    const QString moveFolder = QFileInfo(m.AfterMoveFolderPath).isDir() ? m.AfterMoveFolderPath : QString();
    const plat::TSetAsideRecovery r = plat::RecoverSetAsideFiles(m.CsvFileFolderPath, moveFolder);
    // Both logs say it: the file may hold rows stored already.
    const auto log = [this](const QString& Msg) {
        WriteLogWithText(1, Msg, {lgInfo}, 0, QString());
        WriteLogWithText(1, Msg, {lgFailure}, 0, QString());
    };
    for (const QString& path : r.PutBack)
        log(gloOrvelLib_GetMessage(QStringLiteral("MES_SETASIDEPUTBACK"), Quoted(path)));
    for (const plat::TSetAsideRecovery::TStuck& stuck : r.Stuck)
        log(gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SETASIDESTUCK"),
                                       {Quoted(stuck.Path), Quoted(stuck.Aside), stuck.Reason}));
    for (const QString& copy : r.CopiesRemoved)
        WriteLogWithText(1, gloOrvelLib_GetMessage(QStringLiteral("MES_SETASIDECOPYREMOVED"), Quoted(copy)), {lgInfo},
                         0, QString());
    if (!FRunning)
        FlushErrorLog();
    for (const QString& path : r.PutBack) {
        // Its rows were all imported before the move began: an automatic
        // run over the folder does not take it again on its own.
        if (FAutoExecuteFlg)
            FAutoDoneFiles.insert(QFileInfo(path).fileName());
    }
    return r.PutBack;
}

void TFrmBaseImport::SetAsideFilePutBack(const QString& Path)
{
    TKeptRun kept;
    if (!UnfinishedRunOf(ErrorLogFolder(), Path, &kept))
        return;
    FImportedByUnendedRun.insert(QFileInfo(Path).fileName());
    const QString text = KeptRunText(Path, kept);
    WriteLogWithText(1, text, {lgInfo}, 0, QString());
    WriteLogWithText(1, text, {lgFailure}, 0, QString());
    if (!FRunning)
        FlushErrorLog();
}

QString TFrmBaseImport::OpenTarget()
{
    TImportManager& m = *ImpManager();
    if (m.CsvFileFolderPath.isEmpty() || !QFileInfo(m.CsvFileFolderPath).isDir())
        return QString();
    const QString name = m.MultiImport ? GetNextCsvFile() : m.CsvFileNM;
    if (!IsPlainImportName(name))
        return QString();
    const QString path = WithSeparator(m.CsvFileFolderPath) + name;
    return QFileInfo(path).isFile() ? path : QString();
}

bool TFrmBaseImport::OpenCsv(int& ColCount)
{
    TImportManager& m = *ImpManager();
    FNotReachedFrom = 0;
    FOpenStopRequested = false;
    stbBase->SetMessage(QString());
    stbBase->setToolTip(QString());
    ColCount = FStartCol + m.SelColInfoCount();
    if (m.CsvFileFolderPath.isEmpty())
        return FailOpen(gloOrvelLib_GetMessage(QStringLiteral("MES_ERRSITEI"), Caption(QStringLiteral("FILEPATH"))));
    if (!m.MultiImport && m.CsvFileNM.isEmpty())
        return FailOpen(gloOrvelLib_GetMessage(QStringLiteral("MES_ERRSITEI"), Caption(QStringLiteral("FILENAME"))));
    if (!QFileInfo(m.CsvFileFolderPath).isDir())
        return FailOpen(gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), Caption(QStringLiteral("FILEPATH"))));
    // Files a killed move left aside are put back first: a run that did not
    // end is settled only once its file is back. Both before anything is
    // opened again.
    const QStringList putBack = RecoverSetAsideFiles();
    SettleUnfinishedRuns();
    for (const QString& back : putBack)
        SetAsideFilePutBack(back);
    const QString folder = WithSeparator(m.CsvFileFolderPath);
    if (m.MultiImport) {
        m.CsvFileNM = GetNextCsvFile();
        // A folder import with no file of its kind left has come to its
        // end: no error, the info log and (in a window) a note say so.
        if (m.CsvFileNM.isEmpty()) {
            const QString msg = gloOrvelLib_GetMessageArgs(
                QStringLiteral("MES_NOMOREFILES"),
                {m.CsvFileFolderPath, m.FileType == fstTabSep ? QStringLiteral(".tsv") : QStringLiteral(".csv")});
            WriteLogWithText(1, msg, {lgInfo}, 0, QString());
            if (!FAutoExecuteFlg && !plat::HttpRequestsCancelled())
                gloOrvelLib_MessageDlg(msg, mtInformation, {mbOK}, 0);
            OpenTargetChanged();
            return false;
        }
    }
    const QString path = folder + m.CsvFileNM;
    // A stored name with path parts would open a file outside the folder.
    if (!IsPlainImportName(m.CsvFileNM) || !QFileInfo(path).isFile()) {
        // Set aside by a move or delete whose program (or one that took its
        // pid) still runs: named as such, not as missing.
        if (IsPlainImportName(m.CsvFileNM)) {
            const QStringList aside = QDir(m.CsvFileFolderPath)
                                          .entryList({u'.' + m.CsvFileNM + QStringLiteral(".taking-*")},
                                                     QDir::Files | QDir::Hidden, QDir::Name);
            if (!aside.isEmpty())
                return FailOpen(gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SETASIDERUNNING"),
                                                           {Quoted(path), Quoted(folder + aside.first())}));
        }
        return FailOpen(gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"),
                                               Caption(QStringLiteral("FILE")) + u' ' + Quoted(path)));
    }
    if (!m.Lock && !m.CreateLockfile(GetLockFileName())) {
        QString lockName;
        try {
            lockName = QFileInfo(m.LockFileName(GetLockFileName())).fileName();
        } catch (const std::exception&) {
            lockName = GetLockFileName().isEmpty() ? m.SuffixLockName : GetLockFileName();
        }
        // Something that is no regular file at the lock file's place is not
        // another window's lock: it must be removed by hand.
        QString place;
        switch (m.LockPlaceKind()) {
        case plat::TPathKind::Directory: place = QStringLiteral("LOCKPLACE_FOLDER"); break;
        case plat::TPathKind::SymbolicLink: place = QStringLiteral("LOCKPLACE_LINK"); break;
        case plat::TPathKind::Other: place = QStringLiteral("LOCKPLACE_OTHER"); break;
        default: break;
        }
        if (!place.isEmpty())
            return FailOpen(gloOrvelLib_GetMessageArgs(QStringLiteral("MES_LOCKPLACE"),
                                                       {Quoted(lockName), Caption(place)}));
        // Not held by anyone: the folder does not let it be made (a
        // read-only file system, no permission, ...).
        if (!m.LockCreateError().isEmpty())
            return FailOpen(gloOrvelLib_GetMessageArgs(QStringLiteral("MES_LOCKCREATE"),
                                                       {Quoted(lockName), m.CsvFileFolderPath, m.LockCreateError()}));
        return FailOpen(gloOrvelLib_GetMessage(QStringLiteral("MES_ERRLOCKITEM"), Quoted(lockName)));
    }
    ClearGrid();
    SetCsvFile(nullptr);
    auto readFailed = [&](const Exception& E) {
        const QString msg =
            Caption(QStringLiteral("MES_ERRFILEREAD")) + E.Message() + QStringLiteral(" (") + m.CsvFileNM + u')';
        SetCsvFile(nullptr);
        ClearGrid();
        m.DeleteLockfile(GetLockFileName());
        return FailOpen(msg);
    };
    try {
        SetCsvFile(CreateCsvFile(path));
        m.SetOpenedCsvFile(path);
    } catch (const Exception& E) {
        return readFailed(E);
    }
    // A read error while the preview fills is handled like a failed open: the
    // lock is given back and no file is set. A long reading shows its
    // progress and lets the window paint; Close stops it (the window then
    // closes), and nothing else can be started meanwhile.
    FOpening = true;
    FOpenStopRequested = false;
    FOpenStartMs = SteadyNowMs();
    FOpenShownMs = 0;
    SetRunCommandsEnabled(false);
    struct TOpeningGuard
    {
        TFrmBaseImport* Form;
        ~TOpeningGuard()
        {
            Form->FOpening = false;
            Form->SetRunCommandsEnabled(true);
            Form->SetImportEnabled(Form->FCsvFile != nullptr);
            if (Form->FOpenShownMs != 0) {
                Form->ProgressBar->hide();
                Form->labProgress->Clear();
            }
            if (Form->FCloseWhenOpened) {
                Form->FCloseWhenOpened = false;
                QTimer::singleShot(0, Form, [F = Form] { F->close(); });
            }
        }
    } opening{this};
    try {
        FillPreview(ColCount);
    } catch (const Exception& E) {
        return readFailed(E);
    }
    // The very file a run that did not end read: imported whole again, it
    // would store its first rows twice. Its rest file is what to import.
    // So is the file of a run that ended with rows not stored.
    TKeptRun kept;
    if (UnfinishedRunOf(ErrorLogFolder(), path, FCsvFile->ReadIdentity(), &kept)) {
        // A folder import goes on with the next file.
        FImportedByUnendedRun.insert(m.CsvFileNM);
        SetCsvFile(nullptr);
        ClearGrid();
        m.DeleteLockfile(GetLockFileName());
        return FailOpen(KeptRunText(path, kept));
    }
    // A rest or check file is imported once.
    if (const QString imported = RestFileImportedText(m.CsvFileNM, FCsvFile->ReadIdentity().Digest);
        !imported.isEmpty()) {
        FImportedByUnendedRun.insert(m.CsvFileNM);
        SetCsvFile(nullptr);
        ClearGrid();
        m.DeleteLockfile(GetLockFileName());
        return FailOpen(imported);
    }
    // A rest or check file's rows go in only with the settings its run read
    // them with (an update row under other options would add a part).
    if (const QString refusal = RestSettingsRefusal(m.CsvFileNM); !refusal.isEmpty()) {
        FImportedByUnendedRun.insert(m.CsvFileNM);
        SetCsvFile(nullptr);
        ClearGrid();
        m.DeleteLockfile(GetLockFileName());
        return FailOpen(refusal);
    }
    // Bytes that read as the code page and as UTF-8 alike: the user judges
    // from the grid which they are.
    if (const QString note = Utf8LookAlikeNote(*FCsvFile); !note.isEmpty()) {
        stbBase->SetMessage(note);
        stbBase->setToolTip(note);
        // The info log is written in the code page: the other reading in
        // characters it holds.
        WriteLogWithText(1, Utf8LookAlikeNote(*FCsvFile, true), {lgInfo}, 0, QString());
    }
    return true;
}

QString TFrmBaseImport::KeptRunText(const QString& Path, const TKeptRun& Kept) const
{
    QStringList texts;
    if (KeptRunSettled(Kept)) {
        // Its rest and check files went in since: the file has nothing left
        // to give, and the rows those imports did not store are in the
        // files they wrote, followed as far as they go.
        QStringList imported, checks, rests;
        std::vector<QString> next{Kept.CheckPath, Kept.RestPath};
        constexpr int kFollowedAtMost = 64;
        for (std::size_t i = 0; i < next.size() && i < kFollowedAtMost; ++i) {
            const QString path = next[i];
            if (path.isEmpty())
                continue;
            TImportLeft left;
            if (!RestFileNameImportedBefore(ErrorLogFolder(), QFileInfo(path).fileName(), &left)) {
                (IsCheckFileName(QFileInfo(path).fileName()) ? checks : rests) << path;
                continue;
            }
            if (i < 2)
                imported << QFileInfo(path).fileName();
            if (left.Known) {
                next.push_back(left.CheckPath);
                next.push_back(left.RestPath);
            }
        }
        texts << gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RUNFILESIMPORTED"),
                                            {Path, imported.join(QStringLiteral(", "))});
        for (const QString& check : checks)
            texts << gloOrvelLib_GetMessage(QStringLiteral("MES_CHECKFILE"), check);
        for (const QString& rest : rests)
            texts << gloOrvelLib_GetMessage(checks.isEmpty() ? QStringLiteral("MES_RESTFILE")
                                                             : QStringLiteral("MES_RESTFILEAFTERCHECK"),
                                            rest);
        return texts.join(u' ');
    }
    if (Kept.Ended) {
        texts << gloOrvelLib_GetMessage(QStringLiteral("MES_RUNENDEDAGAIN"), Path)
              << RestFileTexts(Kept.RestPath, Kept.CheckPath, QString());
    } else if (!Kept.RestPath.isEmpty() && !Kept.CheckPath.isEmpty()) {
        texts << gloOrvelLib_GetMessage(QStringLiteral("MES_RUNNOTENDEDBOTH"), Path)
              << RestFileTexts(Kept.RestPath, Kept.CheckPath, QString());
    } else if (!Kept.RestPath.isEmpty()) {
        texts << gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RUNNOTENDEDOPEN"), {Path, Kept.RestPath})
              << RestFileTexts(QString(), Kept.CheckPath, QString());
    } else if (!Kept.CheckPath.isEmpty()) {
        texts << gloOrvelLib_GetMessage(QStringLiteral("MES_RUNNOTENDEDAGAIN"), Path)
              << RestFileTexts(QString(), Kept.CheckPath, QString());
    } else {
        texts << gloOrvelLib_GetMessage(QStringLiteral("MES_RUNNOTENDEDDONE"), Path);
    }
    return texts.join(u' ');
}

QString TFrmBaseImport::RestFileImportedText(const QString& Name, const QByteArray& Digest)
{
    if (!IsRestFileName(Name))
        return QString();
    QString when, error;
    if (TImportLeft left; RestFileImportedBefore(ErrorLogFolder(), Name, Digest, &when, &error, &left))
        return RestImportedRefusal(Name, when, left);
    if (!error.isEmpty())
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTNOTEFAILED"), {Name, error});
    // The rest of a run waits for the run's check file.
    if (const QString check = CheckFileBeforeRest(ErrorLogFolder(), Name); !check.isEmpty())
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTAFTERCHECK"), {Name, check});
    return QString();
}

QString TFrmBaseImport::RestImportedRefusal(const QString& Name, const QString& When, const TImportLeft& Left)
{
    if (!Left.Known)
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTIMPORTED"), {Name, When});
    if (Left.RestPath.isEmpty() && Left.CheckPath.isEmpty())
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTIMPORTEDALL"), {Name, When});
    if (Left.CheckPath.isEmpty())
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTIMPORTEDREST"), {Name, When, Left.RestPath});
    if (Left.RestPath.isEmpty())
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTIMPORTEDCHECK"), {Name, When, Left.CheckPath});
    return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTIMPORTEDBOTH"), {Name, When, Left.RestPath, Left.CheckPath});
}

TFrmBaseImport::TSettings TFrmBaseImport::RunSettings() const
{
    const TImportManager& m = *ImpManager();
    QStringList columns;
    for (int i = 0; i < m.SelColInfoCount(); ++i)
        columns << m.GetSelColInfo(i)->FieldNM;
    return {{QStringLiteral("columns"), columns.join(u',')},
            {QStringLiteral("title"), m.TitleRowCount > 0 ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("kind"), m.FileType == fstTabSep ? QStringLiteral("tsv") : QStringLiteral("csv")}};
}

std::pair<QString, QString> TFrmBaseImport::RunSettingText(const QString& Key, const QString& Value) const
{
    const TImportManager& m = *ImpManager();
    if (Key == QStringLiteral("columns")) {
        QStringList captions;
        for (const QString& name : Value.split(u',', Qt::SkipEmptyParts)) {
            QString caption = name == m.NullColumn()->FieldNM ? m.NullColumn()->Caption : name;
            for (int i = 0; i < m.AllColInfoCount(); ++i)
                if (m.GetAllColInfo(i)->FieldNM == name)
                    caption = m.GetAllColInfo(i)->Caption;
            captions << caption;
        }
        return {Caption(QStringLiteral("SELECTITEM")), captions.join(QStringLiteral(", "))};
    }
    if (Key == QStringLiteral("kind"))
        return {Caption(QStringLiteral("FILEEXT")), Value.toUpper()};
    if (Key == QStringLiteral("title"))
        return {Caption(QStringLiteral("FIRSTROWTITLE")), TickedText(Value)};
    return {Key, Value};
}

QString TFrmBaseImport::TickedText(const QString& Value) const
{
    return Caption(Value == QStringLiteral("1") ? QStringLiteral("TICKED") : QStringLiteral("NOTTICKED"));
}

QString TFrmBaseImport::RestSettingsRefusal(const QString& Name)
{
    if (!IsRestFileName(Name))
        return QString();
    TRunSettings run;
    QString error;
    // The register's entry; without one its note, then the run's record,
    // while it is kept; without any (a file named so by hand, say), the
    // window's.
    switch (FindRunSettings(ErrorLogFolder(), Name, run, error)) {
    case TRunSettingsFrom::None:
        return QString();
    case TRunSettingsFrom::RegisterBad:
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTREGISTERBAD"), {Name, error});
    case TRunSettingsFrom::NoteEdited:
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTNOTEEDITED"), {Name, error});
    case TRunSettingsFrom::NoteBad:
        return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTSETTINGSBAD"), {Name, error});
    case TRunSettingsFrom::Register:
    case TRunSettingsFrom::Note:
    case TRunSettingsFrom::Record:
        break;
    }
    const TSettings now = RunSettings();
    QStringList differ;
    for (const auto& [key, value] : run) {
        const auto here = std::find_if(now.begin(), now.end(), [&key](const auto& s) { return s.first == key; });
        if (here != now.end() && here->second == value)
            continue;
        const auto [caption, needed] = RunSettingText(key, value);
        const QString current = here == now.end() ? QString() : RunSettingText(key, here->second).second;
        differ << gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTSETTINGDIFFERS"), {caption, needed, current});
    }
    if (differ.isEmpty())
        return QString();
    return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTSETTINGS"), {Name, differ.join(QStringLiteral("; "))});
}

bool TFrmBaseImport::ClaimRestFileImport(QString& Refusal)
{
    TImportManager& m = *ImpManager();
    if (!FCsvFile || !IsRestFileName(m.CsvFileNM))
        return true;
    QString when, error;
    const QByteArray digest = FCsvFile->ReadIdentity().Digest;
    if (NoteRestFileImport(ErrorLogFolder(), m.CsvFileNM, digest, &when, &error))
        return true;
    TImportLeft left;
    if (error.isEmpty())
        RestFileImportedBefore(ErrorLogFolder(), m.CsvFileNM, digest, nullptr, nullptr, &left);
    Refusal = error.isEmpty() ? RestImportedRefusal(m.CsvFileNM, when, left)
                              : gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTNOTEFAILED"), {m.CsvFileNM, error});
    FImportedByUnendedRun.insert(m.CsvFileNM);
    return false;
}

bool TFrmBaseImport::SettleRunsFor(qint64 BudgetMs)
{
    if (FRunning)
        return false;
    const TImportManager& m = *ImpManager();
    if (m.CsvFileFolderPath.isEmpty() || !QFileInfo(m.CsvFileFolderPath).isDir())
        return false;
    const qint64 until = BudgetMs > 0 ? SteadyNowMs() + BudgetMs : 0;
    // The end of the program (a signal, Ctrl+C) ends it at once; a budget
    // leaves the records not reached to the next call.
    const auto stop = [until] { return plat::HttpRequestsCancelled() || (until != 0 && SteadyNowMs() >= until); };
    bool left = false;
    const qint64 reads = std::max<qint64>(0, std::min<qint64>(SettleStepReadMs, SettleReadsMs - FSettleReadsUsedMs));
    qint64 readsLeft = reads;
    const std::vector<TSettledRun> runs =
        ::SettleUnfinishedRuns(ErrorLogFolder(), TRunOwner::Here(m.CsvFileFolderPath), stop, &left, &readsLeft);
    FSettleReadsUsedMs += reads - readsLeft;
    for (const TSettledRun& run : runs) {
        QStringList texts;
        if (run.EndedHolding) {
            // Its rest file, while it waits to be imported.
            const bool rest = !run.RestPath.isEmpty() && QFileInfo::exists(run.RestPath) &&
                              !RestFileNameImportedBefore(ErrorLogFolder(), QFileInfo(run.RestPath).fileName());
            texts << gloOrvelLib_GetMessageArgs(rest ? QStringLiteral("MES_RUNENDEDHOLDINGREST")
                                                     : QStringLiteral("MES_RUNENDEDHOLDING"),
                                                {run.ImportPath, run.LockedOrder, run.FreeBy, run.RestPath});
        } else if (!run.Problem.isEmpty() && run.ImportPath.isEmpty()) {
            texts << gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RUNRECORDBAD"), {run.RecordPath, run.Problem});
        } else {
            texts << gloOrvelLib_GetMessage(QStringLiteral("MES_RUNNOTENDED"), run.ImportPath);
            if (run.FileChanged)
                texts << gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RUNFILECHANGED"), {run.ImportPath, run.RecordPath});
            texts << RestFileTexts(run.RestPath, run.CheckPath, run.Problem);
            if (!run.FileChanged && run.Problem.isEmpty() && run.RestPath.isEmpty() && run.CheckPath.isEmpty())
                texts << Caption(QStringLiteral("MES_RUNALLSTORED"));
            if (!run.ChangedLines.empty()) {
                QStringList lines;
                for (const int l : run.ChangedLines)
                    lines << QString::number(l);
                texts << gloOrvelLib_GetMessageArgs(gloOrvelLib_CountKey(QStringLiteral("MES_RUNCHANGEDLINES"),
                                                                         lines.size()),
                                                    {run.ImportPath, lines.join(QStringLiteral(", "))});
            }
            if (!run.LockedOrder.isEmpty())
                texts << OrderLeftLockedText(run.LockedOrder, run.FreeBy);
        }
        const QString text = texts.join(u' ');
        try {
            ImpManager()->LogInfoLines({text}, FVersion);
        } catch (const EInOutError& E) {
            NoteLogFailure(E.Message());
        }
        FSettledTexts << text;
    }
    return left && !plat::HttpRequestsCancelled();
}

void TFrmBaseImport::ShowSettledRuns()
{
    if (FSettledTexts.isEmpty())
        return;
    // One box for all the runs settled at once, of bounded size: the first
    // few in full, the number of the others (the log holds each).
    QStringList shown = FSettledTexts.mid(0, SettledRunsShown);
    if (FSettledTexts.size() > SettledRunsShown)
        shown << gloOrvelLib_GetMessage(
            gloOrvelLib_CountKey(QStringLiteral("MES_RUNSMORE"), FSettledTexts.size() - SettledRunsShown),
            QString::number(FSettledTexts.size() - SettledRunsShown));
    FSettledTexts.clear();
    if (!FAutoExecuteFlg && !plat::HttpRequestsCancelled())
        gloOrvelLib_MessageDlg(shown.join(QStringLiteral("\n\n")), mtWarning, {mbOK}, 0);
}

void TFrmBaseImport::SettleUnfinishedRuns()
{
    // Open's own reads: one step's worth, whatever the start used.
    FSettleReadsUsedMs = 0;
    FSettleLeft = SettleRunsFor(0);
    ShowSettledRuns();
}

void TFrmBaseImport::SettleAtStart()
{
    // In slices, so that the window appears and a signal is heard however
    // many records there are; the box once all are settled (or at Open,
    // which settles the rest at once).
    // The start's own event loops (the login among them) do not run the
    // slices: they go on once the window has shown.
    FSettleLeft = SettleRunsFor(SettleSliceMs);
    if (FSettleLeft) {
        // On a timer, not at once: a slice queued at once can follow the
        // last one before the window's timers get their turn.
        if (isVisible())
            QTimer::singleShot(kSettleGapMs, this, [this] { SettleAtStart(); });
        return;
    }
    ShowSettledRuns();
}

void TFrmBaseImport::OpenStep(TCsvFile& Csv, qint64 Lines)
{
    const qint64 now = SteadyNowMs();
    if (now - FOpenStartMs < OpenProgressAfterMs || (FOpenShownMs != 0 && now - FOpenShownMs < 100))
        return;
    FOpenShownMs = now;
    const qint64 total = Csv.RecordLimit();
    const qint64 done = std::min(Csv.RecordedBytes(), std::max<qint64>(total, 0));
    const int permille = total > 0 ? static_cast<int>(done * 1000 / total) : 0;
    ProgressBar->setMaximum(1000);
    ProgressBar->setValue(permille);
    ProgressBar->show();
    // The figure the bar writes (its own rounding), not a second one.
    labProgress->SetCaption(
        gloOrvelLib_GetMessageArgs(gloOrvelLib_CountKey(QStringLiteral("MES_OPENPROGRESS"), Lines),
                                   {QString::number(Lines), QString::number(ImportProgressPercent(permille, 1000))}));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (FOpenStopRequested)
        throw EInOutError(Caption(QStringLiteral("MES_OPENSTOPPED")));
}

void TFrmBaseImport::FillPreview(int& ColCount)
{
    TCsvFile& csv = *FCsvFile;
    std::vector<const QString*> fields;
    struct TFillGuard
    {
        TImportPreviewModel* Model;
        ~TFillGuard() { Model->EndFill(); }
    } guard{FPreview};
    FPreview->BeginFill();
    // The import takes exactly the lines read here: the bytes are kept and
    // the run reads them, not the file again.
    csv.RecordBytes();
    csv.First();
    for (int i = 0; i < ImpManager()->TitleRowCount && !csv.Eof(); ++i)
        csv.Next();
    // Blank lines at the very end of the file are no rows (spreadsheet
    // exports often end that way): they are shown only when a row follows.
    std::vector<QStringList> blanks;
    qint64 lines = 0;
    // The window's events get their turn every 1024 lines and every
    // megabyte, so that a file of few, very long lines shows its progress
    // and hears Close as well as one of many short lines.
    constexpr qint64 kStepBytes = qint64(1) << 20;
    qint64 nextStepBytes = kStepBytes;
    while (!csv.Eof()) {
        if ((++lines & 1023) == 0 || csv.RecordedBytes() >= nextStepBytes) {
            nextStepBytes = csv.RecordedBytes() + kStepBytes;
            OpenStep(csv, lines);
        }
        const int n = csv.FieldCount();
        if (IsBlankLine(csv.Text())) {
            QStringList& blank = blanks.emplace_back();
            for (int j = 0; j < n; ++j)
                blank << csv.GetFields(j).AsString();
            csv.Next();
            continue;
        }
        for (const QStringList& blank : blanks) {
            ColCount = std::max(ColCount, FStartCol + static_cast<int>(blank.size()));
            FPreview->AppendRow(blank.constData(), static_cast<int>(blank.size()));
        }
        blanks.clear();
        ColCount = std::max(ColCount, FStartCol + n);
        fields.resize(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j)
            fields[static_cast<std::size_t>(j)] = &csv.GetFields(j).AsString();
        FPreview->AppendRow(fields.data(), n);
        csv.Next();
    }
    csv.ReplayBytes();
}

QString TFrmBaseImport::GetNextCsvFile()
{
    TImportManager& m = *ImpManager();
    const QString ext = m.FileType == fstTabSep ? QStringLiteral("tsv") : QStringLiteral("csv");
    QString lockName;
    try {
        lockName = QFileInfo(m.LockFileName(GetLockFileName())).fileName();
    } catch (const std::exception&) {
        lockName.clear();
    }
    QStringList keys;
    const QDir dir(m.CsvFileFolderPath);
    // Where the error log's folder is the import folder, the rest and check
    // files the runs write there are no files to import next: a check file
    // may hold rows stored already, and an automatic run would take each
    // new rest file in turn.
    const QString errorLogFolder = QFileInfo(ErrorLogFolder()).canonicalFilePath();
    const bool restFilesHere = !errorLogFolder.isEmpty() && errorLogFolder == dir.canonicalPath();
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (info.suffix().compare(ext, Qt::CaseInsensitive) != 0)
            continue;
        if (!lockName.isEmpty() && info.fileName() == lockName)
            continue;
        if (FAutoDoneFiles.contains(info.fileName()))
            continue;
        if (restFilesHere && IsRestFileName(info.fileName()))
            continue;
        // A rest or check file imported already: the batch goes past it (by
        // hand once its Open was refused and said why; an automatic run at
        // once).
        const bool passOver = FAutoExecuteFlg || FImportedByUnendedRun.contains(info.fileName());
        if (passOver && IsRestFileName(info.fileName()) &&
            RestFileImportedBefore(ErrorLogFolder(), info.fileName(), plat::DigestOfFile(info.absoluteFilePath())))
            continue;
        const QString stamp = m.SortType == fsortFileAge
                                  ? info.lastModified().toString(QStringLiteral("yyyyMMddHHmmss"))
                                  : QStringLiteral("yyyymmddhhnnss");
        keys << stamp + u'_' + info.fileName();
    }
    std::sort(keys.begin(), keys.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // The file of a run that did not end or left rows not stored: the batch
    // goes past it once its Open was refused and said why (an automatic run
    // at once), and in any window once the rest and check files that run
    // named were imported, so that a new window does not ask again for them.
    for (const QString& key : keys) {
        const QString name = key.mid(15);
        TKeptRun kept;
        if (!UnfinishedRunOf(ErrorLogFolder(), dir.filePath(name), &kept))
            return name;
        if (!(FAutoExecuteFlg || FImportedByUnendedRun.contains(name) || KeptRunSettled(kept)))
            return name;
    }
    return QString();
}

bool TFrmBaseImport::KeptRunSettled(const TKeptRun& Kept) const
{
    if (Kept.RestPath.isEmpty() && Kept.CheckPath.isEmpty())
        return false;
    for (const QString& path : {Kept.RestPath, Kept.CheckPath})
        if (!path.isEmpty() && !RestFileNameImportedBefore(ErrorLogFolder(), QFileInfo(path).fileName()))
            return false;
    return true;
}
