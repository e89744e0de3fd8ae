#pragma once

#include <QObject>
#include <QPointer>

#include "platform/exception.h"

class QWidget;

// What a TControlHook listens to: the control itself, or the window that holds it.
enum THookTarget
{
    htControl,
    htForm,
};

// An htForm hook that finds no window to listen to.
class EControlHookError : public Exception
{
public:
    using Exception::Exception;
};

// Listens to the events of another widget without that widget knowing: an
// event filter installed on the target, which sees every event first and
// passes it on unless HookEvent takes it. The target is followed with a
// guarded pointer; when it is destroyed the hook forgets it without error.
//
// Setting Control or Target moves the hook: the previous target gets its own
// behaviour back (the filter is removed).
class TControlHook : public QObject
{
    Q_OBJECT

public:
    explicit TControlHook(QObject* owner = nullptr);
    ~TControlHook() override;

    QWidget* Control() const { return FControl; }
    void SetControl(QWidget* value);
    THookTarget TargetType() const { return FTargetType; }
    void SetTargetType(THookTarget value);
    // The widget whose events are hooked now, or none.
    QWidget* HookTarget() const { return FHookTarget; }

    // Installs the hook for the stored control (the window's loading step).
    virtual void Loaded();

protected:
    // The target was destroyed (Destroyed true) or hooked anew.
    virtual void HookHandleChanged(bool Destroyed);
    // Every event of the target; true when the event is taken here and must
    // not reach the target.
    virtual bool HookEvent(QEvent* event);

    void SetHook(bool Active);
    QWidget* GetHookTarget() const;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    THookTarget FTargetType = htControl;
    QPointer<QWidget> FControl;
    QPointer<QWidget> FHookTarget;
    QMetaObject::Connection FDestroyedConnection;
};
