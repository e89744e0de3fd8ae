/*
 * Start-up splash window: a frameless, partly transparent form with a spinning ring, created by
 * ShowSplash and held in the global FrmSplash until it releases itself. Release goes through
 * FormDeactivate, reached either by a window deactivation event or by another program window
 * taking focus; it clears FrmSplash at once and defers deletion, and the destructor clears the
 * pointer again if still set. SplashNote writes through FrmSplash, so it does nothing once the
 * splash is gone. The debugger check reads the process status file unless a test has set an
 * override.
 */
#include "common/frm_splash.h"

#include <QEvent>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "platform/dialogs.h"
#include "platform/threads.h"

TFrmSplash* FrmSplash = nullptr;

namespace {

// -1 means use the real check; 0 or 1 force the answer (set by SetSplashDebuggerPresentForTest).
int GDebuggerOverride = -1;

// A spinning ring of sectors that shows the program is busy.
class TActivityIndicator : public QWidget
{
public:
    explicit TActivityIndicator(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(48, 48);
        // Advances one sector every 80 ms, so a full turn of 12 sectors takes 960 ms.
        FTimer.setInterval(80);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            FFrame = (FFrame + 1) % kSectors;
            update();
        });
        FTimer.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(rect()).adjusted(2, 2, -2, -2);
        const QColor base = palette().color(QPalette::Highlight);
        for (int i = 0; i < kSectors; ++i) {
            // The sector at the current frame is the brightest; the trail fades.
            const int age = (FFrame - i + kSectors) % kSectors;
            QColor c = base;
            // Opacity falls linearly with age: age 0 gives 1.0, age 11 gives 1 - 0.8*11/12 ≈ 0.27,
            // so no sector fully vanishes.
            c.setAlphaF(1.0 - 0.8 * age / double(kSectors));
            QPainterPath path;
            // Sector i starts i*30 degrees clockwise from the top; the span of -24 degrees leaves
            // a 6 degree gap before the next sector.
            const double start = 90.0 - i * (360.0 / kSectors);
            const double span = -(360.0 / kSectors) + 6.0;
            path.arcMoveTo(outer, start);
            path.arcTo(outer, start, span);
            const QRectF inner = outer.adjusted(12, 12, -12, -12);
            // Traced back along the inner ring, 12 pixels inside the outer one, to close a ring
            // segment.
            path.arcTo(inner, start + span, -span);
            path.closeSubpath();
            p.fillPath(path, c);
        }
    }

private:
    static constexpr int kSectors = 12;
    QTimer FTimer;
    int FFrame = 0;
};

} // namespace

bool SplashDebuggerPresent()
{
    if (GDebuggerOverride >= 0)
        return GDebuggerOverride != 0;
    QFile status(QStringLiteral("/proc/self/status"));
    // Without a readable status file the process counts as not traced; a TracerPid other than 0
    // means a tracer is attached.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toInt() != 0;
    }
    return false;
}

void SetSplashDebuggerPresentForTest(int Value)
{
    GDebuggerOverride = Value;
}

TFrmSplash::TFrmSplash(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A message box shown over the splash must not be its child: the splash
    // deletes itself when the box turns active.
    setProperty(plat::TransientWindowProperty, true);
    setFixedSize(336, 180);
    // 180/255 ≈ 0.71 opacity.
    setWindowOpacity(180.0 / 255.0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);

    auto* indicator = new TActivityIndicator(this);
    indicator->move((width() - indicator->width()) / 2, (height() - indicator->height()) / 2);

    FNote = new QLabel(this);
    FNote->setAlignment(Qt::AlignCenter);
    FNote->setWordWrap(true);
    FNote->setGeometry(8, indicator->geometry().bottom() + 12, width() - 16, height() - indicator->geometry().bottom() - 20);
    FNote->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    QObject::connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(this); });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    // Another window of the program becoming active is the splash's end, also
    // where the window system never made the frameless splash active itself.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this,
                     [this](QWindow* w) { FocusWindowChanged(w); });
}

TFrmSplash::~TFrmSplash()
{
    if (FrmSplash == this)
        FrmSplash = nullptr;
}

void TFrmSplash::FormDeactivate(QObject* Sender)
{
    Q_UNUSED(Sender);
    // Both the deactivation event and a focus change can arrive for the same release; FReleased
    // makes the second call do nothing.
    if (FReleased)
        return;
    FReleased = true;
    if (FrmSplash == this)
        FrmSplash = nullptr;
    hide();
    // Deferred, since this runs inside the splash's own event handling; deleting at once would
    // free the object mid-dispatch.
    deleteLater();
}

void TFrmSplash::SetNote(const QString& Text)
{
    FNote->setText(Text);
    FNote->setVisible(!Text.isEmpty());
    // Painted at once: the caller may keep the loop busy until its next step.
    FNote->repaint();
}

QString TFrmSplash::Note() const
{
    return FNote->text();
}

void SplashNote(const QString& Text)
{
    if (FrmSplash)
        FrmSplash->SetNote(Text);
}

void TFrmSplash::Timer1Timer(QObject* Sender)
{
    Q_UNUSED(Sender);
    plat::ProcessMessages();
}

bool TFrmSplash::event(QEvent* e)
{
    if (e->type() == QEvent::WindowDeactivate)
        FormDeactivate(this);
    return QWidget::event(e);
}

void TFrmSplash::FocusWindowChanged(QWindow* Window)
{
    // A null window (focus left the program's windows) is not handled here, and neither is the
    // splash gaining focus itself.
    if (Window && Window != windowHandle())
        FormDeactivate(this);
}

void ShowSplash(const QString& Version)
{
    // The version check runs only under a debugger; a mismatch raises before any splash exists, so
    // FrmSplash stays unchanged.
    if (SplashDebuggerPresent()) {
        const QString value = qEnvironmentVariable("HVVERSION");
        if (value != Version)
            throw EAssertionFailed(QStringLiteral("環境変数 HVVERSION に誤りがあります。") + QStringLiteral("\r\r\n") +
                                   QStringLiteral("HVVERSION = ") + value + QStringLiteral("\r\r") +
                                   QStringLiteral(" (COMMON\\SPLASH.pas, line 43)"));
    }
    auto* splash = new TFrmSplash(nullptr);
    FrmSplash = splash;
    splash->show();
    plat::ProcessMessages();
    // The first message pass may already have released the splash and cleared FrmSplash, so it is
    // repainted only while still current.
    if (FrmSplash == splash)
        splash->repaint();
    plat::ProcessMessages();
}
