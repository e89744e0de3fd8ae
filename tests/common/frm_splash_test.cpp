/*
 * Tests the splash window reached through ShowSplash, SplashNote and the global FrmSplash pointer.
 * It checks the window's look, the note it shows, that it releases itself when another window or a
 * message box becomes active, and the HVVERSION check made only when a debugger is reported. The
 * fixture pins the debugger probe and saves HVVERSION. On teardown it deactivates any splash still
 * shown and flushes deferred deletes, so no splash outlives a test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "common/frm_splash.h"

namespace {

class FrmSplashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reporting no debugger keeps the HVVERSION check off unless a test turns it on.
        SetSplashDebuggerPresentForTest(0);
        FOldVersion = qgetenv("HVVERSION");
        // Whether the variable was set is kept apart from its value, so an unset variable is
        // removed again instead of being set to empty.
        FHadVersion = qEnvironmentVariableIsSet("HVVERSION");
    }
    void TearDown() override
    {
        // Deactivation makes the splash release itself, and the deferred-delete pass then destroys
        // it.
        if (FrmSplash)
            FrmSplash->FormDeactivate(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSplashDebuggerPresentForTest(-1);
        if (FHadVersion)
            qputenv("HVVERSION", FOldVersion);
        else
            qunsetenv("HVVERSION");
    }

    // Waits until the splash has released itself and is gone.
    static bool SplashGone(const QPointer<TFrmSplash>& splash)
    {
        // Allows two seconds for the release, then flushes deferred deletes. The QPointer turns
        // null only once the widget is really deleted, so both conditions must hold.
        const bool released = QTest::qWaitFor([] { return FrmSplash == nullptr; }, 2000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return released && splash.isNull();
    }

    QByteArray FOldVersion;
    bool FHadVersion = false;
};

TEST_F(FrmSplashTest, ShowsABorderlessWindowOfItsSize)
{
    ShowSplash(QStringLiteral("PRO"));
    ASSERT_NE(FrmSplash, nullptr);
    EXPECT_TRUE(FrmSplash->isVisible());
    EXPECT_EQ(FrmSplash->size(), QSize(336, 180));
    EXPECT_TRUE(FrmSplash->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(FrmSplash->font().pixelSize(), 11);
    ASSERT_NE(FrmSplash->Timer1, nullptr);
    // Right after showing, the timer exists but is not running.
    EXPECT_FALSE(FrmSplash->Timer1->isActive());
    EXPECT_EQ(FrmSplash->Timer1->interval(), 500);
}

// The login's note while it waits for a busy server shows under the busy
// indicator and goes again (build/gallery/start/splash_*.png for a reviewer).
TEST_F(FrmSplashTest, ShowsTheLoginsNoteWhileItWaits)
{
    ShowSplash(QStringLiteral("PRO"));
    ASSERT_NE(FrmSplash, nullptr);
    QDir().mkpath(QStringLiteral(QTX_BINARY_DIR "/gallery/start"));
    // The images saved before and during the note do not affect the checks.
    FrmSplash->grab().save(QStringLiteral(QTX_BINARY_DIR "/gallery/start/splash.png"));
    SplashNote(QStringLiteral("The server is busy; trying again in 3 s."));
    EXPECT_EQ(FrmSplash->Note(), QStringLiteral("The server is busy; trying again in 3 s."));
    FrmSplash->grab().save(QStringLiteral(QTX_BINARY_DIR "/gallery/start/splash_waiting.png"));
    // Empty text clears the note.
    SplashNote(QString());
    EXPECT_TRUE(FrmSplash->Note().isEmpty());
}

TEST_F(FrmSplashTest, DisappearsWhenAnotherWindowBecomesActive)
{
    ShowSplash(QStringLiteral("PRO"));
    QPointer<TFrmSplash> splash = FrmSplash;
    ASSERT_FALSE(splash.isNull());

    QWidget main;
    main.resize(200, 100);
    main.show();
    main.activateWindow();
    EXPECT_TRUE(SplashGone(splash));
}

TEST_F(FrmSplashTest, AMessageBoxClosesTheSplash)
{
    ShowSplash(QStringLiteral("PRO"));
    QPointer<TFrmSplash> splash = FrmSplash;
    ASSERT_FALSE(splash.isNull());

    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("failure"));
    box.open(); // window-modal without blocking the test
    box.activateWindow();
    EXPECT_TRUE(SplashGone(splash));
    box.close();
}

TEST_F(FrmSplashTest, HVVersionIsCheckedOnlyUnderADebugger)
{
    struct Case
    {
        const char* Name;
        bool Debugger;
        const char* Version; // nullptr: not set
        bool Raises;
    } cases[] = {
        {"no debugger, wrong value", false, "DEV", false},
        {"no debugger, missing", false, nullptr, false},
        {"debugger, same value", true, "PRO", false},
        {"debugger, wrong value", true, "DEV", true},
        {"debugger, missing", true, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Without a debugger any value passes. With one, only a value equal to the argument PRO
        // passes, and a missing variable fails.
        SetSplashDebuggerPresentForTest(c.Debugger ? 1 : 0);
        if (c.Version)
            qputenv("HVVERSION", c.Version);
        else
            qunsetenv("HVVERSION");
        if (c.Raises) {
            try {
                // ShowSplash should raise EAssertionFailed here; reaching the next line means it
                // did not.
                ShowSplash(QStringLiteral("PRO"));
                ADD_FAILURE() << "no assertion failure";
            } catch (const EAssertionFailed& e) {
                // The message begins with the fixed text, then the value found (empty when unset)
                // and the line breaks shown, and it names a source line.
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("環境変数 HVVERSION に誤りがあります。\r\r\nHVVERSION = ") +
                                                   QString::fromLatin1(c.Version ? c.Version : "") + QStringLiteral("\r\r")))
                    << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(QStringLiteral("line 43")));
            }
            // A failed check leaves no splash behind.
            EXPECT_EQ(FrmSplash, nullptr);
        } else {
            ShowSplash(QStringLiteral("PRO"));
            ASSERT_NE(FrmSplash, nullptr);
            // The splash is released and deleted before the next case shows a new one.
            FrmSplash->FormDeactivate(nullptr);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

} // namespace
