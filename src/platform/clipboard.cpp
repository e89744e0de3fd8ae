/*
 * Routes the program's clipboard text through one IClipboard: either the one put in place by
 * SetClipboard, held in an atomic pointer, or else a QtClipboard made on first use over
 * QGuiApplication's clipboard. Each read or write first checks that it runs on the application's
 * main thread.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <atomic>

namespace plat {

namespace {

std::atomic<IClipboard*> GClipboard{nullptr};

void CheckMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Before any application object exists, the check lets every thread pass.
    if (app && QThread::currentThread() != app->thread())
        throw EClipboardError(QStringLiteral("The clipboard may be used from the main thread only."));
}

QClipboard* SystemClipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw EClipboardError(QStringLiteral("The system clipboard needs a running GUI application."));
    return QGuiApplication::clipboard();
}

IClipboard& Current()
{
    CheckMainThread();
    static QtClipboard system;
    IClipboard* set = GClipboard.load();
    return set ? *set : system;
}

} // namespace

QString QtClipboard::Text() const { return SystemClipboard()->text(); }

void QtClipboard::SetText(const QString& Value) { SystemClipboard()->setText(Value); }

QString ClipboardText() { return Current().Text(); }

void SetClipboardText(const QString& Value) { Current().SetText(Value); }

IClipboard* SetClipboard(IClipboard* Clipboard) { return GClipboard.exchange(Clipboard); }

} // namespace plat
