/*
 * Holds the helpers of the plan model. It covers a check that the plan data module exists, length
 * cutting that never splits a surrogate pair, and a process-wide map from old step ids to new
 * ones. It also has binary searches over sorted string lists, an amount check with rate-dependent
 * decimals, part ordering, sub-record deletion and the clipboard columns of a step's actual
 * results. The id map stores "old=new" lines plus a hash from old id to line index, and all four
 * map functions lock the same mutex.
 */
#include "plan/model/datatype2.h"

#include <QHash>

#include <mutex>

#include "common/dm_formats.h"
#include "common/helvin_dm.h"
#include "plan/model/buhin.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "util/hv_setup.h"

void Datatype2_RequirePlanDataModule()
{
    // Raises an exception instead of returning, so callers can use the module right after this
    // call.
    if (!damLQPDM)
        throw ENoPlanDataModule(QStringLiteral("The plan data module does not exist"));
}

QString Datatype2_CopyMaxLen(const QString& S, int Limit)
{
    if (S.size() <= Limit)
        return S;
    if (Limit <= 0)
        return QString();
    // The unit at position Limit (1-based) is S[Limit - 1].
    if (S.at(Limit - 1).isHighSurrogate())
        return S.left(Limit - 1);
    return S.left(Limit);
}

// ---- The map of step ids ---------------------------------------------------------------

namespace {

// Lines in insertion order and a hash for the lookups; one map for the
// process, guarded because a copy may run on the import's worker.
struct TKMSeqNoMap
{
    std::mutex Lock;
    QStringList Lines;
    QHash<int, int> Index; // old id -> line index
};

TKMSeqNoMap& KMSeqNoMap()
{
    // A function-local static, built once on first use with thread-safe initialization.
    static TKMSeqNoMap map;
    return map;
}

} // namespace

int Datatype2_KMSeqNoMapAdd(int OldKMSeqNo, int NewKMSeqNo)
{
    // Non-positive ids are rejected with -1 and not stored.
    if (OldKMSeqNo <= 0 || NewKMSeqNo <= 0)
        return -1;
    TKMSeqNoMap& map = KMSeqNoMap();
    std::lock_guard lock(map.Lock);
    const auto found = map.Index.constFind(OldKMSeqNo);
    // An old id that is already present returns its line index; the first new id stays and a later
    // one is dropped.
    if (found != map.Index.constEnd())
        return found.value();
    // For example, old 12 and new 40 give the line "12=40".
    map.Lines.append(QStringLiteral("%1=%2").arg(OldKMSeqNo).arg(NewKMSeqNo));
    const int index = static_cast<int>(map.Lines.size()) - 1;
    map.Index.insert(OldKMSeqNo, index);
    return index;
}

int Datatype2_KMSeqNoMapGet(int OldKMSeqNo)
{
    // A non-positive or unknown id maps to itself.
    if (OldKMSeqNo <= 0)
        return OldKMSeqNo;
    TKMSeqNoMap& map = KMSeqNoMap();
    std::lock_guard lock(map.Lock);
    const auto found = map.Index.constFind(OldKMSeqNo);
    if (found == map.Index.constEnd())
        return OldKMSeqNo;
    const QString& line = map.Lines.at(found.value());
    bool ok = false;
    // Parses the text after '=': "12=40" gives 40. An unparsable line falls back to the old id.
    const int value = line.mid(line.indexOf(u'=') + 1).toInt(&ok);
    return ok ? value : OldKMSeqNo;
}

QStringList Datatype2_KMSeqNoMapLines()
{
    TKMSeqNoMap& map = KMSeqNoMap();
    std::lock_guard lock(map.Lock);
    // A copy is taken under the lock.
    return map.Lines;
}

void Datatype2_KMSeqNoMapClear()
{
    TKMSeqNoMap& map = KMSeqNoMap();
    std::lock_guard lock(map.Lock);
    map.Lines.clear();
    map.Index.clear();
}

// ---- Name and value parts, binary searches -------------------------------------------

QString Datatype2_GetNamePart(const QString& S, QChar Separator)
{
    if (Separator.isNull())
        return QString();
    const qsizetype at = S.indexOf(Separator);
    return at < 0 ? QString() : S.left(at);
}

QString Datatype2_GetValuePart(const QString& S, const QString& Name)
{
    if (S.isEmpty())
        return QString();
    // The name is assumed to open S, followed by one separator: "abc=5" with Name "abc" gives "5".
    return S.mid(Name.size() + 1);
}

namespace {

// The list must be sorted by the key under case-sensitive comparison. The result is -1 when the
// key is absent.
template <class KeyOf>
int BinarySearch(const QStringList& List, const QString& Key, KeyOf keyOf)
{
    int lo = 0;
    int hi = static_cast<int>(List.size()) - 1;
    while (true) {
        if (hi < lo)
            return -1;
        // A window of two elements is checked at both ends directly.
        if (hi - lo == 1) {
            if (QString::compare(keyOf(List.at(lo)), Key, Qt::CaseSensitive) == 0)
                return lo;
            if (QString::compare(keyOf(List.at(hi)), Key, Qt::CaseSensitive) == 0)
                return hi;
            return -1;
        }
        // The midpoint rounds up: lo 0 and hi 4 give 2.
        const int mid = (lo + hi + 1) / 2;
        const int c = QString::compare(keyOf(List.at(mid)), Key, Qt::CaseSensitive);
        if (c == 0)
            return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
}

} // namespace

int Datatype2_IndexOfName_BS(const QStringList* List, const QString& Name, QChar Separator)
{
    if (!List)
        return -1;
    // The key is the text before the first separator, or the whole line when there is none.
    return BinarySearch(*List, Name, [Separator](const QString& line) {
        const qsizetype at = line.indexOf(Separator);
        return at < 0 ? line : line.left(at);
    });
}

int Datatype2_IndexOf_BS(const QStringList* List, const QString& S)
{
    if (!List)
        return -1;
    return BinarySearch(*List, S, [](const QString& line) { return line; });
}

// ---- Amounts, parts, sub-records -------------------------------------------------------

double Datatype2_KingakuCheck(double Kingaku, const QString& RateCD, int CheckOverFlg, int DispDialogFlg)
{
    const THVSetUp& setup = HVSetUp();
    int decimals = setup.KingakuDecimal;
    // A rate code that is set and differs from the standard one, with setting 70 on, forces 2
    // decimals.
    if (setup.Rate_use && !RateCD.isEmpty() && RateCD != setup.StdRateCD && setup.GetUserCode(70))
        decimals = 2;
    return ::OrvelKingakuCheck(Kingaku, CheckOverFlg != 0, DispDialogFlg != 0, decimals);
}

int Datatype2_CompareBuhinSeqNo(const TBuhin* A, const TBuhin* B)
{
    return A->SeqNo - B->SeqNo;
}

void DeleteKeikakuSub(std::unique_ptr<TKeikakuSub>& Sub)
{
    if (!Sub)
        return;
    // A stored record is only flagged for deletion; a new one (dsNew) is freed and the pointer
    // nulled.
    if (Sub->Status != dsNew)
        Sub->DeleteFlg = true;
    else
        Sub.reset();
}

// ---- Clipboard columns -------------------------------------------------------------------

QString Datatype2_GetField(const QStringList& FieldData, int High, int IndexS, int Offset)
{
    const int index = IndexS + Offset;
    // Limited both by High and by the list size; out of range gives empty text.
    if (index < 0 || index > High || index >= FieldData.size())
        return QString();
    return FieldData.at(index);
}

QString Datatype2_JissekiCopyText(bool CopyFlg, const TKoutei* Koutei)
{
    // Fourteen tabs give the same column count as the fourteen values below, each of which is
    // prefixed by a tab.
    if (!CopyFlg || !Koutei || Koutei->JoutaiKubun != 1)
        return QString(14, u'\t');
    const QStringList values = {
        (Koutei->KeikakuSt != 0 && Koutei->KeikakuEd != 0) ? QStringLiteral("1") : QStringLiteral("0"),
        Koutei->KikaiCodeJ,   Koutei->KikaiNM_J,   Koutei->TantoCodeJ,     Koutei->TantoNM_J,
        Koutei->SiCodeJ,      Koutei->SINM_S_J,    Koutei->FJMaeTantoCD,   Koutei->FJMaeTantoNM,
        Koutei->AtodantantoCDJ, Koutei->JJIGUCD,   Koutei->FJJiguNM,       Koutei->FSiWariCD,
        Koutei->SiWARINM};
    QString text;
    for (const QString& v : values)
        text += u'\t' + v;
    return text;
}

void Datatype2_JissekiPasteText(bool PasteFlg, TKoutei* Koutei, const QStringList& FieldData, int High, int IndexS)
{
    if (!PasteFlg || !Koutei)
        return;
    auto F = [&](int n) { return Datatype2_GetField(FieldData, High, IndexS, n); };
    bool ok = false;
    const int flag = F(203).toInt(&ok);
    const TWaritukeKbn kind = Koutei->WaritukeKbn();
    // Pasted when column 203 holds a non-zero number, or when the step's kind is neither wkTujyo
    // nor wkSiireGaicyu. Columns 210 to 212 are not read.
    if ((ok && flag != 0) || (kind != wkTujyo && kind != wkSiireGaicyu)) {
        Koutei->SetKikaiCode(F(204));
        Koutei->KikaiName = F(205);
        Koutei->SetTantoCode(F(206));
        Koutei->TantoName = F(207);
        Koutei->SetSiCode(F(208));
        Koutei->SiName = F(209);
        Koutei->SetJiguCD(F(213));
        Koutei->JiguNm = F(214);
        Koutei->SetSiWARICD(F(215));
        Koutei->SiWARINM = F(216);
    }
}
