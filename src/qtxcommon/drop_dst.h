#pragma once

#include <functional>

#include <QStringList>

#include "qtxcommon/control_hook.h"

// Files dropped on the target: the local paths in drop order, whole (no
// length limit), and the drop point in the hooked widget's coordinates. The
// list lives only during the call.
using TFileDropEvent = std::function<void(QObject* Sender, const QStringList& Files, int X, int Y)>;

// Makes a widget take files dropped from the desktop's file manager. The hook
// takes the drag and drop events of local files itself, before the widget
// sees them, so an edit never pastes "file:///..." text: with AcceptDrop on
// the drop is taken (and OnFileDrop called when assigned), with AcceptDrop
// off it is refused. Other drags (plain text) go to the widget as before.
class TDropDst : public TControlHook
{
    Q_OBJECT

public:
    explicit TDropDst(QObject* owner = nullptr);
    ~TDropDst() override;

    bool AcceptDrop() const { return FAcceptDrop; }
    void SetAcceptDrop(bool value);
    THookTarget Target() const { return TargetType(); }
    void SetTarget(THookTarget value) { SetTargetType(value); }

    TFileDropEvent OnFileDrop;

    void Loaded() override;

protected:
    void HookHandleChanged(bool Destroyed) override;
    bool HookEvent(QEvent* event) override;

private:
    void UpdateDragAccept();
    void DoFileDrop(const QStringList& Files, int X, int Y);

    bool FAcceptDrop = true;
    QPointer<QWidget> FRegistered; // the widget whose acceptDrops this hook set
    bool FRegisteredWas = false;    // its acceptDrops before
};
