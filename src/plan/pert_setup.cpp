/*
 * Resets the PERT set-up record, and packs boolean flags into an int with one bit per flag in
 * argument order, or unpacks them again.
 */
#include "plan/pert_setup.h"

#include <QString>

#include "common/kotei_lib.h"

void TPertSetUpRec::Initialize()
{
    PERT_BUHIN_COLUMN_MAX_DEFAULT = {15, 15, 15};
    PERT_BUHIN_COLUMN_MAX_LEVEL = 15;
    PERT_SETUP_BUHIN_SELECT.clear();
    // The working column maxima start at zero, while the defaults hold 15 each.
    PERT_BUHIN_COLUMN_MAX = {0, 0, 0};
    YojitsuTaihi1 = yjtKeiH;
    YojitsuTaihi2 = yjtJK;
    Max_Pert_Buhin_Column_Max = gloKoteiLib_GetMaxLength(QStringLiteral("BUNM"), QString());
    PERT_SavedNewSys_21261 = false;
}

int PackPertFlags2(bool First, bool Second)
{
    // Example: PackPertFlags2(false, true) gives 2, and both true gives 3.
    return (First ? 1 : 0) | (Second ? 2 : 0);
}

int PackPertFlags6(bool F1, bool F2, bool F3, bool F4, bool F5, bool F6)
{
    return (F1 ? 1 : 0) | (F2 ? 2 : 0) | (F3 ? 4 : 0) | (F4 ? 8 : 0) | (F5 ? 16 : 0) | (F6 ? 32 : 0);
}

void UnpackPertFlags2(int Value, bool& First, bool& Second)
{
    First = Second = false;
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
