// The plan data module's small questions: production numbers, title key,
// program options, allocation-kind grid texts, the Gantt hook, the PERT
// set-up reader and the members a host window sets.

#include "plan/module/dam_lqpdm.h"

#include <algorithm>

#include "common/helvin_dm.h"
#include "plan/model/keikaku.h"
#include "plan/schedule/pert_setup.h"
#include "platform/window_messages.h"
#include "util/cv_ini_file.h"
#include "util/hv_setup.h"

namespace {

bool UserCode(int n)
{
    return HVSetUp().GetUserCode(n);
}

} // namespace

// Prefers the production number as read when one exists. A null plan gives an empty string.
QString TdamLQPDM::GetSEIZONO(TKeikaku* AKeikaku) const
{
    if (!AKeikaku)
        return QString();
    return AKeikaku->ReadSeizoNo.isEmpty() ? AKeikaku->SeizoNo : AKeikaku->ReadSeizoNo;
}

// Kind 22 maps to WRB8800 and kind 30 to LQP5800. Every other kind maps to LQP4800.
QString TdamLQPDM::TitleResourceKey() const
{
    if (ProgramKind == 22)
        return QStringLiteral("WRB8800");
    if (ProgramKind == 30)
        return QStringLiteral("LQP5800");
    return QStringLiteral("LQP4800");
}

// Kind 29 defers to the base class. Kind 30 is restricted under user code 71 or 82. All other
// kinds are never restricted.
bool TdamLQPDM::GetEditRestriction() const
{
    if (ProgramKind == 29)
        return TLqpModuleBase::EditRestriction();
    if (ProgramKind == 30)
        return UserCode(71) || UserCode(82);
    return false;
}

// True only when rates are in use, the code is given, it differs from the standard rate code, and
// user code 70 is on.
bool TdamLQPDM::IsUsed_SpDecimalLenght(const QString& RateCD) const
{
    const THVSetUp& s = HVSetUp();
    return s.Rate_use && !RateCD.isEmpty() && RateCD != s.StdRateCD && s.GetUserCode(70);
}

bool TdamLQPDM::UseGridLimitRange_CaseUC67() const
{
    return UserCode(67) && ProgramKind == 29;
}

bool TdamLQPDM::UseRenzokuGR_CaseUC67() const
{
    return UserCode(67) && ProgramKind == 29;
}

bool TdamLQPDM::UseKeikakuBufferFlg() const
{
    return UserCode(78) && ProgramKind == 29;
}

namespace {

// The leading digit of a grid text, 0 for none.
int GridNumber(const QString& Value)
{
    // isDigit also accepts non-ASCII digits, so the test against '9' rejects them. For example, "
    // 3:x" gives 3 and "x" gives 0.
    const QString text = Value.trimmed();
    if (text.isEmpty() || !text.at(0).isDigit() || text.at(0).unicode() > '9')
        return 0;
    return text.at(0).unicode() - '0';
}

} // namespace

// A number outside wkTujyo through wkBucket falls back to wkTujyo.
TWaritukeKbn TdamLQPDM::WaritukeKbnGetArray(const QString& Value) const
{
    const int n = GridNumber(Value);
    return n >= wkTujyo && n <= wkBucket ? static_cast<TWaritukeKbn>(n) : wkTujyo;
}

QString TdamLQPDM::WaritukeKbnGetGrid(const QString& Value) const
{
    return WaritukeKbnSetGridN(GridNumber(Value));
}

// Returns empty when the number is out of range, when it is the bucket kind outside bucket mode,
// or when damLQPDM is null. Otherwise it asks the damLQPDM instance, not this one.
QString TdamLQPDM::WaritukeKbnSetGridN(int WKbn) const
{
    if (WKbn < wkTujyo || WKbn > wkBucket || (WKbn == wkBucket && !IsBucketMode()) || !damLQPDM)
        return QString();
    return damLQPDM->WaritukeKbnSetGridW(static_cast<TWaritukeKbn>(WKbn));
}

// The bucket text also requires user code 51. A value outside the listed cases gives an empty
// string.
QString TdamLQPDM::WaritukeKbnSetGridW(TWaritukeKbn WKbn) const
{
    switch (WKbn) {
    case wkTujyo:
    case wkTadai:
    case wkSiireGaicyu:
    case wkRenzoku:
    case wkKorogasi:
        return cnWARITUKEKBN[static_cast<size_t>(WKbn)];
    case wkBucket:
        return UserCode(51) ? cnWARITUKEKBN[wkBucket] : QString();
    }
    return QString();
}

// Only under user code 7. Sends the step id as the first parameter to the TGanttForm window.
void TdamLQPDM::SetGantt(int KMSEQNO) const
{
    if (!UserCode(7))
        return;
    plat::SendWindowMessage(QStringLiteral("TGanttForm"), GanttShowStepMessage, KMSEQNO, 0);
}

// Throws when there is no record. Initialize runs first, so any key missing from the file takes
// the default written here. The part items ITEMNO0 through ITEMNO5 default to 1, 2, 4, 3, 8 and 7.
void TdamLQPDM::ReadIniFilePertSetUp(const TCvMemIniFile& IniFile, const QString& Section, const QString& Lang)
{
    TPertSetUpRec* rec = PertSetUpRec();
    if (!rec)
        throw Exception(QStringLiteral("The PERT set-up is read before the plan data module was created"));
    const QString buhin = QStringLiteral("PERT_SETUP_BUHIN");
    rec->Initialize();
    static const int kItemDefaults[6] = {1, 2, 4, 3, 8, 7};
    rec->PERT_SETUP_BUHIN_SELECT.assign(6, 0);
    for (int i = 0; i < 6; ++i)
        rec->PERT_SETUP_BUHIN_SELECT[static_cast<size_t>(i)] =
            IniFile.ReadInteger(buhin, QStringLiteral("ITEMNO%1").arg(i), kItemDefaults[i]);
    // Only this key is prefixed with Lang. The keys that follow are shared across languages.
    rec->PERT_DISPNITTEI = IniFile.ReadInteger(Section, Lang + QStringLiteral("PERT_DISPNITTEI"), 0);
    rec->PERT_KEIKAKU = IniFile.ReadInteger(Section, QStringLiteral("PERT_KEIKAKU"), 1);
    rec->PERT_WARITUKE = IniFile.ReadInteger(Section, QStringLiteral("PERT_WARITUKE"), 1);
    rec->PERT_KANRYO = IniFile.ReadInteger(Section, QStringLiteral("PERT_KANRYO"), 1);
    rec->PERT_SavedNewSys_21261 = IniFile.ReadBool(Section, QStringLiteral("PERT_SavedNewSys_21261"), false);
    static const bool kPrintDefaults[5] = {true, true, false, true, false};
    // The print flags use keys "0" through "4" in GANTT_SETUP_KOTEI.
    for (int j = 0; j < 5; ++j)
        rec->GANTT_KOTEI_PRINT_SELECT[static_cast<size_t>(j)] =
            IniFile.ReadBool(QStringLiteral("GANTT_SETUP_KOTEI"), QString::number(j), kPrintDefaults[j]);
    // Keys COLMAX1 through COLMAX3 fall back to their per-column default. With a maximum of 10, a
    // stored 15 becomes 10.
    for (size_t j = 0; j < 3; ++j) {
        const int read = IniFile.ReadInteger(buhin, QStringLiteral("COLMAX%1").arg(j + 1),
                                             rec->PERT_BUHIN_COLUMN_MAX_DEFAULT[j]);
        // Only the upper bound applies: a negative width stays as read.
        rec->PERT_BUHIN_COLUMN_MAX[j] = std::min(rec->Max_Pert_Buhin_Column_Max, read);
    }
    rec->PERT_BUHIN_COLUMN_MAX_LEVEL = IniFile.ReadInteger(buhin, QStringLiteral("COLMAX_LV"), 0);
    // A number outside the comparison kinds takes the key's default.
    auto taihi = [&](const QString& Key, TYojitsuTaihiKbn Default) {
        // For example, a stored value outside yjtKeiH through yjtKakoSuryoJ gives yjtKeiH for the
        // first key and yjtJK for the second.
        const int v = IniFile.ReadInteger(QStringLiteral("PERT_SETUP_KOTEI"), Key, Default);
        return v >= yjtKeiH && v <= yjtKakoSuryoJ ? static_cast<TYojitsuTaihiKbn>(v) : Default;
    };
    rec->YojitsuTaihi1 = taihi(QStringLiteral("YOJITSUTAIHI1"), yjtKeiH);
    rec->YojitsuTaihi2 = taihi(QStringLiteral("YOJITSUTAIHI2"), yjtJK);
}

// X is held in the high 32 bits and Y in the low 32 bits, so one atomic load always returns a pair
// written together.
TdamLQPDM::TProgressPoint TdamLQPDM::ProgressPos() const
{
    const std::int64_t v = FProgressPos.load();
    TProgressPoint p;
    p.X = static_cast<int>(static_cast<std::uint64_t>(v) >> 32);
    p.Y = static_cast<int>(static_cast<std::uint32_t>(v & 0xffffffff));
    return p;
}

// Going through uint32 keeps the bits of negative values. For example, Y = -1 is stored as
// 0xffffffff and reads back as -1. X = 2 with Y = 5 is stored as 0x0000000200000005.
void TdamLQPDM::SetProgressPos(int X, int Y)
{
    FProgressPos = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(X)) << 32)
                                             | static_cast<std::uint32_t>(Y));
}
