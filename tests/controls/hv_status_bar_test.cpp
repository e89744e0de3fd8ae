/*
 * Google Test cases for THVStatusBar, with fixed set-up values so that the panel texts can be
 * predicted. SetUp fills HVSetUp with a version date, a database and a user name, and turns global
 * mode off. WriteLogo puts a bitmap into the Setup folder before a bar is made, so that the bar's
 * construction can find it. The tests check the panel texts and widths, the timer, a tick under a
 * fixed clock, the logo drawing and destruction order.
 */
#include "kit_test_env.h"

#include <QImage>
#include <QMainWindow>
#include <QTimer>

#include "controls/hv_status_bar.h"
#include "platform/clock.h"
#include "platform/datetime.h"

namespace {

class StatusBarTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The bar turns this date into its API panel: 2024-05-07 becomes "API:2405.7".
        HVSetUp().version.date = QStringLiteral("2024-05-07");
        HVSetUp().GlobalMode = false;
        HVSetUp().DirectDBName = QString();
        HVSetUp().DatabaseName = QStringLiteral("HELVIN");
        HVSetUp().UserName = QStringLiteral("PLANNER");
    }

    void WriteLogo(const QString& name)
    {
        QImage logo(60, 20, QImage::Format_RGB32);
        // The whole 60x20 image is magenta except a green block covering x 10..49 and y 4..15.
        logo.fill(QColor(255, 0, 255));              // the transparent colour
        for (int x = 10; x < 50; ++x)
            for (int y = 4; y < 16; ++y)
                logo.setPixelColor(x, y, QColor(0, 128, 0));
        // BMP format is given explicitly because the file name's case is varied by callers.
        ASSERT_TRUE(logo.save(App.Sub(QStringLiteral("Setup/") + name), "BMP"));
    }
};

TEST_F(StatusBarTest, PanelsWithoutLogo)
{
    auto bar = new THVStatusBar(Window.get());
    bar->setGeometry(0, 370, 640, 26);
    // Six panels. Fixed widths are 120, 100, 100, 150 and 82 for the owner-drawn last one.
    const auto& panels = bar->Panels();
    ASSERT_EQ(panels.size(), 6u);
    EXPECT_EQ(panels[0].Text, QStringLiteral("qtx4400"));
    EXPECT_EQ(panels[1].Text, QStringLiteral("1.0.0.0"));
    EXPECT_EQ(panels[2].Text, QStringLiteral("API:2405.7"));
    EXPECT_EQ(panels[3].Text, QStringLiteral("HELVIN"));
    EXPECT_EQ(panels[0].Width, 120);
    EXPECT_EQ(panels[3].Width, 150);
    EXPECT_EQ(panels[5].Width, 82);
    EXPECT_TRUE(panels[5].OwnerDraw);
    EXPECT_FALSE(bar->LogoLoaded());
    EXPECT_EQ(bar->UserName(), QStringLiteral("PLANNER"));
    EXPECT_TRUE(bar->Timer_TTimer()->isActive());
    EXPECT_EQ(bar->Timer_TTimer()->interval(), 1000);
    ShowWindow();
    bar->repaint();
    // The clock panel takes what the others leave.
    EXPECT_EQ(panels[4].Width, 640 - 120 - 100 - 100 - 150 - 82);
}

TEST_F(StatusBarTest, TickUnderAFixedClockKeepsAGivenDbName)
{
    // Installs a fixed clock for this scope, so the clock panel text is exact.
    plat::FixedClock clock(plat::EncodeDateTime(2026, 12, 13, 9, 5, 7));
    auto bar = new THVStatusBar(Window.get());
    bar->setGeometry(0, 370, 640, 26);
    bar->SetDbName(QStringLiteral("MYDB"));
    // Changed after construction to show that a non-empty API text is not read again on a tick.
    HVSetUp().version.date = QStringLiteral("bad");
    bar->TimerTick();
    const auto& panels = bar->Panels();
    EXPECT_EQ(panels[3].Text, QStringLiteral("MYDB"));
    EXPECT_EQ(panels[4].Text, QStringLiteral("2026/12/13 09:05:07"));
    EXPECT_EQ(panels[2].Text, QStringLiteral("API:2405.7")); // read once, kept while not empty
    // After a tick, the first panel's width is its text's advance plus 6.
    EXPECT_EQ(panels[0].Width, bar->fontMetrics().horizontalAdvance(QStringLiteral("qtx4400")) + 6);

    // An empty API version is read again on the next tick.
    auto second = new THVStatusBar(Window.get());
    // Made after the date was set to "bad", so its API panel starts empty, and the next tick fills
    // it with the new date.
    EXPECT_EQ(second->Panels()[2].Text, QString());
    HVSetUp().version.date = QStringLiteral("2025-01-31");
    second->TimerTick();
    EXPECT_EQ(second->Panels()[2].Text, QStringLiteral("API:2501.31"));

    // Global mode takes the global names.
    HVSetUp().GlobalMode = true;
    HVSetUp().GlobalDatabaseName = QStringLiteral("GLOBALDB");
    auto global = new THVStatusBar(Window.get());
    // With global mode on, a newly made bar takes GlobalDatabaseName for its database name.
    EXPECT_EQ(global->DbName(), QStringLiteral("GLOBALDB"));

    bar->SetTimerEnabled(false);
    EXPECT_FALSE(bar->Timer_TTimer()->isActive());
}

TEST_F(StatusBarTest, LogoFromTheSetupFolderIsTransparentAtItsCorner)
{
    WriteLogo(QStringLiteral("logo.bmp")); // any letter case
    auto bar = new THVStatusBar(Window.get());
    bar->setGeometry(0, 370, 640, 26);
    EXPECT_TRUE(bar->LogoLoaded());
    ShowWindow();
    const QImage shot = bar->grab().toImage();
    // These points assume the logo's top-left is at (560, 2). Logo pixel (20, 8) is in the green
    // block, and (2, 1) is magenta fill, which must not be drawn.
    EXPECT_EQ(shot.pixelColor(640 - 80 + 20, 2 + 8), QColor(0, 128, 0));
    EXPECT_NE(shot.pixelColor(640 - 80 + 2, 2 + 1), QColor(255, 0, 255));
}

TEST_F(StatusBarTest, WindowAndBarDestroyedInEitherOrder)
{
    auto bar = new THVStatusBar(Window.get());
    delete bar;
    QMainWindow main;
    // A bar owned by a main window on the stack is destroyed with it, the other order from the
    // delete above.
    main.setStatusBar(new THVStatusBar(&main));
    SUCCEED();
}

} // namespace
