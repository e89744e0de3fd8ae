/*
 * Destruction and Clear both free every snapshot and reset CopyBufferIndex to -1.
 */
#include "plan/keikaku_buffer_list.h"

TKeikakuBufferList::~TKeikakuBufferList()
{
    Clear();
}

void TKeikakuBufferList::Clear()
{
    FItems.clear();
    CopyBufferIndex = -1;
}
