// The import window's guard against older values: an update row whose part
// another import set with values read after the row's (a rest or check
// file's, by the run that wrote it) is passed over, naming that import, and
// stored only on the user's word.
#include "qtxcommon/frm_base_import.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "platform/machine_identity.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/import_left_register.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_run_record.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"

namespace {

// A stamp "yyyymmdd-hhnnss" as the logs show a time.
QString ShownStamp(const QString& S)
{
    return S.mid(0, 4) + u'/' + S.mid(4, 2) + u'/' + S.mid(6, 2) + u' ' + S.mid(9, 2) + u':' + S.mid(11, 2) + u':' +
           S.mid(13, 2);
}

} // namespace

QString TFrmBaseImport::RowPartText(const TCsvFile& Line, const std::vector<std::pair<QString, QString>>& Settings) const
{
    (void)Line;
    (void)Settings;
    return QString();
}

bool TFrmBaseImport::RowsUpdateTheirPart(const std::vector<std::pair<QString, QString>>& Settings) const
{
    (void)Settings;
    return false;
}

bool TFrmBaseImport::RowWithoutPartNumber(const TCsvFile& Line,
                                          const std::vector<std::pair<QString, QString>>& Settings) const
{
    (void)Line;
    (void)Settings;
    return false;
}

void TFrmBaseImport::PartRunRows()
{
    FRunParts.clear();
    FRunRecurring.clear();
    if (!FCsvFile || !FCsvFile->Replaying())
        return;
    const std::unique_ptr<TCsvFile> lines = FCsvFile->Replica();
    FRunParts = RowPartsOfFile(*lines, DataLinesRead(), RunSettings(),
                               [this](const TCsvFile& Line, const TRunSettings& Settings) {
                                   return RowPartText(Line, Settings);
                               });
    // The lines without part number, read the same way: a line "names" a
    // part of its own here when it has none.
    const std::unique_ptr<TCsvFile> again = FCsvFile->Replica();
    for (const auto& [line, none] : RowPartsOfFile(*again, DataLinesRead(), RunSettings(),
                                                   [this](const TCsvFile& Line, const TRunSettings& Settings) {
                                                       return RowWithoutPartNumber(Line, Settings)
                                                                  ? QStringLiteral("no part number")
                                                                  : QString();
                                                   }))
        FRunRecurring.insert(line);
}

bool TFrmBaseImport::FindRowsReadBefore(const QString& Folder, QString& Error)
{
    FRowRead.clear();
    QString writer, writerMachine;
    if (!FCsvFile || FRunKeys.empty())
        return true;
    if (RunFileWriter(Folder, QFileInfo(ImpManager()->CsvFileNM).fileName(), writer, writerMachine)) {
        // A rest or check file: the rows it carries moments of their own
        // for (those the run that wrote it had read before its click).
        for (const auto& [line, moment] : FValuesRead.Rows)
            if (FRunKeys.count(line) && !moment.Read.isEmpty() && moment.Read <= FValuesRead.ReadStamp)
                FRowRead.emplace(line, moment);
        return true;
    }
    // Every import that read a row as it stands, by its key...
    std::map<int, std::vector<std::size_t>> readBy;
    std::vector<TStoredRun> runs;
    if (!LookUpRowsRead(Folder, FRunKeys, readBy, runs, &Error))
        return false;
    // ... and, for an import of a file laid out otherwise (the kept file
    // corrected without its empty column), by the key the row had there.
    std::vector<TStoredRun> all;
    if (!StoredRuns(Folder, all, &Error))
        return false;
    const auto columnsOf = [](const TStoredRun& Run) {
        for (const auto& [key, value] : Run.Settings)
            if (key == QStringLiteral("columns"))
                return value;
        return QString();
    };
    std::map<QString, TRunSettings> layouts;
    for (const TStoredRun& run : all)
        if (run.HasSettings && !columnsOf(run).isEmpty())
            layouts.emplace(columnsOf(run), run.Settings);
    const auto same = [](const TStoredRun& A, const TStoredRun& B) {
        return A.File == B.File && A.Stamp == B.Stamp && A.Machine == B.Machine && A.MachineId == B.MachineId &&
               A.RunNo == B.RunNo;
    };
    for (const auto& [columns, settings] : layouts) {
        const std::map<int, TRowKey> laid = LaidRowKeys(settings);
        if (laid.empty())
            continue;
        std::map<int, std::vector<std::size_t>> laidBy;
        std::vector<TStoredRun> laidRuns;
        if (!LookUpRowsRead(Folder, laid, laidBy, laidRuns, &Error))
            return false;
        for (const auto& [line, list] : laidBy)
            for (const std::size_t r : list) {
                if (!laidRuns[r].HasSettings || columnsOf(laidRuns[r]) != columns)
                    continue;
                auto at = std::find_if(runs.begin(), runs.end(),
                                       [&](const TStoredRun& Run) { return same(Run, laidRuns[r]); });
                if (at == runs.end())
                    at = runs.insert(runs.end(), laidRuns[r]);
                const std::size_t index = static_cast<std::size_t>(at - runs.begin());
                std::vector<std::size_t>& by = readBy[line];
                if (std::find(by.begin(), by.end(), index) == by.end())
                    by.push_back(index);
            }
    }
    std::set<int> recurring;
    for (const int line : FRunRecurring)
        if (FRunKeys.count(line))
            recurring.insert(line);
    FRowRead = RowsReadBefore(readBy, runs, static_cast<int>(FRunKeys.size()), recurring, FValuesRead.ReadStamp,
                              FValuesRead.ReadMachine);
    return true;
}

std::map<int, TRowMoment> TFrmBaseImport::RowMomentsOfRun() const
{
    const TRowMoment run{FValuesRead.ReadStamp, FValuesRead.ReadMachine, FValuesRead.ReadMachineId};
    std::map<int, TRowMoment> own;
    for (const auto& [line, read] : FRowRead)
        if (read != run && !read.Read.isEmpty())
            own.emplace(line, read);
    return own;
}

TRowRead TFrmBaseImport::ValuesReadOfLine(int LineNo) const
{
    const auto it = FRowRead.find(LineNo);
    return it != FRowRead.end() ? it->second : TRowRead{FNewerSince, FNewerMachine, FNewerMachineId};
}

bool TFrmBaseImport::FindNewerRows(const std::map<int, TStoredBy>& Stored, QString& Error)
{
    FNewerRows.clear();
    FNewerAgain.clear();
    FNewerSince.clear();
    FRowRead.clear();
    FNewerOwn = nullptr;
    const QString folder = ErrorLogFolder();
    const QString name = QFileInfo(ImpManager()->CsvFileNM).fileName();
    // When the file's values were read: a rest or check file's, when the
    // import that first read them began, however many runs wrote them again
    // since; the kept file opened again, when the import that read the same
    // bytes did; any other file's now. Every row this run notes keeps it.
    if (!ValuesReadOf(folder, name, FCsvFile ? FCsvFile->ReadIdentity().Digest : QByteArray(),
                      FClickStamp.isEmpty() ? RunStamp() : FClickStamp,
                      plat::MachineIdentity().HostName(), FValuesRead, &Error, gloOrvelLib_GetMachineId()))
        return false;
    if (!RowsUpdateTheirPart(RunSettings()))
        return true;
    // The rows the run that wrote a rest or check file and the imports of
    // its other files stored are its own (its check file goes in before its
    // rest file, and the rest file's rows are the later ones).
    QString since, machine, machineId;
    if (RunFileWriter(folder, name, since, machine, machineId)) {
        const QString base = RunFileBase(name);
        FNewerOwn = [since, machine, machineId, base](const TStoredRun& Run) {
            return OfRunFilesRun(Run.File, Run.Stamp, Run.Machine, since, machine, base) &&
                   (Run.Stamp != since || machineId.isEmpty() || Run.MachineId.isEmpty() ||
                    Run.MachineId == machineId);
        };
    }
    FNewerSince = FValuesRead.ReadStamp;
    FNewerMachine = FValuesRead.ReadMachine;
    FNewerMachineId = FValuesRead.ReadMachineId;
    // A row whose values an earlier import of this file read as they stand
    // is as old as that import; only the rows changed since are this click's.
    if (!FindRowsReadBefore(folder, Error))
        return false;
    // The rows stored before are the other group's. A check file's rows of
    // a save are looked up too: the save that did not store them leaves
    // them rows read when its import began, and a later file may have set
    // their parts since (a part it would have added, added by that file);
    // a save that stored them passes them over either way.
    std::map<int, quint64> parts;
    for (const auto& [line, part] : FRunParts)
        if (!Stored.count(line))
            parts.emplace(line, part);
    // Looked up from each moment the rows were read at.
    std::map<std::tuple<QString, QString, QString>, std::map<int, quint64>> byMoment;
    for (const auto& [line, part] : parts) {
        const TRowRead read = ValuesReadOfLine(line);
        byMoment[{read.Read, read.ReadMachine, read.ReadMachineId}].emplace(line, part);
    }
    bool refresh = true;
    for (const auto& [moment, group] : byMoment) {
        const auto& [since, sinceMachine, sinceMachineId] = moment;
        const TRunIsOwn notNewer = [this, since, sinceMachine, sinceMachineId](const TStoredRun& Run) {
            return ValuesOlder(Run, since, sinceMachine, sinceMachineId) || (FNewerOwn && FNewerOwn(Run));
        };
        std::map<int, TStoredBy> found;
        if (!LookUpNewerParts(folder, group, since, notNewer, found, refresh, &Error))
            return false;
        refresh = false;
        FNewerRows.insert(found.begin(), found.end());
    }
    return true;
}

TFrmBaseImport::TRowRecheck TFrmBaseImport::RecheckNewerRow(int LineNo, bool Refresh, QString& Message)
{
    const auto part = FRunParts.find(LineNo);
    if (FNewerSince.isEmpty() || part == FRunParts.end() || FNewerAgain.count(LineNo) || !FRunRecord)
        return TRowRecheck::Import;
    // This run's own rows (an earlier row of the same part) are the file's
    // order, not newer values.
    const QString file = QFileInfo(FRunRecord->ImportPath()).fileName();
    const QString stamp = FRunRecord->Stamp();
    const QString here = plat::MachineIdentity().HostName();
    const TRowRead read = ValuesReadOfLine(LineNo);
    const TRunIsOwn own = [&](const TStoredRun& Run) {
        return (Run.File == file && Run.Stamp == stamp && Run.Machine == here &&
                Run.MachineId == FRunRecord->MachineId() && Run.RunNo == FRunRecord->RunNo()) ||
               ValuesOlder(Run, read.Read, read.ReadMachine, read.ReadMachineId) || (FNewerOwn && FNewerOwn(Run));
    };
    std::map<int, TStoredBy> found;
    QString error;
    if (!LookUpNewerParts(ErrorLogFolder(), {{LineNo, part->second}}, read.Read, own, found, Refresh, &error)) {
        Message = gloOrvelLib_GetMessage(QStringLiteral("MES_STOREDROWSRECHECK"), error);
        return TRowRecheck::Fail;
    }
    if (found.empty())
        return TRowRecheck::Import;
    Message = NewerRowText(found.begin()->second, LineNo);
    WriteLog(2, Message, {lgInfo}, LineNo);
    return TRowRecheck::PassOver;
}

QString TFrmBaseImport::NewerRowText(const TStoredBy& By, int LineNo) const
{
    return gloOrvelLib_GetMessageArgs(
        By.Undecided ? QStringLiteral("MES_ROWNEWERSENT") : QStringLiteral("MES_ROWNEWERSTORED"),
        {By.File, QString::number(By.Line), By.When, By.Machine, ShownStamp(ValuesReadOfLine(LineNo).Read)});
}

QString TFrmBaseImport::NewerRowsQuestion() const
{
    if (FNewerRows.empty())
        return QString();
    const auto& [line, by] = *FNewerRows.begin();
    return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ROWSNEWERASK"),
                                      {QString::number(FNewerRows.size()), ShownStamp(ValuesReadOfLine(line).Read),
                                       QString::number(line), by.File, by.When, by.Machine});
}

bool TFrmBaseImport::AskAboutNewerRows()
{
    const QString ask = NewerRowsQuestion();
    if (ask.isEmpty())
        return true;
    // A box of its own: its answer decides these rows only.
    switch (gloOrvelLib_MessageDlg(ask, mtConfirmation, {mbYes, mbNo, mbCancel}, 1)) {
    case plat::mr::Yes:
        StoreNewerRowsAnyway();
        return true;
    case plat::mr::No:
        return true;
    default:
        return false;
    }
}

void TFrmBaseImport::StoreNewerRowsAnyway()
{
    if (FNewerRows.empty())
        return;
    WriteLogWithText(1, Caption(QStringLiteral("MES_ROWSNEWERSTOREDANYWAY")), {lgInfo}, 0, QString());
    for (const auto& [line, by] : FNewerRows) {
        FPassOver.erase(line);
        FNewerAgain.insert(line);
    }
}
