#pragma once

#include <array>
#include <vector>

// The two plan-versus-actual comparisons of the PERT chart.
enum TYojitsuTaihiKbn { yjtKeiH, yjtJK, yjtKakoSuryoJ };

// The PERT and Gantt display set-up of the plan data module. The date items
// hold packed flags (PackPertFlags2/6).
struct TPertSetUpRec
{
    std::vector<int> PERT_SETUP_BUHIN_SELECT;
    std::array<int, 3> PERT_BUHIN_COLUMN_MAX{};
    std::array<int, 3> PERT_BUHIN_COLUMN_MAX_DEFAULT{};
    int PERT_BUHIN_COLUMN_MAX_LEVEL = 0;
    int PERT_DISPNITTEI = 0;
    int PERT_KEIKAKU = 0;
    int PERT_WARITUKE = 0;
    int PERT_KANRYO = 0;
    std::array<bool, 5> GANTT_KOTEI_PRINT_SELECT{};
    TYojitsuTaihiKbn YojitsuTaihi1 = yjtKeiH;
    TYojitsuTaihiKbn YojitsuTaihi2 = yjtKeiH;
    int Max_Pert_Buhin_Column_Max = 0;
    bool PERT_SavedNewSys_21261 = false;

    // Resets the column set-up and the comparisons to their defaults; the date
    // items and the print flags are left for the ini reader. The upper bound
    // of a part column is the maximum length of a part name ("BUNM").
    void Initialize();
};

// Flags packed into bits 0, 1, ... in argument order.
int PackPertFlags2(bool First, bool Second);
int PackPertFlags6(bool F1, bool F2, bool F3, bool F4, bool F5, bool F6);
// The reverse; a zero or negative value gives all False.
void UnpackPertFlags2(int Value, bool& First, bool& Second);
void UnpackPertFlags6(int Value, bool& F1, bool& F2, bool& F3, bool& F4, bool& F5, bool& F6);
