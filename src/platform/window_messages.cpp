/*
 * Delivers a numbered message with two parameters to a top-level widget of this process, chosen by
 * its meta-object class name. It sends a TWindowMessageEvent synchronously through Synchronize, so
 * the widget handles it before the call returns. A hook guarded by a mutex can replace this
 * delivery.
 */
#include "platform/window_messages.h"

#include <QApplication>
#include <QWidget>

#include <mutex>

#include "platform/threads.h"

namespace plat {

namespace {

std::mutex GHookLock;
TSendWindowMessage GHook;

} // namespace

QEvent::Type TWindowMessageEvent::EventType()
{
    // Registered once, on the first call; later calls reuse the same type.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool SendWindowMessage(const QString& ClassName, unsigned Msg, qintptr WParam, qintptr LParam)
{
    // The hook is copied under the lock and called after releasing it, so a hook that calls
    // SetSendWindowMessageHook does not deadlock.
    TSendWindowMessage hook;
    {
        std::lock_guard lock(GHookLock);
        hook = GHook;
    }
    if (hook)
        return hook(ClassName, Msg, WParam, LParam);
    // Without a QApplication there are no widgets to search.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    bool sent = false;
    Synchronize([&] {
        const QByteArray name = ClassName.toLatin1();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (name == w->metaObject()->className()) {
                TWindowMessageEvent event(Msg, WParam, LParam);
                QCoreApplication::sendEvent(w, &event);
                sent = true;
                // Only the first matching window receives the message.
                return;
            }
        }
    });
    return sent;
}

TSendWindowMessage SetSendWindowMessageHook(TSendWindowMessage Hook)
{
    std::lock_guard lock(GHookLock);
    TSendWindowMessage previous = std::move(GHook);
    GHook = std::move(Hook);
    return previous;
}

} // namespace plat
