/*
 * Keeps the PERT chart's date choices in four int items that are read in one of two layouts,
 * chosen by PERT_SavedNewSys_21261. In the legacy layout an item holds a single choice number; in
 * the new-style layout each bool is one bit. The getters decode whichever layout the flag names.
 * Each setter first runs MakeNewStyle, which converts all four items at once, then writes its own
 * item, so a record never mixes layouts.
 */
#include "plan/schedule/pert_setup.h"

#include <QString>

#include "common/kotei_lib.h"

void TPertSetUpRec::Initialize()
{
    PERT_BUHIN_COLUMN_MAX_DEFAULT = {15, 15, 15};
    PERT_BUHIN_COLUMN_MAX_LEVEL = 15;
    PERT_SETUP_BUHIN_SELECT.clear();
    PERT_BUHIN_COLUMN_MAX = {0, 0, 0};
    YojitsuTaihi1 = yjtKeiH;
    YojitsuTaihi2 = yjtJK;
    Max_Pert_Buhin_Column_Max = gloKoteiLib_GetMaxLength(QStringLiteral("BUNM"), QString());
    // Clearing the flag makes the getters read the date items in the legacy layout until a setter
    // runs; Initialize leaves the items themselves as they are.
    PERT_SavedNewSys_21261 = false;
}

int PackPertFlags2(bool First, bool Second)
{
    // Example: (false, true) gives 2 and (true, true) gives 3.
    return (First ? 1 : 0) | (Second ? 2 : 0);
}

int PackPertFlags6(bool F1, bool F2, bool F3, bool F4, bool F5, bool F6)
{
    return (F1 ? 1 : 0) | (F2 ? 2 : 0) | (F3 ? 4 : 0) | (F4 ? 8 : 0) | (F5 ? 16 : 0) | (F6 ? 32 : 0);
}

void UnpackPertFlags2(int Value, bool& First, bool& Second)
{
    First = Second = false;
    // A negative value reads all False even when its low bits are set.
    if (Value > 0) {
        First = (Value & 1) != 0;
        Second = (Value & 2) != 0;
    }
}

void UnpackPertFlags6(int Value, bool& F1, bool& F2, bool& F3, bool& F4, bool& F5, bool& F6)
{
    bool* flags[] = {&F1, &F2, &F3, &F4, &F5, &F6};
    for (int i = 0; i < 6; ++i)
        *flags[i] = Value > 0 && (Value & (1 << i)) != 0;
}

void TPertSetUpRec::Get2(int Value, bool& YmdS, bool& YmdE) const
{
    if (PERT_SavedNewSys_21261) {
        UnpackPertFlags2(Value, YmdS, YmdE);
        return;
    }
    YmdS = Value == 0;
    YmdE = Value == 1;
}

void TPertSetUpRec::Get_PERT_DISPNITTEI(bool& YmdS, bool& YmdE) const
{
    Get2(PERT_DISPNITTEI, YmdS, YmdE);
}

void TPertSetUpRec::Get_PERT_WARITUKE(bool& YmdS, bool& YmdE) const
{
    Get2(PERT_WARITUKE, YmdS, YmdE);
}

void TPertSetUpRec::Get_PERT_KANRYO(bool& YmdS, bool& YmdE) const
{
    Get2(PERT_KANRYO, YmdS, YmdE);
}

void TPertSetUpRec::Get_PERT_KEIKAKU(bool& Saisou, bool& SaisouYmdS, bool& SaisouYmdE, bool& Saichi,
                                     bool& SaichiYmdS, bool& SaichiYmdE) const
{
    if (PERT_SavedNewSys_21261) {
        UnpackPertFlags6(PERT_KEIKAKU, Saisou, SaisouYmdS, SaisouYmdE, Saichi, SaichiYmdS, SaichiYmdE);
        return;
    }
    const int v = PERT_KEIKAKU;
    // Example: legacy 3 gives only Saichi and SaichiYmdE, which MakeNewStyle then stores as 8 | 32
    // = 40.
    Saisou = v == 0 || v == 2;
    SaisouYmdS = v == 0;
    SaisouYmdE = v == 2;
    Saichi = v == 1 || v == 3;
    SaichiYmdS = v == 1;
    SaichiYmdE = v == 3;
}

void TPertSetUpRec::MakeNewStyle()
{
    if (PERT_SavedNewSys_21261)
        return;
    // All four items are read through the getters while the flag is still false, so each decodes
    // as legacy, and into locals before any item is overwritten.
    bool a = false, b = false;
    Get_PERT_DISPNITTEI(a, b);
    const int dispNittei = PackPertFlags2(a, b);
    Get_PERT_WARITUKE(a, b);
    const int warituke = PackPertFlags2(a, b);
    Get_PERT_KANRYO(a, b);
    const int kanryo = PackPertFlags2(a, b);
    bool f[6] = {};
    Get_PERT_KEIKAKU(f[0], f[1], f[2], f[3], f[4], f[5]);
    PERT_DISPNITTEI = dispNittei;
    PERT_WARITUKE = warituke;
    PERT_KANRYO = kanryo;
    PERT_KEIKAKU = PackPertFlags6(f[0], f[1], f[2], f[3], f[4], f[5]);
    // A record already new-style returns at the top, so a second call cannot repack packed bits as
    // if they were legacy numbers.
    PERT_SavedNewSys_21261 = true;
}

void TPertSetUpRec::Set_PERT_DISPNITTEI(bool YmdS, bool YmdE)
{
    // Converting first matters: otherwise the other three items would keep legacy numbers that are
    // unpacked as bits once the flag is set.
    MakeNewStyle();
    PERT_DISPNITTEI = PackPertFlags2(YmdS, YmdE);
}

void TPertSetUpRec::Set_PERT_WARITUKE(bool YmdS, bool YmdE)
{
    MakeNewStyle();
    PERT_WARITUKE = PackPertFlags2(YmdS, YmdE);
}

void TPertSetUpRec::Set_PERT_KANRYO(bool YmdS, bool YmdE)
{
    MakeNewStyle();
    PERT_KANRYO = PackPertFlags2(YmdS, YmdE);
}

void TPertSetUpRec::Set_PERT_KEIKAKU(bool Saisou, bool SaisouYmdS, bool SaisouYmdE, bool Saichi, bool SaichiYmdS,
                                     bool SaichiYmdE)
{
    MakeNewStyle();
    PERT_KEIKAKU = PackPertFlags6(Saisou, SaisouYmdS, SaisouYmdE, Saichi, SaichiYmdS, SaichiYmdE);
}
