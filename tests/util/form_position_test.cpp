/*
 * Tests two things: where per-user folders are created beside the executable, and how window
 * geometry is saved to and restored from the form ini file in the GRD folder. Geometry is stored
 * per class name, maximized forms keep their normal bounds, positions are pulled back onto the
 * screen, dialogs are restored without their size, and nothing is saved once the excepted flag is
 * set. TempAppDir stands for the executable's folder, and FixedIdentity lets a test set the
 * executable and user name. The last test checks that gloOrvelLib_SafeSetFocus moves focus only to
 * widgets that can take it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "util/cv_ini_file.h"
#include "util/form_position.h"
#include "util/orvel_excepted.h"
#include "util/orvel_folders.h"
#include "orvel_test_env.h"

namespace {

// Exists only to give saved values a section of its own. The section is named by this class name,
// which Q_OBJECT and the moc include at the end provide.
class TFrmPositionTest : public QWidget
{
    Q_OBJECT
};

// Differs from the form only by its QDialog base, which is what keeps its size from being
// restored.
class TDlgPositionTest : public QDialog
{
    Q_OBJECT
};

// Creates an empty file, used here as the METAFRAME marker and to stand in the way of a folder.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// ---- Folders -------------------------------------------------------------------

TEST(OrvelFoldersTest, BesideTheExecutable)
{
    TempAppDir app;
    FixedIdentity identity;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(QDir::tempPath()); // the current folder plays no part

    // A folder is created on its first request, and only that folder: USERS does not appear.
    EXPECT_EQ(gloOrvelLib_GetUserFolder("LOG"), app.Sub("LOG") + u'/');
    EXPECT_TRUE(QFileInfo(app.Sub("LOG")).isDir());
    EXPECT_FALSE(QFileInfo(app.Sub("USERS")).exists());

    // A folder that exists in another letter case is the same folder.
    ASSERT_TRUE(QDir(app.Path()).mkdir("setup"));
    EXPECT_EQ(gloOrvelLib_GetUserFolder("SetUp"), app.Sub("setup") + u'/');
    EXPECT_FALSE(QFileInfo(app.Sub("SetUp")).exists());

    EXPECT_EQ(gloOrvelLib_GetFormIniFileName(), app.Sub("GRD/qtx4400.ini"));
    identity.Get().FExeFileName = "qtx4400.exe";
    EXPECT_EQ(gloOrvelLib_GetFormIniFileName(), app.Sub("GRD/qtx4400.ini"));

    // A file in the way of the folder is an error.
    Touch(app.Sub("ERRLOG"));
    EXPECT_THROW(gloOrvelLib_GetUserFolder("ERRLOG"), EFolderError);
    QDir::setCurrent(saved);
}

TEST(OrvelFoldersTest, PerUserWithMetaFrame)
{
    // With the METAFRAME marker file present, folders move under USERS/<user name>. The user name
    // is read at each call, so changing it moves the next folder. A name containing ".." throws
    // EFolderError and creates nothing outside USERS, and an empty name gives a folder directly in
    // USERS.
    TempAppDir app;
    FixedIdentity identity;
    identity.Get().FUserName = "yamada";
    Touch(app.Sub("METAFRAME"));
    ASSERT_TRUE(gloOrvelLib_IsMetaFrame());

    EXPECT_EQ(gloOrvelLib_GetUserFolder("GRD"), app.Sub("USERS/yamada/GRD/"));
    EXPECT_TRUE(QFileInfo(app.Sub("USERS/yamada/GRD")).isDir());
    EXPECT_FALSE(QFileInfo(app.Sub("GRD")).exists());
    EXPECT_EQ(gloOrvelLib_GetFormIniFileName(), app.Sub("USERS/yamada/GRD/qtx4400.ini"));

    identity.Get().FUserName = "suzuki";
    EXPECT_EQ(gloOrvelLib_GetUserFolder("LOG"), app.Sub("USERS/suzuki/LOG/"));
    EXPECT_TRUE(QFileInfo(app.Sub("USERS/suzuki/LOG")).isDir());

    // A user name that would leave USERS is refused.
    identity.Get().FUserName = "../escape";
    EXPECT_THROW(gloOrvelLib_GetUserFolder("LOG"), EFolderError);
    EXPECT_FALSE(QFileInfo(app.Sub("escape")).exists());
    identity.Get().FUserName = "";
    EXPECT_EQ(gloOrvelLib_GetUserFolder("LOG"), app.Sub("USERS/LOG/"));

    // A folder named METAFRAME is not the marker file.
    TempAppDir other;
    // A second application folder that holds only a folder named METAFRAME, with no marker file.
    ASSERT_TRUE(QDir(other.Path()).mkdir("METAFRAME"));
    EXPECT_FALSE(gloOrvelLib_IsMetaFrame());
}

// ---- Form positions --------------------------------------------------------------

class FormPositionTest : public ::testing::Test
{
protected:
    void SetUp() override { gloOrvelLib_SetExcepted(false); }
    void TearDown() override { gloOrvelLib_SetExcepted(false); }

    // The full primary screen, which the centring expectation uses rather than the available area.
    QRect Screen() const { return QGuiApplication::primaryScreen()->geometry(); }
    QString Stored(const char* section, const char* key)
    {
        TCvMemIniFile ini(gloOrvelLib_GetFormIniFileName());
        return ini.ReadString(section, key, "<none>");
    }

    TempAppDir FApp;
    FixedIdentity FIdentity;
    ManualKeyboard FKeys;
};

TEST_F(FormPositionTest, RoundTrip)
{
    TFrmPositionTest saved;
    saved.setGeometry(100, 80, 300, 200);
    gloOrvelLib_SaveFormPosition(&saved, QString());
    EXPECT_EQ(Stored("TFrmPositionTest", "Left"), "100");
    EXPECT_EQ(Stored("TFrmPositionTest", "Top"), "80");
    EXPECT_EQ(Stored("TFrmPositionTest", "Width"), "300");
    EXPECT_EQ(Stored("TFrmPositionTest", "Height"), "200");
    EXPECT_EQ(Stored("TFrmPositionTest", "WindowState"), "wsNormal");
    EXPECT_EQ(Stored("TFrmPositionTest", "Monitor"), "0");

    TFrmPositionTest restored;
    restored.resize(50, 40);
    gloOrvelLib_LoadFormPosition(&restored, QString());
    EXPECT_EQ(QRect(restored.x(), restored.y(), restored.width(), restored.height()), QRect(100, 80, 300, 200));
    EXPECT_FALSE(restored.windowState() & Qt::WindowMaximized);

    // With Ctrl+F5 held every value is its default: centred, size unchanged.
    FKeys.Hold(true, true);
    TFrmPositionTest defaults;
    defaults.resize(200, 100);
    gloOrvelLib_LoadFormPosition(&defaults, QString());
    // Centring uses the full screen size: on a 1920x1080 screen a 200x100 form goes to (860, 490).
    EXPECT_EQ(defaults.pos(), QPoint((Screen().width() - 200) / 2, (Screen().height() - 100) / 2));
    EXPECT_EQ(defaults.size(), QSize(200, 100));
}

TEST_F(FormPositionTest, MaximizedFormKeepsItsNormalBounds)
{
    TFrmPositionTest form;
    form.setGeometry(120, 90, 320, 240);
    gloOrvelLib_SaveFormPosition(&form, QString());
    form.show();
    form.setWindowState(Qt::WindowMaximized);
    QCoreApplication::processEvents();
    // Saving while maximized stores wsMaximized but keeps the normal bounds saved before, so Width
    // stays 320 and Left 120.
    gloOrvelLib_SaveFormPosition(&form, QString());
    EXPECT_EQ(Stored("TFrmPositionTest", "WindowState"), "wsMaximized");
    EXPECT_EQ(Stored("TFrmPositionTest", "Width"), "320");
    EXPECT_EQ(Stored("TFrmPositionTest", "Left"), "120");

    TFrmPositionTest restored;
    // Restoring sets the maximized state with the stored bounds as normal geometry, and showing
    // the window keeps both.
    gloOrvelLib_LoadFormPosition(&restored, QString());
    EXPECT_TRUE(restored.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(restored.normalGeometry(), QRect(120, 90, 320, 240));
    restored.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(restored.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(restored.normalGeometry(), QRect(120, 90, 320, 240));

    // Back to normal: stored again.
    restored.setWindowState(Qt::WindowNoState);
    restored.setGeometry(130, 95, 330, 250);
    QCoreApplication::processEvents();
    gloOrvelLib_SaveFormPosition(&restored, QString());
    EXPECT_EQ(Stored("TFrmPositionTest", "WindowState"), "wsNormal");
    EXPECT_EQ(Stored("TFrmPositionTest", "Width"), "330");
}

// A stored place within the screen is kept as it is, the screen's very edges
// included; one reaching over an edge is moved back only as far as needed.
TEST_F(FormPositionTest, FormsOffTheScreenAreMovedBackOnlyAsFarAsNeeded)
{
    struct Case
    {
        const char* Name;
        int Left;
        int Top;
        QPoint Expected;
    };
    // right and bottom are the largest left and top at which a 300x200 form still fits in the
    // available area. On an area of 0,0 and 1920x1040 they are 1620 and 840, so a stored left of
    // 1660 is moved back to 1620.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int right = area.left() + area.width() - 300;
    const int bottom = area.top() + area.height() - 200;
    const Case cases[] = {
        {"on the monitor", 10, 20, QPoint(10, 20)},
        {"top left corner", area.left(), area.top(), area.topLeft()},
        {"bottom right corner", right, bottom, QPoint(right, bottom)},
        {"over the right edge", right + 40, 20, QPoint(right, 20)},
        {"right of every monitor", area.width() + 50, 20, QPoint(right, 20)},
        {"over the left edge", area.left() - 30, 20, QPoint(area.left(), 20)},
        {"top below the monitor", 10, area.height() + 10, QPoint(10, bottom)},
        {"top above the monitor", 10, -500, QPoint(10, area.top())},
        {"off both edges", -5000, 9000, QPoint(area.left(), bottom)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrmPositionTest form;
        form.setGeometry(c.Left, c.Top, 300, 200);
        gloOrvelLib_SaveFormPosition(&form, QString());
        TFrmPositionTest restored;
        restored.resize(300, 200);
        gloOrvelLib_LoadFormPosition(&restored, QString());
        EXPECT_EQ(restored.pos(), c.Expected);
        EXPECT_EQ(restored.size(), QSize(300, 200));
    }
}

TEST_F(FormPositionTest, AStoredSizeLargerThanTheScreenIsKeptOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        const char* Name;
        QRect Stored;
        QSize Expected;
    };
    const Case cases[] = {
        {"wider and taller", QRect(10, 20, area.width() + 400, area.height() + 300), area.size()},
        {"wider, from the middle", QRect(area.width() / 2, 20, area.width() + 1, 200), QSize(area.width(), 200)},
        {"taller, near the bottom", QRect(30, area.height() - 50, 300, area.height() * 2), QSize(300, area.height())},
        {"off every monitor and twice the screen", QRect(0, 0, area.width() * 2, area.height() * 2), area.size()},
        {"the screen's place and size", area, area.size()},
        {"the screen's size, moved right and down", area.translated(100, 80), area.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrmPositionTest form;
        form.setGeometry(c.Stored);
        gloOrvelLib_SaveFormPosition(&form, QString());
        TFrmPositionTest restored;
        restored.resize(300, 200);
        gloOrvelLib_LoadFormPosition(&restored, QString());
        // The size is cut to the available area first and the place is then clamped. A width of
        // area+1 stored from the middle becomes area.width() with left area.left(), because the
        // clamp range shrinks to that one value.
        EXPECT_EQ(restored.size(), c.Expected);
        // Moved only as far as the cut size needs.
        EXPECT_EQ(restored.x(), std::clamp(c.Stored.x(), area.left(), area.left() + area.width() - c.Expected.width()));
        EXPECT_EQ(restored.y(), std::clamp(c.Stored.y(), area.top(), area.top() + area.height() - c.Expected.height()));
        EXPECT_TRUE(area.contains(QRect(restored.pos(), restored.size())))
            << restored.x() << "," << restored.y() << " " << restored.width() << "x" << restored.height();
    }
}

TEST_F(FormPositionTest, DialogsKeepTheirSizeAndClassesTheirOwnSection)
{
    TDlgPositionTest dialog;
    dialog.setGeometry(50, 60, 400, 300);
    gloOrvelLib_SaveFormPosition(&dialog, QString());
    TFrmPositionTest form;
    form.setGeometry(70, 80, 100, 90);
    gloOrvelLib_SaveFormPosition(&form, QString());

    TDlgPositionTest restored;
    restored.resize(220, 110);
    // The dialog gets its stored place but keeps its own 220x110, and the form's values sit apart
    // in their own section.
    gloOrvelLib_LoadFormPosition(&restored, QString());
    EXPECT_EQ(restored.pos(), QPoint(50, 60));
    EXPECT_EQ(restored.size(), QSize(220, 110));
    EXPECT_EQ(Stored("TFrmPositionTest", "Left"), "70");
}

TEST_F(FormPositionTest, NothingStoredAfterAnExceptionWasShown)
{
    TFrmPositionTest form;
    form.setGeometry(100, 80, 300, 200);
    gloOrvelLib_SaveFormPosition(&form, QString());
    // From here on a save leaves the file as it was, so Left keeps the 100 saved before.
    gloOrvelLib_SetExcepted(true);
    form.setGeometry(10, 10, 30, 20);
    gloOrvelLib_SaveFormPosition(&form, QString());
    EXPECT_EQ(Stored("TFrmPositionTest", "Left"), "100");
}

TEST(SafeSetFocusTest, OnlyWhenTheWholeChainCanTakeIt)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    // Shown, activated and given a chance to process events, so the window can be active before
    // any focus is moved.
    window.activateWindow();
    QCoreApplication::processEvents();
    first->setFocus();

    // A null widget is accepted. Focus then goes only to a widget that is enabled inside an
    // enabled window.
    gloOrvelLib_SafeSetFocus(nullptr);
    second->setEnabled(false);
    gloOrvelLib_SafeSetFocus(second);
    EXPECT_FALSE(second->hasFocus());
    second->setEnabled(true);
    window.setEnabled(false);
    gloOrvelLib_SafeSetFocus(second);
    EXPECT_FALSE(second->hasFocus());
    window.setEnabled(true);
    gloOrvelLib_SafeSetFocus(second);
    EXPECT_EQ(QApplication::focusWidget(), second);
}

} // namespace

#include "form_position_test.moc"
