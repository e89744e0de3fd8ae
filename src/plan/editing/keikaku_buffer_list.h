#pragma once

#include <QStringList>

#include <memory>
#include <vector>

#include "plan/model/keikaku.h"

class TDatatype2_IntNameIntValueList;

// One snapshot of the edit history: a faithful copy of the edited order
// (TKeikaku::CopyData) plus what that copy does not carry: the links
// between its steps, by position, the number the order was read under and
// the order's read copy (not owned; a freed read copy clears it).
//
// After a snapshot is taken or restored, the edited order's parts, steps
// and sub-operations are paired again with their twins in the read copy,
// sequentially on the caller's thread: part by FBuNo, step by FKMSEQNO
// within its twin part, sub-operation by its first equal SNo. A read-copy
// object that nothing pairs with is marked deleted, so a save after undo or
// redo deletes what the restored order no longer has.
class TKeikakuBuffer : public TKeikaku
{
public:
    TKeikakuBuffer() = default;

    // Records the link Predecessor -> Successor as
    // "part position,step position,part position,step position" unless the
    // list holds that line already.
    void AddKetugouInf(const TKoutei* Predecessor, const TKoutei* Successor);
    // Gives AKeikaku (and the snapshot) the read number and read copy of the
    // snapshot and pairs AKeikaku's objects with the read copy's.
    bool LoadDataProperty(TKeikaku* AKeikaku);
    // The read number, the read copy and the links of AKeikaku.
    bool SavePlusInfo(TKeikaku* AKeikaku);
    // LoadDataProperty, the candidates found again, the links.
    bool LoadPlusInfoToArgument(TKeikaku* AKeikaku);
    // Fills the snapshot from AKeikaku.
    bool CopyDataPlus(TKeikaku* AKeikaku);
    // Relinks AKeikaku's steps from the recorded lines, in their sorted text
    // order; a line that does not name two existing steps adds nothing.
    bool SetKetugouListFromKetugouInfs(TKeikaku* AKeikaku);

    // Pairs part DstBuhinIndex (1-based) of DstKeikaku with its twin in
    // SrcKeikaku through the two index lists.
    static void SetDataProperty(TKeikaku* SrcKeikaku, TKeikaku* DstKeikaku,
                                const TDatatype2_IntNameIntValueList* BuhinDataIndexList_BUNO,
                                const TDatatype2_IntNameIntValueList* KouteiDataIndexList_KMSEQNO, int DstBuhinIndex);
    // The whole pairing of AKeikaku with ReadCopy (nullptr: every twin nil),
    // then the read copy's unpaired objects marked deleted.
    static void PairWithReadCopy(TKeikaku* AKeikaku, TKeikaku* ReadCopy);

    QString priReadSeizoNo;
    TTwinPtr<TKeikaku> priReadSaveKeikaku;
    // Sorted by ordinal text, no line twice.
    QStringList priStlKetugouInfs;
    // The outsourcing candidates the order, its parts and steps referred to,
    // by candidate number: the candidates belong to the edited order's
    // manager, which a restore finds them in again.
    struct TGaicyuKouhoRef
    {
        int BNo = 0, KNo = 0; // 0, 0: the order; BNo, 0: a part
        int Slot = 0;         // a step's candidate 0, of its group 1, of its actual 2
        int GKSEQNO = 0;
    };
    std::vector<TGaicyuKouhoRef> priGaicyuKouhoRefs;
    // Given by the history, unique per history: a freed snapshot's address
    // may be reused by the next one.
    quint64 HistoryId = 0;
};

// The edit history of the order: snapshots oldest first, a pending snapshot
// taken before an edit, and the snapshot last restored. The plan data
// module owns one and frees its orders before it.
class TKeikakuBufferList
{
public:
    TKeikakuBufferList() = default;
    ~TKeikakuBufferList();
    TKeikakuBufferList(const TKeikakuBufferList&) = delete;
    TKeikakuBufferList& operator=(const TKeikakuBufferList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // 0 is no limit. The limit is tested before a snapshot is appended, so
    // the history holds up to MaxCount + 1 snapshots.
    int MaxCount() const { return FMaxCount; }
    // A negative value is stored as 0.
    void SetMaxCount(int Value) { FMaxCount = Value < 0 ? 0 : Value; }
    // The snapshot last restored; -1 when the order was edited or
    // snapshotted since, or nothing was restored.
    int CopyBufferIndex() const { return FCopyBufferIndex; }
    // nullptr outside 0 .. Count - 1.
    TKeikakuBuffer* GetKeikakuBuffer(int Index) const;
    TKeikakuBuffer* TempKeikakuBuffer() const { return FTempKeikakuBuffer.get(); }

    // Frees every snapshot and sets CopyBufferIndex to -1; the pending one
    // stays.
    void Clear();
    // Appends a snapshot of AKeikaku after dropping the redo tail (from a
    // restored snapshot on) and, when the history is over its limit, the
    // oldest. -1 for nullptr. A snapshot that fails to fill is not kept: the
    // order is paired with its read copy again and the error passes on.
    int AddData(TKeikaku* AKeikaku);
    // Restores snapshot Index (negative: the newest) into AKeikaku. An order
    // with edits not in the history is appended first; the chosen snapshot
    // is held, not its number, so the append cannot shift the choice, and
    // when the append drops it the answer is false with AKeikaku untouched.
    bool CopyBufferToArgument(TKeikaku* AKeikaku, int Index);
    // Takes the pending snapshot of AKeikaku (replacing an earlier one).
    void KeepTempKeikakuBuffer(TKeikaku* AKeikaku);
    // Appends the pending snapshot as AddData does and frees it; -1 when
    // there is none. The read copy's deletion marks stay as the edited
    // order left them: what was deleted after the snapshot was kept is
    // still deleted by the next save.
    int TempKeikakuBufferToAddData();

private:
    void DeleteAt(int Index);
    // A snapshot of AKeikaku; on a failure nothing is kept and the order is
    // paired with its read copy again before the error passes on.
    static std::unique_ptr<TKeikakuBuffer> NewSnapshot(TKeikaku* AKeikaku);

    quint64 FLastHistoryId = 0;
    int FMaxCount = 5;
    int FCopyBufferIndex = -1;
    std::unique_ptr<TKeikakuBuffer> FTempKeikakuBuffer;
    std::vector<std::unique_ptr<TKeikakuBuffer>> FItems;
};
