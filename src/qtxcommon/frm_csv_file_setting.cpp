/*
 * Builds the file settings dialog in code, hooks browse buttons and drop targets onto its folder
 * and file-name edits, and checks edits when they are left and again on OK. Leaving an edit goes
 * through FocusChanged. It asks NeedsExitCheck whether the move goes forward, then defers the
 * check to a zero-delay timer that calls ValidateExit. CheckEdit holds the rule for each edit and
 * builds its message. ValidateExit shows at most one message box per call and puts the focus back
 * into the failing edit, while the application-wide event filter tracks held keys and mouse
 * presses so the key that closed a box does not raise the same message again.
 */
#include "qtxcommon/frm_csv_file_setting.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTimer>

#include <utility>

#include "controls/hv_combobox.h"
#include "controls/hv_edit_str.h"
#include "controls/hv_label.h"
#include "platform/dialogs_paths.h"
#include "qtxcommon/drop_dst.h"
#include "qtxcommon/import_paths.h"
#include "util/form_position.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"

namespace {

// Strips trailing slashes and backslashes but always keeps the first character, so "/data/in//"
// becomes "/data/in" and a bare "/" stays as it is.
QString WithoutTrailingSeparator(QString path)
{
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    return path;
}

// The place of a widget in its window's tab order.
int TabPlace(const QWidget* w)
{
    const QWidget* window = w->window();
    int i = 0;
    // Counts steps from the widget right after the window until the chain comes back to the
    // window; the first widget after the window is place 0, and a widget not met in the chain gets
    // -1.
    for (const QWidget* p = window->nextInFocusChain(); p && p != window; p = p->nextInFocusChain(), ++i)
        if (p == w)
            return i;
    return -1;
}

} // namespace

THVEditStr* TFrmQtxCsvFileSetting::FolderEdit(const QString& Key, QWidget* Parent, int X, int Y, int W)
{
    auto e = new THVEditStr(Parent);
    e->SetHVResourceKey(Key);
    e->SetBounds(X, Y, W, 22);
    // Enter is the dialog's: OK is the default button.
    e->SetMoveOptions({moUp, moDown});
    return e;
}

TFrmQtxCsvFileSetting::TFrmQtxCsvFileSetting(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmQtxCsvFileSetting"));
    resize(705, 458);
    setMinimumWidth(670);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, HVColor(HVSetUp().ColPanelDark));
    setPalette(pal);
    setAutoFillBackground(true);

    HVTitle = new THVTitle(this);
    HVTitle->setObjectName(QStringLiteral("HVTitle"));
    HVTitle->SetHVResourceKey(QStringLiteral("FILESITEI"));
    HVTitle->setGeometry(0, 0, 705, 30);

    edsCsvFileFolder = FolderEdit(QStringLiteral("FOLDER"), this, 130, 42, 480);
    edsCsvFileFolder->setObjectName(QStringLiteral("edsCsvFileFolder"));
    chbMultiImport = new THVCheckBox(this);
    chbMultiImport->setObjectName(QStringLiteral("chbMultiImport"));
    chbMultiImport->SetHVResourceKey(QStringLiteral("IMPFILESINFOLDER"));
    chbMultiImport->setGeometry(130, 72, 300, 22);
    cobFileExt = new THVCombobox(this);
    cobFileExt->setObjectName(QStringLiteral("cobFileExt"));
    cobFileExt->SetHVLabelResourceKey(QStringLiteral("FILEEXT"));
    cobFileExt->addItems({QStringLiteral("CSV"), QStringLiteral("TSV")});
    cobFileExt->setCurrentIndex(0);
    cobFileExt->SetBounds(130, 100, 90, 22);
    cobFileOrd = new THVCombobox(this);
    cobFileOrd->setObjectName(QStringLiteral("cobFileOrd"));
    cobFileOrd->SetHVLabelResourceKey(QStringLiteral("FILEIMPORD"));
    cobFileOrd->addItems({gloOrvelLib_GetCaption(QStringLiteral("FILENAME")),
                          gloOrvelLib_GetCaption(QStringLiteral("FILEUPDYMDORD"))});
    cobFileOrd->setCurrentIndex(0);
    cobFileOrd->SetBounds(410, 100, 200, 22);
    edsCsvFileNM = FolderEdit(QStringLiteral("FILENAME"), this, 130, 130, 300);
    edsCsvFileNM->setObjectName(QStringLiteral("edsCsvFileNM"));
    edsSuffixLockNm = FolderEdit(QString(), this, 330, 160, 150);
    edsSuffixLockNm->setObjectName(QStringLiteral("edsSuffixLockNm"));
    edsSuffixLockNm->SetUseOwnLabel(true);

    grpLog = new THVGroupBox(this);
    grpLog->setObjectName(QStringLiteral("grpLog"));
    grpLog->SetHVCaptionKey(QStringLiteral("LOGFILE"));
    grpLog->setGeometry(10, 196, 340, 96);
    chbExportLogFile = new THVCheckBox(grpLog);
    chbExportLogFile->setObjectName(QStringLiteral("chbExportLogFile"));
    chbExportLogFile->setGeometry(12, 24, 300, 22);
    edsLogFolder = FolderEdit(QStringLiteral("FOLDER"), grpLog, 70, 58, 230);
    edsLogFolder->setObjectName(QStringLiteral("edsLogFolder"));

    grpErrLog = new THVGroupBox(this);
    grpErrLog->setObjectName(QStringLiteral("grpErrLog"));
    grpErrLog->SetHVCaptionKey(QStringLiteral("ERRLOGFILE"));
    grpErrLog->setGeometry(355, 196, 340, 96);
    chbExportErrorLog = new THVCheckBox(grpErrLog);
    chbExportErrorLog->setObjectName(QStringLiteral("chbExportErrorLog"));
    chbExportErrorLog->setGeometry(12, 24, 300, 22);
    edsErrLogFolder = FolderEdit(QStringLiteral("FOLDER"), grpErrLog, 70, 58, 230);
    edsErrLogFolder->setObjectName(QStringLiteral("edsErrLogFolder"));

    grpAfter = new THVGroupBox(this);
    grpAfter->setObjectName(QStringLiteral("grpAfter"));
    grpAfter->SetHVCaptionKey(QStringLiteral("AFTERCSVDATA"));
    grpAfter->setGeometry(10, 300, 685, 100);
    rdbDeleteAfterImp = new THVRadioButton(grpAfter);
    rdbDeleteAfterImp->setObjectName(QStringLiteral("rdbDeleteAfterImp"));
    rdbDeleteAfterImp->setGeometry(12, 24, 400, 22);
    rdbMoveAfterImp = new THVRadioButton(grpAfter);
    rdbMoveAfterImp->setObjectName(QStringLiteral("rdbMoveAfterImp"));
    rdbMoveAfterImp->SetHVResourceKey(QStringLiteral("MOVETOFOLDER"));
    rdbMoveAfterImp->setGeometry(12, 58, 160, 22);
    edsMoveDiffFolder = FolderEdit(QStringLiteral("FOLDER"), grpAfter, 230, 58, 400);
    edsMoveDiffFolder->setObjectName(QStringLiteral("edsMoveDiffFolder"));

    chbLeaveWarnData = new THVCheckBox(this);
    chbLeaveWarnData->hide();
    chbMoveAfterImp_old = new THVCheckBox(this);
    chbMoveAfterImp_old->hide();

    bibOK = new THVBitBtn(this);
    bibOK->setObjectName(QStringLiteral("bibOK"));
    bibOK->SetHVResourceKey(QStringLiteral("OK"));
    bibOK->setGeometry(500, 414, 90, 32);
    // With autoDefault off on Cancel, Enter still goes to OK even while Cancel has the focus.
    bibOK->setDefault(true);
    bibCancel = new THVBitBtn(this);
    bibCancel->setObjectName(QStringLiteral("bibCancel"));
    bibCancel->SetHVResourceKey(QStringLiteral("CANCEL"));
    bibCancel->setGeometry(600, 414, 90, 32);
    bibCancel->setAutoDefault(false);
    // Wired to the override, so OK by click or Enter runs every check before the dialog closes.
    connect(bibOK, &QPushButton::clicked, this, &TFrmQtxCsvFileSetting::accept);
    connect(bibCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The two log switches and the delete button name their object.
    chbExportLogFile->SetFitCaption(
        gloOrvelLib_GetMessage(QStringLiteral("OUTPUTITEM"), gloOrvelLib_GetCaption(QStringLiteral("LLOGFILE"))));
    chbExportErrorLog->SetFitCaption(
        gloOrvelLib_GetMessage(QStringLiteral("OUTPUTITEM"), gloOrvelLib_GetCaption(QStringLiteral("LERRLOGFILE"))));
    rdbDeleteAfterImp->SetFitCaption(
        gloOrvelLib_GetMessage(QStringLiteral("DELETEMES"), gloOrvelLib_GetCaption(QStringLiteral("FILE"))));
    FFilters = {gloOrvelLib_GetCaption(QStringLiteral("CSVFILE")) + QStringLiteral("(*.csv)"),
                QStringLiteral("TSV file(*.tsv)")};

    // Browse buttons: the folder chooser for the folders, the file-open dialog for the name.
    for (THVEditStr* e : {edsCsvFileFolder, edsLogFolder, edsErrLogFolder, edsMoveDiffFolder}) {
        e->SetUseOwnRefBtn(true);
        // Each lambda captures its own edit, so one shared handler serves all four browse buttons.
        e->SetOnClickRefBtn([this, e](QObject*) { FolderBrowse(e); });
    }
    edsCsvFileNM->SetUseOwnRefBtn(true);
    edsCsvFileNM->SetOnClickRefBtn([this](QObject*) { FileBrowse(); });

    // Folder edits take a dropped directory; the name edit takes a dropped csv or tsv file. Each
    // target is parented to the dialog.
    auto makeDrop = [this](THVEditStr* e, bool folder) {
        auto d = new TDropDst(this);
        d->SetControl(e);
        if (folder)
            d->OnFileDrop = [this, e](QObject*, const QStringList& files, int, int) { DropOnFolder(e, files); };
        else
            d->OnFileDrop = [this](QObject*, const QStringList& files, int, int) { DropOnFileName(files); };
        return d;
    };
    drdCsvFileFolder = makeDrop(edsCsvFileFolder, true);
    drdCsvFileNM = makeDrop(edsCsvFileNM, false);
    drdLogFolder = makeDrop(edsLogFolder, true);
    drdErrLogFolder = makeDrop(edsErrLogFolder, true);
    drdMoveDiffFolder = makeDrop(edsMoveDiffFolder, true);

    // Enter in an edit of a group box reaches the dialog's OK too.
    for (THVGroupBox* g : {grpLog, grpErrLog, grpAfter})
        g->SetMoveOptions({moLeft, moRight});

    connect(chbMultiImport, &QCheckBox::toggled, this, &TFrmQtxCsvFileSetting::ApplyDependencies);
    connect(chbExportLogFile, &QCheckBox::toggled, this, &TFrmQtxCsvFileSetting::ApplyDependencies);
    connect(chbExportErrorLog, &QCheckBox::toggled, this, &TFrmQtxCsvFileSetting::ApplyDependencies);
    // focusChanged drives the exit checks. The filter is set on the whole application so that key
    // presses going to the message boxes, which are other windows, are seen too.
    connect(qApp, &QApplication::focusChanged, this, &TFrmQtxCsvFileSetting::FocusChanged);
    qApp->installEventFilter(this);

    // Each control is told it is loaded only after every control has been built.
    for (THVEditStr* e : findChildren<THVEditStr*>())
        e->Loaded();
    for (THVCombobox* c : findChildren<THVCombobox*>())
        c->Loaded();
    for (THVLabel* l : findChildren<THVLabel*>())
        l->Loaded();
    setWindowTitle(HVTitle->Caption().trimmed());
    // The same empty key is used in the destructor when the position is saved.
    gloOrvelLib_LoadFormPosition(this, QString());
    // Sets the first enabled states. showEvent runs this again so the states match what the caller
    // wrote before exec().
    ApplyDependencies();
}

TFrmQtxCsvFileSetting::~TFrmQtxCsvFileSetting()
{
    try {
        gloOrvelLib_SaveFormPosition(this, QString());
    } catch (...) {
        // A position that cannot be stored is not worth an error at closing.
    }
}

void TFrmQtxCsvFileSetting::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ApplyDependencies();
    // The name edit is enabled only when a single file is imported, so the focus lands there only
    // in that mode.
    if (edsCsvFileNM->isEnabled())
        edsCsvFileNM->setFocus(Qt::OtherFocusReason);
}

void TFrmQtxCsvFileSetting::ApplyDependencies()
{
    // Multi-import enables the kind and order combos and disables the file name. Each log folder
    // edit follows its own switch; for example, with the log switch off, the log folder edit is
    // disabled and OK skips its check.
    const bool multi = chbMultiImport->isChecked();
    cobFileExt->setEnabled(multi);
    cobFileOrd->setEnabled(multi);
    edsCsvFileNM->setEnabled(!multi);
    edsLogFolder->setEnabled(chbExportLogFile->isChecked());
    edsErrLogFolder->setEnabled(chbExportErrorLog->isChecked());
}

// ---- Browse and drop ---------------------------------------------------------------

void TFrmQtxCsvFileSetting::FolderBrowse(THVEditStr* Edit)
{
    plat::FolderRequest request;
    // Every folder edit's chooser takes its title from the import folder edit's label.
    request.Title = edsCsvFileFolder->HVLabelCaption();
    // The chooser starts in the typed folder only when that folder exists.
    if (!Edit->text().isEmpty() && QFileInfo(Edit->text()).isDir())
        request.StartFolder = Edit->text();
    QString folder;
    if (plat::ShowSelectFolder(request, folder))
        Edit->setText(WithoutTrailingSeparator(QDir::fromNativeSeparators(folder)));
}

void TFrmQtxCsvFileSetting::FileBrowse()
{
    plat::FileOpenRequest request;
    request.StartFolder = edsCsvFileFolder->text();
    request.FileName = edsCsvFileNM->text();
    request.Filters = FFilters;
    QString path;
    if (!plat::ShowOpenFileName(request, path))
        return;
    // Splits the chosen path: "/data/in/a.csv" puts "a.csv" in the name edit and "/data/in/"
    // (always with a trailing '/') in the folder edit.
    const QFileInfo info(QDir::fromNativeSeparators(path));
    edsCsvFileNM->setText(info.fileName());
    QString folder = info.path();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    edsCsvFileFolder->setText(folder);
}

void TFrmQtxCsvFileSetting::DropOnFolder(THVEditStr* Edit, const QStringList& Files)
{
    // Only the first dropped entry is used.
    if (Files.isEmpty())
        return;
    const QString path = WithoutTrailingSeparator(Files.first());
    // A dropped file or a path that does not exist leaves the edit unchanged.
    if (QFileInfo(path).isDir())
        Edit->setText(path);
}

void TFrmQtxCsvFileSetting::DropOnFileName(const QStringList& Files)
{
    if (Files.isEmpty())
        return;
    const QFileInfo info(Files.first());
    // The extension is compared in lower case, so "Orders.CSV" is accepted. Only the name is
    // taken; the folder edit is left as it is.
    const QString ext = info.suffix().toLower();
    if (info.isFile() && (ext == QStringLiteral("csv") || ext == QStringLiteral("tsv")))
        edsCsvFileNM->setText(info.fileName());
}

// ---- Checks --------------------------------------------------------------------------

bool TFrmQtxCsvFileSetting::CheckEdit(THVEditStr* Edit, QString& Msg) const
{
    const QString text = Edit->text();
    auto missingFolder = [&] {
        Msg = gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), gloOrvelLib_GetCaption(QStringLiteral("FOLDER")));
        return false;
    };
    // These folders must exist as directories; empty text fails too. The || chain lets
    // missingFolder set Msg and return false in one expression.
    if (Edit == edsCsvFileFolder || Edit == edsLogFolder)
        return QFileInfo(text).isDir() || missingFolder();
    if (Edit == edsMoveDiffFolder)
        return !rdbMoveAfterImp->isChecked() || QFileInfo(text).isDir() || missingFolder();
    // The message names the edit and says what is wrong with its name.
    auto notValid = [&](const QString& Caption, const QString& Reason) {
        Msg = gloOrvelLib_GetMessage(QStringLiteral("MES_NOTSELECT"), Caption) + u' ' + Reason;
        return false;
    };
    const QString noFolder = gloOrvelLib_GetCaption(QStringLiteral("MES_NOTSELECT_NOFOLDER"));
    if (Edit == edsCsvFileNM) {
        if (!text.isEmpty() && !IsPlainImportName(text))
            return notValid(Edit->HVLabelCaption(), noFolder);
        const QString lower = text.toLower();
        // For each file kind still in FFileType, the lower-cased name must contain that kind's
        // extension; for example, "a.CSV" satisfies the comma kind.
        for (const auto& [kind, ext] : {std::pair{fstCommaSep, ".csv"}, std::pair{fstTabSep, ".tsv"}}) {
            if (FFileType.Contains(kind) && !lower.contains(QLatin1String(ext)))
                return notValid(Edit->HVLabelCaption(),
                                gloOrvelLib_GetMessage(QStringLiteral("MES_NOTSELECT_EXTENSION"), QLatin1String(ext)));
        }
        return IsPlainImportName(text) || notValid(Edit->HVLabelCaption(), noFolder);
    }
    if (Edit == edsSuffixLockNm) {
        // An empty lock suffix is allowed.
        if (text.isEmpty() || IsPlainImportName(text))
            return true;
        return notValid(gloOrvelLib_GetCaption(QStringLiteral("LOCKFILENAME")), noFolder);
    }
    return true; // the error-log folder: a missing one falls back to the default folder
}

bool TFrmQtxCsvFileSetting::ValidateExit(THVEditStr* Edit, QWidget* NewFocus)
{
    std::vector<THVEditStr*> edits;
    // A given edit can be let off when NewFocus is set and the move needs no check. With no edit,
    // the enabled edits are checked in a fixed order, and the error-log folder is never among
    // them.
    if (Edit) {
        if (NewFocus && !NeedsExitCheck(Edit, NewFocus))
            return true;
        edits.push_back(Edit);
    } else {
        for (THVEditStr* e : {edsCsvFileFolder, edsCsvFileNM, edsSuffixLockNm, edsLogFolder, edsMoveDiffFolder})
            if (e->isEnabled())
                edits.push_back(e);
    }
    // Stops at the first failing edit, so each call shows at most one message.
    for (THVEditStr* e : edits) {
        QString msg;
        if (CheckEdit(e, msg))
            continue;
        // The key that closed the box for this very message may reach the
        // dialog as well (Enter is OK's key): that is no new check.
        if (msg == FQuietMsg) {
            e->setFocus(Qt::OtherFocusReason);
            return false;
        }
        // While this is true, FocusChanged ignores the focus moves caused by the box.
        FChecking = true;
        gloOrvelLib_MessageDlg(msg, mtError, {mbOK}, 0);
        // The message is kept quiet only if a key was still held when the box returned, that is,
        // when a key press closed it.
        FQuietMsg = FHeldKey != 0 ? msg : QString();
        e->setFocus(Qt::OtherFocusReason);
        // Lets the focus move back into the edit while FChecking still holds, so that move starts
        // no new check.
        QApplication::processEvents();
        FChecking = false;
        return false;
    }
    return true;
}

bool TFrmQtxCsvFileSetting::eventFilter(QObject* Watched, QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(Event);
        // Auto-repeats and the key already held do not count as a new key. A new key press resets
        // the quiet message, and so does a mouse press.
        if (!key->isAutoRepeat() && key->key() != FHeldKey) {
            FHeldKey = key->key();
            FQuietMsg.clear();
        }
        break;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (!key->isAutoRepeat() && key->key() == FHeldKey)
            FHeldKey = 0;
        break;
    }
    case QEvent::MouseButtonPress:
        FQuietMsg.clear();
        break;
    default:
        break;
    }
    // The events always pass on; the filter only watches them.
    return QDialog::eventFilter(Watched, Event);
}

bool TFrmQtxCsvFileSetting::NeedsExitCheck(QWidget* Old, QWidget* Now) const
{
    // No check when the focus leaves the dialog or goes nowhere, goes to Cancel, or moves back in
    // tab order. For example, Shift+Tab from the file name back to the folder checks nothing.
    if (!Now || Now->window() != this)
        return false;
    if (Now == bibCancel)
        return false;
    if (TabPlace(Old) > TabPlace(Now))
        return false;
    auto groupOf = [](QWidget* w) { return qobject_cast<THVGroupBox*>(w->parentWidget()); };
    THVGroupBox* oldGroup = groupOf(Old);
    THVGroupBox* newGroup = groupOf(Now);
    // Moving from one group box into a group box that comes earlier in tab order also counts as
    // going back.
    if (oldGroup && newGroup && oldGroup != newGroup && TabPlace(oldGroup) > TabPlace(newGroup))
        return false;
    return true;
}

// The check runs once the focus change is over, so the message box never
// opens inside Qt's focus handling; its own focus moves start no check.
void TFrmQtxCsvFileSetting::FocusChanged(QWidget* Old, QWidget* Now)
{
    // Focus lost while a box is up, focus lost from nothing, or focus lost while the dialog is
    // hidden starts no check.
    if (FChecking || !Old || !isVisible())
        return;
    auto edit = qobject_cast<THVEditStr*>(Old);
    if (!edit || edit->window() != this || !NeedsExitCheck(edit, Now))
        return;
    // A later focus change before the timer fires replaces the pending edit, so only the last edit
    // left is checked.
    FPendingCheck = edit;
    FPendingFocus = Now;
    // The QPointer yields null if the edit is gone by then. The edit is passed with no new focus,
    // so the direction test is not repeated.
    QTimer::singleShot(0, this, [this] {
        THVEditStr* e = FPendingCheck;
        FPendingCheck.clear();
        if (e && isVisible() && !FChecking)
            ValidateExit(e, nullptr);
    });
}

void TFrmQtxCsvFileSetting::accept()
{
    // OK covers every edit; a check still waiting for its edit is dropped.
    FPendingCheck.clear();
    // The full check over the enabled edits; on a failure the dialog stays open.
    if (!ValidateExit(nullptr))
        return;
    QDialog::accept();
}
