#pragma once

#include <memory>
#include <vector>

class TKeikaku;

// The edit history of the order: at most MaxCount snapshots of it. This unit
// holds what the plan data module's creation and shutdown use; taking and
// restoring snapshots comes with the undo history.
class TKeikakuBufferList
{
public:
    static constexpr int MaxCount = 5;

    TKeikakuBufferList() = default;
    ~TKeikakuBufferList();
    TKeikakuBufferList(const TKeikakuBufferList&) = delete;
    TKeikakuBufferList& operator=(const TKeikakuBufferList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // The snapshot last restored; -1 when the order is not a restored one.
    int CopyBufferIndex = -1;

    // Frees every snapshot and sets CopyBufferIndex to -1.
    void Clear();

private:
    // Shared pointers carry their deleter, so this unit needs no complete
    // order type to free them.
    std::vector<std::shared_ptr<TKeikaku>> FItems;
};
