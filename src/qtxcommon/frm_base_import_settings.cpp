// The import window's settings: its ini files, and the column and file
// settings dialogs that change the import settings.
#include "qtxcommon/frm_base_import.h"

#include <QListWidget>
#include <QTableView>
#include <QTimer>

#include "controls/hv_combobox.h"
#include "controls/hv_edit_str.h"
#include "controls/hv_label.h"
#include "qtxcommon/col_select_handlers.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_col_select.h"
#include "qtxcommon/frm_csv_file_setting.h"
#include "qtxcommon/import_preview.h"
#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"

// Reads the class name at run time through metaObject, so a derived window gets its own
// most-derived name as its section, not TFrmBaseImport.
QString TFrmBaseImport::ClassSection() const
{
    return QString::fromLatin1(metaObject()->className());
}

// Takes the executable name, cuts it at its last dot and appends ".ini" under the user SetUp
// folder; for "import.exe" this gives the SetUp folder plus "import.ini". A name with no dot is
// kept whole, and dot > 0 also keeps a name that starts with its only dot, such as ".cfg", whole.
QString TFrmBaseImport::SetUpIniFileName()
{
    QString name = gloOrvelLib_GetExeFileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name = name.left(dot);
    return gloOrvelLib_GetUserFolder(QStringLiteral("SetUp")) + name + QStringLiteral(".ini");
}

// Single place where WriteSettingsNow gets its ini object; the object is owned by the caller and
// dropped when its scope ends.
std::unique_ptr<TCvMemIniFile> TFrmBaseImport::CreateIniFile(const QString& Path)
{
    return std::make_unique<TCvMemIniFile>(Path);
}

void TFrmBaseImport::ReadSetUpIni(TCvMemIniFile& Ini)
{
    ImpManager()->SetUpReadIni(Ini);
}

// Passed as a member pointer to WriteSettingsNow by TakeFileSetting, so the setup ini is written
// through the import manager.
void TFrmBaseImport::WriteSetUpIni(TCvMemIniFile& Ini)
{
    ImpManager()->SetUpWriteIni(Ini);
}

// ---- The column command -----------------------------------------------------------------

std::unique_ptr<TFrmQtxColSelect> TFrmBaseImport::CreateColSelectForm()
{
    return std::make_unique<TFrmQtxColSelect>(this);
}

// Copies the grid's current widths into the column infos before building the dialog. The right
// list is then filled in the manager's selected order, and the left list gets every other column
// in all-column order, matched by FieldNM.
std::unique_ptr<TFrmQtxColSelect> TFrmBaseImport::PrepareColSelectForm()
{
    TImportManager& m = *ImpManager();
    // Columns before FStartCol are skipped, and so are headers that have no column object.
    for (int i = FStartCol; i < FPreview->ColCount(); ++i)
        if (TColumnInfo* c = FPreview->HeaderObject(i))
            c->ColWidth = stgImport->columnWidth(i);
    std::unique_ptr<TFrmQtxColSelect> dlg = CreateColSelectForm();
    ColSelect::WireHandlers(*dlg, m);
    dlg->chbFirstRowTitle->setChecked(m.TitleRowCount > 0);
    dlg->edsDateFormat->setText(m.DateFormat);
    QStringList selected;
    for (int i = 0; i < m.SelColInfoCount(); ++i) {
        TColumnInfo* c = m.GetSelColInfo(i);
        TFrmQtxColSelect::AddItem(dlg->lbSelect, c->Caption, c);
        selected << c->FieldNM;
    }
    // A column whose FieldNM is already in the selected list is left out, so a field never shows
    // in both lists.
    for (int i = 0; i < m.AllColInfoCount(); ++i) {
        TColumnInfo* c = m.GetAllColInfo(i);
        if (!selected.contains(c->FieldNM))
            TFrmQtxColSelect::AddItem(dlg->lbNoSelect, c->Caption, c);
    }
    return dlg;
}

// Does nothing while an import runs. The title row count becomes only 0 or 1, and the selection
// goes back to the manager as field names in the right list's order.
void TFrmBaseImport::TakeColSelectResult(TFrmQtxColSelect& Dlg)
{
    if (FRunning)
        return;
    TImportManager& m = *ImpManager();
    m.DateFormat = Dlg.edsDateFormat->text();
    m.TitleRowCount = Dlg.chbFirstRowTitle->isChecked() ? 1 : 0;
    QStringList names;
    for (int i = 0; i < Dlg.lbSelect->count(); ++i)
        if (TColumnInfo* c = TFrmQtxColSelect::ColumnAt(Dlg.lbSelect, i))
            names << c->FieldNM;
    m.SelColInfoSetting(names);
    SetGridColumns(1);
    // Written at once, not only when the window closes: a program killed
    // later keeps what was chosen, and the next start imports by it.
    WriteSettingsNow(gloOrvelLib_GetFormIniFileName(), &TFrmBaseImport::WriteGridIni);
    stgImport->viewport()->update();
    // The open file must be opened again with the new columns.
    SetImportEnabled(false);
    // Restarts the interval timer whenever interval execution is on, even if the timer was not
    // running before meiSetUpClick stopped it.
    if (FKankakuExecuteFlg)
        KankakuTimer->start();
}

// The interval timer is stopped while the modal dialog is open. On cancel it is restarted only if
// it was running before; on OK, TakeColSelectResult decides.
void TFrmBaseImport::meiSetUpClick()
{
    if (FRunning)
        return;
    std::unique_ptr<TFrmQtxColSelect> dlg = PrepareColSelectForm();
    const bool timerRan = KankakuTimer->isActive();
    KankakuTimer->stop();
    if (dlg->exec() != QDialog::Accepted) {
        if (timerRan)
            KankakuTimer->start();
        return;
    }
    TakeColSelectResult(*dlg);
}

// ---- The file settings command --------------------------------------------------------------

std::unique_ptr<TFrmQtxCsvFileSetting> TFrmBaseImport::PrepareFileSetting()
{
    // Fills a new file-settings dialog from the import manager. The allowed file kinds are set
    // first, from the kind saved by the last TakeFileSetting.
    TImportManager& m = *ImpManager();
    auto dlg = std::make_unique<TFrmQtxCsvFileSetting>(this);
    dlg->SetFileType(FFileOpenTypeSet);
    dlg->edsCsvFileFolder->setText(m.CsvFileFolderPath);
    dlg->edsCsvFileNM->setText(m.CsvFileNM);
    dlg->edsSuffixLockNm->setText(m.SuffixLockName);
    // The label ends in the fixed prefix and a hyphen, so the edit holds only the suffix; with
    // prefix "IMP" the label reads the caption, two spaces, then "IMP-".
    dlg->edsSuffixLockNm->SetHVLabelCaption(Caption(QStringLiteral("LOCKFILENAME")) + QStringLiteral("  ") +
                                            m.PrefixLockName + u'-');
    dlg->edsLogFolder->setText(m.LogFolderPath);
    dlg->edsErrLogFolder->setText(m.ErrLogFolderPath);
    dlg->chbExportLogFile->setChecked(m.ExportLog);
    dlg->chbExportErrorLog->setChecked(m.ExportErrLog);
    // Move is checked first and then replaced by Delete only for fokDelete, so any other value
    // shows as Move.
    dlg->rdbMoveAfterImp->setChecked(true);
    if (m.FileOpeKbn == fokDelete)
        dlg->rdbDeleteAfterImp->setChecked(true);
    dlg->edsMoveDiffFolder->setText(m.AfterMoveFolderPath);
    dlg->chbMultiImport->setChecked(m.MultiImport);
    // Combo index 1 means tab-separated and 0 means anything else; TakeFileSetting reads these
    // indexes back the same way.
    dlg->cobFileExt->setCurrentIndex(m.FileType == fstTabSep ? 1 : 0);
    dlg->cobFileOrd->setCurrentIndex(static_cast<int>(m.SortType));
    return dlg;
}

void TFrmBaseImport::TakeFileSetting(TFrmQtxCsvFileSetting& Dlg)
{
    if (FRunning)
        return;
    TImportManager& m = *ImpManager();
    // The folder or name may change: the lock goes first.
    if (m.Lock)
        m.DeleteLockfile(GetLockFileName());
    m.CsvFileFolderPath = Dlg.edsCsvFileFolder->text();
    m.CsvFileNM = Dlg.edsCsvFileNM->text();
    m.SuffixLockName = Dlg.edsSuffixLockNm->text();
    m.LogFolderPath = Dlg.edsLogFolder->text();
    m.ErrLogFolderPath = Dlg.edsErrLogFolder->text();
    m.ExportLog = Dlg.chbExportLogFile->isChecked();
    m.ExportErrLog = Dlg.chbExportErrorLog->isChecked();
    m.MultiImport = Dlg.chbMultiImport->isChecked();
    // Only index 1 maps to tab-separated or to file-age sorting; any other index gives
    // comma-separated or file-name sorting.
    m.FileType = Dlg.cobFileExt->currentIndex() == 1 ? fstTabSep : fstCommaSep;
    m.SortType = Dlg.cobFileOrd->currentIndex() == 1 ? fsortFileAge : fsortFileName;
    m.FileOpeKbn = Dlg.rdbDeleteAfterImp->isChecked() ? fokDelete : fokMove;
    m.AfterMoveFolderPath = Dlg.edsMoveDiffFolder->text();
    // The next dialog checks the file name against the kind chosen now.
    FFileOpenTypeSet = m.FileType == fstTabSep ? TFileExtensionSet{fstTabSep} : TFileExtensionSet{fstCommaSep};
    // A file opened under the old settings is dropped and the grid cleared before the target is
    // announced as changed.
    if (FCsvFile) {
        SetCsvFile(nullptr);
        ClearGrid();
    }
    WriteSettingsNow(SetUpIniFileName(), &TFrmBaseImport::WriteSetUpIni);
    OpenTargetChanged();
}

// Creates the ini, runs the given writer on it and flushes it with UpdateFile. An Exception is
// shown in an error box and swallowed, so the caller goes on with its later steps; other exception
// types still propagate.
void TFrmBaseImport::WriteSettingsNow(const QString& Path, void (TFrmBaseImport::*Write)(TCvMemIniFile&))
{
    try {
        std::unique_ptr<TCvMemIniFile> ini = CreateIniFile(Path);
        (this->*Write)(*ini);
        ini->UpdateFile();
    } catch (const Exception& E) {
        gloOrvelLib_MessageDlg(E.Message(), mtError, {mbOK}, 0);
    }
}

// Returns the dialog's result code, or Rejected without showing anything while an import runs.
// TakeFileSetting checks FRunning again after exec returns, so the settings are dropped if an
// import started meanwhile.
int TFrmBaseImport::ShowFileSetting()
{
    if (FRunning)
        return QDialog::Rejected;
    std::unique_ptr<TFrmQtxCsvFileSetting> dlg = PrepareFileSetting();
    const int result = dlg->exec();
    if (result == QDialog::Accepted)
        TakeFileSetting(*dlg);
    return result;
}
