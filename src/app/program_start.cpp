#include "app/program_start.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/frm_qtx4410.h"
#include "common/dam_events.h"
#include "common/frm_splash.h"
#include "common/helvin_dm.h"
#include "common/master_dm.h"
#include "controls/hv_kit_startup.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/dialogs.h"
#include "platform/dialogs_paths.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/threads.h"

namespace {

constexpr std::uint16_t kProgramKind = 219;
constexpr int kPumpInterval = 125;

bool GTrace = false;

void Trace(const char* Text)
{
    if (!GTrace)
        return;
    std::fprintf(stderr, "qtx4400: %s\n", Text);
    std::fflush(stderr);
}

// ---- The end of the desktop session -------------------------------------------------
//
// A signal handler may do next to nothing: it writes one byte into a socket
// pair, and the main thread, which watches the other end, does the closing.

int GSignalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int)
{
    const int saved = errno;
    // A request under way ends at once; the main thread then closes in order.
    plat::CancelHttpRequests();
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(GSignalPipe[0], &byte, 1);
    errno = saved;
}

class TTerminationSignals
{
public:
    TTerminationSignals()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, GSignalPipe) != 0)
            return;
        // Neither end may block: the handler must never wait, and the reader
        // drains until the pipe is empty.
        ::fcntl(GSignalPipe[0], F_SETFL, O_NONBLOCK);
        ::fcntl(GSignalPipe[1], F_SETFL, O_NONBLOCK);
        FNotifier = std::make_unique<QSocketNotifier>(GSignalPipe[1], QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [] { Received(); });

        struct sigaction action = {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        FInstalled = ::sigaction(SIGTERM, &action, &FOldTerm) == 0;
        FInstalled = (::sigaction(SIGINT, &action, &FOldInt) == 0) && FInstalled;
    }
    ~TTerminationSignals()
    {
        if (FInstalled) {
            ::sigaction(SIGTERM, &FOldTerm, nullptr);
            ::sigaction(SIGINT, &FOldInt, nullptr);
        }
        FNotifier.reset();
        for (int& fd : GSignalPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

private:
    static void Received()
    {
        char buffer[16];
        while (::read(GSignalPipe[1], buffer, sizeof buffer) > 0) {
        }
        Trace("end of session requested");
        // A question or message box still open would hold its caller (the
        // window's Close among them) in its own event loop: it is closed
        // unanswered, and the caller goes on knowing the program ends.
        plat::CloseModalDialogs();
        if (FrmQtx4410 && FrmQtx4410->isVisible()) {
            FrmQtx4410->close();
            return;
        }
        // No main window yet (or any more): the program ends at the next
        // step of the start-up; open pages and message boxes go with it.
        ApplicationTerminate();
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            app->closeAllWindows();
    }

    std::unique_ptr<QSocketNotifier> FNotifier;
    struct sigaction FOldTerm = {};
    struct sigaction FOldInt = {};
    bool FInstalled = false;
};

// The message loop ends when the main window has closed, whatever other
// windows (an error page) are still open. The close may be refused by the
// window; only a window that is hidden afterwards ends the loop.
class TMainWindowWatch : public QObject
{
public:
    explicit TMainWindowWatch(QWidget* Window) : FWindow(Window) { Window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched == FWindow && Event->type() == QEvent::Close) {
            QTimer::singleShot(0, this, [this] {
                if (!FWindow || !FWindow->isVisible())
                    QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    QPointer<QWidget> FWindow;
};

// The modules the start-up callback creates, newest last; the shutdown
// destroys them newest first.
struct TStartedModules
{
    std::unique_ptr<TMasterDM> Master;
    std::unique_ptr<TdamLQPDM> Plan;
    std::unique_ptr<TFrmQtx4410> MainWindow;

    void Free()
    {
        MainWindow.reset();
        if (Plan) {
            Plan->DataModuleDestroy();
            Plan.reset();
        }
        Master.reset();
    }
};

// Application.Run: shows the main window and runs the loop until it closes.
void RunApplication(TStartedModules& Modules, const TProgramStartHooks& Hooks)
{
    if (ApplicationTerminated())
        return;
    TMainWindowWatch watch(Modules.MainWindow.get());
    // The start is over: the requests from now on have no common deadline.
    plat::SetHttpStartDeadline(0);
    Modules.MainWindow->show();
    Trace("main window shown");
    if (Hooks.OnMainWindowShown)
        QTimer::singleShot(0, Modules.MainWindow.get(), [&Hooks] { Hooks.OnMainWindowShown(); });
    if (ApplicationTerminated())
        return;
    QCoreApplication::exec();
}

// The runtime's report of an error that escaped the program body.
void ReportUnhandled(std::exception_ptr Error)
{
    try {
        plat::ShowSystemMessageBox(plat::TMsgDlgType::mtError, QString(), ExceptionMessage(Error));
    } catch (...) {
    }
}

// The language files of a program folder set up without them (copied to a
// second PC without its SetUp folder): every caption and message would show
// as its key. Empty while the file of the language in use is there; else a
// text of its own, in no file, naming the folder and the files it lacks.
QString MissingTextFiles()
{
    // Chosen afresh, as the store chooses it for the command line's language:
    // the folder is the program's now, whatever a store made before saw.
    const THVResource chosen(GetLangTypeParam());
    const QFileInfo inUse(chosen.ResFileName());
    if (inUse.isFile())
        return QString();
    const QString folder = inUse.absolutePath();
    QStringList missing;
    for (const QString& name : {QStringLiteral("Resource.txt"), QStringLiteral("Resource1.txt"),
                                QStringLiteral("Resource2.txt"), QStringLiteral("Resource3.txt")}) {
        if (!QFileInfo(plat::ResolveEntry(folder, name)).isFile())
            missing << name;
    }
    if (!missing.contains(inUse.fileName()))
        missing.prepend(inUse.fileName());
    return QStringLiteral("The program cannot start: its text files are not in the folder \"%1\": %2. Copy them "
                          "there from the SetUp folder of a PC where the program runs, then start it again.")
        .arg(folder, missing.join(QStringLiteral(", ")));
}

// ---- Test switches -------------------------------------------------------------------

const char* KindText(plat::TMsgDlgType Type)
{
    switch (Type) {
    case plat::TMsgDlgType::mtWarning:
        return "warning";
    case plat::TMsgDlgType::mtError:
        return "error";
    case plat::TMsgDlgType::mtInformation:
        return "information";
    case plat::TMsgDlgType::mtConfirmation:
        return "confirmation";
    case plat::TMsgDlgType::mtCustom:
        break;
    }
    return "custom";
}

QByteArray OneLine(const QString& Text)
{
    QString line = Text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
    line.replace(u'\r', QStringLiteral(" | "));
    line.replace(u'\n', QStringLiteral(" | "));
    return line.toUtf8();
}

// Writes every dialog to stderr instead of showing it and answers message
// boxes with their default button.
class TStderrDialogs : public plat::RecordingDialogs
{
public:
    int MessageBox(const plat::MessageBoxRequest& Request) override
    {
        Print("message", KindText(Request.Type), Request.Text);
        return RecordingDialogs::MessageBox(Request);
    }
    void SystemMessageBox(plat::TMsgDlgType Type, const QString& Title, const QString& Text) override
    {
        Print("system message", KindText(Type), Text);
        RecordingDialogs::SystemMessageBox(Type, Title, Text);
    }
    bool ShowErrorPage(const plat::ErrorPageRequest& Request) override
    {
        Print("error page", "", Request.Html.isEmpty() ? Request.FilePath : Request.Html);
        return RecordingDialogs::ShowErrorPage(Request);
    }
    void ShowTextWindow(const QString& Caption, const QString& Text) override
    {
        Print("text window", "", Caption + QStringLiteral(": ") + Text);
        RecordingDialogs::ShowTextWindow(Caption, Text);
    }
    void Beep() override
    {
        Print("beep", "", QString());
        RecordingDialogs::Beep();
    }

private:
    static void Print(const char* What, const char* Kind, const QString& Text)
    {
        std::fprintf(stderr, "qtx4400 dialog: %s%s%s: %s\n", What, *Kind ? " " : "", Kind, OneLine(Text).constData());
        std::fflush(stderr);
    }
};


// The folder chooser and the file-open dialog the same way: written to
// stderr and cancelled.
class TStderrPathDialogs : public plat::RecordingPathDialogs
{
public:
    bool SelectFolder(const plat::FolderRequest& Request, QString& Folder) override
    {
        std::fprintf(stderr, "qtx4400 dialog: folder chooser: %s\n", OneLine(Request.Title).constData());
        std::fflush(stderr);
        return RecordingPathDialogs::SelectFolder(Request, Folder);
    }
    bool OpenFileName(const plat::FileOpenRequest& Request, QString& Path) override
    {
        std::fprintf(stderr, "qtx4400 dialog: file open: %s\n", OneLine(Request.StartFolder).constData());
        std::fflush(stderr);
        return RecordingPathDialogs::OpenFileName(Request, Path);
    }
};

} // namespace

void InstallTestSwitchesFromEnvironment()
{
    if (qEnvironmentVariable("QTX_DIALOGS") == QStringLiteral("record")) {
        plat::SetDialogs(std::make_unique<TStderrDialogs>());
        plat::SetPathDialogs(std::make_unique<TStderrPathDialogs>());
    }
    GTrace = qEnvironmentVariableIsSet("QTX_TEST_TRACE") && qEnvironmentVariable("QTX_TEST_TRACE") != QStringLiteral("0");
    bool stallOk = false;
    const int stallMs = qEnvironmentVariable("QTX_HTTP_STALL_MS").toInt(&stallOk);
    if (stallOk && stallMs > 0)
        plat::SetDefaultHttpStallTimeout(stallMs);
}

int ProgramMain(const TProgramStartHooks& Hooks)
{
    // What the units set up before the body runs: the error display first.
    CreateDamEvents();
    ProgramKind = 0;
    ApplicationResetTerminated();
    TTerminationSignals terminationSignals;

    TStartedModules modules;
    std::unique_ptr<THelvinDM> helvinDM;
    int exitCode = 0;
    bool waitForPages = false;

    // The program's parameters: the command line without the program's own
    // path, or the test's.
    QStringList programParams = QCoreApplication::arguments().mid(1);
    if (Hooks.Params)
        programParams = *Hooks.Params;

    // The start-up callback: every module and the main window, then the loop.
    const THelvinDM::TLoginCallback startUp = [&](const plat::Json&) {
        gloOrvelLib_PumpMessages(false, kPumpInterval);
        modules.Master = std::make_unique<TMasterDM>();
        gloOrvelLib_PumpMessages(false, kPumpInterval);
        modules.Plan = std::make_unique<TdamLQPDM>();
        try {
            modules.Plan->DataModuleCreate(programParams, ProgramKind);
        } catch (...) {
            // Shown by the error display, as a data module's failed creation
            // handler is; the module stays, half made, and the start-up goes
            // on. The shutdown frees what exists.
            plat::HandleMainThreadException(std::current_exception());
        }
        gloOrvelLib_PumpMessages(false, kPumpInterval);
        modules.MainWindow = std::make_unique<TFrmQtx4410>();
        gloOrvelLib_PumpMessages(false, kPumpInterval);
        RunApplication(modules, Hooks);
    };

    try {
        ProgramKind = kProgramKind;
        HVKitStartUp();
        plat::ProcessMessages();
        if (const QString missing = MissingTextFiles(); !missing.isEmpty()) {
            plat::ShowSystemMessageBox(plat::TMsgDlgType::mtError, QString(), missing);
            exitCode = ExitTextFilesMissing;
        } else if (!ApplicationTerminated()) {
            ShowSplash(QStringLiteral("PRO"));

            helvinDM = std::make_unique<THelvinDM>();
            try {
                if (Hooks.Params)
                    helvinDM->DataModuleCreate(*Hooks.Params);
                else
                    helvinDM->DataModuleCreate();
            } catch (...) {
                // Shown by the error display; the login follows all the same.
                plat::HandleMainThreadException(std::current_exception());
            }

            if (!ApplicationTerminated())
                helvinDM->SettingInitialize(startUp, QString());
            if (!helvinDM->LoginInfo().LoginOK) {
                exitCode = ExitLoginRefused;
                waitForPages = true;
            }
        }
    } catch (...) {
        ReportUnhandled(std::current_exception());
        exitCode = ExitUnhandledError;
        waitForPages = true;
    }

    // Shutdown, newest first. The central data module logs out while the
    // settings and the resource store still exist.
    try {
        modules.Free();
        helvinDM.reset();
    } catch (...) {
        ReportUnhandled(std::current_exception());
        if (exitCode == 0)
            exitCode = ExitUnhandledError;
    }
    // The plan data module's unit ends after every data module is gone.
    LqpFinalizeUnit();
    if (waitForPages)
        plat::WaitForErrorPagesClosed();
    if (FrmSplash)
        delete FrmSplash;
    HVKitShutDown();
    FreeHVSetUp();
    FreeHVResource();
    FreeDamEvents();

    if (GTrace)
        std::fprintf(stderr, "qtx4400: exit code %d\n", exitCode);
    return exitCode;
}
