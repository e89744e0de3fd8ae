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

bool TFrmBaseImport::FindNewerRows(const std::map<int, TStoredBy>& Stored, QString& Error)
{
    FNewerRows.clear();
    FNewerAgain.clear();
    FNewerSince.clear();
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
    // The rows stored before are the other group's; a check file's rows of
    // a save are decided by what that save made.
    std::map<int, quint64> parts;
    for (const auto& [line, part] : FRunParts) {
        const bool bySave = FCheckUndecidable.count(line) > 0 ||
                            std::any_of(FCheckSavesFound.begin(), FCheckSavesFound.end(), [&](const TCheckSaveFound& S) {
                                return std::find(S.Lines.begin(), S.Lines.end(), line) != S.Lines.end();
                            });
        if (!Stored.count(line) && !bySave)
            parts.emplace(line, part);
    }
    const TRunIsOwn notNewer = [this](const TStoredRun& Run) {
        return ValuesOlder(Run, FNewerSince, FNewerMachine, FNewerMachineId) || (FNewerOwn && FNewerOwn(Run));
    };
    return LookUpNewerParts(folder, parts, FNewerSince, notNewer, FNewerRows, true, &Error);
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
    const TRunIsOwn own = [&](const TStoredRun& Run) {
        return (Run.File == file && Run.Stamp == stamp && Run.Machine == here &&
                Run.MachineId == FRunRecord->MachineId() && Run.RunNo == FRunRecord->RunNo()) ||
               ValuesOlder(Run, FNewerSince, FNewerMachine, FNewerMachineId) || (FNewerOwn && FNewerOwn(Run));
    };
    std::map<int, TStoredBy> found;
    QString error;
    if (!LookUpNewerParts(ErrorLogFolder(), {{LineNo, part->second}}, FNewerSince, own, found, Refresh, &error)) {
        Message = gloOrvelLib_GetMessage(QStringLiteral("MES_STOREDROWSRECHECK"), error);
        return TRowRecheck::Fail;
    }
    if (found.empty())
        return TRowRecheck::Import;
    Message = NewerRowText(found.begin()->second);
    WriteLog(2, Message, {lgInfo}, LineNo);
    return TRowRecheck::PassOver;
}

QString TFrmBaseImport::NewerRowText(const TStoredBy& By) const
{
    return gloOrvelLib_GetMessageArgs(
        By.Undecided ? QStringLiteral("MES_ROWNEWERSENT") : QStringLiteral("MES_ROWNEWERSTORED"),
        {By.File, QString::number(By.Line), By.When, By.Machine, ShownStamp(FNewerSince)});
}

QString TFrmBaseImport::NewerRowsQuestion() const
{
    if (FNewerRows.empty())
        return QString();
    const auto& [line, by] = *FNewerRows.begin();
    return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ROWSNEWERASK"),
                                      {QString::number(FNewerRows.size()), ShownStamp(FNewerSince),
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
