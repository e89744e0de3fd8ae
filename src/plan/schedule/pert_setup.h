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

    // ---- The date items as flags (pert_setup.cpp)
    // A Set_ stores packed flags; the first one on a legacy record repacks
    // the other three items from their legacy reading, so they read back the
    // same once the whole record is new-style.
    void Set_PERT_DISPNITTEI(bool YmdS, bool YmdE);
    void Set_PERT_WARITUKE(bool YmdS, bool YmdE);
    void Set_PERT_KANRYO(bool YmdS, bool YmdE);
    void Set_PERT_KEIKAKU(bool Saisou, bool SaisouYmdS, bool SaisouYmdE, bool Saichi, bool SaichiYmdS,
                          bool SaichiYmdE);
    // New style: the packed flags. Legacy: a two-flag item holds 0 (start) or
    // 1 (end); PERT_KEIKAKU holds one choice of 0..3 (earliest start, latest
    // start, earliest end, latest end). Anything else reads all False.
    void Get_PERT_DISPNITTEI(bool& YmdS, bool& YmdE) const;
    void Get_PERT_WARITUKE(bool& YmdS, bool& YmdE) const;
    void Get_PERT_KANRYO(bool& YmdS, bool& YmdE) const;
    void Get_PERT_KEIKAKU(bool& Saisou, bool& SaisouYmdS, bool& SaisouYmdE, bool& Saichi, bool& SaichiYmdS,
                          bool& SaichiYmdE) const;

private:
    void Get2(int Value, bool& YmdS, bool& YmdE) const;
    // Turns a legacy record new-style, keeping what its items read as.
    void MakeNewStyle();
};

// Flags packed into bits 0, 1, ... in argument order.
int PackPertFlags2(bool First, bool Second);
int PackPertFlags6(bool F1, bool F2, bool F3, bool F4, bool F5, bool F6);
// The reverse; a zero or negative value gives all False.
void UnpackPertFlags2(int Value, bool& First, bool& Second);
void UnpackPertFlags6(int Value, bool& F1, bool& F2, bool& F3, bool& F4, bool& F5, bool& F6);
