/*
 * Implements the dialog seam: a process-wide IDialogs and a separate IPathDialogs, each created
 * lazily as the Qt implementation and swappable for a recorder under one shared mutex. The free
 * Show functions wrap each seam call in Synchronize and read the result they captured by reference
 * afterwards. The Qt side runs message boxes, text windows and file dialogs modally, parented to
 * the active window unless that window is transient. It keeps the non-modal error-page viewers in
 * a list of guarded pointers, which WaitForErrorPagesClosed drains with a local event loop. The
 * recording classes log each call under their own lock and answer from queued scripts.
 */
#include "platform/dialogs.h"
#include "platform/dialogs_paths.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QList>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/threads.h"

namespace plat {

namespace {

// One mutex guards both seam slots. It is held only while a slot is read or swapped, never while a
// dialog runs.
std::mutex& SeamLock()
{
    static std::mutex lock;
    return lock;
}

// Function-local static, so the slot exists on first use whatever the order of static
// initialisation.
std::unique_ptr<IDialogs>& Installed()
{
    static std::unique_ptr<IDialogs> dialogs;
    return dialogs;
}

// mtCustom, and any value outside the enum, fall to NoIcon.
QMessageBox::Icon IconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

QString DisplayText(QString text)
{
    // Line breaks are normalised first: "\r\n" becomes "\n", then any lone "\r" becomes "\n", so
    // "a\r\nb\rc" ends as "a\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // A long path holds no space: the box may break it after a separator,
    // and a run of 40 characters without one anywhere, so that it never
    // grows past the screen and hides its buttons (a zero-width space, shown
    // as nothing).
    QString shown;
    // Leaves room for about one inserted break per eight characters; the string still grows past
    // this if it needs to.
    shown.reserve(text.size() + text.size() / 8);
    // run counts characters since the last whitespace, separator or inserted break. A
    // 100-character token without separators gets breaks after its 40th and 80th characters.
    int run = 0;
    for (const QChar c : text) {
        shown += c;
        if (c.isSpace() || c == QChar(0x200B)) {
            run = 0;
        } else if (!c.isHighSurrogate() && (c == u'/' || c == u'\\' || ++run >= 40)) {
            shown += QChar(0x200B);
            run = 0;
        }
    }
    return shown;
}

QString TitleOr(const QString& title)
{
    // An empty title falls back to the application's display name.
    return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
}

// Centres by the widget's current size, so callers resize first. With no primary screen the
// position is left to the window system.
void CenterOnScreen(QWidget& widget)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        widget.move(area.center() - QPoint(widget.width() / 2, widget.height() / 2));
    }
}

// The window a modal box belongs to: the active one, unless that window goes
// by itself (the start-up's splash closes and deletes itself as soon as
// another window turns active, and a box that is its child would go with it).
QWidget* DialogParent()
{
    QWidget* active = QApplication::activeWindow();
    // A window without the property yields an invalid QVariant, and toBool gives false, so
    // ordinary windows remain parents.
    if (active && active->property(TransientWindowProperty).toBool())
        return nullptr;
    return active;
}

// Resource files over 16 MiB are not loaded; the viewer shows them as missing.
constexpr qint64 kMaxResourceBytes = 16 * 1024 * 1024;

// Shows a page the way a browser would show its text and local pictures, but
// runs no scripts, follows no links and fetches nothing from the network: the
// page may come from a server answer.
class ErrorPageViewer : public QTextBrowser
{
public:
    explicit ErrorPageViewer(const QString& baseFolder) : FBaseFolder(baseFolder)
    {
        // The viewer frees itself when closed, which nulls its QPointer in Impl::Viewers.
        setAttribute(Qt::WA_DeleteOnClose);
        // With link opening off, a click on a link changes nothing in the page.
        setOpenLinks(false);
        setOpenExternalLinks(false);
        resize(800, 600);
    }

    // Only two kinds of name resolve: file URLs, and relative paths without a scheme, joined to
    // the base folder. Pages given as Html text have no base folder, so their relative names
    // resolve to nothing. Any failure gives an empty QVariant.
    QVariant loadResource(int type, const QUrl& name) override
    {
        QString path;
        if (name.isLocalFile())
            path = name.toLocalFile();
        else if (name.isRelative() && name.scheme().isEmpty() && !name.path().isEmpty() && !FBaseFolder.isEmpty())
            path = QFileInfo(FBaseFolder + u'/' + name.path()).absoluteFilePath();
        if (path.isEmpty())
            return {};
        QFile file(path);
        // Missing paths and directories are refused before the size check and the open.
        if (!QFileInfo(path).isFile() || file.size() > kMaxResourceBytes || !file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        // Images get the raw bytes; any other resource is decoded as UTF-8 text.
        if (type == QTextDocument::ImageResource)
            return bytes;
        return QString::fromUtf8(bytes);
    }

private:
    QString FBaseFolder;
};

} // namespace

// --- Installed seam and thread-safe entry points --------------------------------

IDialogs& Dialogs()
{
    // The Qt implementation is built on the first call. The reference stays valid only until
    // SetDialogs replaces the slot and the caller drops the old seam.
    std::lock_guard guard(SeamLock());
    auto& installed = Installed();
    if (!installed)
        installed = std::make_unique<QtDialogs>();
    return *installed;
}

std::unique_ptr<IDialogs> SetDialogs(std::unique_ptr<IDialogs> dialogs)
{
    std::lock_guard guard(SeamLock());
    // Swapping hands the old seam back to the caller instead of destroying it under the lock.
    std::swap(Installed(), dialogs);
    return dialogs;
}

int ShowMessageBox(const MessageBoxRequest& request)
{
    int result = mr::None;
    // result is captured by reference and read only after Synchronize has run the lambda.
    Synchronize([&] { result = Dialogs().MessageBox(request); });
    return result;
}

void ShowSystemMessageBox(TMsgDlgType type, const QString& title, const QString& text)
{
    Synchronize([&] { Dialogs().SystemMessageBox(type, title, text); });
}

bool ShowErrorPage(const ErrorPageRequest& request)
{
    bool shown = false;
    Synchronize([&] { shown = Dialogs().ShowErrorPage(request); });
    return shown;
}

void WaitForErrorPagesClosed()
{
    // On the main thread this runs a nested event loop while the calling thread waits.
    Synchronize([] { Dialogs().WaitForErrorPagesClosed(); });
}

void ShowTextWindow(const QString& caption, const QString& text)
{
    Synchronize([&] { Dialogs().ShowTextWindow(caption, text); });
}

void Beep()
{
    Synchronize([] { Dialogs().Beep(); });
}

// --- Qt implementation ----------------------------------------------------------

struct QtDialogs::Impl
{
    // Each guarded pointer turns null once its viewer is deleted, and Prune drops such entries, so
    // the list holds only open viewers.
    QList<QPointer<ErrorPageViewer>> Viewers;

    void Prune()
    {
        Viewers.removeIf([](const QPointer<ErrorPageViewer>& viewer) { return viewer.isNull(); });
    }
};

QtDialogs::QtDialogs() : d(std::make_unique<Impl>()) {}

QtDialogs::~QtDialogs()
{
    // Without a QCoreApplication left the viewers are not touched. Otherwise each viewer still
    // open is deleted here, and a null data() makes delete do nothing.
    if (!QCoreApplication::instance())
        return;
    for (const auto& viewer : d->Viewers)
        delete viewer.data();
}

int CloseModalDialogs()
{
    int closed = 0;
    // A dialog may open another as it closes: a few rounds, never for ever.
    for (int round = 0; round < 8; ++round) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            // Offscreen or without focus the active one may be unknown.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w->isModal())
                    modal = w;
            }
        }
        if (!modal)
            break;
        // A QDialog is rejected, so its exec returns and a message box answers mr::None; other
        // widgets are asked to close.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        // The count includes a widget that refused to close, since it is counted before the
        // visibility check.
        ++closed;
        if (modal->isVisible())
            break; // it refused; the next round would find it again
    }
    return closed;
}

// The modal windows below live on the heap behind a guard: should their
// parent still go while they are open, they go with it and the caller sees
// the box closed without a button, never a box freed twice.
int QtDialogs::MessageBox(const MessageBoxRequest& request)
{
    // The parent may be null, which makes the box top-level. The guard turns null if a parent
    // deletes the box during exec.
    const QPointer<QMessageBox> guard = new QMessageBox(IconOf(request.Type), TitleOr(request.Title),
                                                        DisplayText(request.Text), QMessageBox::NoButton, DialogParent());
    QMessageBox& box = *guard;
    box.setTextFormat(Qt::PlainText);
    // One role for every button: the button box keeps buttons of one role in
    // the order they were added, so the order asked for is the order shown.
    std::vector<QPushButton*> buttons;
    buttons.reserve(request.Buttons.size());
    for (const auto& button : request.Buttons)
        buttons.push_back(box.addButton(button.Caption, QMessageBox::ActionRole));
    const auto count = static_cast<int>(buttons.size());
    // An index of -1 or one past the buttons is skipped, leaving no explicit default or escape
    // button.
    if (request.DefaultButton >= 0 && request.DefaultButton < count)
        box.setDefaultButton(buttons[static_cast<std::size_t>(request.DefaultButton)]);
    if (request.EscapeButton >= 0 && request.EscapeButton < count)
        box.setEscapeButton(buttons[static_cast<std::size_t>(request.EscapeButton)]);
    box.exec();
    // A null guard means the box was deleted with its parent, so there is no clicked button to
    // read.
    if (!guard)
        return mr::None;
    const QAbstractButton* clicked = guard->clickedButton();
    int result = mr::None;
    // Maps the clicked button back to its request entry by position. If clicked matches none of
    // them, including when it is null, the result stays mr::None.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i] == clicked)
            result = request.Buttons[i].ModalResult;
    }
    // Deleted explicitly, because a parented box would otherwise live until its parent goes.
    delete guard.data();
    return result;
}

void QtDialogs::SystemMessageBox(TMsgDlgType type, const QString& title, const QString& text)
{
    const QPointer<QMessageBox> guard =
        new QMessageBox(IconOf(type), TitleOr(title), DisplayText(text), QMessageBox::Ok, DialogParent());
    guard->setTextFormat(Qt::PlainText);
    // Only an OK button exists, so there is no answer to return.
    guard->exec();
    delete guard.data();
}

bool QtDialogs::ShowErrorPage(const ErrorPageRequest& request)
{
    QString html = request.Html;
    QString baseFolder;
    // Html text takes precedence over FilePath. Only a page read from a file gets a base folder
    // for its relative pictures.
    if (html.isEmpty()) {
        QFile file(request.FilePath);
        if (request.FilePath.isEmpty() || !file.open(QIODevice::ReadOnly))
            return false;
        html = QString::fromUtf8(file.readAll());
        // A byte-order mark left by fromUtf8 as U+FEFF is stripped, so the page starts with its
        // markup.
        if (html.startsWith(QChar(0xFEFF)))
            html.remove(0, 1);
        baseFolder = QFileInfo(request.FilePath).absolutePath();
    }
    auto* viewer = new ErrorPageViewer(baseFolder);
    viewer->setHtml(html);
    // documentTitle is read after setHtml, from the page's own title element.
    const QString title = viewer->documentTitle();
    viewer->setWindowTitle(title.isEmpty() ? QGuiApplication::applicationDisplayName() : title);
    CenterOnScreen(*viewer);
    viewer->show();
    viewer->raise();
    // Closed viewers are pruned before appending, so the list does not grow with pages that are
    // gone.
    d->Prune();
    d->Viewers.append(viewer);
    return true;
}

void QtDialogs::WaitForErrorPagesClosed()
{
    d->Prune();
    // Returning early matters: a loop with no viewer to destroy would never be quit.
    if (d->Viewers.isEmpty())
        return;
    // Each viewer's destroyed signal is queued into this loop. The loop quits once the last open
    // viewer has gone, and other events keep being processed meanwhile.
    QEventLoop loop;
    for (const auto& viewer : d->Viewers) {
        QObject::connect(viewer.data(), &QObject::destroyed, &loop, [this, &loop] {
            // The pointer of the viewer being destroyed is already cleared.
            d->Prune();
            if (d->Viewers.isEmpty())
                loop.quit();
        }, Qt::QueuedConnection);
    }
    loop.exec();
}

int QtDialogs::OpenErrorPages() const
{
    // Prunes first so that closed viewers are not counted.
    d->Prune();
    return static_cast<int>(d->Viewers.size());
}

void QtDialogs::ShowTextWindow(const QString& caption, const QString& text)
{
    // The same guard-and-delete pattern as MessageBox, for a window parented like a message box.
    const QPointer<QDialog> guard = new QDialog(DialogParent());
    QDialog& window = *guard;
    window.setWindowTitle(caption);
    window.resize(640, 480);
    auto* layout = new QVBoxLayout(&window);
    // With zero margins the editor fills the whole window.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QPlainTextEdit(&window);
    // No wrapping and permanent scroll bars, so long lines scroll sideways instead of reflowing.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setPlainText(DisplayText(text));
    layout->addWidget(edit);
    CenterOnScreen(window);
    window.exec();
    delete guard.data();
}

void QtDialogs::Beep()
{
    QApplication::beep();
}

// --- Recording implementation ----------------------------------------------------

int RecordingDialogs::MessageBox(const MessageBoxRequest& request)
{
    std::lock_guard guard(FLock);
    int result = mr::None;
    // Scripted answers are used first, in the order pushed, even if they match no button. Only
    // when the script is empty does the default button's result apply. Example: with script {Yes}
    // and two calls whose default is 0 (Ok), the answers are Yes, then Ok.
    if (!FAnswers.empty()) {
        result = FAnswers.front();
        FAnswers.pop_front();
    } else if (request.DefaultButton >= 0 && request.DefaultButton < static_cast<int>(request.Buttons.size())) {
        result = request.Buttons[static_cast<std::size_t>(request.DefaultButton)].ModalResult;
    }
    Call call;
    call.What = Kind::MessageBox;
    call.Box = request;
    call.Result = result;
    // Records which thread reached the seam, so tests can check that the free functions moved the
    // call.
    call.OnMainThread = IsMainThread();
    FCalls.push_back(std::move(call));
    return result;
}

void RecordingDialogs::SystemMessageBox(TMsgDlgType type, const QString& title, const QString& text)
{
    std::lock_guard guard(FLock);
    Call call;
    // Recorded as a one-button OK box that answered Ok; the answer script is not consumed.
    call.What = Kind::SystemMessageBox;
    call.Box.Type = type;
    call.Box.Title = title;
    call.Box.Text = text;
    call.Box.Buttons = {MessageButton{mr::Ok, QStringLiteral("OK")}};
    call.Box.DefaultButton = 0;
    call.Result = mr::Ok;
    call.OnMainThread = IsMainThread();
    FCalls.push_back(std::move(call));
}

bool RecordingDialogs::ShowErrorPage(const ErrorPageRequest& request)
{
    std::lock_guard guard(FLock);
    Call call;
    call.What = Kind::ErrorPage;
    call.Page = request;
    // Result mirrors the returned bool as 1 or 0.
    call.Result = FErrorPageResult ? 1 : 0;
    call.OnMainThread = IsMainThread();
    FCalls.push_back(std::move(call));
    return FErrorPageResult;
}

// The recorder opens no pages, so there is nothing to wait for.
void RecordingDialogs::WaitForErrorPagesClosed() {}

void RecordingDialogs::ShowTextWindow(const QString& caption, const QString& text)
{
    std::lock_guard guard(FLock);
    Call call;
    call.What = Kind::TextWindow;
    call.Caption = caption;
    call.Text = text;
    call.OnMainThread = IsMainThread();
    FCalls.push_back(std::move(call));
}

void RecordingDialogs::Beep()
{
    std::lock_guard guard(FLock);
    Call call;
    call.What = Kind::Beep;
    call.OnMainThread = IsMainThread();
    FCalls.push_back(std::move(call));
}

void RecordingDialogs::PushAnswer(int modalResult)
{
    std::lock_guard guard(FLock);
    FAnswers.push_back(modalResult);
}

void RecordingDialogs::SetErrorPageResult(bool shown)
{
    std::lock_guard guard(FLock);
    FErrorPageResult = shown;
}

std::vector<RecordingDialogs::Call> RecordingDialogs::Calls() const
{
    std::lock_guard guard(FLock);
    return FCalls;
}

// Copies the matching calls under the lock, so the result stays consistent while other threads
// record.
std::vector<RecordingDialogs::Call> RecordingDialogs::CallsOf(Kind kind) const
{
    std::lock_guard guard(FLock);
    std::vector<Call> result;
    for (const auto& call : FCalls) {
        if (call.What == kind)
            result.push_back(call);
    }
    return result;
}

void RecordingDialogs::Clear()
{
    // Drops both the log and any unused answers; the error-page result is kept.
    std::lock_guard guard(FLock);
    FCalls.clear();
    FAnswers.clear();
}

ScopedRecordingDialogs::ScopedRecordingDialogs()
{
    auto recorder = std::make_unique<RecordingDialogs>();
    // The raw pointer is kept before ownership moves into the seam slot.
    FRecorder = recorder.get();
    FPrevious = SetDialogs(std::move(recorder));
}

ScopedRecordingDialogs::~ScopedRecordingDialogs()
{
    // The previous seam is reinstalled and the recorder it returns is destroyed, so references
    // from operator* must not outlive this object.
    SetDialogs(std::move(FPrevious));
}

// --- Folder chooser and file-open dialog ------------------------------------------

namespace {

// A separate slot for path dialogs, guarded by the same SeamLock.
std::unique_ptr<IPathDialogs>& InstalledPaths()
{
    static std::unique_ptr<IPathDialogs> installed;
    return installed;
}

} // namespace

IPathDialogs& PathDialogs()
{
    std::lock_guard guard(SeamLock());
    auto& installed = InstalledPaths();
    if (!installed)
        installed = std::make_unique<QtPathDialogs>();
    return *installed;
}

std::unique_ptr<IPathDialogs> SetPathDialogs(std::unique_ptr<IPathDialogs> dialogs)
{
    std::lock_guard guard(SeamLock());
    std::swap(InstalledPaths(), dialogs);
    return dialogs;
}

bool ShowSelectFolder(const FolderRequest& request, QString& Folder)
{
    bool chosen = false;
    Synchronize([&] { chosen = PathDialogs().SelectFolder(request, Folder); });
    return chosen;
}

bool ShowOpenFileName(const FileOpenRequest& request, QString& Path)
{
    bool chosen = false;
    Synchronize([&] { chosen = PathDialogs().OpenFileName(request, Path); });
    return chosen;
}

bool QtPathDialogs::SelectFolder(const FolderRequest& request, QString& Folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(DialogParent(), request.Title,
                                                             request.StartFolder, QFileDialog::ShowDirsOnly);
    // An empty result means the user cancelled, and Folder is then left untouched.
    if (chosen.isEmpty())
        return false;
    Folder = chosen;
    return true;
}

bool QtPathDialogs::OpenFileName(const FileOpenRequest& request, QString& Path)
{
    QStringList filters;
    for (const QString& f : request.Filters)
        filters << f;
    QString start = request.StartFolder;
    if (!request.FileName.isEmpty())
        start = QDir(start).filePath(request.FileName);
    // The static call cannot set a default suffix, so a dialog object is built only when
    // DefaultExt is given.
    if (request.DefaultExt.isEmpty()) {
        const QString chosen = QFileDialog::getOpenFileName(DialogParent(), request.Title, start,
                                                            filters.join(QStringLiteral(";;")));
        if (chosen.isEmpty())
            return false;
        Path = chosen;
        return true;
    }
    QFileDialog dialog(DialogParent(), request.Title, start, filters.join(QStringLiteral(";;")));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(request.DefaultExt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    Path = dialog.selectedFiles().constFirst();
    return true;
}

QString RecordingPathDialogs::NextAnswer()
{
    // The callers already hold FLock. An empty queue gives an empty string, which reads as a
    // cancel, just as a pushed empty string does.
    if (FAnswers.empty())
        return QString();
    QString answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
}

bool RecordingPathDialogs::SelectFolder(const FolderRequest& request, QString& Folder)
{
    std::lock_guard guard(FLock);
    Call call;
    call.What = Kind::SelectFolder;
    call.Title = request.Title;
    call.StartFolder = request.StartFolder;
    call.Answer = NextAnswer();
    // The call is logged before the answer is checked, so cancelled requests are recorded too.
    FCalls.push_back(call);
    if (call.Answer.isEmpty())
        return false;
    Folder = call.Answer;
    return true;
}

bool RecordingPathDialogs::OpenFileName(const FileOpenRequest& request, QString& Path)
{
    std::lock_guard guard(FLock);
    Call call;
    call.What = Kind::OpenFile;
    call.Title = request.Title;
    call.StartFolder = request.StartFolder;
    // The whole request is kept for file dialogs, including filters, file name and default
    // extension.
    call.File = request;
    call.Answer = NextAnswer();
    FCalls.push_back(call);
    if (call.Answer.isEmpty())
        return false;
    Path = call.Answer;
    return true;
}

void RecordingPathDialogs::PushAnswer(const QString& path)
{
    std::lock_guard guard(FLock);
    FAnswers.push_back(path);
}

std::vector<RecordingPathDialogs::Call> RecordingPathDialogs::Calls() const
{
    std::lock_guard guard(FLock);
    return FCalls;
}

void RecordingPathDialogs::Clear()
{
    std::lock_guard guard(FLock);
    FCalls.clear();
    FAnswers.clear();
}

ScopedRecordingPathDialogs::ScopedRecordingPathDialogs()
{
    auto recorder = std::make_unique<RecordingPathDialogs>();
    FRecorder = recorder.get();
    FPrevious = SetPathDialogs(std::move(recorder));
}

ScopedRecordingPathDialogs::~ScopedRecordingPathDialogs()
{
    // Reinstalls the previous path dialogs; the recorder is destroyed, so FRecorder must not be
    // used afterwards.
    SetPathDialogs(std::move(FPrevious));
}

} // namespace plat
