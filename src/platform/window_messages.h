#pragma once

#include <QEvent>
#include <QString>

#include <functional>

// Window messages between the suite's windows of one process: a numbered
// message with two parameters, handed to a top-level window by its class
// name and handled before the sender goes on.
namespace plat {

// The event a window receives for a message; it handles it in event().
class TWindowMessageEvent : public QEvent
{
public:
    static QEvent::Type EventType();
    TWindowMessageEvent(unsigned AMsg, qintptr AWParam, qintptr ALParam)
        : QEvent(EventType()), Msg(AMsg), WParam(AWParam), LParam(ALParam)
    {
    }
    unsigned Msg;
    qintptr WParam;
    qintptr LParam;
};

// Hands the message to the first top-level widget of this process whose
// class (its meta-object's class name) is ClassName, on the main thread, and
// returns once it has been handled. False when there is no such window.
bool SendWindowMessage(const QString& ClassName, unsigned Msg, qintptr WParam, qintptr LParam);

// Replaces SendWindowMessage (tests); an empty function restores it.
// Returns the replacement it takes the place of.
using TSendWindowMessage = std::function<bool(const QString& ClassName, unsigned Msg, qintptr WParam, qintptr LParam)>;
TSendWindowMessage SetSendWindowMessageHook(TSendWindowMessage Hook);

} // namespace plat
