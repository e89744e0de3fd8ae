/*
 * Builds a status bar painted by hand from six fixed panels: program name, version, API version,
 * database name, clock, and an owner-drawn last panel, with a logo at the right end. The
 * constructor loads the logo, reads version and names from the setup object, and starts a
 * one-second timer. Each TimerTick retries whatever reads are still empty, refreshes the panel
 * texts, and stamps the clock. paintEvent first runs DrawPanel, which gives the clock whatever
 * width the first four panels leave. A non-empty message replaces every panel from the fourth on.
 */
#include "controls/hv_status_bar.h"

#include <QBitmap>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/folders.h"
#include "platform/format_settings.h"
#include "platform/machine_identity.h"
#include "util/hv_setup.h"

THVStatusBar::THVStatusBar(QWidget* parent) : QStatusBar(parent), THVKitControl(this)
{
    setSizeGripEnabled(false);
    if (parent)
        setFont(parent->font());
    FTimer = new QTimer(this);
    // The timer is a child of the bar, and the first tick comes one second after construction, so
    // the constructor fills the panels itself.
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, [this] { TimerTick(); });
    FTimer->start();
    LoadLogo();
    FPanels.resize(PanelCount);
    const int widths[PanelCount] = {120, 100, 100, 150, 50, 82};
    for (int i = 0; i < PanelCount; ++i)
        FPanels[i].Width = widths[i];
    // The version comes from the build; it never fails.
    FVersion = plat::MachineIdentity().ExeVersion();
    ReadApiVersion();
    ReadNames();
    FAppName = plat::MachineIdentity().ExeFileName();
    FPanels[0].Text = FAppName;
    FPanels[1].Text = FVersion;
    FPanels[2].Text = FApiVersion;
    FPanels[3].Text = FDbName;
    // Panel 5 gets a frame but no text. TimerTick sets this again each second.
    FPanels[5].OwnerDraw = true;
    // Keeps the bar at least 8 pixels taller than a line of text.
    setMinimumHeight(std::max(minimumHeight(), fontMetrics().height() + 8));
    update();
}

THVStatusBar::~THVStatusBar()
{
    FTimer->stop();
}

void THVStatusBar::LoadLogo()
{
    FLogoLoaded = false;
    const QString path = plat::ResolvePath(plat::AppDir(), QStringLiteral("SetUp/LOGO.BMP"));
    // A missing or unreadable file leaves FLogoLoaded false, and paintEvent then skips the logo.
    if (!QFileInfo(path).isFile())
        return;
    QImage image(path);
    if (image.isNull())
        return;
    // Transparent where the bitmap has the colour of its bottom-left pixel.
    const QRgb key = image.pixel(0, image.height() - 1);
    FLogo = QPixmap::fromImage(image);
    FLogo.setMask(QBitmap::fromImage(image.createMaskFromColor(key, Qt::MaskInColor)));
    FLogoLoaded = true;
}

void THVStatusBar::ReadApiVersion()
{
    try {
        // An exception leaves the API version empty, and TimerTick calls this again while it stays
        // empty.
        FApiVersion = HVSetUp().version.GetAPIVersion();
    } catch (...) {
        FApiVersion.clear(); // the next tick tries again
    }
}

void THVStatusBar::ReadNames()
{
    try {
        THVSetUp& s = HVSetUp();
        QString db, user;
        // In global mode the global settings are used. In either mode a non-empty direct database
        // name wins over the plain one.
        if (s.GlobalMode) {
            db = s.GlobalDirectDBName.isEmpty() ? s.GlobalDatabaseName : s.GlobalDirectDBName;
            user = s.GlobalUserName;
        } else {
            db = s.DirectDBName.isEmpty() ? s.DatabaseName : s.DirectDBName;
            user = s.UserName;
        }
        // Only empty fields are filled, so a name set through SetDbName or SetUserName is not
        // replaced.
        if (FDbName.isEmpty())
            FDbName = db;
        if (FUserName.isEmpty())
            FUserName = user;
    } catch (...) {
    }
}

void THVStatusBar::SetTimerEnabled(bool value)
{
    FTimerEnabled = value;
    if (value)
        FTimer->start();
    else
        FTimer->stop();
}

void THVStatusBar::SetDbName(const QString& value)
{
    if (FDbName != value)
        FDbName = value;
}

void THVStatusBar::SetUserName(const QString& value)
{
    if (FUserName != value)
        FUserName = value;
}

void THVStatusBar::TimerTick()
{
    try {
        while (FPanels.size() < PanelCount)
            FPanels.push_back(TPanel{});
        // SetPanelText clears OwnerDraw only for panels 0 to 3, so panel 5 stays text-less.
        FPanels[5].OwnerDraw = true;
        if (FDbName.isEmpty() || FUserName.isEmpty())
            ReadNames();
        if (FApiVersion.isEmpty())
            ReadApiVersion();
        SetPanelText(0, FAppName);
        SetPanelText(1, FVersion);
        SetPanelText(2, FApiVersion);
        SetPanelText(3, FDbName);
        const plat::TFormatSettings& fs = plat::FormatSettings();
        // The clock text is built from the short date format, a space, and the long time format.
        // Panel 4's width comes from DrawPanel, not from the text.
        FPanels[4].Text = plat::FormatDateTime(fs.ShortDateFormat + u' ' + fs.LongTimeFormat, plat::Now());
        update();
    } catch (...) {
        // A tick never fails the window.
    }
}

void THVStatusBar::SetPanelText(int index, const QString& text)
{
    // Out-of-range indexes are ignored.
    if (index < 0 || index >= static_cast<int>(FPanels.size()))
        return;
    TPanel& panel = FPanels[index];
    panel.OwnerDraw = false;
    if (panel.Text != text)
        panel.Text = text;
    // The panel is sized to its text plus 6 pixels. For example, a 94-pixel-wide name gives a
    // 100-pixel panel.
    const int width = fontMetrics().horizontalAdvance(text) + 6;
    if (panel.Width != width)
        panel.Width = width;
    update();
}

void THVStatusBar::DrawPanel()
{
    // The clock panel takes what the other panels leave.
    int rest = width() - 82;
    for (int i = 0; i < 4; ++i)
        rest -= FPanels[i].Width;
    FPanels[4].Width = rest;
}

namespace {
// The first panel a message covers (the connection's).
constexpr std::size_t kMessagePanel = 3;
} // namespace

void THVStatusBar::paintEvent(QPaintEvent*)
{
    DrawPanel();
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    int x = 0;
    for (size_t i = 0; i < FPanels.size(); ++i) {
        const TPanel& panel = FPanels[i];
        // A message takes the place of the connection, the clock and the
        // last panel, so that it can be read whole.
        const bool message = !FMessage.isEmpty() && i == kMessagePanel;
        // The last panel, and the message panel, stretch to the right edge when that gives more
        // room than their own width.
        const int w = message || i + 1 == FPanels.size() ? std::max(panel.Width, width() - x) : panel.Width;
        const QRect r(x, 2, std::max(w - 2, 0), height() - 4);
        // Dark top and left edges with light bottom and right edges give each panel a sunken look.
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        if (message) {
            // The message ends where the logo starts.
            QRect text = r.adjusted(3, 0, -1, 0);
            if (FLogoLoaded)
                text.setRight(std::min(text.right(), width() - 84));
            QFont bold = font();
            bold.setBold(true);
            p.setFont(bold);
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(bold).elidedText(FMessage, Qt::ElideRight, std::max(text.width(), 0)));
            p.setFont(font());
            // Panels after the message are not drawn.
            break;
        }
        if (!panel.OwnerDraw) {
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(r.adjusted(3, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter, panel.Text);
        }
        x += w;
    }
    if (FLogoLoaded)
        p.drawPixmap(width() - 80, 2, FLogo);
}

void THVStatusBar::SetMessage(const QString& text)
{
    // Setting the same text again does not trigger a repaint.
    if (FMessage == text)
        return;
    FMessage = text;
    update();
}
