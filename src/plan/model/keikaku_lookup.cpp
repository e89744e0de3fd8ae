// Finding parts and steps by number or id, the display state of a step and
// the printed marks of the parts.

#include "plan/model/keikaku.h"

#include <QHash>

#include "component/hv_query.h"
#include "plan/module/dam_lqpdm.h"
#include "util/orvel_dates.h"

// Both ids are matched in one pass over every step of every part, and the results are 1-based
// positions. A later match overwrites an earlier one, so a repeated id reports its last place in
// scan order. An id that is never met leaves its pair at -1. For example, MOTOKMSEQNO found at the
// 2nd step of the 3rd part gives BNo=3 and KNo=2.
void TKeikaku::SearchSeqNo(int MOTOKMSEQNO, int SAKIKMSEQNO, int& BNo, int& KNo, int& BNoTo, int& KNoTo) const
{
    BNo = KNo = BNoTo = KNoTo = -1;
    for (size_t i = 0; i < BuhinList.size(); ++i) {
        const TBuhin* b = BuhinList[i].get();
        for (size_t j = 0; j < b->KouteiList.size(); ++j) {
            const int id = b->KouteiList[j]->KMSeqNo();
            if (id == MOTOKMSEQNO) {
                BNo = static_cast<int>(i) + 1;
                KNo = static_cast<int>(j) + 1;
            }
            if (id == SAKIKMSEQNO) {
                BNoTo = static_cast<int>(i) + 1;
                KNoTo = static_cast<int>(j) + 1;
            }
        }
    }
}

namespace {

// The step's position in its part: its SeqNo when that is its place.
int StepPosition(const TKoutei* Koutei)
{
    // A step with no parent has no position.
    const TBuhin* part = Koutei->Parent;
    if (!part)
        return -1;
    const int seq = Koutei->SeqNo;
    // SeqNo is used only when the slot at SeqNo-1 holds this very step. Otherwise, for example
    // when SeqNo is stale, the list is scanned, and the result is -1 if the step is not in its
    // parent's list.
    if (seq >= 1 && seq <= part->KouteiCount() && part->KouteiList[static_cast<size_t>(seq - 1)].get() == Koutei)
        return seq;
    for (size_t i = 0; i < part->KouteiList.size(); ++i)
        if (part->KouteiList[i].get() == Koutei)
            return static_cast<int>(i) + 1;
    return -1;
}

} // namespace

// The steps are found through the process dictionary instead of a full scan. All four outputs stay
// -1 unless both ids are found and all four positions are at least 1, so a caller may test any one
// of them.
void TKeikaku::SearchSeqNo2(int MOTOKMSEQNO, int SAKIKMSEQNO, int& BNo, int& KNo, int& BNoTo, int& KNoTo) const
{
    BNo = KNo = BNoTo = KNoTo = -1;
    const TKoutei* from = ProcessDictionaryFind(MOTOKMSEQNO);
    const TKoutei* to = ProcessDictionaryFind(SAKIKMSEQNO);
    if (!from || !to)
        return;
    const int fromPart = IndexOfBuhin(from->Parent);
    const int toPart = IndexOfBuhin(to->Parent);
    const int fromStep = StepPosition(from);
    const int toStep = StepPosition(to);
    if (fromPart < 1 || toPart < 1 || fromStep < 1 || toStep < 1)
        return;
    BNo = fromPart;
    KNo = fromStep;
    BNoTo = toPart;
    KNoTo = toStep;
}

// Cursor is 0-based, and a negative value is read as 0. It is moved only on a hit, so readers
// taking steps in part order resume from the last found part. For example, seeking 5 among numbers
// 1, 3 and 7 stops at 7 and returns null.
TBuhin* TKeikaku::SearchBuhinByBuNo(int BuNo, int& Cursor) const
{
    // Parts come in ascending number order: the search stops at the first
    // greater number.
    for (int i = std::max(Cursor, 0); i < BuhinCount(); ++i) {
        TBuhin* b = BuhinList[static_cast<size_t>(i)].get();
        if (b->FBuNo == BuNo) {
            Cursor = i;
            return b;
        }
        if (b->FBuNo > BuNo)
            return nullptr;
    }
    return nullptr;
}

bool TKeikaku::SearchKouteiFromNo(int BuNo, int KoteiNo, TKoutei*& AKoutei) const
{
    for (const auto& b : BuhinList) {
        // Every part with this number is searched, not only the first one.
        if (b->FBuNo != BuNo)
            continue;
        for (const auto& k : b->KouteiList)
            if (k->FKoteiNo == KoteiNo) {
                AKoutei = k.get();
                return true;
            }
    }
    // On a miss the out pointer is cleared, so a stale step never survives.
    AKoutei = nullptr;
    return false;
}

bool TKeikaku::SearchKMSEQNO_to_SeqNo_Read_BS_Core(int KMSEQNO, int StartIndex, int EndIndex, int& BUSEQNO,
                                                   int& KOTEISEQNO) const
{
    (void)KMSEQNO;
    (void)StartIndex;
    (void)EndIndex;
    BUSEQNO = -1;
    KOTEISEQNO = -1;
    return false;
}

bool TKeikaku::SearchKMSEQNO_to_SeqNo_Read_BS(int KMSEQNO, int& BUSEQNO, int& KOTEISEQNO) const
{
    (void)KMSEQNO;
    (void)BUSEQNO;
    (void)KOTEISEQNO;
    return false;
}

bool TKeikaku::SearchKMSEQNO_Read_BS(int KMSEQNO, TKoutei*& AKoutei) const
{
    (void)KMSEQNO;
    AKoutei = nullptr;
    return false;
}

void TKeikaku::SearchSeqNo_2_Read_BS(int MOTOKMSEQNO, int SAKIKMSEQNO, int& BNo, int& KNo, int& BNoTo,
                                     int& KNoTo) const
{
    SearchKMSEQNO_to_SeqNo_Read_BS(MOTOKMSEQNO, BNo, KNo);
    SearchKMSEQNO_to_SeqNo_Read_BS(SAKIKMSEQNO, BNoTo, KNoTo);
}

int TKeikaku::GetKouteiJKbnNum(const TKoutei* Koutei)
{
    if (!Koutei)
        return 0;
    const int state = Koutei->JoutaiKubun;
    if (state == 4)
        return 4;
    // A fixed allocation (WaritukeKotei 1) yields 1, but the next check overrides it. For example,
    // state 3 with WaritukeKotei 1 ends as 2.
    int result = (state == 1 || Koutei->WaritukeKotei == 1) ? 1 : state;
    if (state == 2 || state == 3)
        result = 2;
    // 9 overrides every earlier result. State 4 has already returned.
    if (Koutei->JoutaiCyakuKbn == 9 || Koutei->KJyoutaiKbn == 1)
        result = 9;
    // This hidden case returns 0 even though 9 was just chosen.
    if (state == 2 && Koutei->JoutaiCyakuKbn == 9 && Koutei->NonDisplayFlg == 1)
        return 0;
    return result;
}

bool TKeikaku::CheckPrintOutFlg(int First, int Last)
{
    // The shared check query is closed and its SQL replaced, which ends any earlier use of qCheck.
    THVQuery& q = damLQPDM->qCheck;
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(QStringLiteral("SELECT BUNO , PRINTOUTFLG FROM BUHINKOOPT WHERE SEIZONO = :SEIZONO ORDER BY BUNO"));
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(SeizoNo);
    q.Open();
    // The rows once into a map; the first row of a part number wins, as a
    // locate from the first row would find it.
    QHash<int, int> printed;
    q.AllNext([&printed](const plat::Json& row) {
        const int buno = gloOrvelLib_JsonToInt(row.value("buno", plat::Json()));
        if (!printed.contains(buno))
            printed.insert(buno, gloOrvelLib_JsonToInt(row.value("printoutflg", plat::Json())));
        return true;
    });
    q.Close();
    // A part with no row keeps the PRINTOUTFLG it already had.
    for (const auto& b : BuhinList) {
        const auto found = printed.constFind(b->FBuNo);
        if (found != printed.constEnd())
            b->PRINTOUTFLG = found.value();
    }
    // First and Last are 1-based and inclusive, as GetBuhin takes them. First greater than Last
    // returns true.
    for (int i = First; i <= Last; ++i)
        if (GetBuhin(i)->PRINTOUTFLG == 1)
            return false;
    return true;
}
