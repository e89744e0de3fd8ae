/*
 * Shared fixture for the control tests. SetUp writes two resource files into a fresh temporary
 * application folder and reloads the resource cache so that those files are read. It also creates
 * a 640x400 window, and the message boxes are recorded for the test's lifetime. Tests place
 * controls on Window, then call ShowWindow to get real activation and focus. TearDown destroys the
 * window before freeing the resource, set-up and format globals, so that controls still alive
 * never touch freed globals.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <memory>

#include "../util/orvel_test_env.h"
#include "platform/dialogs.h"
#include "platform/format_settings.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"

// A fresh application folder with resource files of the tests' own, the
// message boxes recorded, and a shown, active window to put controls in.
class KitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both files go to Setup before the cache is reloaded. FreeHVResource then HVResource
        // drops any cache from an earlier test and reads these files.
        WriteResource(QStringLiteral("Resource.txt"), NormalTexts());
        // A second-language file. Its CMB_FIVE list has no trailing semicolon, unlike the first
        // file's.
        WriteResource(QStringLiteral("Resource1.txt"), "TITLE=Second language\nLBL_NAME=Name (L1)\nBTN_OK=Okay\n"
                                                       "CHK_ALL=All (L1)\nGRP_KIND=Kind (L1)\n"
                                                       "CMB_FIVE=Null;Eins;Zwei;Drei;Vier\n");
        FreeHVResource();
        HVResource();
        Window = std::make_unique<QWidget>();
        Window->resize(640, 400);
    }

    void TearDown() override
    {
        Window.reset();
        // Handles deferred deletes queued by the destroyed widgets before the globals below are
        // released.
        QApplication::processEvents();
        FreeHVResource();
        FreeHVSetUp();
        plat::ResetFormatSettings();
    }

    static QByteArray NormalTexts()
    {
        // Keys with an ampersand, a semicolon list, a trailing semicolon, empty items and an empty
        // value exercise the resource parser's edge cases.
        return "TITLE=Parts import\n"
               "AMP=Tom&Jerry\n"
               "LBL_NAME=Name\n"
               "LBL_TWO=First;Second\n"
               "BTN_OK=OK\n"
               "CHK_ALL=All\n"
               "GRP_KIND=Kind\n"
               "CMB_FIVE=Zero;One;Two;Three;Four;\n"
               "CMB_GAPS=A;;C;\n"
               "CMB_EMPTYTEXT=\n"
               "DLG_ERROR=Error\n"
               "E_OK=OK\n";
    }

    void WriteResource(const QString& name, const QByteArray& text)
    {
        QDir().mkpath(App.Sub(QStringLiteral("Setup")));
        QFile file(App.Sub(QStringLiteral("Setup/") + name));
        // ASSERT in a void helper ends only this helper. The calling test goes on but is marked as
        // failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Shows the window, makes it active and gives the widget the focus.
    void ShowWindow(QWidget* focus = nullptr)
    {
        Window->show();
        Window->activateWindow();
        // Waits for real activation, because focus changes and key clicks need an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        if (focus) {
            focus->setFocus(Qt::OtherFocusReason);
            QApplication::processEvents();
            // Fails the test if the widget could not take the focus, so later focus checks are not
            // misleading.
            ASSERT_EQ(QApplication::focusWidget(), focus);
        }
    }

    // A plain edit of the window (a neighbour in tab order).
    QLineEdit* PlainEdit(const QString& name, int x, int y)
    {
        auto e = new QLineEdit(Window.get());
        e->setObjectName(name);
        e->setGeometry(x, y, 100, 22);
        return e;
    }

    // Members are destroyed in reverse order, so the window goes before the recorders, the
    // identity and the temporary folder.
    TempAppDir App;
    FixedIdentity Identity;
    plat::ScopedRecordingDialogs Dialogs;
    std::unique_ptr<QWidget> Window;
};

// Types any text (QTest::keyClicks takes ASCII only).
inline void TypeText(QWidget* widget, const QString& text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

inline QString FocusName()
{
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("<none>");
}
