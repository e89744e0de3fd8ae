// The import window's run of an import: the rows checked and imported on a
// worker, the error log, the progress, and the automatic and interval runs.
#include "qtxcommon/frm_base_import.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "controls/hv_label.h"
#include "controls/hv_status_bar.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/date_format.h"
#include "platform/file_ops.h"
#include "platform/http_client.h"
#include "platform/keyboard.h"
#include "platform/machine_identity.h"
#include "platform/threads.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_base_import_grid.h"
#include "qtxcommon/import_preview.h"
#include "qtxcommon/import_left_register.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_run_notes.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_run_settling.h"
#include "qtxcommon/import_stored_rows.h"
#include "util/orvel_folders.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"
#include "util/shared_clock.h"

bool TFrmBaseImport::IsAutoParam()
{
    const QStringList params = gloOrvelLib_CommandLineParams();
    return std::any_of(params.begin(), params.end(),
                       [](const QString& p) { return p.toUpper() == QStringLiteral("/AUTO"); });
}

// ---- The import run -------------------------------------------------------------------------

void TFrmBaseImport::SetRunCommandsEnabled(bool Value)
{
    for (QAction* a : {meiOpen, meiFileSetting, meiColumnsSetting, meiCsvSet, meiSetUp})
        a->setEnabled(Value);
    tobOpen->setEnabled(Value);
    if (!Value)
        SetImportEnabled(false);
}

int TFrmBaseImport::MessageCol() const
{
    return FJudgeCol + ImpManager()->SelColInfoCount() + 1;
}

void TFrmBaseImport::meiImportClick()
{
    if (FRunning || FOpening || !FCsvFile)
        return;
    {
        QString refusal;
        if (!CanStartImport(refusal) || !TakeClickMoment(refusal) || !KeyRunRows(refusal) ||
            !PassOverRowsStoredBefore(refusal)) {
            if (!refusal.isEmpty())
                FailOpen(refusal);
            return;
        }
    }
    TImportManager& m = *ImpManager();
    auto leftList = std::make_shared<QStringList>();
    auto delList = std::make_shared<QStringList>();
    if (m.LogFolderPath.isEmpty() || !QFileInfo(m.LogFolderPath).isDir())
        m.LogFolderPath = gloOrvelLib_GetUserFolder(QStringLiteral("LOG"));
    if (m.ErrLogFilename().isEmpty())
        m.PrepareErrLogFile(QStringLiteral("log"), plat::Date());
    // The run's account, on disk beside the error log while it goes on (the
    // data lines are those of the file as read at Open). Without it the
    // import does not start: a run ended by a kill could not be settled.
    if (!BeginRunRecord())
        return;
    // A rest or check file is noted as imported only now that its record
    // is begun: an import that did not start leaves no note, and the file
    // is imported once the cause is mended. The record of an import refused
    // here goes (nothing was stored).
    {
        QString refusal;
        if (!ClaimRestFileImport(refusal)) {
            FRunRecord->End();
            FRunRecord.reset();
            FailOpen(refusal);
            return;
        }
    }
    ProgressBar->show();
    Timer->start();
    {
        const std::lock_guard<std::mutex> lock(FLogMutex);
        FLogList.clear();
        FLogFailed = false;
        FLogFailure.clear();
    }
    WriteLog(1, Caption(QStringLiteral("IMPORTSTART")) + u':' + m.CsvFileNM, {lgInfo}, 0);

    FColCountRun = FStartCol + m.SelColInfoCount() + 1;
    if (FPreview->ColCount() < FColCountRun) {
        FPreview->SetColCount(FColCountRun);
        stgImport->setColumnWidth(FColCountRun - 1, kMessageColWidth);
    }
    if (FPreview->ColCount() == FColCountRun)
        FPreview->SetHeader(FColCountRun - 1, FCaptionDic[QStringLiteral("INF")], nullptr);

    FLastRestFile.clear();
    FLastCheckFile.clear();

    FRunning = true;
    FStopRequested = false;
    FNotReachedFrom = 0;
    FRowIndex = 0;
    FLastAfterImport = TAfterImportResult{};
    SetRunCommandsEnabled(false);
    plat::RunTask([this, leftList, delList] {
        // Whatever escapes the rows, the finishing step runs.
        std::exception_ptr escaped;
        try {
            ImportRows(*leftList, *delList);
            ThreadStep(QStringLiteral("WORKER"));
        } catch (...) {
            escaped = std::current_exception();
            // The line in hand and those after it were not processed.
            if (FNotReachedFrom == 0 && FCsvFile && !FCsvFile->Eof())
                StopBeforeRow(LineNoOfRow(FRowIndex));
        }
        try {
            plat::Synchronize([this, leftList, escaped] { FinishImport(*leftList, escaped); });
        } catch (...) {
            // FinishImport handles its own errors; nothing is left to report here.
        }
    });
}

bool TFrmBaseImport::TakeClickMoment(QString& Refusal)
{
    FClickStamp.clear();
    const QString format = QStringLiteral("yyyymmdd-hhnnss");
    QString text;
    plat::TDateTime sent = 0, received = 0, server = 0;
    double resolution = 0;
    // Without an answer (no server reached: the run's first request says
    // so) the shared clock's offset learnt before stands in.
    if (!ImpManager()->AskServerTime(text, sent, received) || !ReadServerTimeText(text, server, resolution)) {
        FClickStamp = RunStamp();
        return true;
    }
    QString newest, error;
    if (!StoredRowsNewest(ErrorLogFolder(), newest, &error)) {
        Refusal = gloOrvelLib_GetMessage(QStringLiteral("MES_STOREDROWSUNREADABLE"), error);
        return false;
    }
    // A run the memory holds no line of yet (killed before it noted a row,
    // or not settled yet) still names its moment: by its record's name and
    // by the rest and check files it left. Only a name within a day of the
    // server's answer counts (a server clock set back by less than that):
    // a name of another clock (an earlier version's, a file copied in) moves
    // no moment.
    static const QRegularExpression stampPattern(QStringLiteral("^[0-9]{8}-[0-9]{6}$"));
    const QString nearFrom = plat::FormatDateTime(format, server - 1.0);
    const QString nearTo = plat::FormatDateTime(format, server + 1.0);
    for (const QString& name : QDir(ErrorLogFolder()).entryList(QDir::Files | QDir::Hidden)) {
        const QString stamp = name.startsWith(QStringLiteral(".qtxrun-")) ? name.mid(8, 15)
                              : IsRestFileName(name)                     ? RunStampOfName(name)
                                                                         : QString();
        if (stampPattern.match(stamp).hasMatch() && stamp > newest && stamp >= nearFrom && stamp <= nearTo)
            newest = stamp;
    }
    plat::TDateTime folderNewest = 0;
    if (!newest.isEmpty())
        plat::TryEncodeDateTime(newest.mid(0, 4).toInt(), newest.mid(4, 2).toInt(), newest.mid(6, 2).toInt(),
                                newest.mid(9, 2).toInt(), newest.mid(11, 2).toInt(), newest.mid(13, 2).toInt(), 0,
                                folderNewest);
    plat::TDateTime moment = 0;
    const TClickMomentVerdict verdict = JudgeClickMoment(server, received, folderNewest, moment);
    const QString shown = QStringLiteral("yyyy/mm/dd hh:nn:ss");
    if (verdict == TClickMomentVerdict::Far) {
        Refusal = gloOrvelLib_GetMessageArgs(
            QStringLiteral("MES_SERVERTIMEFAR"),
            {plat::FormatDateTime(shown, server), plat::FormatDateTime(shown, received),
             newest.isEmpty() ? QStringLiteral("-") : plat::FormatDateTime(shown, folderNewest)});
        return false;
    }
    if (verdict == TClickMomentVerdict::Raised)
        WriteLogWithText(1,
                         gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SERVERTIMEBEHIND"),
                                                    {plat::FormatDateTime(shown, server),
                                                     plat::FormatDateTime(shown, folderNewest),
                                                     plat::FormatDateTime(shown, moment)}),
                         {lgInfo}, 0, QString());
    FClickStamp = plat::FormatDateTime(format, moment);
    return true;
}

std::vector<int> TFrmBaseImport::DataLinesRead() const
{
    const TImportManager& m = *ImpManager();
    std::vector<int> dataLines;
    if (const std::unique_ptr<TCsvFile> lines = FCsvFile && FCsvFile->Replaying() ? FCsvFile->Replica() : nullptr) {
        for (int lineNo = 1; !lines->Eof(); lines->Next(), ++lineNo)
            if (lineNo > m.TitleRowCount && !lines->Text().trimmed().isEmpty())
                dataLines.push_back(lineNo);
    }
    return dataLines;
}

QString TFrmBaseImport::RowKeyText(const TCsvFile& Line, const TSettings& Settings) const
{
    (void)Settings;
    return FieldsKeyText(Line);
}

bool TFrmBaseImport::KeyRunRows(QString& Refusal)
{
    FRunKeys.clear();
    FFormerKeys.clear();
    const TImportManager& m = *ImpManager();
    if (!FCsvFile || !FCsvFile->Replaying())
        return true;
    // A rest or check file's rows rank as they did in the file of its run.
    TRowRanks carried;
    QString error;
    if (IsRestFileName(m.CsvFileNM) && !ReadRunRanks(ErrorLogFolder(), m.CsvFileNM, carried, &error)) {
        Refusal = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTSETTINGSBAD"), {m.CsvFileNM, error});
        return false;
    }
    try {
        const std::unique_ptr<TCsvFile> lines = FCsvFile->Replica();
        FRunKeys = RowKeysOfFile(*lines, DataLinesRead(), RunSettings(), carried,
                                 [this](const TCsvFile& Line, const TRunSettings& Settings) {
                                     return RowKeyText(Line, Settings);
                                 });
        PartRunRows();
        // Within a file the former texts part the rows as the texts do, so
        // their ranks are the same.
        const std::unique_ptr<TCsvFile> again = FCsvFile->Replica();
        bool former = false;
        FFormerKeys = RowKeysOfFile(*again, DataLinesRead(), RunSettings(), carried,
                                    [this, &former](const TCsvFile& Line, const TRunSettings& Settings) {
                                        const QString text = FormerRowKeyText(Line, Settings);
                                        former = former || !text.isEmpty();
                                        return text;
                                    });
        for (auto it = FFormerKeys.begin(); it != FFormerKeys.end();) {
            const auto now = FRunKeys.find(it->first);
            it = !former || now == FRunKeys.end() || now->second.Digest == it->second.Digest ? FFormerKeys.erase(it)
                                                                                              : std::next(it);
        }
    } catch (const Exception& E) {
        Refusal = E.Message();
        return false;
    }
    return true;
}

std::map<int, TRowKey> TFrmBaseImport::LaidRowKeys(const TRunSettings& Earlier) const
{
    std::map<int, TRowKey> laid;
    bool differs = false;
    try {
        const std::unique_ptr<TCsvFile> lines = FCsvFile->Replica();
        laid = RowKeysOfFile(*lines, DataLinesRead(), RunSettings(), TRowRanks{},
                             [&](const TCsvFile& Line, const TRunSettings& Settings) {
                                 const QString text = LayoutRowKeyText(Line, Settings, Earlier);
                                 differs = differs || !text.isEmpty();
                                 return text.isEmpty() ? RowKeyText(Line, Settings) : text;
                             });
    } catch (const Exception&) {
        return {}; // read at Open: not judged by it
    }
    for (auto it = laid.begin(); it != laid.end();) {
        const auto now = FRunKeys.find(it->first);
        it = !differs || now == FRunKeys.end() || now->second.Digest == it->second.Digest ? laid.erase(it)
                                                                                           : std::next(it);
    }
    return laid;
}

bool TFrmBaseImport::PassOverRowsStoredBefore(QString& Refusal)
{
    FValuesRead = TRunFileCarried{};
    FPassOver.clear();
    FStoredAgain.clear();
    FCheckSavesFound.clear();
    FCheckUndecidable.clear();
    FCheckWriters.clear();
    FCheckTakenOnWord.clear();
    FCheckStoredOnWord.clear();
    FBeforeKin.clear();
    FOwnFamilies.clear();
    FPassAllOver = false;
    {
        const std::lock_guard<std::mutex> lock(FEqualMutex);
        FPassedOverEqual.clear();
    }
    TImportManager& m = *ImpManager();
    if (!FCsvFile)
        return true;
    // A check file's undecided rows are decided by the saves that carried
    // them, found by what the rows store; its other rows are ordinary rows.
    const bool checkFile = IsCheckFileName(m.CsvFileNM);
    const QString folder = ErrorLogFolder();
    // Only the file's own rows are looked up; the note is read from where
    // this process last read it.
    const std::map<int, TRowKey>& keys = FRunKeys;
    std::map<int, TStoredBy> stored;
    // Every import that noted each row, not only the first that stored it:
    // the row is judged against all of them.
    std::map<int, std::vector<TStoredBy>> notedBy;
    QString error;
    // With the rows noted by versions that keyed them otherwise.
    if (!LookUpStoredRows(folder, keys, FFormerKeys, stored, &error) ||
        !LookUpStoredRows(folder, keys, FFormerKeys, notedBy, &error) || !StoredRowsWritable(folder, &error)) {
        Refusal = gloOrvelLib_GetMessage(QStringLiteral("MES_STOREDROWSUNREADABLE"), error);
        return false;
    }
    if (checkFile && !DecideCheckRows(stored, notedBy))
        return false;
    if (!FindNewerRows(stored, error)) {
        Refusal = gloOrvelLib_GetMessage(QStringLiteral("MES_STOREDROWSUNREADABLE"), error);
        return false;
    }
    // This file as its rows are judged, at the click and against the imports
    // met while the run goes on. A rest or check file is a part of the file
    // its run read: judged as that file, against the imports that ran while
    // that run went on.
    FBeforeFile = TBeforeFile{};
    FBeforeFile.Rows = static_cast<int>(keys.size());
    FBeforeFile.Name = QFileInfo(m.CsvFileNM).fileName();
    for (const int line : FRunRecurring)
        if (keys.count(line))
            FBeforeFile.Recurring.insert(line);
    FBeforeDigest.clear();
    QString writerMachine, writerMachineId;
    int writerRows = 0;
    const QString since = WriterStartOf(m.CsvFileNM);
    if (RunFileWriter(folder, FBeforeFile.Name, FBeforeFile.WriterStamp, writerMachine, writerMachineId)) {
        TRunFileFacts writer;
        if (RunFileFacts(folder, QString(), FBeforeFile.WriterStamp, writerMachine, writer, writerMachineId)) {
            writerRows = writer.Rows;
            FBeforeDigest = writer.Digest;
        }
        // A rest file of a rest file: its writer's run read a part of the
        // first import's file, which the file carries (FindNewerRows read
        // it): measured by that whole file, not by the part its writer read,
        // and told by that file's content, so that an import of a copy of
        // the first import's file (the same bytes), which stored the rows
        // its rest files did not, is this file's. An import of the rest
        // file its writer read carries that content too (see
        // JudgeImportsAtOnce).
        writerRows = std::max(writerRows, FValuesRead.WholeRows);
        if (!FValuesRead.WholeDigest.isEmpty())
            FBeforeDigest = FValuesRead.WholeDigest;
        // Where its writer imported a rest or check file itself, its
        // family's first run, as the memory's run lines lead to it (see
        // TBeforeFile::WriterFirst); not known where they cannot be read.
        std::vector<TStoredRun> runs;
        if (StoredRuns(folder, runs))
            for (const TStoredRun& run : runs)
                if (run.Stamp == FBeforeFile.WriterStamp && !run.WriterStamp.isEmpty() &&
                    (writerMachine.isEmpty() || SamePC(run.Machine, run.MachineId, writerMachine, writerMachineId))) {
                    if (TImportId first; !FamilyImportsOf(runs, ImportOf(run), &first).empty())
                        FBeforeFile.WriterFirst = first;
                    break;
                }
    } else {
        FBeforeDigest = FCsvFile->ReadIdentity().Digest;
    }
    FBeforeFile.Rows = std::max(FBeforeFile.Rows, writerRows);
    FBeforeFile.Digest = FBeforeDigest;
    FBeforeFile.WriterMachine = writerMachine;
    FBeforeFile.WriterMachineId = writerMachineId;
    if (stored.empty() && FNewerRows.empty())
        return true;
    // How the file relates to the imports that noted its rows: decided from
    // the file as a whole, every row of it.
    std::map<int, std::vector<TStoredBy>> found;
    for (const auto& [line, by] : stored) {
        const auto all = notedBy.find(line);
        found[line] = all != notedBy.end() && !all->second.empty() ? all->second : std::vector<TStoredBy>{by};
    }
    // A row that may update its part and was not found by its key: its key
    // holds how the file lays out its columns (an empty value clears, no
    // column leaves), so the same file without its empty columns finds none
    // of those rows by their keys. Keyed as laid out in the file of an
    // import that noted other rows of it (its run's record keeps its
    // columns), with the columns it lacks empty, it is found as that file
    // noted it: that import counts.
    if (RowsUpdateTheirPart(RunSettings())) {
        std::set<TImportId> met;
        for (const auto& [line, list] : found)
            for (const TStoredBy& by : list)
                met.insert(ImportOf(by));
        // The layouts looked up. Import's layout, where its run's record
        // keeps it (Known), each looked up once.
        std::set<QString> layouts;
        const auto layOut = [&](const TImportId& Import, bool& Known) {
            Known = false;
            TRunFileFacts facts;
            if (!RunFileFacts(folder, Import.File, Import.Stamp, Import.Machine, facts, Import.MachineId,
                              Import.RunNo))
                return true;
            const auto columns = std::find_if(facts.Settings.begin(), facts.Settings.end(),
                                              [](const auto& S) { return S.first == QStringLiteral("columns"); });
            if (columns == facts.Settings.end())
                return true;
            Known = true;
            if (!layouts.insert(columns->second).second)
                return true;
            std::map<int, TRowKey> laid = LaidRowKeys(facts.Settings);
            for (auto it = laid.begin(); it != laid.end();)
                it = stored.count(it->first) ? laid.erase(it) : std::next(it);
            std::map<int, std::vector<TStoredBy>> byLayout;
            if (!LookUpStoredRows(folder, laid, {}, byLayout, &error)) {
                Refusal = gloOrvelLib_GetMessage(QStringLiteral("MES_STOREDROWSUNREADABLE"), error);
                return false;
            }
            for (const auto& [line, list] : byLayout)
                for (const TStoredBy& by : list)
                    if (std::find(FBeforeFile.ByLayout[line].begin(), FBeforeFile.ByLayout[line].end(),
                                  ImportOf(by)) == FBeforeFile.ByLayout[line].end())
                        FBeforeFile.ByLayout[line].push_back(ImportOf(by));
            return true;
        };
        for (const TImportId& import : met)
            if (bool known = false; !layOut(import, known))
                return false;
        // Such a row found neither way whose part another import set: keyed
        // as that import's file laid its rows out, where its run's record
        // keeps its columns, it was looked up and not found, so the row
        // carries values of this file's own (the part updated) and counts
        // in N as any row. Where that layout is not known (its run record
        // gone, or of a version that kept no columns), the file's layout may
        // hide it, so it tells nothing of how the file relates to earlier
        // imports and counts toward no share. A numbered row of a part no
        // import set is a new part of this file: it counts.
        std::map<int, quint64> parts;
        for (const auto& [line, part] : FRunParts)
            if (keys.count(line) && !stored.count(line) && !FBeforeFile.ByLayout.count(line))
                parts.emplace(line, part);
        std::map<int, TStoredBy> byPart;
        const TRunIsOwn none = [](const TStoredRun&) { return false; };
        if (!LookUpNewerParts(folder, parts, QStringLiteral("00010101-000000"), none, byPart, false, &error)) {
            Refusal = gloOrvelLib_GetMessage(QStringLiteral("MES_STOREDROWSUNREADABLE"), error);
            return false;
        }
        // Each import that set such parts read once.
        std::map<TImportId, bool> setBy;
        for (const auto& [line, by] : byPart)
            if (const auto [it, fresh] = setBy.try_emplace(ImportOf(by), false);
                fresh && !layOut(it->first, it->second))
                return false;
        int hidden = 0;
        for (const auto& [line, by] : byPart)
            if (!setBy.at(ImportOf(by)) && !FBeforeFile.ByLayout.count(line))
                ++hidden;
        FBeforeFile.Rows = std::max(static_cast<int>(keys.size()) - hidden, writerRows);
    }
    // A rest or check file's writer ran from its start to its last row
    // noted (killed or not; its start where it noted none): an import that
    // noted rows since that start and started before that end ran at once
    // with it. One started later (a copy or re-save imported after the
    // kill, before this file) did not.
    QString writerLast;
    if (!since.isEmpty()) {
        if (!LastRowNoted(folder, FBeforeFile.WriterStamp, writerMachine, writerMachineId, writerLast, &error)) {
            Refusal = gloOrvelLib_GetMessage(QStringLiteral("MES_STOREDROWSUNREADABLE"), error);
            return false;
        }
        if (writerLast.isEmpty())
            writerLast = QString(since).remove(u'/').remove(u':').replace(u' ', u'-');
        FBeforeFile.WriterLast = writerLast;
    }
    std::map<TImportId, int> noted;
    std::set<TImportId> imports;
    for (const auto& [line, list] : found)
        for (const TStoredBy& by : list) {
            noted[ImportOf(by)] = 0;
            imports.insert(ImportOf(by));
            if (!since.isEmpty() && by.When >= since && by.Stamp <= writerLast)
                FBeforeFile.AtOnce.insert(ImportOf(by));
            if (!since.isEmpty() && by.When >= since)
                FBeforeFile.NotedSince.insert(ImportOf(by));
        }
    for (const auto& [line, list] : FBeforeFile.ByLayout)
        for (const TImportId& import : list)
            noted[import] = 0;
    if (!CountRowsNoted(folder, noted, &error)) {
        Refusal = gloOrvelLib_GetMessage(QStringLiteral("MES_STOREDROWSUNREADABLE"), error);
        return false;
    }
    // The rows of this file those imports read and noted nothing else of
    // (see TBeforeFile::ReadOnly).
    {
        std::map<int, std::vector<std::size_t>> readBy;
        std::vector<TStoredRun> runs;
        if (!LookUpRowsRead(folder, keys, readBy, runs, &error)) {
            Refusal = gloOrvelLib_GetMessage(QStringLiteral("MES_STOREDROWSUNREADABLE"), error);
            return false;
        }
        for (const auto& [line, list] : readBy)
            for (const std::size_t r : list) {
                if (r >= runs.size())
                    continue;
                const TImportId import = ImportOf(runs[r]);
                const auto at = found.find(line);
                if (!imports.count(import) ||
                    (at != found.end() && std::any_of(at->second.begin(), at->second.end(),
                                                      [&](const TStoredBy& By) { return ImportOf(By) == import; })))
                    continue;
                FBeforeFile.ReadOnly[line].push_back(import);
            }
    }
    JudgeImportsAtOnce(folder, imports, FBeforeFile);
    TBeforeJudgement judged = JudgeRowsBefore(found, FBeforeFile, noted);
    if (!DecideUntoldRows(judged))
        return false;
    for (const auto& [import, kin] : judged.Of)
        FBeforeKin[import] = kin;
    for (const TBeforeGroup& group : judged.Groups) {
        for (const TImportId& import : group.Imports)
            FBeforeKin[import] = group.Kin;
        // The rows this run stores beside those passed over are that
        // family's file too: its rest file finds them as its own.
        if (group.Kin == TBeforeKin::ThisFile)
            FOwnFamilies.push_back(group.Family);
    }
    // The import each row was judged by names it.
    for (auto& [line, by] : stored)
        if (const auto it = judged.By.find(line); it != judged.By.end())
            by = it->second;
    const int rowCount = static_cast<int>(keys.size());
    // The check file that decides the rows of a save (its run's file and start).
    std::map<std::pair<QString, QString>, QString> checkFiles;
    // Passed over by the judgement: this file's rows (stored, or waiting
    // for a check file), and rows that could not be told; the rows of other
    // files are stored.
    const auto passOver = [&](bool All) {
        FPassOver.clear();
        const std::lock_guard<std::mutex> lock(FEqualMutex);
        FPassedOverEqual.clear();
        for (const auto& [line, by] : stored) {
            const TBeforeKin kin = judged.Kin.at(line);
            // Another file's row is a part of its own, whether that file's
            // save is decided or not: its check file holds that file's row,
            // never this one. A row of this file's own kin in such a save
            // waits for its check file (PassedOverText names it).
            if (kin == TBeforeKin::OtherFile && !All)
                continue;
            FPassOver[line] = PassedOverText(folder, by, kin, checkFiles);
            if (kin == TBeforeKin::OtherFile || (kin == TBeforeKin::Untold && !by.Undecided))
                FPassedOverEqual.insert(m.TitleRowCount < 1 ? line : line - m.TitleRowCount);
        }
        // Rows that would put older values back: another group, the same answer.
        for (const auto& [line, by] : FNewerRows)
            FPassOver[line] = NewerRowText(by, line);
        // A check file's rows the user said are stored (DecideCheckRows).
        for (const int line : FCheckStoredOnWord)
            FPassOver[line] = Caption(QStringLiteral("MES_CHECKROWSTOREDONWORD"));
    };
    passOver(false);
    const int ownRows = RowsOfKin(judged, TBeforeKin::ThisFile);
    const int otherRows = RowsOfKin(judged, TBeforeKin::OtherFile);
    const auto firstOf = [&](TBeforeKin Kin) -> const TStoredBy& {
        for (const auto& [line, by] : stored)
            if (judged.Kin.at(line) == Kin)
                return by;
        return stored.begin()->second;
    };
    // A rest or check file left over, every row of it stored since (or
    // waiting for its check file) by this file's imports: nothing of it is
    // sent, it is said at once, and the run writes no rest or check file.
    // No question: storing such rows again is the original file's business.
    if (rowCount > 0 && ownRows == rowCount && FNewerRows.empty() && IsRestFileName(QFileInfo(m.CsvFileNM).fileName())) {
        const TStoredBy& by = firstOf(TBeforeKin::ThisFile);
        const QString text = gloOrvelLib_GetMessageArgs(
            QStringLiteral("MES_RESTALLSTORED"), {m.CsvFileNM, RowsText(rowCount), by.File, by.When, by.Machine});
        WriteLogWithText(1, text, {lgInfo}, 0, QString());
        if (!FAutoExecuteFlg && !plat::HttpRequestsCancelled())
            gloOrvelLib_MessageDlg(text, mtInformation, {mbOK}, 0);
        return true;
    }
    // What is decided, row by row, in the info log.
    const QString groups = (ownRows > 0 ? u'\n' + gloOrvelLib_GetMessage(QStringLiteral("MES_ROWSBEFORETHISFILE"),
                                                                          RowsText(ownRows)) +
                                              GroupsText(judged, TBeforeKin::ThisFile)
                                        : QString()) +
                           (otherRows > 0 ? u'\n' + gloOrvelLib_GetMessage(QStringLiteral("MES_ROWSBEFOREOTHERFILE"),
                                                                            RowsText(otherRows)) +
                                                GroupsText(judged, TBeforeKin::OtherFile)
                                          : QString());
    const auto logGroups = [&](const QString& Head) {
        QString all = Head;
        for (const TBeforeKin kin : {TBeforeKin::ThisFile, TBeforeKin::OtherFile})
            all += GroupsText(judged, kin, std::numeric_limits<int>::max());
        WriteLogWithText(1, all, {lgInfo}, 0, QString());
    };
    // Rows of this file's imports whose saves are undecided wait for their
    // check files whatever the answer: they are not asked about.
    int askedOwn = 0;
    for (const auto& [line, by] : stored)
        askedOwn += judged.Kin.at(line) == TBeforeKin::ThisFile && !by.Undecided;
    if ((askedOwn == 0 && otherRows == 0 && FNewerRows.empty()) || FAutoExecuteFlg || plat::HttpRequestsCancelled()) {
        if (ownRows + otherRows > 0)
            logGroups(gloOrvelLib_GetMessage(QStringLiteral("MES_ROWSBEFOREDECIDED"), RowsText(ownRows + otherRows)));
        return true;
    }
    // The user sees every row and its import, and may mean otherwise: a
    // part of this file's deleted since, or needed again on purpose (Yes),
    // or a file the program took for another that is this one (No to All).
    // Rows that would put older values back are asked apart, after it: the
    // two groups often need different answers (a rest file's standard
    // parts stored, its older updates passed over), and each box's answer
    // decides its own group only.
    if (askedOwn + otherRows > 0) {
        const QString ask = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ROWSSTOREDBEFOREASK"),
                                                       {RowsText(askedOwn + otherRows), groups + u'\n'});
        switch (gloOrvelLib_MessageDlg(ask, mtConfirmation, {mbYes, mbNo, mbCancel, mbNoToAll}, 1)) {
        case plat::mr::Yes:
            if (ownRows + otherRows > 0)
                logGroups(Caption(QStringLiteral("MES_ROWSSTOREDAGAIN")));
            for (auto it = FPassOver.begin(); it != FPassOver.end();) {
                // The rows of the other box, a check file's rows stored on
                // the user's word and rows waiting for their check files
                // stay as they are.
                const auto of = stored.find(it->first);
                if (of == stored.end() || FCheckStoredOnWord.count(it->first) || of->second.Undecided) {
                    ++it;
                    continue;
                }
                FStoredAgain.insert(it->first);
                {
                    const std::lock_guard<std::mutex> lock(FEqualMutex);
                    FPassedOverEqual.erase(m.TitleRowCount < 1 ? it->first : it->first - m.TitleRowCount);
                }
                it = FPassOver.erase(it);
            }
            break;
        case plat::mr::No:
            if (ownRows + otherRows > 0)
                logGroups(
                    gloOrvelLib_GetMessage(QStringLiteral("MES_ROWSBEFOREDECIDED"), RowsText(ownRows + otherRows)));
            break;
        case plat::mr::NoToAll:
            logGroups(Caption(QStringLiteral("MES_ROWSALLPASSEDOVER")));
            FPassAllOver = true;
            passOver(true);
            break;
        default:
            FPassOver.clear();
            Refusal.clear();
            return false;
        }
    } else if (ownRows + otherRows > 0) {
        logGroups(gloOrvelLib_GetMessage(QStringLiteral("MES_ROWSBEFOREDECIDED"), RowsText(ownRows + otherRows)));
    }
    if (!AskAboutNewerRows()) {
        FPassOver.clear();
        Refusal.clear();
        return false;
    }
    return true;
}

bool TFrmBaseImport::DecideUntoldRows(TBeforeJudgement& Judged)
{
    const int untold = RowsOfKin(Judged, TBeforeKin::Untold);
    if (untold == 0)
        return true;
    const QString listed = GroupsText(Judged, TBeforeKin::Untold);
    const auto take = [&](TBeforeKin Kin) {
        for (TBeforeGroup& group : Judged.Groups)
            if (group.Kin == TBeforeKin::Untold) {
                group.Kin = Kin;
                for (const int line : group.Lines)
                    Judged.Kin[line] = Kin;
            }
    };
    // Without the user: passed over, never silently (both logs).
    if (FAutoExecuteFlg || plat::HttpRequestsCancelled()) {
        const QString text = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ROWSUNTOLDLEFT"),
                                                        {ImpManager()->CsvFileNM, RowsText(untold)}) +
                             GroupsText(Judged, TBeforeKin::Untold, std::numeric_limits<int>::max());
        WriteLogWithText(1, text, {lgInfo}, 0, QString());
        WriteLogWithText(1, text, {lgFailure}, 0, QString());
        return true;
    }
    const QString ask = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ROWSUNTOLDASK"), {RowsText(untold), listed + u'\n'});
    switch (gloOrvelLib_MessageDlg(ask, mtConfirmation, {mbYes, mbNo, mbCancel}, 0)) {
    case plat::mr::Yes:
        take(TBeforeKin::ThisFile);
        return true;
    case plat::mr::No:
        take(TBeforeKin::OtherFile);
        return true;
    default:
        return false;
    }
}

bool TFrmBaseImport::PassedOverAsEqual(int ARow) const
{
    const std::lock_guard<std::mutex> lock(FEqualMutex);
    return FPassedOverEqual.count(ARow) > 0;
}

void TFrmBaseImport::JudgeImportsAtOnce(const QString& Folder, const std::set<TImportId>& Imports,
                                        TBeforeFile& File) const
{
    // An import whose program runs it now (its run record locked) runs at
    // once with this one; one whose run was killed and not settled yet is
    // an earlier import. The rows its file holds are its size, and its
    // content tells the very same file. Every import's run read its whole
    // file: what measures it when only rows without part number are shared
    // (KinOfShares).
    std::vector<TStoredRun> runs;
    bool runsRead = false, runsKnown = false;
    for (const TImportId& import : Imports) {
        // A rest or check file is a part of the file its writer's run read:
        // that import is measured by those rows, as this file is.
        QString writerStamp, writerMachine, writerId;
        TRunFileFacts writer;
        const bool written = RunFileWriter(Folder, import.File, writerStamp, writerMachine, writerId);
        if (written && !writerMachine.isEmpty())
            File.WriterMachines[import] = {writerMachine, writerId};
        if (written && RunFileFacts(Folder, QString(), writerStamp, writerMachine, writer, writerId)) {
            File.RunRows[import] = writer.Rows;
            if (!writer.Digest.isEmpty())
                File.WriterDigests[import] = writer.Digest;
        }
        if (!runsRead) {
            runsRead = true;
            runsKnown = StoredRuns(Folder, runs);
        }
        // The families its run took for its own file's (see TBeforeFile::Kin).
        if (runsKnown)
            for (const TStoredRun& run : runs)
                if (!run.Kin.empty() && ImportOf(run) == import)
                    File.Kin[import] = run.Kin;
        // Its family as the memory keeps it: the rows its imports noted.
        if (written) {
            std::map<TImportId, int> counts;
            TImportId first;
            const std::vector<TImportId> family =
                runsKnown ? FamilyImportsOf(runs, import, &first) : std::vector<TImportId>{};
            if (!family.empty())
                File.FamilyFirst[import] = first;
            for (const TImportId& member : family)
                if (!IsCheckFileName(member.File))
                    counts[member] = 0;
            if (!counts.empty() && CountRowsNoted(Folder, counts)) {
                int rows = 0;
                for (const auto& [member, count] : counts)
                    rows += count;
                File.FamilyNoted[import] = rows;
            }
        }
        // A rest or check file, at any depth, is a part of the first
        // import's file, whose content it carries: an import of one of this
        // very file (the same bytes) is this file's, though the imports
        // between them (a rest file's import refused again, storing
        // nothing) are not met.
        if (written && !FBeforeDigest.isEmpty() && RunFileCarriedOf(Folder, import.File).WholeDigest == FBeforeDigest)
            File.SameFile.insert(import);
        TRunFileFacts facts;
        if (!RunFileFacts(Folder, import.File, import.Stamp, import.Machine, facts, import.MachineId, import.RunNo))
            continue;
        if (facts.Live)
            File.AtOnce.insert(import);
        // Its size is the rows its file holds while it runs, and while a
        // killed run waits for its end, as long as the rows a file shares
        // with it are only its save in flight, not decided (see
        // TBeforeFile::FileRows).
        if (File.AtOnce.count(import) || !facts.Ended)
            File.FileRows[import] = facts.Rows;
        if (facts.Rows > 0)
            File.ReadRows[import] = facts.Rows;
        if (!facts.Digest.isEmpty())
            File.Digests[import] = facts.Digest;
        if (!FBeforeDigest.isEmpty() && facts.Digest == FBeforeDigest)
            File.SameFile.insert(import);
    }
}

TBeforeKin TFrmBaseImport::BeforeKinOf(const TStoredBy& By)
{
    // An import judged at the click keeps its kin; one that noted the row
    // since runs at the same time as this one (the other PC importing a
    // file at once): judged by the same rules, with what it noted of this
    // file's rows so far and the rows its file holds, once.
    const TImportId import = ImportOf(By);
    if (const auto it = FBeforeKin.find(import); it != FBeforeKin.end())
        return it->second;
    TBeforeFile file = FBeforeFile;
    file.AtOnce = {import};
    file.ByLayout.clear();
    // The contents of the imports taken for this file's at the click: an
    // import of one of them is this file's as well.
    for (const auto& [met, kin] : FBeforeKin)
        if (const auto digest = FBeforeFile.Digests.find(met);
            kin == TBeforeKin::ThisFile && digest != FBeforeFile.Digests.end() && !digest->second.isEmpty())
            file.OwnDigests.insert(digest->second);
    JudgeImportsAtOnce(ErrorLogFolder(), {import}, file);
    std::map<int, std::vector<TStoredBy>> found;
    std::map<int, std::vector<TStoredBy>> noted;
    QString error;
    if (LookUpStoredRows(ErrorLogFolder(), FRunKeys, FFormerKeys, noted, &error))
        for (const auto& [line, list] : noted)
            for (const TStoredBy& by : list)
                if (ImportOf(by) == import)
                    found[line].push_back(by);
    if (found.empty())
        found[0].push_back(By);
    std::map<TImportId, int> counts = {{import, 0}};
    if (!CountRowsNoted(ErrorLogFolder(), counts, &error))
        counts[import] = 0;
    const TBeforeJudgement judged = JudgeRowsBefore(found, file, counts);
    const auto of = judged.Of.find(import);
    // Untold at once (a row of a one-row file): this file's, as the other
    // PC's import of the same rows is the likelier.
    const TBeforeKin kin =
        of == judged.Of.end() || of->second == TBeforeKin::Untold ? TBeforeKin::ThisFile : of->second;
    FBeforeKin[import] = kin;
    return kin;
}

void TFrmBaseImport::StageSaveExpect(const QString& Order, const QByteArray& Expect)
{
    if (FSentSaves)
        FSentSaves->Stage(Order, Expect);
}

std::pair<QString, QString> TFrmBaseImport::RowOrderAndPart(const TCsvFile& Line) const
{
    return {Line.FieldCount() > 0 ? Line.GetFields(0).AsString().trimmed() : QString(),
            Line.FieldCount() > 1 ? Line.GetFields(1).AsString().trimmed() : QString()};
}

bool TFrmBaseImport::CheckEqualRowsSince(int Line, const QByteArray& Digest, int MaxRank,
                                         TEqualRowsNoted& Since) const
{
    Since = TEqualRowsNoted{};
    const auto writer = FCheckWriters.find(Line);
    if (writer == FCheckWriters.end())
        return false;
    const TStoredBy w = writer->second;
    const auto isWriter = [w](const TStoredBy& By) {
        return By.File == w.File && By.Stamp == w.Stamp && By.Machine == w.Machine && By.MachineId == w.MachineId &&
               By.RunNo == w.RunNo;
    };
    // This run, once it notes rows of its own.
    const TImportRunRecord* record = FRunRecord.get();
    const QString file = QFileInfo(ImpManager()->CsvFileNM).fileName();
    const QString stamp = record ? record->Stamp() : QString();
    const QString machine = plat::MachineIdentity().HostName();
    const auto own = [file, stamp, machine](const TStoredBy& By) {
        return !stamp.isEmpty() && By.File == file && By.Stamp == stamp && By.Machine == machine;
    };
    return EqualRowsNotedSince(ErrorLogFolder(), Digest, MaxRank, isWriter, own, Since);
}

bool TFrmBaseImport::DecideCheckRows(std::map<int, TStoredBy>& Stored,
                                     const std::map<int, std::vector<TStoredBy>>& NotedBy)
{
    // Its undecided rows, and the saves that carried them; and rows stored
    // before its run that its run sent again on purpose.
    const QString folder = ErrorLogFolder();
    // The rows the run that wrote this file sent in a save still undecided
    // are that save's, the save this file decides, though the row's first
    // standing names another import (another file's equal row, stored since
    // that save was sent): decided by it, never passed over as waiting for
    // this very file.
    const QString name = QFileInfo(ImpManager()->CsvFileNM).fileName();
    QString writerStamp, writerMachine, writerId;
    if (RunFileWriter(folder, name, writerStamp, writerMachine, writerId)) {
        const QString base = QFileInfo(name).completeBaseName();
        const auto byWriter = [&](const TStoredBy& By) {
            return By.Undecided && By.Stamp == writerStamp &&
                   (writerMachine.isEmpty() || By.Machine == writerMachine) &&
                   (writerId.isEmpty() || By.MachineId.isEmpty() || By.MachineId == writerId) &&
                   base.startsWith(QFileInfo(By.File).completeBaseName() + u'-');
        };
        // An import of this very check file (its name carries its writer's
        // stamp) that noted the row decided after that save has settled it:
        // the row stands as that import left it (stored on the user's word,
        // say), not undecided again.
        const auto byThisFile = [&](const TStoredBy& By) {
            return !By.Undecided && QFileInfo(By.File).completeBaseName() == base;
        };
        for (auto& [line, by] : Stored) {
            if (by.Undecided && byWriter(by))
                continue;
            const auto all = NotedBy.find(line);
            if (all == NotedBy.end())
                continue;
            const std::vector<TStoredBy>& list = all->second;
            for (std::size_t i = 0; i < list.size(); ++i)
                if (byWriter(list[i]) &&
                    std::none_of(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, list.end(), byThisFile))
                    by = list[i];
        }
    }
    std::map<int, QString> paths = RowsSentAgain(folder, ImpManager()->CsvFileNM, FRunKeys, Stored);
    for (auto it = Stored.begin(); it != Stored.end();) {
        if (it->second.Undecided)
            FCheckWriters[it->first] = it->second;
        if (it->second.Undecided)
            paths[it->first] =
                QDir(folder).filePath(SentSavesName(it->second.File, it->second.Stamp, it->second.Machine,
                                                    it->second.MachineId, it->second.RunNo));
        it = paths.count(it->first) ? Stored.erase(it) : std::next(it);
    }
    if (paths.empty())
        return true;
    FindCheckSavesIn(FRunKeys, paths, FCheckSavesFound, FCheckUndecidable);
    for (auto save = FCheckSavesFound.begin(); save != FCheckSavesFound.end();) {
        QString why;
        if (SaveExpectJudgeable(save->Expect, why)) {
            ++save;
            continue;
        }
        for (const int l : save->Lines)
            FCheckUndecidable[l] = why;
        save = FCheckSavesFound.erase(save);
    }
    if (FCheckUndecidable.empty())
        return true;
    // Rows that no read of their orders can decide: the planner looks in
    // the suite and says whether they are missing.
    QStringList rows;
    if (const std::unique_ptr<TCsvFile> lines = FCsvFile->Replica()) {
        auto next = FCheckUndecidable.begin();
        for (int lineNo = 1; !lines->Eof() && next != FCheckUndecidable.end(); lines->Next(), ++lineNo) {
            if (lineNo != next->first)
                continue;
            const auto [order, part] = RowOrderAndPart(*lines);
            rows << (part.isEmpty() ? gloOrvelLib_GetMessageArgs(QStringLiteral("MES_CHECKROWUNDECIDABLENOPART"),
                                                                 {QString::number(lineNo), order, next->second})
                                    : gloOrvelLib_GetMessageArgs(QStringLiteral("MES_CHECKROWUNDECIDABLE"),
                                                                 {QString::number(lineNo), order, part, next->second}));
            ++next;
        }
    }
    const QString count = QString::number(FCheckUndecidable.size());
    if (FAutoExecuteFlg || plat::HttpRequestsCancelled()) {
        const QString text = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_CHECKROWSUNDECIDABLELEFT"),
                                                         {count, ImpManager()->CsvFileNM}) +
                             u'\n' + rows.join(u'\n');
        WriteLogWithText(1, text, {lgInfo}, 0, QString());
        WriteLogWithText(1, text, {lgFailure}, 0, QString());
        return true;
    }
    // The box names the first of many; each row's result names it too.
    constexpr int kRowsShown = 20;
    const QString shown =
        rows.mid(0, kRowsShown).join(u'\n') + (rows.size() > kRowsShown ? QStringLiteral("\n…") : QString());
    const QString ask = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_CHECKROWSUNDECIDABLEASK"), {count, shown});
    // Each answer ends the rows' road: Yes (their parts are missing) imports
    // them, No (their parts are there) notes them stored, so that no copy
    // of the file asks again or stores them. The default is Cancel, which
    // loses nothing and doubles nothing: the file stays, and asks again.
    switch (gloOrvelLib_MessageDlg(ask, mtConfirmation, {mbYes, mbNo, mbCancel}, 2)) {
    case plat::mr::Yes:
        WriteLogWithText(1, Caption(QStringLiteral("MES_CHECKROWSTAKENONWORD")) + u'\n' + rows.join(u'\n'), {lgInfo},
                         0, QString());
        for (const auto& [line, why] : FCheckUndecidable)
            FCheckTakenOnWord.insert(line);
        return true;
    case plat::mr::No: {
        WriteLogWithText(1, Caption(QStringLiteral("MES_CHECKROWSNOTEDONWORD")) + u'\n' + rows.join(u'\n'), {lgInfo},
                         0, QString());
        // Passed over and noted stored as the run goes (not as rows stored
        // before, which are not noted again): in no new check file.
        const QString text = Caption(QStringLiteral("MES_CHECKROWSTOREDONWORD"));
        for (const auto& [line, why] : FCheckUndecidable) {
            FCheckStoredOnWord.insert(line);
            FPassOver[line] = text;
        }
        FCheckUndecidable.clear();
        return true;
    }
    default:
        FCheckUndecidable.clear();
        return false;
    }
}

TFrmBaseImport::TRowRecheck TFrmBaseImport::RecheckStoredRow(int LineNo, bool Refresh, QString& Message)
{
    // A check file's undecided rows are decided by their saves (and by
    // newer values set since, as any row read then), and a row the user
    // asked to store again was stored before the click: no later note of
    // it (a row stays stored by its first import) can say more.
    const bool bySave = FCheckUndecidable.count(LineNo) > 0 ||
                        std::any_of(FCheckSavesFound.begin(), FCheckSavesFound.end(), [&](const TCheckSaveFound& Save) {
                            return std::find(Save.Lines.begin(), Save.Lines.end(), LineNo) != Save.Lines.end();
                        });
    if (bySave)
        return RecheckNewerRow(LineNo, Refresh, Message);
    if (!FStoredNote || FStoredAgain.count(LineNo))
        return TRowRecheck::Import;
    std::vector<TStoredBy> noted;
    QString error;
    if (!FStoredNote->NotedNow(LineNo, Refresh, noted, error)) {
        Message = gloOrvelLib_GetMessage(QStringLiteral("MES_STOREDROWSRECHECK"), error);
        return TRowRecheck::Fail;
    }
    if (noted.empty())
        return RecheckNewerRow(LineNo, Refresh, Message);
    // Judged against every import that noted it: this file's when any is
    // (the other PC's import of this very file), else untold when any is,
    // else another file's row, equal by chance: a part of its own. Named by
    // the earliest import of that kin (see JudgingNote).
    const TStoredBy by = noted[JudgingNote(noted, [this](const TStoredBy& Of) { return BeforeKinOf(Of); })];
    const TBeforeKin kin = BeforeKinOf(by);
    if (kin == TBeforeKin::OtherFile && !FPassAllOver)
        return TRowRecheck::Import;
    FStoredNote->Forget(LineNo);
    if (kin != TBeforeKin::ThisFile) {
        const TImportManager& m = *ImpManager();
        const std::lock_guard<std::mutex> lock(FEqualMutex);
        FPassedOverEqual.insert(m.TitleRowCount < 1 ? LineNo : LineNo - m.TitleRowCount);
    }
    std::map<std::pair<QString, QString>, QString> checkFiles;
    Message = PassedOverText(ErrorLogFolder(), by, kin, checkFiles);
    WriteLog(2, Message, {lgInfo}, LineNo);
    return TRowRecheck::PassOver;
}

QString OrderLeftLockedText(const QString& Order, const QString& FreeBy)
{
    return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RUNORDERLOCKED"),
                                      {Order, FreeBy, QString::number(kServerSessionMinutes)});
}

QString OrderNotReleasedText(const QString& Order, int StatusCode, qint64 NowSecs)
{
    // The release is a call of the session too: the time-out counts from it.
    const QString key = StatusCode == 0                          ? QStringLiteral("MES_ORDERNOTUNLOCKEDNOANSWER")
                        : StatusCode >= 400 && StatusCode < 500 ? QStringLiteral("MES_ORDERNOTUNLOCKED")
                                                                 : QStringLiteral("MES_ORDERNOTUNLOCKEDFAILED");
    return gloOrvelLib_GetMessageArgs(key, {Order, QString::number(StatusCode), LockFreeByText(NowSecs),
                                            QString::number(kServerSessionMinutes)});
}

void TFrmBaseImport::NoteReleaseTried(const QString& Order)
{
    const qint64 at = ServerNowMsLatest();
    for (TImportRunRecord* record : {FRunRecord.get(), FReleaseRecord.get()})
        if (record)
            record->ReleaseTried(record->HeldLock().isEmpty() ? Order : record->HeldLock(), at);
}

void TFrmBaseImport::NoteReleaseConfirmed(const QString& Order)
{
    // Order empty (a logout): the order the record names.
    const auto named = [&Order](const TImportRunRecord& Record) {
        return !Order.isEmpty()                       ? Order
               : !Record.UnreleasedOrder().isEmpty() ? Record.UnreleasedOrder()
                                                      : Record.HeldLock();
    };
    if (FRunRecord && !named(*FRunRecord).isEmpty())
        FRunRecord->OrderReleased(named(*FRunRecord));
    if (FReleaseRecord) {
        if (!named(*FReleaseRecord).isEmpty())
            FReleaseRecord->OrderReleased(named(*FReleaseRecord));
        FReleaseRecord.reset();
    }
}

QString TFrmBaseImport::LockHolderText(const QString& Order, const TLockHolderSaid& Said, bool* Ended,
                                       const QString& Caption) const
{
    if (Ended)
        *Ended = false;
    TOrderHolder holder;
    if (!OrderHeldByRun(ErrorLogFolder(), Order, holder, FRunRecord ? FRunRecord->RecordPath() : QString(), Said))
        return QString();
    const QString& s = holder.Stamp;
    const QString started = s.mid(0, 4) + u'/' + s.mid(4, 2) + u'/' + s.mid(6, 2) + u' ' + s.mid(9, 2) + u':' +
                            s.mid(11, 2) + u':' + s.mid(13, 2);
    if (holder.Ended) {
        if (Ended)
            *Ended = true;
        // Its rest file, unless that is the file imported now.
        const QString rest = holder.RestPath.isEmpty() || !QFileInfo::exists(holder.RestPath) ||
                                     (FRunRecord && QFileInfo(FRunRecord->ImportPath()).fileName() == QFileInfo(holder.RestPath).fileName())
                                 ? QString()
                                 : holder.RestPath;
        return gloOrvelLib_GetMessageArgs(rest.isEmpty() ? QStringLiteral("MES_LOCKHELDBYENDEDRUN")
                                                         : QStringLiteral("MES_LOCKHELDBYENDEDRUNREST"),
                                          {Caption, holder.ImportPath, started, holder.Machine, holder.FreeBy, rest});
    }
    // An import still running gives the order back when it is done with it;
    // one that did not end leaves it to the server's session time-out.
    return gloOrvelLib_GetMessageArgs(holder.Running ? QStringLiteral("MES_LOCKHELDBYRUNNING")
                                                     : QStringLiteral("MES_LOCKHELDBYRUN"),
                                      {holder.ImportPath, started, holder.Machine, holder.FreeBy});
}

bool TFrmBaseImport::BeginRunRecord()
{
    TImportManager& m = *ImpManager();
    const std::vector<int> dataLines = DataLinesRead();
    auto record = std::make_unique<TImportRunRecord>();
    const QString folder = ErrorLogFolder();
    QString error;
    // The record keeps the title lines and each line a save carries, as
    // read, with its key: a killed run whose file is changed or gone before
    // the next start still gets the check file of its save in doubt. The
    // keys are the run's (FRunKeys stays as it is while the run goes on).
    const QByteArray bytes = FCsvFile->KeptBytes();
    const int titles = std::max(0, m.TitleRowCount);
    auto lineSource = [bytes, spans = std::make_shared<const std::vector<std::pair<qsizetype, qsizetype>>>(
                                  LineSpans(bytes)),
                       keys = &FRunKeys, titles](int Line, QByteArray& Bytes, TRowKey& Key) {
        if (Line < 1 || static_cast<std::size_t>(Line) > spans->size())
            return false;
        const auto& span = (*spans)[static_cast<std::size_t>(Line - 1)];
        Bytes = bytes.mid(span.first, span.second);
        if (Line <= titles)
            return true;
        const auto key = keys->find(Line);
        if (key == keys->end())
            return false;
        Key = key->second;
        return true;
    };
    // Another installation of this host name (a cloned PC) writing to the
    // folder: its runs are told from this PC's by the install id; said once.
    if (const QString host = plat::MachineIdentity().HostName();
        OtherInstallNoticeDue(folder, host, gloOrvelLib_GetMachineId()))
        WriteLogWithText(1, gloOrvelLib_GetMessageArgs(QStringLiteral("MES_OTHERINSTALLSAMEHOST"), {host}), {lgInfo}, 0,
                         QString());
    // The run's stamps are on the server's clock whatever this PC's reads;
    // a PC far off says so once, for its other uses of its clock.
    if (double offset = 0; SharedClockNoticeDue(offset))
        WriteLogWithText(1,
                         gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SHAREDCLOCKOFF"),
                                                    {QString::number(-offset, 'f', 1)}),
                         {lgInfo}, 0, QString());
    // The first look after an update of the program wrote the indexes of
    // the list of rows stored: once, and why this import took longer.
    if (TStoredRowsIndexBuilt built; StoredRowsIndexBuiltNoticeDue(built))
        WriteLogWithText(1,
                         gloOrvelLib_GetMessageArgs(QStringLiteral("MES_STOREDROWSINDEXBUILT"),
                                                    {QString::number(built.Files),
                                                     QString::number(static_cast<double>(built.Bytes) / 1e6, 'f', 1),
                                                     QString::number(built.Seconds, 'f', 1)}),
                         {lgInfo}, 0, QString());
    // A row read before this click keeps that moment in the files a
    // settling leaves, should the run not end.
    record->SetRowMoments(RowMomentsOfRun());
    if (record->Begin(folder, m.OpenedCsvFile(), FCsvFile->ReadIdentity(),
                      FClickStamp.isEmpty() ? RunStamp() : FClickStamp, titles, dataLines, &error,
                      RunSettings(), std::move(lineSource))) {
        // Every row the run stores is noted, before its record says so.
        std::vector<int> passedOver;
        for (const auto& [line, text] : FPassOver)
            if (!FCheckStoredOnWord.count(line))
                passedOver.push_back(line);
        FStoredNote = std::make_shared<TStoredRowsNote>();
        FStoredNote->Begin(folder, m.OpenedCsvFile(), record->Stamp(), FRunKeys, passedOver);
        // What judges its rows later is kept with them, for as long as the
        // memory keeps them: when its values were read, its file, the
        // settings its rows were keyed under, and for a rest or check file
        // the run that wrote it and that run's whole file.
        if (FValuesRead.ReadStamp.isEmpty()) {
            FValuesRead.ReadStamp = record->Stamp();
            FValuesRead.ReadMachine = plat::MachineIdentity().HostName();
            FValuesRead.ReadMachineId = record->MachineId();
        }
        {
            TStoredRun facts;
            // The run's name beside its file, start and host: this PC's
            // install id and the run's number there.
            facts.MachineId = record->MachineId();
            facts.RunNo = record->RunNo();
            facts.Read = FValuesRead.ReadStamp;
            facts.ReadMachine = FValuesRead.ReadMachine;
            facts.ReadMachineId = FValuesRead.ReadMachineId;
            facts.Digest = FCsvFile->ReadIdentity().Digest;
            facts.Rows = static_cast<int>(DataLinesRead().size());
            facts.HasSettings = true;
            facts.Settings = RunSettings();
            const QString name = QFileInfo(m.OpenedCsvFile()).fileName();
            if (RunFileWriter(folder, name, facts.WriterStamp, facts.WriterMachine, facts.WriterMachineId)) {
                facts.WriterDigest = FValuesRead.WholeDigest;
                facts.WriterRows = FValuesRead.WholeRows;
                TRunFileFacts writer;
                if (facts.WriterDigest.isEmpty() && RunFileFacts(folder, QString(), facts.WriterStamp,
                                                                 facts.WriterMachine, writer, facts.WriterMachineId)) {
                    facts.WriterDigest = writer.Digest;
                    facts.WriterRows = writer.Rows;
                }
            }
            facts.Kin = FOwnFamilies;
            FStoredNote->NoteRun(facts);
        }
        FStoredNote->NoteParts(FRunParts);
        // A row read before this click (the kept file corrected, left as an
        // earlier import read it) carries that moment in its line, so that a
        // later import is judged against it, not against this click.
        FStoredNote->NoteMoments(RowMomentsOfRun());
        record->OnStored([note = FStoredNote](const std::vector<int>& Lines, QString& Error) {
            return note->Note(Lines, Error);
        });
        // A row passed over at the click is no rest, whether or not the run
        // reaches it: a run that ends before (stopped, killed) leaves it out
        // of its rest file rather than have that file judge it again, when
        // the imports that stored it may have grown to look otherwise.
        record->Stored(passedOver);
        // A check file's rows not stored go into a check file again, whose
        // import decides them by the saves they came from: they stay
        // undecided until one stores them.
        const bool checkRun = IsCheckFileName(QFileInfo(m.OpenedCsvFile()).fileName());
        // What decides each save goes beside the memory before its rows are
        // noted sent: a check file holding them finds it by their keys.
        FSentSaves = std::make_shared<TSentSavesFile>();
        {
            std::map<int, TRowKey> keys = FRunKeys;
            for (const int l : passedOver)
                keys.erase(l);
            FSentSaves->Begin(folder, m.OpenedCsvFile(), record->Stamp(), keys, record->MachineId(), record->RunNo());
        }
        record->OnSaveRows([note = FStoredNote, sent = FSentSaves, checkRun](TImportRunRecord::TSaveRows Kind,
                                                                            const std::vector<int>& Lines,
                                                                            QString& Error) {
            if (Kind == TImportRunRecord::TSaveRows::Sent && !sent->Append(Lines, Error))
                return false;
            if (Kind == TImportRunRecord::TSaveRows::NotStored && checkRun)
                return true;
            return note->Note(Lines, Error,
                              Kind == TImportRunRecord::TSaveRows::Sent ? TRowNote::Sent : TRowNote::NotStored);
        });
        FRunRecord = std::move(record);
        return true;
    }
    // Not started: both logs say why (the error log may be unwritable as
    // well), the box names the folder and where to set another, and the
    // file stays. An automatic run ends here: every file would be refused.
    const QString text = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RUNRECORDNOTBEGUN"), {folder, error});
    WriteLogWithText(1, text, {lgInfo}, 0, QString());
    WriteLogWithText(1, text, {lgFailure}, 0, QString());
    FlushErrorLog();
    if (FAutoExecuteFlg) {
        QTimer::singleShot(0, this, [this] { close(); });
        return false;
    }
    if (!plat::HttpRequestsCancelled())
        gloOrvelLib_MessageDlg(text, mtError, {mbOK}, 0);
    return false;
}

void TFrmBaseImport::ImportRows(QStringList& LeftList, QStringList& DelList)
{
    FStoppedEarly = true;
    FNoDataRows = false;
    if (!BeforeImport())
        return;
    TImportManager& m = *ImpManager();
    TCsvFile& csv = *FCsvFile;
    int lineNo = 1;
    FRowIndex = 0;
    csv.First();
    for (int i = 0; i < m.TitleRowCount && !csv.Eof(); ++i) {
        LeftList << csv.Text();
        DelList << csv.Text();
        csv.Next();
        ++lineNo;
    }
    QString msg;
    FStoppedEarly = false;
    while (!csv.Eof()) {
        // Close: no row but those that finish what the run has in hand; the
        // end of the program: no new row at all.
        // A record that fell behind: no row at all (no save could be sent).
        if (StopRequested() && (plat::HttpRequestsCancelled() || RunRecordFailed() || !TakesRowWhileStopping())) {
            StopBeforeRow(lineNo);
            break;
        }
        if (csv.Text().trimmed().isEmpty()) {
            // A blank line ends the import; lines after it that hold data are
            // not reached, so the file stays and the log says where it
            // stopped, quoting the blank line itself.
            const int blankLine = lineNo;
            const int blankRow = FRowIndex + 1;
            const QString blankText = csv.Text();
            for (csv.Next(); !csv.Eof(); csv.Next()) {
                if (!csv.Text().trimmed().isEmpty()) {
                    FStoppedEarly = true;
                    FNotReachedFrom = blankRow;
                    WriteLogWithText(2, Caption(QStringLiteral("MES_BLANKLINESTOP")), {lgFailure}, blankLine,
                                     blankText.trimmed().isEmpty() ? QString() : blankText);
                    break;
                }
            }
            break;
        }
        if (const auto passed = FPassOver.find(lineNo); passed != FPassOver.end()) {
            // Stored before: nothing of it is sent, and it is no rest.
            RowPassedOver(FRowIndex);
            WriteLog(2, passed->second, {lgInfo}, lineNo);
            if (FRunRecord)
                FRunRecord->Stored({lineNo});
            m.Results().Set(m.TitleRowCount < 1 ? lineNo : lineNo - m.TitleRowCount,
                            QStringLiteral("SP:") + passed->second);
            if (m.FileOpeKbn == fokDelete)
                DelList << csv.Text();
            ++lineNo;
            ++FRowIndex;
            csv.Next();
            continue;
        }
        QString code = QStringLiteral("OK");
        TLogKbn logKbn = lgInfo;
        QString result;
        FRowUnreached = false;
        try {
            const bool ok = CsvImport(FRowIndex, msg, logKbn);
            if (FRowUnreached) {
                StopBeforeRow(lineNo);
                break;
            }
            if (logKbn == lgNew)
                msg = QStringLiteral("I");
            else if (logKbn == lgEdit)
                msg = QStringLiteral("U");
            else if (logKbn == lgSkip)
                code = QStringLiteral("SP");
            if (!ok) {
                if (logKbn == lgWarn)
                    code = QStringLiteral("LK");
                else if (logKbn == lgFailure)
                    code = QStringLiteral("NG");
                WriteLog(2, msg, {logKbn}, lineNo);
                LeftList << csv.Text();
            } else if (StoresRowsAtOnce() && FRunRecord) {
                FRunRecord->Stored({lineNo});
            }
            result = code + u':' + msg;
        } catch (const Exception& E) {
            LogException(E, lineNo);
            LeftList << csv.Text();
            logKbn = lgFailure;
            result = QStringLiteral("NG:Exception: ") + E.Message();
        }
        m.Results().Set(m.TitleRowCount < 1 ? lineNo : lineNo - m.TitleRowCount, result);
        if (m.FileOpeKbn == fokDelete)
            DelList << csv.Text();
        ++lineNo;
        ++FRowIndex;
        csv.Next();
    }
    if (FRowIndex == 0 && !FStoppedEarly) {
        // An empty file, or one of title and blank lines: the grid's one
        // empty row says why nothing was imported, and the file stays.
        FNoDataRows = true;
        const QString noData = Caption(QStringLiteral("MES_NODATAROWS"));
        WriteLog(1, noData, {lgFailure}, 0);
        m.Results().Set(1, QStringLiteral("NG:") + noData);
    }
}

int TFrmBaseImport::LineNoOfRow(int RowIndex) const
{
    return RowIndex + 1 + std::max(0, ImpManager()->TitleRowCount);
}

void TFrmBaseImport::StopBeforeRow(int LineNo)
{
    FStoppedEarly = true;
    FNotReachedFrom = FRowIndex + 1;
    WriteLog(2, Caption(QStringLiteral("MES_IMPORTSTOPPED")), {lgFailure}, LineNo);
}

bool TFrmBaseImport::RowNotReached(int ARow) const
{
    const int from = FNotReachedFrom;
    QString result;
    return from > 0 && ARow >= from && !ImpManager()->Results().TryGetValue(ARow, result);
}

bool TFrmBaseImport::CsvImport(int RowIndex, QString& ErrMsg, TLogKbn& LogKbn)
{
    return CheckRow(RowIndex, true, ErrMsg, LogKbn);
}

bool TFrmBaseImport::CheckRow(int, bool, QString& ErrMsg, TLogKbn& LogKbn)
{
    TImportManager& m = *ImpManager();
    LogKbn = lgFailure;
    // A line of a cell holding a line break is no whole row: stored, it
    // would be a part cut short.
    std::int64_t cellLine = 0;
    int cellField = 0;
    if (FCsvFile->CellBreak(cellLine, cellField)) {
        ErrMsg = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_CSVLINEBREAKINCELL"),
                                            {QString::number(cellLine), QString::number(cellField)});
        return false;
    }
    const int count = m.SelColInfoCount();
    const int fields = FCsvFile->FieldCount();
    for (int i = 0; i < count; ++i) {
        if (i > fields - 1) {
            for (int j = i; j < count; ++j) {
                TColumnInfo* c = m.GetSelColInfo(j);
                if (c->MustFlg) {
                    ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_NULLERROR"), c->Caption);
                    return false;
                }
                // A field the line lacks is empty, not the previous line's value.
                c->SetAsString(QString());
                c->SetAsInteger(0);
            }
            return true;
        }
        QString errId;
        if (!ColumnValueSet(m.GetSelColInfo(i), FCsvFile->GetFields(i), ErrMsg, errId))
            return false;
    }
    return true;
}

bool TFrmBaseImport::ColumnValueSet(TColumnInfo* Column, const TFieldData& Field, QString& ErrMsg, QString& ErrID)
{
    ErrMsg.clear();
    return ImpManager()->ColumnValueSet(Column, Field, ErrMsg, ErrID);
}

void TFrmBaseImport::LogException(const Exception& E, int LineNo)
{
    // Named with its line like every row's entry (an outage's too).
    WriteLog(2, E.Message(), {lgFailure}, LineNo);
}

bool TFrmBaseImport::CanDeleteCsv(int LeftCount)
{
    return LeftCount <= ImpManager()->TitleRowCount;
}

void TFrmBaseImport::FlushErrorLog()
{
    const std::lock_guard<std::mutex> lock(FLogMutex);
    FLogList.clear();
}

void TFrmBaseImport::WriteRunEnd()
{
    // A run that was stopped says so in the info log; the summary follows.
    QStringList lines{
        Caption(FNotReachedFrom > 0 ? QStringLiteral("MES_IMPORTSTOPPEDLOG") : QStringLiteral("MES_IMPORTFINISHED"))};
    if (const QString summary = labProgress->Caption().trimmed(); !summary.isEmpty())
        lines << summary;
    try {
        ImpManager()->LogInfoLines(lines, FVersion);
    } catch (const EInOutError& E) {
        NoteLogFailure(E.Message());
    }
}

void TFrmBaseImport::FinishImport(QStringList& LeftList, std::exception_ptr Escaped)
{
    TImportManager& m = *ImpManager();
    // A file that changed since Open holds rows nobody saw: it stays.
    const QString fileChange = FCsvFile ? FCsvFile->ChangedSinceRead() : QString();
    const plat::TFileIdentity identity = FCsvFile ? FCsvFile->ReadIdentity() : plat::TFileIdentity{};
    // The last progress first: the window's own step may put a summary there.
    ShowProgress();
    try {
        ThreadStep(QStringLiteral("UI"));
    } catch (...) {
        if (!Escaped)
            Escaped = std::current_exception();
    }
    const auto addToSummary = [this](const QString& Text) {
        labProgress->SetCaption(labProgress->Caption().trimmed() + u' ' + Text);
    };
    if (!fileChange.isEmpty()) {
        addToSummary(fileChange);
        WriteLogWithText(1, fileChange, {lgFailure}, 0, QString());
    }
    if (Escaped) {
        QString text;
        try {
            std::rethrow_exception(Escaped);
        } catch (const Exception& E) {
            text = E.Message();
        } catch (const std::exception& E) {
            text = QString::fromUtf8(E.what());
        } catch (...) {
            text = QStringLiteral("?");
        }
        WriteLogWithText(1, QStringLiteral("Exception: ") + text, {lgFailure}, 0, QString());
    }
    Timer->stop();
    // A stopped run's bar stands where it stopped.
    ProgressBar->setValue(FNotReachedFrom > 0 ? FRowIndex.load() : ProgressBar->maximum());
    // A record that fell behind stopped the run: said first, then where the
    // rest went.
    const QString recordFailure = FRunRecord ? FRunRecord->WriteFailure() : QString();
    QString recordBox;
    if (!recordFailure.isEmpty()) {
        recordBox = gloOrvelLib_GetMessage(QStringLiteral("MES_RUNRECORDFAILED"), recordFailure);
        addToSummary(recordBox);
        WriteLogWithText(1, recordBox, {lgFailure}, 0, QString());
    }
    // The program is being ended (a signal) with an order whose lock could
    // not be given back (the server away): said now, in the logs and on the
    // terminal, as the next start says it after a kill.
    const QString leftLocked = LockLeftAtEnd();
    if (!leftLocked.isEmpty()) {
        // The logout at the end did not get through either: the lock goes
        // with the session's time-out after the last call, at most now.
        const QString text = OrderLeftLockedText(leftLocked, LockFreeByText(QDateTime::currentSecsSinceEpoch()));
        addToSummary(text);
        WriteLogWithText(1, text, {lgFailure}, 0, QString());
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    // The run is over: what was not stored is handed over in files, from the
    // bytes read at Open (and the run's own account, which a record that fell
    // behind does not hold), before the file may go and the record of the
    // run is removed.
    const QStringList restTexts = WriteRestOfRun(addToSummary);
    // An order not given back yet, whose rows the rest file holds or not:
    // the rest file goes in once the order is free.
    if (const QString order = FRunRecord ? FRunRecord->UnreleasedOrder() : QString();
        !order.isEmpty() && !FLastRestFile.isEmpty() && leftLocked.isEmpty())
        WriteLogWithText(1,
                         gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RELEASEPENDINGREST"),
                                                    {order, FLastRestFile,
                                                     ServerSecsText(LockFreeFromSecs(ServerNowMsLatest()))}),
                         {lgFailure}, 0, QString());
    SetCsvFile(nullptr);
    // The file goes only after a run that reached its end with every row in,
    // and only while it still is the file that was read.
    const bool clean = !Escaped && !FStoppedEarly && !FNoDataRows && fileChange.isEmpty();
    FLastAfterImport = TAfterImportResult{};
    if (clean && CanDeleteCsv(static_cast<int>(LeftList.count()))) {
        try {
            FLastAfterImport = m.DeleteCsvFile(GetMoveFileName(), identity);
        } catch (const std::exception& E) {
            FLastAfterImport.Reason = QString::fromUtf8(E.what());
        }
        if (FLastAfterImport.Outcome == TAfterImportOutcome::Kept && !FLastAfterImport.Reason.isEmpty()) {
            addToSummary(FLastAfterImport.Reason);
            WriteLog(1, FLastAfterImport.Reason, {lgFailure}, 0);
        }
    }
    const bool logFailed = LogWriteFailed();
    if (logFailed)
        addToSummary(Caption(QStringLiteral("MES_LOGINCOMPLETE")));
    WriteRunEnd();
    if (!logFailed && LogWriteFailed())
        addToSummary(Caption(QStringLiteral("MES_LOGINCOMPLETE")));
    if (FRunRecord) {
        // A rest that could not be handed over is the next start's (or
        // Open's) to settle: the record stays, as one of a run that did
        // not end, and the file is refused meanwhile.
        // What the run read of the rows it stored nothing of is kept with
        // the memory's lines: the kept file corrected is told by it.
        if (QString readError; FStoredNote && !FStoredNote->NoteRead(readError))
            WriteLogWithText(1, gloOrvelLib_GetMessage(QStringLiteral("MES_STOREDROWSREADNOTNOTED"), readError),
                             {lgInfo}, 0, QString());
        if (FRunRecordLeft)
            FRunRecord->Leave();
        else
            FRunRecord->End();
        // A release not confirmed: the record stays for the tries that
        // follow (one left over from an earlier run has its own).
        if (FRunRecord->HoldsRelease())
            FReleaseRecord = std::move(FRunRecord);
        FRunRecord.reset();
        // A clock that disagrees with the other PCs' rows deleted nothing.
        if (const TStoredRowsClock clock = FStoredNote ? FStoredNote->Clock() : TStoredRowsClock{};
            clock.Ahead || clock.Behind)
            WriteLogWithText(1,
                             gloOrvelLib_GetMessageArgs(clock.Ahead ? QStringLiteral("MES_STOREDROWSCLOCKAHEAD")
                                                                    : QStringLiteral("MES_STOREDROWSCLOCKBEHIND"),
                                                        {plat::FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"),
                                                                              SharedNow()),
                                                         clock.When, clock.Machine}),
                             {lgInfo}, 0, QString());
        FStoredNote.reset();
    }
    {
        const std::lock_guard<std::mutex> lock(FLogMutex);
        FLogList.clear();
    }
    stgImport->viewport()->update();
    if (m.Lock)
        m.DeleteLockfile(GetLockFileName());
    FRunning = false;
    SetRunCommandsEnabled(true);
    SetImportEnabled(false);
    OpenTargetChanged();
    if (!recordBox.isEmpty() && !FAutoExecuteFlg && !plat::HttpRequestsCancelled())
        gloOrvelLib_MessageDlg((QStringList{recordBox} + restTexts).join(u'\n'), mtError, {mbOK}, 0);
    if (FCloseWhenStopped) {
        FCloseWhenStopped = false;
        stbBase->SetMessage(QString());
        close();
        return;
    }
    if (FAutoExecuteFlg) {
        if (!m.MultiImport) {
            close();
            return;
        }
        // An automatic run over a folder goes on with its next file. A file
        // that was kept (a row failed) is still in the folder: it is not taken
        // again in this run, or the run would never end.
        FAutoDoneFiles.insert(m.CsvFileNM);
        QTimer::singleShot(0, this, [this] { ContinueAutoExecute(); });
    }
}

QString TFrmBaseImport::LockLeftAtEnd() const
{
    // While the program goes on, a release that failed is sent again later.
    return FRunRecord && plat::HttpRequestsCancelled() ? FRunRecord->HeldLock() : QString();
}

QString TFrmBaseImport::ErrorLogFolder() const
{
    const TImportManager& m = *ImpManager();
    if (!m.ErrLogFilename().isEmpty())
        return QFileInfo(m.ErrLogFilename()).absolutePath();
    return QFileInfo(m.ErrLogFolderPath).isDir() ? m.ErrLogFolderPath : gloOrvelLib_GetUserFolder(QStringLiteral("ERRLOG"));
}

TRunFileCarried TFrmBaseImport::RunFileCarriedOut() const
{
    // Its rows' values were read when this run's were, and its whole file
    // is the file this run read: for a run of a rest or check file, the
    // whole file that one carries, at any depth (a rest file that fails
    // again is a part of the first import's file, as its rows are).
    TRunFileCarried carried;
    carried.ReadStamp = FValuesRead.ReadStamp;
    carried.ReadMachine = FValuesRead.ReadMachine;
    carried.ReadMachineId = FValuesRead.ReadMachineId;
    // A row read at a moment of its own keeps it there too.
    carried.Rows = RowMomentsOfRun();
    if (!FValuesRead.WholeDigest.isEmpty() && FValuesRead.WholeRows >= 0) {
        carried.WholeDigest = FValuesRead.WholeDigest;
        carried.WholeRows = FValuesRead.WholeRows;
    } else if (FCsvFile && !FCsvFile->ReadIdentity().Digest.isEmpty()) {
        carried.WholeDigest = FCsvFile->ReadIdentity().Digest;
        carried.WholeRows = static_cast<int>(DataLinesRead().size());
    }
    return carried;
}

QStringList TFrmBaseImport::WriteRestOfRun(const std::function<void(const QString&)>& AddToSummary)
{
    FRunRecordLeft = false;
    if (!FRunRecord)
        return {};
    const std::vector<int> rest = FRunRecord->RestLines();
    const std::vector<int> check = FRunRecord->CheckLines();
    const TRestFiles files =
        WriteRestFiles(ErrorLogFolder(), FRunRecord->ImportPath(), FRunRecord->Stamp(),
                       FCsvFile ? FCsvFile->KeptBytes() : QByteArray(), FRunRecord->TitleLines(), rest, check,
                       false, FRunRecord->Settings(), &FRunKeys, RunFileCarriedOut());
    FLastRestFile = files.RestPath;
    FLastCheckFile = files.CheckPath;
    // A lock left held keeps the record as one of a run that did not end:
    // the next start settles it (taking these files as they are) and names
    // the order, as after a kill.
    if (files.Error.isEmpty() && LockLeftAtEnd().isEmpty())
        FRunRecord->FilesWritten(files.RestPath, files.CheckPath);
    else
        FRunRecordLeft = true;
    // A rest or check file refused later (here or on another PC) names the
    // files its import left.
    if (const QString name = QFileInfo(FRunRecord->ImportPath()).fileName();
        files.Error.isEmpty() && FCsvFile && IsRestFileName(name))
        NoteRestFileLeft(ErrorLogFolder(), name, FCsvFile->ReadIdentity().Digest, files.RestPath, files.CheckPath);
    // Named in the summary (and so at the info log's end) and in the error
    // log; the summary says so even when the error log cannot be written.
    QStringList texts = RestFileTexts(files.RestPath, files.CheckPath, files.Error);
    if (!files.RestPath.isEmpty())
        texts << RestFileNotes();
    for (const QString& text : texts) {
        AddToSummary(text);
        WriteLogWithText(1, text, {lgFailure}, 0, QString());
    }
    return texts;
}

void TFrmBaseImport::ContinueAutoExecute()
{
    if (FRunning || FOpening)
        return;
    ImpManager()->Results().Clear();
    int colCount = 0;
    if (!OpenCsv(colCount)) {
        close();
        return;
    }
    FPreview->SetColCount(colCount);
    ProgressBar->setValue(0);
    ProgressBar->setMaximum(FPreview->RowCount() - 1);
    meiImportClick();
}

void TFrmBaseImport::WaitForRun()
{
    while (FRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (FRunning)
            QThread::msleep(2);
    }
}

void TFrmBaseImport::ShowProgress()
{
    const int n = FRowIndex;
    const int total = FPreview->RowCount() - 1;
    if (n > 1)
        stgImport->selectRow(n - 1);
    stgImport->viewport()->update();
    ProgressBar->setValue(n);
    const int percent = ImportProgressPercent(n, total);
    labProgress->SetCaption(QString::number(n) + QStringLiteral(" / ") + QString::number(total) + QStringLiteral(" (") +
                            QString::number(percent) + QStringLiteral("%)"));
}

void TFrmBaseImport::TimerTimer()
{
    ShowProgress();
}

namespace {

qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void TFrmBaseImport::ShowWait(const std::function<QString(int SecondsLeft)>& Note, int LeftMs)
{
    if (!FWaitTimer) {
        FWaitTimer = new QTimer(this);
        FWaitTimer->setInterval(500);
        connect(FWaitTimer, &QTimer::timeout, this, &TFrmBaseImport::ShowWaitLeft);
    }
    if (!FWaitTimer->isActive()) {
        FWaitBarMaximum = ProgressBar->maximum();
        // A bar of no range runs as busy: the program is alive.
        ProgressBar->setRange(0, 0);
    }
    FWaitNote = Note;
    FWaitUntilMs = SteadyMs() + std::max(0, LeftMs);
    ShowWaitLeft();
    FWaitTimer->start();
}

void TFrmBaseImport::ShowWaitLeft()
{
    if (!FWaitNote)
        return;
    const qint64 left = std::max<qint64>(1, (FWaitUntilMs - SteadyMs() + 999) / 1000);
    FWaitShown = FWaitNote(static_cast<int>(left));
    stbBase->SetMessage(FWaitShown);
}

void TFrmBaseImport::EndWaitShown()
{
    if (!FWaitTimer || !FWaitTimer->isActive())
        return;
    FWaitTimer->stop();
    FWaitNote = nullptr;
    ProgressBar->setRange(0, FWaitBarMaximum);
    ProgressBar->setValue(FRowIndex);
    if (stbBase->Message() == FWaitShown)
        stbBase->SetMessage(QString());
    FWaitShown.clear();
}

// ---- Automatic and interval runs -------------------------------------------------------------

bool TFrmBaseImport::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    if (event->type() == QEvent::Show && FSettleLeft)
        QTimer::singleShot(0, this, [this] {
            if (FSettleLeft)
                SettleAtStart();
        });
    return handled;
}

void TFrmBaseImport::FormActivate()
{
    if (!FCreated || FDestroyed || plat::KeyboardState().EscapeDown())
        return;
    if (FAutoExecuteFlg)
        AutoExecute();
    else if (FKankakuExecuteFlg && !KankakuTimer->isActive())
        KankakuTimer->start();
}

void TFrmBaseImport::AutoExecute()
{
    // The pending events let below may activate the window again.
    if (FRunning || FOpening || FAutoStarting)
        return;
    FAutoStarting = true;
    ImpManager()->Results().Clear();
    int colCount = 0;
    OpenCsv(colCount);
    FPreview->SetColCount(colCount);
    ProgressBar->setValue(0);
    ProgressBar->setMaximum(FPreview->RowCount() - 1);
    QCoreApplication::processEvents();
    FAutoStarting = false;
    if (FCsvFile)
        meiImportClick();
}

void TFrmBaseImport::KankakuTimerTimer()
{
    if (!FKankakuExecuteFlg)
        KankakuTimer->stop();
    OnIntervalTimer();
}

QStringList TFrmBaseImport::RestFileTexts(const QString& RestPath, const QString& CheckPath, const QString& Error)
{
    // The check file goes in first: Open refuses the rest file until then.
    QStringList texts;
    if (!CheckPath.isEmpty())
        texts << gloOrvelLib_GetMessage(QStringLiteral("MES_CHECKFILE"), CheckPath);
    if (!RestPath.isEmpty())
        texts << gloOrvelLib_GetMessage(CheckPath.isEmpty() ? QStringLiteral("MES_RESTFILE")
                                                                            : QStringLiteral("MES_RESTFILEAFTERCHECK"),
                                        RestPath);
    if (!Error.isEmpty())
        texts << gloOrvelLib_GetMessage(QStringLiteral("MES_RESTFILEFAILED"), Error);
    return texts;
}
