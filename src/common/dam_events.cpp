#include "common/dam_events.h"

#include <mutex>

#include <QtGlobal>

#include "util/orvel_excepted.h"
#include "util/orvel_messages.h"
#include "component/hv_query.h"
#include "component/hv_request.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/threads.h"

TdamEvents* damEvents = nullptr;

namespace {

std::mutex GLastMessageLock;
QString GLastMessage;

std::unique_ptr<TdamEvents> GdamEvents;

void ShowByKind(std::exception_ptr E, const QString& Message)
{
    // Without resource texts the program's own message box would show only
    // placeholders, so the platform's box takes over.
    const QString caption = gloOrvelLib_GetCaption(QStringLiteral("DLG_ERROR"));
    if (caption.startsWith(u'*')) {
        plat::ShowSystemMessageBox(mtError, QString(), Message);
        return;
    }
    try {
        std::rethrow_exception(E);
    } catch (const EHVHttpProtocolException& e) {
        gloOrvelLib_ShowErrorHtml(e.Message());
    } catch (const EHVReqException& e) {
        if (e.Response().ContentType == QStringLiteral("application/json"))
            gloOrvelLib_ShowTextWindow(e.Response().ResultText);
        else
            gloOrvelLib_ShowErrorHtml(e.Message());
    } catch (...) {
        gloOrvelLib_MessageDlg(Message, mtError, {mbOK}, 0);
    }
}

void RouteToDisplay(std::exception_ptr E)
{
    if (damEvents)
        damEvents->ApplicationEventsException(nullptr, E);
    else
        ShowApplicationException(E);
}

} // namespace

QString ExceptionMessage(std::exception_ptr E)
{
    if (!E)
        return QString();
    try {
        std::rethrow_exception(E);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

void ShowApplicationException(std::exception_ptr E)
{
    if (!E)
        return;
    // An exception that no handler announced is unexpected: from now on the
    // settings of this run must not replace the stored ones.
    if (ErrorShownFlag.load())
        gloOrvelLib_SetExcepted(true);
    ErrorShownFlag = true;

    const QString message = ExceptionMessage(E);
    try {
        ShowByKind(E, message);
    } catch (...) {
        // The display must not lose the error nor let a second one escape
        // into the event loop: the plain box needs nothing that can fail.
        try {
            plat::ShowSystemMessageBox(mtError, QString(), message);
        } catch (...) {
            qWarning("Unhandled exception: %s", qUtf8Printable(message));
        }
    }
    std::lock_guard guard(GLastMessageLock);
    GLastMessage = message;
}

QString LastShownExceptionMessage()
{
    std::lock_guard guard(GLastMessageLock);
    return GLastMessage;
}

// ---- TdamEvents ------------------------------------------------------------------

TdamEvents::TdamEvents()
{
    damEvents = this;
    FPreviousHandler = plat::SetMainThreadExceptionHandler([](std::exception_ptr E) { RouteToDisplay(E); });
    // A failed background open was dealt with by its thread; it is not an
    // unexpected error when it reaches the display.
    TSQLThread::SetOnOpenError([] { ErrorShownFlag = false; });
}

TdamEvents::~TdamEvents()
{
    TSQLThread::SetOnOpenError(nullptr);
    plat::SetMainThreadExceptionHandler(std::move(FPreviousHandler));
    if (damEvents == this)
        damEvents = nullptr;
}

void TdamEvents::ApplicationEventsException(QObject* Sender, std::exception_ptr E)
{
    Q_UNUSED(Sender);
    ShowApplicationException(E);
}

TdamEvents& CreateDamEvents()
{
    if (!damEvents)
        GdamEvents = std::make_unique<TdamEvents>();
    return *damEvents;
}

void FreeDamEvents()
{
    GdamEvents.reset();
}

// ---- THVApplication --------------------------------------------------------------

THVApplication::THVApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool THVApplication::notify(QObject* receiver, QEvent* event)
{
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

bool THVApplication::DeliverGuarded(const std::function<bool()>& Deliver)
{
    try {
        return Deliver();
    } catch (...) {
        RouteToDisplay(std::current_exception());
        return true;
    }
}
