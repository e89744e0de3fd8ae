// The plan data module's edit history of the order: snapshots stored before
// an edit, undo and redo copying a stored snapshot back into the order.

#include "plan/module/dam_lqpdm.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include "plan/editing/keikaku_buffer_list.h"

namespace {

// The hourglass while a snapshot is taken, restored on every way out. Only
// the main thread of a running application touches the screen cursor.
class TWaitCursor
{
public:
    TWaitCursor()
    {
        if (qGuiApp && QThread::currentThread() == qGuiApp->thread()) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            FActive = true;
        }
    }
    ~TWaitCursor()
    {
        if (FActive)
            QGuiApplication::restoreOverrideCursor();
    }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    bool FActive = false;
};

} // namespace

int TdamLQPDM::AddKeikakuBuffer(TKeikaku* AKeikaku)
{
    if (!UseKeikakuBufferFlg() || !KeikakuBufferList())
        return -1;
    TWaitCursor cursor;
    const int index = KeikakuBufferList()->AddData(AKeikaku);
    if (index < 0)
        return index;
    if (OnAddKeikakuBuffer)
        OnAddKeikakuBuffer(nullptr);
    return index;
}

void TdamLQPDM::ClearKeikakuBuffer()
{
    if (KeikakuBufferList())
        KeikakuBufferList()->Clear();
}

void TdamLQPDM::KeepTempKeikakuBuffer(TKeikaku* AKeikaku)
{
    if (KeikakuBufferList())
        KeikakuBufferList()->KeepTempKeikakuBuffer(AKeikaku);
}

int TdamLQPDM::TempKeikakuBufferToAddData()
{
    return KeikakuBufferList() ? KeikakuBufferList()->TempKeikakuBufferToAddData() : -1;
}

bool TdamLQPDM::UndoKeikakuBuffer(TKeikaku* AKeikaku, bool& UseUndo)
{
    TKeikakuBufferList* list = KeikakuBufferList();
    if (!list)
        return false;
    // At the oldest snapshot the index before it would be read as the
    // newest; with no snapshot there is nothing to go back to.
    bool result = false;
    if (AKeikaku && list->Count() > 0 && list->CopyBufferIndex() != 0)
        result = list->CopyBufferToArgument(AKeikaku, list->CopyBufferIndex() - 1);
    UseUndo = list->CopyBufferIndex() > 0;
    return result;
}

bool TdamLQPDM::RedoKeikakuBuffer(TKeikaku* AKeikaku, bool& UseRedo)
{
    TKeikakuBufferList* list = KeikakuBufferList();
    if (!list)
        return false;
    // With nothing undone the index after -1 would be the oldest snapshot.
    bool result = false;
    if (AKeikaku && list->CopyBufferIndex() >= 0)
        result = list->CopyBufferToArgument(AKeikaku, list->CopyBufferIndex() + 1);
    UseRedo = list->CopyBufferIndex() >= 0 && list->CopyBufferIndex() < list->Count() - 1;
    return result;
}
