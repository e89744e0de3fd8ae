/*
 * Installs itself as an event filter on a target widget and routes that widget's events to
 * HookEvent. Each setter first unhooks with SetHook(false), stores the new value and hooks again,
 * and Loaded re-hooks the same way. HookHandleChanged receives true on every unhook, including the
 * target's destruction, and false on every new hook.
 */
#include "qtxcommon/control_hook.h"

#include <QWidget>

TControlHook::TControlHook(QObject* owner) : QObject(owner) {}

TControlHook::~TControlHook()
{
    SetHook(false);
}

void TControlHook::SetControl(QWidget* value)
{
    SetHook(false);
    FControl = value;
    SetHook(true);
}

void TControlHook::SetTargetType(THookTarget value)
{
    SetHook(false);
    FTargetType = value;
    SetHook(true);
}

void TControlHook::Loaded()
{
    SetHook(false);
    SetHook(true);
}

QWidget* TControlHook::GetHookTarget() const
{
    // In htControl mode a null control means no target, and SetHook then just returns.
    if (FTargetType == htControl)
        return FControl;
    if (FControl)
        return FControl->window();
    // The first owner that is a widget names the window.
    for (QObject* o = parent(); o; o = o->parent()) {
        if (auto w = qobject_cast<QWidget*>(o))
            return w->window();
    }
    return nullptr;
}

void TControlHook::SetHook(bool Active)
{
    if (!Active) {
        if (FHookTarget) {
            QObject::disconnect(FDestroyedConnection);
            FHookTarget->removeEventFilter(this);
            FHookTarget.clear();
            HookHandleChanged(true);
        }
        return;
    }
    // An existing hook is kept, so the filter is never installed twice.
    if (FHookTarget)
        return;
    QWidget* target = GetHookTarget();
    if (!target) {
        if (FTargetType == htForm)
            throw EControlHookError(QStringLiteral("フック先を特定できません。"));
        return;
    }
    FHookTarget = target;
    target->installEventFilter(this);
    // A freed target is forgotten without restoring anything: it is going away.
    FDestroyedConnection = connect(target, &QObject::destroyed, this, [this] {
        FHookTarget.clear();
        HookHandleChanged(true);
    });
    HookHandleChanged(false);
}

void TControlHook::HookHandleChanged(bool) {}

bool TControlHook::HookEvent(QEvent*)
{
    return false;
}

bool TControlHook::eventFilter(QObject* watched, QEvent* event)
{
    // Events of any other watched object take the default path.
    if (watched == FHookTarget.data())
        return HookEvent(event);
    return QObject::eventFilter(watched, event);
}
