#pragma once

#include <QDialog>
#include <QPointer>

#include "qtxcommon/import_manager.h"

class THVBitBtn;
class THVCheckBox;
class THVCombobox;
class THVEditStr;
class THVGroupBox;
class THVRadioButton;
class THVTitle;
class TDropDst;

// The file settings dialog: the import folder and file (or every file of the
// folder, with kind and order), the lock-file suffix, the log folders and
// what happens to a file after the import. Folders and files are typed,
// browsed (through the platform's dialog seam) or dropped on their edits.
//
// The caller writes the controls before exec() and reads them after OK; the
// dialog stores nothing itself. Leaving an edit checks it (ValidateExit);
// OK, by click or Enter, runs every check over the enabled edits and stays
// open on a failure.
class TFrmQtxCsvFileSetting : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmQtxCsvFileSetting(QWidget* owner = nullptr);
    ~TFrmQtxCsvFileSetting() override;

    // The file kinds the file name must match (both until the caller sets one).
    void SetFileType(TFileExtensionSet Value) { FFileType = Value; }
    TFileExtensionSet FileType() const { return FFileType; }

    // The check of one edit being left for NewFocus; with no edit, every
    // check over the enabled edits in the dialog's order. Shows the message
    // and puts the focus back into the failing edit; true when it passed.
    bool ValidateExit(THVEditStr* Edit, QWidget* NewFocus = nullptr);

    // The drop handling of the folder and file-name edits.
    void DropOnFolder(THVEditStr* Edit, const QStringList& Files);
    void DropOnFileName(const QStringList& Files);

    void accept() override;

    THVTitle* HVTitle = nullptr;
    THVEditStr* edsCsvFileFolder = nullptr;
    THVCheckBox* chbMultiImport = nullptr;
    THVCombobox* cobFileExt = nullptr;
    THVCombobox* cobFileOrd = nullptr;
    THVEditStr* edsCsvFileNM = nullptr;
    THVEditStr* edsSuffixLockNm = nullptr;
    THVGroupBox* grpLog = nullptr;
    THVCheckBox* chbExportLogFile = nullptr;
    THVEditStr* edsLogFolder = nullptr;
    THVGroupBox* grpErrLog = nullptr;
    THVCheckBox* chbExportErrorLog = nullptr;
    THVEditStr* edsErrLogFolder = nullptr;
    THVGroupBox* grpAfter = nullptr;
    THVRadioButton* rdbDeleteAfterImp = nullptr;
    THVRadioButton* rdbMoveAfterImp = nullptr;
    THVEditStr* edsMoveDiffFolder = nullptr;
    THVCheckBox* chbLeaveWarnData = nullptr;    // hidden, no effect
    THVCheckBox* chbMoveAfterImp_old = nullptr; // hidden, no effect
    THVBitBtn* bibOK = nullptr;
    THVBitBtn* bibCancel = nullptr;
    TDropDst* drdCsvFileFolder = nullptr;
    TDropDst* drdCsvFileNM = nullptr;
    TDropDst* drdLogFolder = nullptr;
    TDropDst* drdErrLogFolder = nullptr;
    TDropDst* drdMoveDiffFolder = nullptr;

    // The filter entries of the file-open dialog.
    const std::vector<QString>& FileFilters() const { return FFilters; }

protected:
    void showEvent(QShowEvent* event) override;
    // Follows the keys and mouse of the whole program for the message boxes.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ApplyDependencies();
    void FocusChanged(QWidget* Old, QWidget* Now);
    bool NeedsExitCheck(QWidget* Old, QWidget* Now) const;
    bool CheckEdit(THVEditStr* Edit, QString& Msg) const;
    void FolderBrowse(THVEditStr* Edit);
    void FileBrowse();
    THVEditStr* FolderEdit(const QString& Key, QWidget* Parent, int X, int Y, int W);

    TFileExtensionSet FFileType{fstCommaSep, fstTabSep};
    std::vector<QString> FFilters;
    QPointer<THVEditStr> FPendingCheck; // an edit left, checked once the focus change is over
    QPointer<QWidget> FPendingFocus;
    bool FChecking = false;             // a message box is up: its focus moves start no check
    // One message box per check: a box closed by a key keeps its message
    // here, and the same message is not shown again until the user presses
    // a key anew (not the one that closed the box) or a mouse button.
    int FHeldKey = 0;
    QString FQuietMsg;
};
