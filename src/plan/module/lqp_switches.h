#pragma once

#include <QString>

// The site switches that fix the plan data module's statement texts and
// dynamic fields. They are read once, when the module is created; later
// changes of the settings do not reach the texts built from them.
struct TLqpSwitches
{
    bool Rate_use = false;
    bool UserCode03 = false;
    bool UserCode12 = false;
    bool UserCode29 = false; // as received at login
    bool UserCode37 = false; // as received at login
    bool UserCode56 = false;
    bool UserCode71 = false;
    bool UserCode78 = false;
    bool UserCode82 = false;
    bool UserCode85 = false;
    bool UserCode90 = false;
    bool UserCode100 = false;
    bool BuhinLevelKanri = false;
    bool SectoralMode = false; // department mode of the central module
    bool LQP_KNaiyou = false;
    bool LQP_KoteiBikou = false;
    bool LQP_Memo = false;
    bool LQP_BuhinBikou = false;
    // The answers of IsRequiredBuhinko for the optional part columns.
    bool ReqSYONINZUMI = false;
    bool ReqBUHINMEMO = false;
    bool ReqTANTOCD = false;
    bool ReqBUSEQNOS = false;

    // The switches as they stand now: the settings object, the login copies
    // (LqpLoginUserCode) and the department mode.
    static TLqpSwitches Current();
};

// Where the plan layer reads the switches that the login copies (UserCode14,
// 29, 34 and 37); LoginUserCode of the central module unless a test points it
// elsewhere.
using TLqpLoginUserCodeFunc = bool (*)(int n);
extern TLqpLoginUserCodeFunc LqpLoginUserCode;

// Whether the optional part column FieldName (any case) is in use at this
// site: SYONINZUMI with UserCode46; BUHINMEMO with UserCode34, UserCode46 or
// LQP_BuhinMemo off; TANTOCD with UserCode34; BUSEQNOS with UserCode37;
// anything else never.
bool LqpIsRequiredBuhinko(const QString& FieldName, bool UserCode34, bool UserCode37, bool UserCode46,
                          bool LQP_BuhinMemo);
// The same over the current settings, UserCode34 and UserCode37 from the
// login copies. Only reads: safe on the import's worker.
bool IsRequiredBuhinko(const QString& FieldName);

// The part-level switch the creation writes into the settings object:
// UserCode37, UserCode49 or UserCode63.
bool LqpBuhinLevelKanriOf(bool UserCode37, bool UserCode49, bool UserCode63);
