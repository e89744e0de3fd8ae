/*
 * Keeps the undo history of an edited order as full copies of the order, each with what such a
 * copy cannot hold by itself. Taking a snapshot records the order's step links as sorted text
 * lines, its read number, its read copy and its outsourcing candidates by number, then copies the
 * order with CopyData. Restoring copies a snapshot back, finds the candidates again, rebuilds the
 * links and re-pairs every part, step and sub-operation with its read-copy twin through its Data
 * pointer. TKeikakuBufferList keeps the snapshots oldest first, and an append drops everything
 * from the last restored snapshot on.
 */
#include "plan/editing/keikaku_buffer_list.h"

#include <QSet>
#include <QStringTokenizer>

#include <algorithm>

#include "plan/model/datatype2_int_list.h"
#include "plan/module/dam_lqpdm.h"

namespace {

// Joins the two steps' BUSEQNO and SeqNo values with commas: step 3 of part 2 linked to step 1 of
// part 4 gives "2,3,4,1". SetKetugouListFromKetugouInfs reads these numbers back as 1-based
// positions in BuhinList and KouteiList, so they must equal those positions when it runs.
QString LinkLine(const TKoutei* Predecessor, const TKoutei* Successor)
{
    QString line;
    line.reserve(24);
    line += QString::number(Predecessor->BUSEQNO());
    line += u',';
    line += QString::number(Predecessor->SeqNo);
    line += u',';
    line += QString::number(Successor->BUSEQNO());
    line += u',';
    line += QString::number(Successor->SeqNo);
    return line;
}

// False when no plan data module exists, so every sub-operation pass below is skipped then.
bool UseSubOperations()
{
    return damLQPDM && damLQPDM->UseSagyoKotei();
}

} // namespace

// ---- TKeikakuBuffer ---------------------------------------------------------------------

void TKeikakuBuffer::AddKetugouInf(const TKoutei* Predecessor, const TKoutei* Successor)
{
    if (!Predecessor || !Successor)
        return;
    const QString line = LinkLine(Predecessor, Successor);
    // The list stays sorted by QString's ordering, the one SavePlusInfo's std::sort also uses, so
    // both ways of filling it give the same list; as text, "10,1,2,1" sorts before "2,1,3,1".
    const auto at = std::lower_bound(priStlKetugouInfs.begin(), priStlKetugouInfs.end(), line);
    if (at != priStlKetugouInfs.end() && *at == line)
        return;
    priStlKetugouInfs.insert(static_cast<qsizetype>(at - priStlKetugouInfs.begin()), line);
}

// Must run before CopyData in CopyDataPlus, because CopyData points AKeikaku->data at the
// snapshot; the read copy has to be read from the order before that.
bool TKeikakuBuffer::SavePlusInfo(TKeikaku* AKeikaku)
{
    if (!AKeikaku)
        return false;
    priReadSeizoNo = AKeikaku->ReadSeizoNo;
    priReadSaveKeikaku = AKeikaku->data;
    // Each link is met from both ends; collected, then sorted once with the
    // repeats dropped, which gives the list AddKetugouInf would build.
    QStringList lines;
    for (const auto& b : AKeikaku->BuhinList)
        for (const auto& k : b->KouteiList) {
            // A step's KetugouAList holds its successors and its KetugouBList its predecessors, so
            // each link is written once from each end.
            for (const TKoutei* s : k->KetugouAList)
                lines.append(LinkLine(k.get(), s));
            for (const TKoutei* p : k->KetugouBList)
                lines.append(LinkLine(p, k.get()));
        }
    // std::unique removes only adjacent repeats, and the sort makes every repeat adjacent.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    priStlKetugouInfs = std::move(lines);

    priGaicyuKouhoRefs.clear();
    // A null candidate records nothing, so on restore RestoreGaicyuKouho assigns nothing to that
    // slot.
    auto note = [this](int BNo, int KNo, int Slot, const THVGaicyuKouhoData* Data) {
        if (Data)
            priGaicyuKouhoRefs.push_back({BNo, KNo, Slot, Data->GKSEQNO()});
    };
    note(0, 0, 0, AKeikaku->GaicyuKouhoData);
    for (int b = 1; b <= AKeikaku->BuhinCount(); ++b)
        note(b, 0, 0, AKeikaku->BuhinList[static_cast<size_t>(b - 1)]->GaicyuKouhoData);
    for (int b = 1; b <= AKeikaku->BuhinCount(); ++b) {
        const TBuhin* part = AKeikaku->BuhinList[static_cast<size_t>(b - 1)].get();
        for (int k = 1; k <= part->KouteiCount(); ++k) {
            const TKoutei* step = part->KouteiList[static_cast<size_t>(k - 1)].get();
            note(b, k, 0, step->GaicyuKouhoData);
            note(b, k, 1, step->GaicyuKouhoDataGR);
            note(b, k, 2, step->GaicyuKouhoData_J);
        }
    }
    return true;
}

namespace {

// Points the object of Ref in AKeikaku at its candidate in the order's own
// manager; a candidate the manager no longer has stays unassigned.
void RestoreGaicyuKouho(TKeikaku* AKeikaku, const TKeikakuBuffer::TGaicyuKouhoRef& Ref)
{
    // Looks the number up in AKeikaku's own manager, so a restored pointer belongs to the order
    // being restored; a number the manager cannot find assigns nothing.
    THVGaicyuKouhoData* data = AKeikaku->GaicyuKouhoManager()->SearchGaicyuKouhoData(Ref.GKSEQNO);
    if (!data)
        return;
    IGaicyuKouhoTarget* target = nullptr;
    if (Ref.BNo == 0) {
        AKeikaku->GaicyuKouhoData = data;
        target = AKeikaku;
    } else if (Ref.BNo <= AKeikaku->BuhinCount()) {
        TBuhin* part = AKeikaku->BuhinList[static_cast<size_t>(Ref.BNo - 1)].get();
        if (Ref.KNo == 0) {
            part->GaicyuKouhoData = data;
            target = part;
        } else if (Ref.KNo <= part->KouteiCount()) {
            // Slot 0 selects GaicyuKouhoData, 1 selects GaicyuKouhoDataGR, and any other value
            // selects GaicyuKouhoData_J.
            TKoutei* step = part->KouteiList[static_cast<size_t>(Ref.KNo - 1)].get();
            (Ref.Slot == 0 ? step->GaicyuKouhoData : Ref.Slot == 1 ? step->GaicyuKouhoDataGR : step->GaicyuKouhoData_J) =
                data;
            target = step;
        }
    }
    if (target)
        data->AddTarget(target);
}

} // namespace

// Every step's lists are emptied first, so afterwards the links are exactly the ones the lines
// name; the lines are applied in their stored sorted order.
bool TKeikakuBuffer::SetKetugouListFromKetugouInfs(TKeikaku* AKeikaku)
{
    if (!AKeikaku)
        return false;
    for (const auto& b : AKeikaku->BuhinList)
        for (const auto& k : b->KouteiList) {
            k->KetugouAList.clear();
            k->KetugouBList.clear();
        }
    for (const QString& line : priStlKetugouInfs) {
        int v[4];
        int n = 0;
        bool ok = true;
        // Parses up to four comma-separated integers, with spaces around each allowed: "2, 3,4,1"
        // gives v = {2,3,4,1}, while a fifth field or a non-number marks the line bad.
        for (const QStringView field : QStringTokenizer(line, u',')) {
            if (n == 4) {
                ok = false;
                break;
            }
            v[n++] = field.trimmed().toInt(&ok);
            if (!ok)
                break;
        }
        // A line with fewer than four fields, or with a zero or negative position, is ignored;
        // positions past a part or step count are ignored below.
        if (!ok || n != 4 || v[0] <= 0 || v[1] <= 0 || v[2] <= 0 || v[3] <= 0)
            continue;
        if (v[0] > AKeikaku->BuhinCount() || v[2] > AKeikaku->BuhinCount())
            continue;
        TBuhin* from = AKeikaku->BuhinList[static_cast<size_t>(v[0] - 1)].get();
        TBuhin* to = AKeikaku->BuhinList[static_cast<size_t>(v[2] - 1)].get();
        if (v[1] > from->KouteiCount() || v[3] > to->KouteiCount())
            continue;
        // v[0] and v[1] name the predecessor step and v[2] and v[3] the successor, the direction
        // LinkLine wrote them in.
        from->KouteiList[static_cast<size_t>(v[1] - 1)]->LinkTo(to->KouteiList[static_cast<size_t>(v[3] - 1)].get());
    }
    return true;
}

// Each id resolves through an index list to a read-copy position, and anything outside 1 .. count
// gives no twin: FBuNo 7 indexed at position 3 yields SrcKeikaku's BuhinList[2].
void TKeikakuBuffer::SetDataProperty(TKeikaku* SrcKeikaku, TKeikaku* DstKeikaku,
                                     const TDatatype2_IntNameIntValueList* BuhinDataIndexList_BUNO,
                                     const TDatatype2_IntNameIntValueList* KouteiDataIndexList_KMSEQNO,
                                     int DstBuhinIndex)
{
    if (!DstKeikaku || !BuhinDataIndexList_BUNO || !KouteiDataIndexList_KMSEQNO || DstBuhinIndex <= 0 ||
        DstBuhinIndex > DstKeikaku->BuhinCount())
        return;
    TBuhin* part = DstKeikaku->BuhinList[static_cast<size_t>(DstBuhinIndex - 1)].get();
    const int a = BuhinDataIndexList_BUNO->GetIntValue_BS(part->FBuNo);
    TBuhin* twin = SrcKeikaku && a >= 1 && a <= SrcKeikaku->BuhinCount()
                       ? SrcKeikaku->BuhinList[static_cast<size_t>(a - 1)].get()
                       : nullptr;
    // A part without a twin gets a null Data; a twin that is found loses any deletion mark an
    // earlier pairing set on it.
    part->Data = twin;
    if (twin)
        twin->DeleteFlg = false;
    const bool subOperations = UseSubOperations();
    for (const auto& k : part->KouteiList) {
        // The step index is keyed by FKMSEQNO alone across the whole read copy; it holds the
        // position inside the part where that id was first met.
        const int b = KouteiDataIndexList_KMSEQNO->GetIntValue_BS(k->FKMSEQNO);
        TKoutei* twinStep = twin && b >= 1 && b <= twin->KouteiCount()
                                ? twin->KouteiList[static_cast<size_t>(b - 1)].get()
                                : nullptr;
        // The index gives a position inside the read copy's part of that
        // id: a step whose id lives in another part has no twin here.
        if (twinStep && twinStep->FKMSEQNO != k->FKMSEQNO)
            twinStep = nullptr;
        k->Data = twinStep;
        if (twinStep)
            twinStep->Deleteflg = false;
        // With sub-operations off, the sub-operations' Data pointers are left as they were.
        if (!subOperations || !k->SaGyoKList)
            continue;
        // Matches by SNo with a linear scan of the twin step's list; without a twin step, every
        // sub-operation gets a null Data.
        for (const auto& s : *k->SaGyoKList) {
            TSagyoKotei* twinSub = nullptr;
            if (twinStep && twinStep->SaGyoKList)
                for (const auto& t : *twinStep->SaGyoKList)
                    if (t->SNo == s->SNo) {
                        twinSub = t.get();
                        break;
                    }
            s->Data = twinSub;
            if (twinSub)
                twinSub->Deleteflg = false;
        }
    }
}

void TKeikakuBuffer::PairWithReadCopy(TKeikaku* AKeikaku, TKeikaku* ReadCopy)
{
    // When ReadCopy is null both lists stay empty, and SetDataProperty gives every part and step a
    // null Data.
    TDatatype2_IntNameIntValueList parts(true, TDatatype2_IntNameIntValueList::dupIgnore);
    TDatatype2_IntNameIntValueList steps(true, TDatatype2_IntNameIntValueList::dupIgnore);
    if (ReadCopy) {
        // A number met twice keeps its first position.
        for (int i = 1; i <= ReadCopy->BuhinCount(); ++i) {
            const TBuhin* b = ReadCopy->BuhinList[static_cast<size_t>(i - 1)].get();
            if (parts.GetIntValue_BS(b->FBuNo) < 0)
                parts.AddIntIniFmt(b->FBuNo, i);
            for (int j = 1; j <= b->KouteiCount(); ++j) {
                // Step ids are indexed across all parts: if parts 1 and 2 both hold id 50, the
                // position from part 1 is kept, and part 2's step pairs only if that position in
                // its twin part also holds id 50.
                const int id = b->KouteiList[static_cast<size_t>(j - 1)]->FKMSEQNO;
                if (steps.GetIntValue_BS(id) < 0)
                    steps.AddIntIniFmt(id, j);
            }
        }
    }
    for (int k = 1; k <= AKeikaku->BuhinCount(); ++k)
        SetDataProperty(ReadCopy, AKeikaku, &parts, &steps, k);
    if (!ReadCopy)
        return;

    // What nothing paired with is gone from the edited order: marked, so
    // that the save deletes it (undo or redo of a deletion included).
    QSet<const void*> paired;
    const bool subOperations = UseSubOperations();
    for (const auto& b : AKeikaku->BuhinList) {
        if (b->Data)
            paired.insert(b->Data.get());
        for (const auto& k : b->KouteiList) {
            if (k->Data)
                paired.insert(k->Data.get());
            if (subOperations && k->SaGyoKList)
                for (const auto& s : *k->SaGyoKList)
                    if (s->Data)
                        paired.insert(s->Data.get());
        }
    }
    // Marks are only set here; a mark is cleared only when SetDataProperty pairs the object again.
    for (const auto& b : ReadCopy->BuhinList) {
        if (!paired.contains(b.get()))
            b->DeleteFlg = true;
        for (const auto& k : b->KouteiList) {
            if (!paired.contains(k.get()))
                k->Deleteflg = true;
            if (subOperations && k->SaGyoKList)
                for (const auto& s : *k->SaGyoKList)
                    if (!paired.contains(s.get()))
                        s->Deleteflg = true;
        }
    }
}

// Both the snapshot and AKeikaku are reset here, because CopyData may have pointed either one's
// data at the other.
bool TKeikakuBuffer::LoadDataProperty(TKeikaku* AKeikaku)
{
    if (!AKeikaku)
        return false;
    ReadSeizoNo = priReadSeizoNo;
    data = priReadSaveKeikaku.get();
    AKeikaku->ReadSeizoNo = priReadSeizoNo;
    AKeikaku->data = priReadSaveKeikaku.get();
    PairWithReadCopy(AKeikaku, priReadSaveKeikaku.get());
    return true;
}

bool TKeikakuBuffer::LoadPlusInfoToArgument(TKeikaku* AKeikaku)
{
    if (!AKeikaku)
        return false;
    LoadDataProperty(AKeikaku);
    // Only the order-level candidate is detached here before the recorded references are applied;
    // RestoreGaicyuKouho overwrites a part's or step's pointer only where a reference exists.
    if (AKeikaku->GaicyuKouhoData)
        AKeikaku->GaicyuKouhoData->RemoveTarget(AKeikaku);
    AKeikaku->GaicyuKouhoData = nullptr;
    for (const TGaicyuKouhoRef& ref : priGaicyuKouhoRefs)
        RestoreGaicyuKouho(AKeikaku, ref);
    SetKetugouListFromKetugouInfs(AKeikaku);
    return true;
}

bool TKeikakuBuffer::CopyDataPlus(TKeikaku* AKeikaku)
{
    if (!AKeikaku)
        return false;
    // Order matters. SavePlusInfo reads the read copy and the links first. CopyData then points
    // AKeikaku's data and its objects' Data into this snapshot and copies no links. The links are
    // rebuilt inside the snapshot, and LoadDataProperty re-pairs AKeikaku with the read copy.
    SavePlusInfo(AKeikaku);
    CopyData(AKeikaku);
    SetKetugouListFromKetugouInfs(this);
    LoadDataProperty(AKeikaku);
    return true;
}

// ---- TKeikakuBufferList ------------------------------------------------------------------

std::unique_ptr<TKeikakuBuffer> TKeikakuBufferList::NewSnapshot(TKeikaku* AKeikaku)
{
    auto buffer = std::make_unique<TKeikakuBuffer>();
    // Taken before CopyDataPlus, because CopyData points AKeikaku->data at the new snapshot; the
    // catch puts this value back.
    TKeikaku* readCopy = AKeikaku->data;
    try {
        buffer->CopyDataPlus(AKeikaku);
    } catch (...) {
        // The failed snapshot goes; the order keeps its read copy and its
        // pairing with it.
        buffer.reset();
        AKeikaku->data = readCopy;
        TKeikakuBuffer::PairWithReadCopy(AKeikaku, readCopy);
        throw;
    }
    return buffer;
}

TKeikakuBufferList::~TKeikakuBufferList()
{
    FTempKeikakuBuffer.reset();
    Clear();
}

void TKeikakuBufferList::Clear()
{
    while (!FItems.empty())
        DeleteAt(Count() - 1);
    FCopyBufferIndex = -1;
}

void TKeikakuBufferList::DeleteAt(int Index)
{
    std::unique_ptr<TKeikakuBuffer> item = std::move(FItems[static_cast<size_t>(Index)]);
    FItems.erase(FItems.begin() + Index);
    item.reset();
}

TKeikakuBuffer* TKeikakuBufferList::GetKeikakuBuffer(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(Index)].get();
}

int TKeikakuBufferList::AddData(TKeikaku* AKeikaku)
{
    if (!AKeikaku)
        return -1;
    // After a restore, everything from the restored snapshot on is dropped: with five snapshots
    // and index 2 restored, positions 4, 3 and 2 go and the new snapshot lands at 2.
    if (FCopyBufferIndex >= 0)
        for (int i = Count() - 1; i >= FCopyBufferIndex; --i)
            DeleteAt(i);
    // With the default limit of 5, six snapshots lose the oldest and the append makes six again.
    if (FMaxCount > 0 && Count() > FMaxCount)
        DeleteAt(0);
    FCopyBufferIndex = -1;
    std::unique_ptr<TKeikakuBuffer> buffer = NewSnapshot(AKeikaku);
    buffer->HistoryId = ++FLastHistoryId;
    FItems.push_back(std::move(buffer));
    FCopyBufferIndex = -1;
    return Count() - 1;
}

bool TKeikakuBufferList::CopyBufferToArgument(TKeikaku* AKeikaku, int Index)
{
    if (!AKeikaku || FItems.empty() || Index >= Count())
        return false;
    if (Index < 0)
        Index = Count() - 1;
    const quint64 chosen = GetKeikakuBuffer(Index)->HistoryId;
    // A negative FCopyBufferIndex means the order holds state that is not in the history;
    // appending it lets a later redo return to it. Consecutive restores skip this step, so undoing
    // twice appends only once.
    if (FCopyBufferIndex < 0)
        AddData(AKeikaku);
    // With three snapshots and Index -1, the chosen id is at position 2. The append adds position
    // 3, and the search finds the chosen id still at 2, or at 1 when the limit dropped the oldest.
    const auto it =
        std::find_if(FItems.begin(), FItems.end(), [chosen](const auto& p) { return p->HistoryId == chosen; });
    if (it == FItems.end())
        return false;
    TKeikakuBuffer* snapshot = it->get();
    // CopyData points the snapshot's data and objects at AKeikaku; LoadPlusInfoToArgument then
    // resets the snapshot's read copy and pairs AKeikaku with it.
    AKeikaku->Clear();
    AKeikaku->CopyData(snapshot);
    snapshot->LoadPlusInfoToArgument(AKeikaku);
    FCopyBufferIndex = static_cast<int>(it - FItems.begin());
    return true;
}

void TKeikakuBufferList::KeepTempKeikakuBuffer(TKeikaku* AKeikaku)
{
    FTempKeikakuBuffer.reset();
    if (AKeikaku)
        FTempKeikakuBuffer = NewSnapshot(AKeikaku);
}

namespace {

// The deletion marks of a read copy's parts, steps and sub-operations, put
// back when the keeper goes.
class TDeleteMarksKeeper
{
public:
    // Records every mark in walk order: for each part its own mark, then each step's mark and each
    // of that step's sub-operations' marks.
    explicit TDeleteMarksKeeper(TKeikaku* ReadCopy) : FReadCopy(ReadCopy)
    {
        Walk([this](bool& Mark) { FMarks.push_back(Mark); });
    }
    // Writes the marks back in the same walk order, so the read copy must keep its shape in
    // between; objects past the recorded count keep their marks.
    ~TDeleteMarksKeeper()
    {
        size_t i = 0;
        Walk([this, &i](bool& Mark) {
            if (i < FMarks.size())
                Mark = FMarks[i++];
        });
    }
    TDeleteMarksKeeper(const TDeleteMarksKeeper&) = delete;
    TDeleteMarksKeeper& operator=(const TDeleteMarksKeeper&) = delete;

private:
    // Visits sub-operations whenever a step has a list, whether or not the sub-operation setting
    // that PairWithReadCopy checks is on.
    template <class F> void Walk(F Visit)
    {
        if (!FReadCopy)
            return;
        for (const auto& b : FReadCopy->BuhinList) {
            Visit(b->DeleteFlg);
            for (const auto& k : b->KouteiList) {
                Visit(k->Deleteflg);
                if (k->SaGyoKList)
                    for (const auto& s : *k->SaGyoKList)
                        Visit(s->Deleteflg);
            }
        }
    }

    TKeikaku* FReadCopy;
    std::vector<bool> FMarks;
};

} // namespace

int TKeikakuBufferList::TempKeikakuBufferToAddData()
{
    if (!FTempKeikakuBuffer)
        return -1;
    // Taking the snapshot pairs its source, here the kept snapshot, with the
    // read copy. The edited order has moved on since it was kept (a part
    // deleted after it stays deleted), so the read copy keeps the marks the
    // edited order gave it and a save still sends those deletions.
    const TDeleteMarksKeeper marks(FTempKeikakuBuffer->priReadSaveKeikaku.get());
    // The keeper above is destroyed after this call returns or throws, so the marks that AddData's
    // pairing sets are undone in both cases.
    const int result = AddData(FTempKeikakuBuffer.get());
    if (result >= 0)
        FTempKeikakuBuffer.reset();
    return result;
}
