// Process-pattern insertion: one new step per pattern row, with ids from the
// number service, codes and minutes from the row and gap, allowance flags
// and allocation kind from the process master; then the groups the rows
// mark.

#include <QList>

#include <algorithm>
#include <limits>
#include <optional>

#include "common/master_dm.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei_group.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/text.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"

namespace {

// The fixed minutes of a row for a part quantity: each component times the
// quantity when the row says so. Computed in 64 bits; the caller checks the
// range before anything is inserted.
struct TRowMinutes
{
    qint64 Maedan = 0, Yujin = 0, Mujin = 0, Atodan = 0;
    bool Fits() const
    {
        constexpr qint64 lo = std::numeric_limits<int>::min();
        constexpr qint64 hi = std::numeric_limits<int>::max();
        for (qint64 v : {Maedan, Yujin, Mujin, Atodan})
            if (v < lo || v > hi)
                return false;
        return true;
    }
};

TRowMinutes MinutesOf(const TKPtnMstRec& Row, qint64 Quantity)
{
    auto times = [Quantity](int Minutes, int Cal) {
        const qint64 factor = Cal != 0 ? Quantity : 1;
        qint64 product = 0;
        if (__builtin_mul_overflow(static_cast<qint64>(Minutes), factor, &product))
            return std::numeric_limits<qint64>::max();
        return product;
    };
    return {times(Row.MaedanH, Row.MaeDanCal), times(Row.YujinH, Row.YujinCal), times(Row.MujinH, Row.MujinCal),
            times(Row.AtodanH, Row.AtodanCal)};
}

// What the insertion reads of a process-master row.
struct TProcessMaster
{
    bool Found = false;
    int JIKANKAKUD = 0, JIKANKAKUH = 0;
    int ALLOWMAEDANH = 0, ALLOWYUJINH = 0, ALLOWMUJINH = 0, ALLOWATODANH = 0;
    int WARITUKEKBN = 0;
    int CAMFLG = 0, INFOFLG = 0, CAMMAKEFLG = 0, CAMLT = 0;
    QString DEPLOYBUCD, DEPLOYKOTEIPTNCD;
};

// The table stays locked from the Locate to the last read: the main thread
// may look up the same kind and move the cursor.
TProcessMaster ReadProcessMaster(const QString& KouteiCode)
{
    TProcessMaster m;
    if (!MasterDM)
        return m;
    auto lock = MasterDM->LockTable(hvmstKouteiK);
    THVDataSet* ds = MasterDM->Locate(hvmstKouteiK, KouteiCode);
    if (!ds || ds->Eof())
        return m;
    auto integer = [ds](const char* Name) { return HVCellAsInteger(ds->FieldByName(QString::fromLatin1(Name))); };
    auto text = [ds](const char* Name) { return HVCellAsString(ds->FieldByName(QString::fromLatin1(Name))); };
    m.Found = true;
    m.JIKANKAKUD = integer("JIKANKAKUD");
    m.JIKANKAKUH = integer("JIKANKAKUH");
    m.ALLOWMAEDANH = integer("ALLOWMAEDANH");
    m.ALLOWYUJINH = integer("ALLOWYUJINH");
    m.ALLOWMUJINH = integer("ALLOWMUJINH");
    m.ALLOWATODANH = integer("ALLOWATODANH");
    m.WARITUKEKBN = integer("WARITUKEKBN");
    m.CAMFLG = integer("CAMFLG");
    m.INFOFLG = integer("INFOFLG");
    m.CAMMAKEFLG = integer("CAMMAKEFLG");
    m.CAMLT = integer("CAMLT");
    m.DEPLOYBUCD = text("DEPLOYBUCD");
    m.DEPLOYKOTEIPTNCD = text("DEPLOYKOTEIPTNCD");
    return m;
}

std::optional<QString> SupplierShortName(const QString& SiCode)
{
    if (!MasterDM)
        return std::nullopt;
    auto lock = MasterDM->LockTable(hvmstSiireMst);
    THVDataSet* ds = MasterDM->Locate(hvmstSiireMst, SiCode);
    if (!ds || ds->Eof())
        return std::nullopt;
    return HVCellAsString(ds->FieldByName(QStringLiteral("SINM_S")));
}

} // namespace

int DrawPlanNumber(const QString& Key, int Count)
{
    Datatype2_RequirePlanDataModule();
    const int number = damLQPDM->HATUBAN()->GetNext(Key, Count);
    if (number == -1)
        throw EPatternInsertError(gloOrvelLib_GetCaption(
            Key == QLatin1String("KEIKAKUMST") ? QStringLiteral("MES_PTNINS_NOKMSEQNO")
                                               : QStringLiteral("MES_PTNINS_NOGRSEQNO")));
    return number;
}

int TGroupRunNumbers::Next(int Old)
{
    if (Old == 0) {
        FPrev = 0;
        return 0;
    }
    if (Old != FPrev)
        FNew = DrawPlanNumber(QStringLiteral("GRSEQNO"), 1);
    FPrev = Old;
    return FNew;
}

void TKeikaku::KoteiPtnAdd(int Position, const TKPtnMstRecArray& KPTNMSTS, int IdBlock)
{
    const TKPtnMstRecArray rows = KPTNMSTS;
    const int highIndex = static_cast<int>(rows.size()) - 1;
    const int partNo = FSelBuSeqNo == 0 ? 1 : FSelBuSeqNo;
    TBuhin* part = GetBuhin(partNo);
    Datatype2_RequirePlanDataModule();

    // Everything that can refuse the insertion is settled before the first
    // step exists: the minutes of every row, then an id for every row (the
    // same requests as one per row, so one block serves the pattern).
    const qint64 quantity = part->Suryo_Int();
    std::vector<TRowMinutes> minutes;
    minutes.reserve(rows.size());
    for (const TKPtnMstRec& row : rows) {
        minutes.push_back(MinutesOf(row, quantity));
        if (!minutes.back().Fits())
            throw EPatternInsertError(
                gloOrvelLib_GetMessage(QStringLiteral("MES_PTNINS_MINUTESOVER"), plat::Trim(row.KoteiCd)));
    }
    std::vector<int> ids;
    ids.reserve(rows.size());
    const int block = std::max(highIndex + 1, IdBlock);
    for (size_t n = 0; n < rows.size(); ++n)
        ids.push_back(DrawPlanNumber(QStringLiteral("KEIKAKUMST"), block));

    if (FSelBuSeqNo == 0)
        SetSelBuSeqNo(1);
    const THVSetUp& setup = HVSetUp();
    const bool userCode29 = setup.GetUserCode(29);
    const bool userCode78 = setup.GetUserCode(78);

    int i = Position < 0 ? 1 : Position;
    if (i > part->KouteiCount())
        i = part->KouteiCount();
    const int firstNo = i + 1;

    for (size_t n = 0; n < rows.size(); ++n) {
        const TKPtnMstRec& row = rows[n];
        TKoutei* k = part->KouteiCount() == 0 ? part->KouteiInsL() : i == 0 ? part->KouteiInsF() : part->KouteiInsA(i);
        k->NewKMSEQNO(ids[n]);
        k->SetKouteiCode(plat::Trim(row.KoteiCd));
        k->KouteiRyaku = plat::TrimRight(row.KoteiNm_S);
        k->KouteiName = plat::TrimRight(row.KoteiNm);

        const TProcessMaster master = ReadProcessMaster(k->KouteiCode());
        if (master.Found) {
            if (master.JIKANKAKUD != 0 || master.JIKANKAKUH != 0) {
                k->KankakuD = master.JIKANKAKUD;
                k->KankakuT = master.JIKANKAKUH;
            }
            // The master marks the components that are NOT allowed.
            k->ALLOWMAEDANH = master.ALLOWMAEDANH == 0;
            k->ALLOWYUJINH = master.ALLOWYUJINH == 0;
            k->ALLOWMUJINH = master.ALLOWMUJINH == 0;
            k->ALLOWATODANH = master.ALLOWATODANH == 0;
            if (userCode78) {
                k->CAMFLG = master.CAMFLG == 1;
                k->INFOFLG = master.INFOFLG == 1;
                k->CAMMAKEFLG = master.CAMMAKEFLG == 1;
                k->DEPLOYBUCD = master.DEPLOYBUCD;
                k->DEPLOYKOTEIPTNCD = master.DEPLOYKOTEIPTNCD;
                k->CAMLT = master.CAMLT;
            }
        }
        k->SetSiCode(plat::Trim(row.KoteiSiCd));
        k->SetSiWARICD(QString());
        k->Torikbn = row.KoteiToriKbn;

        if (!master.Found)
            k->SetWaritukeKbn(wkTujyo);
        else if (master.WARITUKEKBN >= wkTujyo && master.WARITUKEKBN <= wkKorogasi)
            k->SetWaritukeKbn(static_cast<TWaritukeKbn>(master.WARITUKEKBN));
        if (k->IsOutSourcing())
            k->SetWaritukeKbn(wkSiireGaicyu);
        k->ReadWaritukeKbn = k->WaritukeKbn();

        if (!k->SiCode().isEmpty())
            if (const std::optional<QString> name = SupplierShortName(k->SiCode()))
                k->SiName = *name;

        const TRowMinutes& m = minutes[n];
        k->KEIKOMAEDANH = static_cast<int>(m.Maedan);
        k->KEIKOYUJINH = static_cast<int>(m.Yujin);
        k->KEIKOMUJINH = static_cast<int>(m.Mujin);
        k->KEIKOATODANH = static_cast<int>(m.Atodan);
        k->NissuK = row.Nisuu;
        k->SetKousuK(m.Maedan + m.Yujin + m.Mujin + m.Atodan);

        // The writer keeps 0 for a step that is not wkTujyo; the row's
        // multi-piece mark applies only where no person change is set.
        k->SetTANTOGAEKBN(row.TantoGaeKBN);
        k->TADAISETKBN = k->TANTOGAEKBN() == 0 ? row.Tadaikbn : 0;

        if (userCode29) {
            k->GKouteiCode = row.GKouteiCode;
            k->GKouteiName = row.GKouteiName;
            k->GHimokuCode = row.GHimokuCode;
            k->GHimokuName = row.GHimokuName;
            k->MituTanka = row.MituTanka;
            k->YTanka = row.YTanka;
            k->MTanka = row.MTanka;
            k->KinSum = 0;
        }
        if (setup.Kotei_SagyoCD_BToK == 0 && k->SagyoCode.isEmpty()) {
            k->SagyoCode = part->SagyoCode();
            k->SagyoName = part->SagyoName();
            k->SagyoColor = part->SagyoColor();
        }
        if (k->FuryoCode.isEmpty()) {
            k->FuryoCode = part->FURYOCD;
            k->FuryoName = part->FURYONM;
            k->FuryoColor = part->FURYOCOLOR;
        }
        ++i;
    }

    KouteiColCalc2();
    KoteiPtnGroupAdd(firstNo, rows);
    SetChanged(true);
}

void TKeikaku::KoteiPtnGroupAdd(int FirstNo, const TKPtnMstRecArray& KPTNMSTS)
{
    if (!HVSetUp().GetUserCode(71) || FirstNo <= 0)
        return;
    const int savedKo = FSelKoSeqNo;
    const int savedSt = FSelKoStSeqNo;
    const int savedEd = FSelKoEdSeqNo;
    auto restore = [&] {
        SetSelKoSeqNo(savedKo);
        SetSelKoStSeqNo(savedSt);
        SetSelKoEdSeqNo(savedEd);
        if (TBuhin* b = GetSelectBuhins(0))
            for (int j = 1; j <= b->KouteiCount(); ++j)
                b->KouteiList[static_cast<size_t>(j - 1)]->Selected =
                    j == savedKo || (savedSt <= j && j <= savedEd);
    };

    // Tries St..Ed as a group of Kind on the first selected part; false
    // when there is no such part (the range stays open).
    auto tryRange = [this](int St, int Ed, TKouteiGroup Kind) {
        TBuhin* b = GetSelectBuhins(0);
        if (!b)
            return false;
        for (int j = 1; j <= b->KouteiCount(); ++j)
            b->KouteiList[static_cast<size_t>(j - 1)]->Selected = St <= j && j <= Ed;
        SetSelKoStSeqNo(St);
        SetSelKoEdSeqNo(Ed);
        TKouteiGroups enabled;
        CheckGroupEnabled(enabled, nullptr);
        if (enabled.Contains(Kind)) {
            GroupAdd(DrawPlanNumber(QStringLiteral("GRSEQNO"), 1), Kind);
        }
        return true;
    };

    try {
        const int count = static_cast<int>(KPTNMSTS.size());
        // Pass 1: ranges opened by 1, 3, 5 and closed by 2, 4, 6; the
        // closing row decides the kind.
        int st = 0, ed = 0;
        for (int n = 0; n < count; ++n) {
            const int mark = KPTNMSTS[static_cast<size_t>(n)].GroupKbn;
            const int step = FirstNo + n;
            if (mark == 1 || mark == 3 || mark == 5) {
                st = step;
                ed = 0;
            } else if (mark == 2 || mark == 4 || mark == 6) {
                ed = step;
                if (st <= 0) {
                    ed = 0;
                } else if (ed > st) {
                    const TKouteiGroup kind = mark == 2 ? kgJunfudo : mark == 4 ? kgMatome : kgRenzoku;
                    if (tryRange(st, ed, kind))
                        st = ed = 0;
                }
            }
        }
        // Pass 2: chain ranges over the rows marked 1, one turn past the
        // last row; an unmarked row does not reset the start.
        st = ed = 0;
        for (int n = 0; n <= count; ++n) {
            if (n < count && KPTNMSTS[static_cast<size_t>(n)].JunKoKbn == 1) {
                if (st <= 0) {
                    st = FirstNo + n;
                    ed = 0;
                } else {
                    ed = FirstNo + n;
                }
            } else if (st > 0 && ed > 0 && ed > st) {
                if (tryRange(st, ed, kgJunkotei))
                    st = ed = 0;
            }
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}
