/*
 * Lets a widget take dropped local files. UpdateDragAccept keeps the hooked widget's acceptDrops
 * on while AcceptDrop is set, rerunning on load, handle change and AcceptDrop change, and gives
 * the prior setting back when the hook moves to another widget. HookEvent claims drags made only
 * of local files and hands a drop's paths and point to OnFileDrop; other events go to
 * TControlHook.
 */
#include "qtxcommon/drop_dst.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <exception>

#include "common/dam_events.h"

namespace {

// The local paths of a drag, in order; empty when it carries anything else.
QStringList LocalFiles(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        // One non-local URL empties the whole list, so a drag of a file plus a web link goes to
        // the widget untouched.
        if (!url.isLocalFile())
            return {};
        files << url.toLocalFile();
    }
    return files;
}

} // namespace

TDropDst::TDropDst(QObject* owner) : TControlHook(owner) {}

TDropDst::~TDropDst()
{
    SetHook(false);
}

void TDropDst::SetAcceptDrop(bool value)
{
    if (value == FAcceptDrop)
        return;
    FAcceptDrop = value;
    UpdateDragAccept();
}

void TDropDst::Loaded()
{
    TControlHook::Loaded();
    UpdateDragAccept();
}

void TDropDst::HookHandleChanged(bool Destroyed)
{
    TControlHook::HookHandleChanged(Destroyed);
    UpdateDragAccept();
}

// The hooked widget receives drag events only while it accepts drops; the
// widget's own setting is put back when the hook leaves it.
void TDropDst::UpdateDragAccept()
{
    QWidget* target = HookTarget();
    // FRegistered is a QPointer, so a destroyed widget reads as null and is not restored.
    if (FRegistered && FRegistered != target)
        FRegistered->setAcceptDrops(FRegisteredWas);
    if (FRegistered != target) {
        FRegistered = target;
        if (target)
            FRegisteredWas = target->acceptDrops();
    }
    if (target)
        target->setAcceptDrops(FAcceptDrop || FRegisteredWas);
}

bool TDropDst::HookEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto drag = static_cast<QDragMoveEvent*>(event);
        if (LocalFiles(drag->mimeData()).isEmpty())
            return false;
        if (FAcceptDrop)
            drag->acceptProposedAction();
        else
            drag->ignore();
        // Claimed even when ignored, so the widget never sees a file drag it would paste as text.
        return true;
    }
    case QEvent::Drop: {
        auto drop = static_cast<QDropEvent*>(event);
        const QStringList files = LocalFiles(drop->mimeData());
        if (files.isEmpty())
            return false;
        if (!FAcceptDrop) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        const QPoint at = drop->position().toPoint();
        // A handler's exception is shown here rather than thrown out of Qt's event dispatch.
        try {
            DoFileDrop(files, at.x(), at.y());
        } catch (...) {
            ShowApplicationException(std::current_exception());
        }
        return true;
    }
    default:
        return TControlHook::HookEvent(event);
    }
}

void TDropDst::DoFileDrop(const QStringList& Files, int X, int Y)
{
    if (!OnFileDrop)
        return;
    OnFileDrop(this, Files, X, Y);
}
