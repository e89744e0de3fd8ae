#include "util/form_position.h"

#include <QGuiApplication>

#include <algorithm>
#include <QScreen>
#include <QWidget>

#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"

namespace {

const QString kTop = QStringLiteral("Top");
const QString kLeft = QStringLiteral("Left");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
const QString kWindowState = QStringLiteral("WindowState");
const QString kMonitor = QStringLiteral("Monitor");

QString SectionOf(const QWidget* form)
{
    return QString::fromLatin1(form->metaObject()->className());
}

QRect PrimaryScreenRect()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

bool IsNormal(const QWidget* form)
{
    return !(form->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
}

// Dialog windows keep the size they were designed with.
bool IsDialog(const QWidget* form)
{
    return form->windowType() == Qt::Dialog || form->windowType() == Qt::Sheet;
}

int MonitorNumber(const QWidget* form)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    const qsizetype index = screens.indexOf(form->screen());
    return index < 0 ? 0 : static_cast<int>(index);
}

// The screen whose free area holds most of Rect; the primary screen when
// Rect lies on none.
const QScreen* ScreenOf(const QRect& Rect)
{
    const QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(Rect);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best ? best : QGuiApplication::primaryScreen();
}

// Places the window at Wanted, on the free area of the screen it lies on
// most: a window larger than that area (stored on a larger monitor or before
// the resolution went down) is cut to it (only when Resize; a dialog keeps
// its size), and one reaching over an edge is moved back only as far as
// needed to lie wholly on it. A window that lies within it stays as stored.
void PlaceWithinScreen(QWidget* Form, const QRect& Wanted, bool Resize)
{
    const QScreen* screen = ScreenOf(Wanted);
    if (!screen) {
        if (Resize)
            Form->resize(Wanted.size());
        Form->move(Wanted.topLeft());
        return;
    }
    const QRect area = screen->availableGeometry();
    const QSize size = Resize ? Wanted.size().boundedTo(area.size()) : Form->size();
    if (Resize)
        Form->resize(size);
    // Too large even so (a dialog): its top left corner stays on the area.
    const int x = std::clamp(Wanted.x(), area.left(), std::max(area.left(), area.left() + area.width() - size.width()));
    const int y = std::clamp(Wanted.y(), area.top(), std::max(area.top(), area.top() + area.height() - size.height()));
    Form->move(x, y);
}

// The smallest size the window is designed for: its minimum size where it
// sets one, and never below what its layout needs.
QSize DesignedMinimum(const QWidget* Form)
{
    return Form->minimumSize().expandedTo(Form->minimumSizeHint());
}

// A stored size is used only when it is at least that.
bool UsableSize(const QSize& Stored, const QWidget* Form)
{
    const QSize least = DesignedMinimum(Form);
    return Stored.width() > 0 && Stored.height() > 0 && Stored.width() >= least.width() &&
           Stored.height() >= least.height();
}

} // namespace

void gloOrvelLib_LoadFormPosition(QWidget* Form, const QString& /*Name*/)
{
    if (!Form)
        return;
    // Only read: the file object writes nothing back.
    TCvIniFile ini(gloOrvelLib_GetFormIniFileName());
    const QString section = SectionOf(Form);
    const QRect screen = PrimaryScreenRect();

    const int top = ini.ReadInteger(section, kTop, (screen.height() - Form->height()) / 2);
    const int left = ini.ReadInteger(section, kLeft, (screen.width() - Form->width()) / 2);
    QSize size = Form->size();
    if (!IsDialog(Form)) {
        const QSize stored(ini.ReadInteger(section, kWidth, Form->width()),
                           ini.ReadInteger(section, kHeight, Form->height()));
        // A size below the smallest the window is designed for (zero,
        // negative, a sliver that hides the window's commands) is taken as
        // absent: the window keeps the size it was made with.
        if (UsableSize(stored, Form))
            size = stored;
    }
    PlaceWithinScreen(Form, QRect(QPoint(left, top), size), !IsDialog(Form));

    const QString state = ini.ReadString(section, kWindowState, QStringLiteral("wsNormal"));
    const Qt::WindowStates current = Form->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
    if (state == u"wsNormal" || state == u"wsMinimized")
        Form->setWindowState(current);
    else if (state == u"wsMaximized")
        Form->setWindowState(current | Qt::WindowMaximized);
}

bool gloOrvelLib_FormSizeStored(const QWidget* Form)
{
    if (!Form)
        return false;
    TCvIniFile ini(gloOrvelLib_GetFormIniFileName());
    const QString section = SectionOf(Form);
    if (!ini.ValueExists(section, kWidth) || !ini.ValueExists(section, kHeight))
        return false;
    return UsableSize(QSize(ini.ReadInteger(section, kWidth, 0), ini.ReadInteger(section, kHeight, 0)), Form);
}

void gloOrvelLib_SizeFormWithinScreen(QWidget* Form, const QSize& Wanted)
{
    if (!Form)
        return;
    const QScreen* screen = QGuiApplication::screenAt(Form->geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size(std::min(Wanted.width(), area.width()), std::min(Wanted.height(), area.height()));
    Form->resize(size);
    Form->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

void gloOrvelLib_SaveFormPosition(QWidget* Form, const QString& /*Name*/)
{
    if (!Form)
        return;
    TCvMemIniFile ini(gloOrvelLib_GetFormIniFileName());
    const QString section = SectionOf(Form);
    ini.WriteInteger(section, kMonitor, MonitorNumber(Form));
    if (IsNormal(Form)) {
        ini.WriteInteger(section, kWidth, Form->width());
        ini.WriteInteger(section, kHeight, Form->height());
        ini.WriteInteger(section, kTop, Form->y());
        ini.WriteInteger(section, kLeft, Form->x());
    }
    QString state = QStringLiteral("wsNormal");
    if (Form->windowState() & Qt::WindowMaximized)
        state = QStringLiteral("wsMaximized");
    else if (Form->windowState() & Qt::WindowMinimized)
        state = QStringLiteral("wsMinimized");
    ini.WriteString(section, kWindowState, state);
    // Written here rather than by a destructor so that a write error reaches the caller.
    ini.UpdateFile();
}

void gloOrvelLib_KeepFormOnMonitor(QWidget* Form)
{
    if (!Form)
        return;
    bool placed = false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect monitor = screen->geometry();
        // Strict on purpose: a window at the very left edge counts as off the monitor.
        if (Form->x() > monitor.left() && Form->x() < monitor.left() + monitor.width()) {
            placed = true;
            if (Form->y() < monitor.top() || Form->y() > monitor.top() + monitor.height())
                Form->move(Form->x(), (monitor.height() - Form->height()) / 2);
        }
    }
    if (!placed) {
        const QRect screen = PrimaryScreenRect();
        Form->move((screen.width() - Form->width()) / 2, (screen.height() - Form->height()) / 2);
    }
}

void gloOrvelLib_SafeSetFocus(QWidget* Control)
{
    if (!Control)
        return;
    for (const QWidget* w = Control; w; w = w->parentWidget()) {
        if (!w->isVisible() || !w->isEnabled())
            return;
    }
    Control->setFocus();
}
