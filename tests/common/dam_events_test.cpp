/*
 * Tests how ShowApplicationException picks a display for a caught exception and which flags it
 * sets. The fixture gives each test a temporary application folder, a recorder that captures every
 * dialog instead of showing it, and start values for the resource texts, the excepted flag and
 * ErrorShownFlag. Without the Resource.txt texts each exception goes to a plain system message
 * box; with them a JSON query answer goes to a text window, HTML answers and HTTP protocol errors
 * go to an error page, and anything else goes to an error box with one OK button. The last tests
 * route exceptions from event handlers through DeliverGuarded and from queued calls through the
 * damEvents object.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include "common/dam_events.h"
#include "util/hv_resource.h"
#include "util/orvel_excepted.h"
#include "component/hv_request.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/threads.h"

namespace {

using Kind = plat::RecordingDialogs::Kind;

// A temporary application folder, with or without resource texts, every
// dialog recorded, and the two flags in their start state.
class DamEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::SetAppDirOverride(FDir.path());
        // Drops any loaded texts so the next use reads them from the temporary folder.
        FreeHVResource();
        gloOrvelLib_SetExcepted(false);
        ErrorShownFlag = true;
    }
    void TearDown() override
    {
        // damEvents is freed before the folder override is cleared, so nothing created by a test
        // outlives it.
        FreeDamEvents();
        FreeHVResource();
        gloOrvelLib_SetExcepted(false);
        ErrorShownFlag = true;
        plat::SetAppDirOverride(QString());
    }

    void WithResourceTexts()
    {
        QDir(FDir.path()).mkpath(QStringLiteral("SetUp"));
        QFile shipped(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        QFile file(FDir.filePath(QStringLiteral("SetUp/Resource.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(shipped.readAll());
        // Closed before FreeHVResource so the copied texts are fully written when they are loaded
        // again.
        file.close();
        FreeHVResource();
    }

    // The text of the error page the recorder saw.
    static QString PageText(const plat::RecordingDialogs::Call& call)
    {
        // The recorder holds either inline HTML or the path of a written page; an unreadable file
        // gives an empty text, which makes the contains check fail.
        if (!call.Page.Html.isEmpty())
            return call.Page.Html;
        QFile file(call.Page.FilePath);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir FDir;
    plat::ScopedRecordingDialogs FDialogs;
};

// Builds a failed query answer with status 500 and RaiseException set, differing only in content
// type and body.
THVResponseRec Response(const QString& contentType, const QString& text)
{
    THVResponseRec r;
    r.StatusCode = 500;
    r.ContentType = contentType;
    r.ResultText = text;
    r.RaiseException = true;
    return r;
}

// Wraps any exception type in an exception_ptr, so different types fit one array and can be
// rethrown by the code under test.
template <typename E>
std::exception_ptr Make(E e)
{
    return std::make_exception_ptr(std::move(e));
}

TEST_F(DamEventsTest, WithoutResourceTextsEveryExceptionGoesToThePlainMessageBox)
{
    const std::exception_ptr cases[] = {
        Make(Exception(QStringLiteral("plain failure"))),
        Make(EHVReqException(QStringLiteral("{\"a\":1}"), Response(QStringLiteral("application/json"), QStringLiteral("{\"a\":1}")))),
        Make(EHVReqException(QStringLiteral("<html>x</html>"), Response(QStringLiteral("text/html"), QStringLiteral("<html>x</html>")))),
        Make(EHVHttpProtocolException(500, QStringLiteral("HTTP/1.1 500 Internal Server Error"), QStringLiteral("<html/>"))),
        Make(std::runtime_error("runtime failure")),
    };
    for (const std::exception_ptr& e : cases) {
        // The recorder is cleared for each case, so exactly one dialog must come from each
        // exception.
        FDialogs->Clear();
        ShowApplicationException(e);
        const auto calls = FDialogs->Calls();
        ASSERT_EQ(calls.size(), 1u) << ExceptionMessage(e).toStdString();
        EXPECT_EQ(calls[0].What, Kind::SystemMessageBox);
        EXPECT_EQ(calls[0].Box.Type, plat::TMsgDlgType::mtError);
        EXPECT_EQ(calls[0].Box.Text, ExceptionMessage(e));
        // The message shown is also kept as the last shown exception message.
        EXPECT_EQ(LastShownExceptionMessage(), ExceptionMessage(e));
    }
}

TEST_F(DamEventsTest, WithResourceTextsEachKindHasItsOwnDisplay)
{
    WithResourceTexts();
    struct Case
    {
        const char* Name;
        std::exception_ptr E;
        Kind Shown;
        QString Text; // the text shown (page content, window text, box text)
    } cases[] = {
        {"query with a JSON answer",
         Make(EHVReqException(QStringLiteral("raw"), Response(QStringLiteral("application/json"), QStringLiteral("{\"errorDetails\":{}}")))),
         Kind::TextWindow, QStringLiteral("{\"errorDetails\":{}}")},
        {"query with an HTML answer",
         Make(EHVReqException(QStringLiteral("<html><body>busy</body></html>"),
                              Response(QStringLiteral("text/html"), QStringLiteral("<html><body>busy</body></html>")))),
         Kind::ErrorPage, QStringLiteral("<html><body>busy</body></html>")},
        {"JSON with a charset is not exactly JSON",
         Make(EHVReqException(QStringLiteral("<p>x</p>"), Response(QStringLiteral("application/json; charset=utf-8"), QStringLiteral("{}")))),
         Kind::ErrorPage, QStringLiteral("<p>x</p>")},
        {"HTTP protocol exception",
         Make(EHVHttpProtocolException(404, QStringLiteral("HTTP/1.1 404 Not Found"), QStringLiteral("<html/>"))),
         Kind::ErrorPage, QStringLiteral("HTTP/1.1 404 Not Found")},
        {"any other exception", Make(Exception(QStringLiteral("plain failure"))), Kind::MessageBox,
         QStringLiteral("plain failure")},
        {"transport failure", Make(EHttpTransportError(EHttpTransportError::hteConnect, QStringLiteral("no route"))),
         Kind::MessageBox, QStringLiteral("no route")},
        {"standard exception", Make(std::runtime_error("runtime failure")), Kind::MessageBox,
         QStringLiteral("runtime failure")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FDialogs->Clear();
        ShowApplicationException(c.E);
        const auto calls = FDialogs->Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].What, c.Shown);
        switch (c.Shown) {
        case Kind::TextWindow:
            EXPECT_EQ(calls[0].Text, c.Text);
            break;
        case Kind::ErrorPage:
            EXPECT_TRUE(PageText(calls[0]).contains(c.Text)) << PageText(calls[0]).toStdString();
            break;
        case Kind::MessageBox:
            EXPECT_EQ(calls[0].Box.Type, plat::TMsgDlgType::mtError);
            EXPECT_EQ(calls[0].Box.Text, c.Text);
            ASSERT_EQ(calls[0].Box.Buttons.size(), 1u);
            EXPECT_EQ(calls[0].Box.Buttons[0].ModalResult, plat::mr::Ok);
            break;
        default:
            ADD_FAILURE();
        }
        EXPECT_EQ(LastShownExceptionMessage(), ExceptionMessage(c.E));
    }
}

TEST_F(DamEventsTest, AFailingDisplayFallsBackToThePlainBox)
{
    WithResourceTexts();
    // A file where the error-page folder must be: the page cannot be written.
    QFile blocker(FDir.filePath(QStringLiteral("ERRHTML")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // With the page folder blocked, the display falls back to a system box showing the exception
    // message.
    ShowApplicationException(Make(EHVHttpProtocolException(500, QStringLiteral("HTTP/1.1 500 Oops"), QString())));
    // Only system boxes are counted, so the failed page attempt does not affect the count.
    const auto calls = FDialogs->CallsOf(Kind::SystemMessageBox);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Box.Text, QStringLiteral("HTTP/1.1 500 Oops"));
}

TEST_F(DamEventsTest, UnexpectedExceptionsSetTheExceptionFlagAnnouncedOnesDoNot)
{
    // Two unexpected ones in a row: each sets the flag.
    ShowApplicationException(Make(Exception(QStringLiteral("first"))));
    EXPECT_TRUE(gloOrvelLib_GetExcepted());
    gloOrvelLib_SetExcepted(false);
    ShowApplicationException(Make(Exception(QStringLiteral("second"))));
    EXPECT_TRUE(gloOrvelLib_GetExcepted());
    EXPECT_TRUE(ErrorShownFlag.load());

    // A handler dealt with it and cleared the mark before passing it on.
    gloOrvelLib_SetExcepted(false);
    // False marks the error as announced: the excepted flag then stays false, ErrorShownFlag is
    // set back to true, and the box is still shown.
    ErrorShownFlag = false;
    ShowApplicationException(Make(Exception(QStringLiteral("announced"))));
    EXPECT_FALSE(gloOrvelLib_GetExcepted());
    EXPECT_TRUE(ErrorShownFlag.load());
    EXPECT_EQ(FDialogs->Calls().size(), 3u); // shown all the same
}

// Raises from its event handler, as a slot or an event override may.
class TThrowingObject : public QObject
{
public:
    bool event(QEvent* e) override
    {
        // Only User events throw; everything else takes the usual QObject path.
        if (e->type() == QEvent::User)
            throw Exception(QStringLiteral("thrown in an event handler"));
        return QObject::event(e);
    }
};

TEST_F(DamEventsTest, ExceptionInAnEventHandlerReachesTheDisplay)
{
    TThrowingObject receiver;
    QEvent event(QEvent::User);
    // The same delivery THVApplication::notify wraps around every event.
    const bool handled = THVApplication::DeliverGuarded([&] { return QCoreApplication::sendEvent(&receiver, &event); });
    EXPECT_TRUE(handled);
    const auto calls = FDialogs->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Box.Text, QStringLiteral("thrown in an event handler"));
    EXPECT_TRUE(gloOrvelLib_GetExcepted());

    // An event that raises nothing is delivered as usual.
    QEvent other(QEvent::None);
    // QObject::event returns false for a None event, and that result passes through unchanged
    // without a dialog.
    EXPECT_FALSE(THVApplication::DeliverGuarded([&] { return QCoreApplication::sendEvent(&receiver, &other); }));
    EXPECT_EQ(FDialogs->Calls().size(), 1u);
}

TEST_F(DamEventsTest, ExceptionInAQueuedCallReachesTheDisplayOnceInstalled)
{
    // No handler exists before CreateDamEvents, which sets the global damEvents and returns the
    // same object on later calls.
    EXPECT_EQ(damEvents, nullptr);
    TdamEvents& events = CreateDamEvents();
    EXPECT_EQ(&events, damEvents);
    EXPECT_EQ(&CreateDamEvents(), &events); // created once

    plat::Queue([] { throw Exception(QStringLiteral("thrown in a queued call")); });
    // Up to 20 event-loop passes give the queued call time to run and throw; the loop stops once a
    // dialog is recorded.
    for (int i = 0; i < 20 && FDialogs->Calls().empty(); ++i)
        QCoreApplication::processEvents();
    const auto calls = FDialogs->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Box.Text, QStringLiteral("thrown in a queued call"));

    // Freeing sets the global back to null, so the next test starts without a handler.
    FreeDamEvents();
    EXPECT_EQ(damEvents, nullptr);
}

} // namespace
