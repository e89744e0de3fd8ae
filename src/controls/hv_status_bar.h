#pragma once

#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QStatusBar>
#include <QString>

#include "controls/hv_kit.h"

class QTimer;

// The status bar at the foot of the main windows: program name, version, the
// server's API version, the database name and a clock in fixed panels, and
// the site's logo (Setup/LOGO.BMP, transparent at its bottom-left pixel) at
// the right end. It fills itself from the settings object and refreshes on a
// one-second timer; the window only places it.
class THVStatusBar : public QStatusBar, public THVKitControl
{
    Q_OBJECT

public:
    struct TPanel
    {
        QString Text;
        int Width = 50;
        bool OwnerDraw = false;
    };

    static constexpr int PanelCount = 6;

    explicit THVStatusBar(QWidget* parent = nullptr);
    ~THVStatusBar() override;

    bool DispTime() const { return FDispTime; }
    void SetDispTime(bool value) { FDispTime = value; }
    bool TimerEnabled() const { return FTimerEnabled; }
    void SetTimerEnabled(bool value);
    QString DbName() const { return FDbName; }
    void SetDbName(const QString& value);
    QString UserName() const { return FUserName; }
    void SetUserName(const QString& value);
    QTimer* Timer_TTimer() const { return FTimer; }

    const std::vector<TPanel>& Panels() const { return FPanels; }
    bool LogoLoaded() const { return FLogoLoaded; }

    // The once-a-second refresh (tests call it under a fixed clock).
    void TimerTick();
    void SetPanelText(int index, const QString& text);
    // A message of the window (what it is busy with), shown in place of the
    // connection, clock and last panels, left of the logo; empty for none.
    QString Message() const { return FMessage; }
    void SetMessage(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ReadNames();
    void ReadApiVersion();
    void LoadLogo();
    void DrawPanel();

    QTimer* FTimer = nullptr; // child of the bar
    QString FAppName;
    QString FVersion;
    QString FApiVersion;
    QString FDbName;
    QString FMessage;
    QString FUserName;
    QPixmap FLogo;
    bool FLogoLoaded = false;
    bool FDispTime = false;
    bool FTimerEnabled = true;
    std::vector<TPanel> FPanels;
};
