#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "util/hv_setup.h"

class QObject;
class THVNoConnection;
class THVQuery;

namespace plat {
class THttpClient;
}

// Operations the central data module carries from the time its programs
// connected to the database directly. The suite's programs share the module,
// so it still offers them; this program calls only CheckV3SShiftUsed, the
// privilege probe (other program kinds only) and assigns HVSetUpWriteSetUp to
// the settings object's OnWriteSetUp event, which never fires here. Every
// statement goes through the server-side query class: SELECTs are executed by
// the server, writing statements are never sent and the connection's
// transactions do nothing.

// Operator-code format of the site.
struct TTantoSetupRec
{
    int Length = 6;  // at least 6
    int Justify = 0;
    int Block = 0;
    // Where the values came from: 0 SETTINGDATA exists without TANTOCDLENGTH
    // rows, 1 three rows read, 2 another number of rows, 3 no SETTINGDATA.
    int Table = 0;
};

// The login record values the operator check writes (the fields of the
// central data module's login record that it touches).
struct THVLegacyLoginValues
{
    QString TantoNM;
    QString BumonCD;
    QString BumonNM;
    QString BIZCD;
    bool LoginOK = true;
    QString ErrorMessage;
};

// What the operations need of the central data module.
struct THVLegacyHost
{
    // The login's operator code (THelvinDM::TantoCD).
    std::function<QString()> TantoCD;
    // The running program of the suite (ProgramKind); 0 when not set.
    std::function<int()> ProgramKind;
    THVNoConnection* Database = nullptr;
    THVNoConnection* HATUBANDB = nullptr;
    // The general client; nullptr uses the session's.
    plat::THttpClient* IdHTTP = nullptr;
};

// The legacy operations with the module values and queries only they use.
// The central data module owns one and gives it its host values.
class THelvinDMLegacy
{
public:
    explicit THelvinDMLegacy(THVLegacyHost Host);
    ~THelvinDMLegacy();
    THelvinDMLegacy(const THelvinDMLegacy&) = delete;
    THelvinDMLegacy& operator=(const THelvinDMLegacy&) = delete;

    // Operator check of a direct connection: menu level, operator name and,
    // in department mode, the department checks. Two special operator codes,
    // read from the shipped defaults file, get menu level A or B without the
    // master being read. No connection of this program names it.
    void DatabaseCSAfterConnect(QObject* Sender);
    // The integer value of a SETTINGMST key (case-insensitive); -1 when the
    // table has no such key.
    int GetSettingValue(const QString& AKey);
    // Stores ServerSetUp.Ini of the per-user SetUp folder in SETTINGMST. On an
    // error ErrorShownFlag is cleared and the error raised again.
    void HVSetUpWriteSetUp(THVSetUp* Sender);
    // HVSetUpWriteSetUp as the settings object's OnWriteSetUp event.
    THVSetUp::TNotifySetUpEvent WriteSetUpEvent();
    // Reads the operator-code format of the site into the settings object;
    // false only when SETTINGDATA holds another number of format rows than 3.
    bool TantoCDsetting();
    // The operator-code format from SETTINGDATA; false when ADataBase is nullptr.
    bool SetTantoSetupRec(THVNoConnection* ADataBase, TTantoSetupRec& TantoSetupRec);
    void ChangeLoginStatus(bool LoginStatus);
    void HATUBANDB1AfterConnect(QObject* Sender);
    // The connection has no database behind it: nothing to connect.
    void ConnectDataArea(THVNoConnection* Connection);
    // GET "/setting" into the settings object's input periods and pattern
    // change values. An answer that is not a JSON array raises.
    void LoadSetting_Update_to_Memory();

    // ---- Values the operations write (read by the central data module) ----
    QString FMenuLevel;
    QString FLostQuery;
    THVLegacyLoginValues LoginInfo;
    // 0 at creation; TantoCDsetting gives it the Table of the format record.
    int TantoTableKind = 0;
    bool ShowLoginMessages = true;
    bool AllBumonLogin = false;

    // ---- The queries, with their design-time statements ----
    THVQuery& queGetMenuLevel() { return *FqueGetMenuLevel; }
    THVQuery& queSelSettingValue() { return *FqueSelSettingValue; }
    THVQuery& SelSetting() { return *FSelSetting; }
    THVQuery& InsSetting() { return *FInsSetting; }
    THVQuery& qCheck() { return *FqCheck; }

private:
    THVLegacyHost FHost;
    std::unique_ptr<THVQuery> FqueGetMenuLevel;
    std::unique_ptr<THVQuery> FqueSelSettingValue;
    std::unique_ptr<THVQuery> FSelSetting;
    std::unique_ptr<THVQuery> FInsSetting;
    std::unique_ptr<THVQuery> FqCheck;
};

// The login stores it in V3SShiftUsedFlg: always True.
bool CheckV3SShiftUsed();
// Session view privilege probe of other program kinds: always False.
bool HasSessionViewPrivilege(THVQuery* Query, const QString& Database);

// The operator codes that log in with a fixed menu level without reading the
// operator master. They ship in SetUpDefaults.Ini, section [SpecialOperators],
// keys MENULEVEL_A and MENULEVEL_B; a missing key grants nothing. Never log
// or show them.
struct THVSpecialOperatorCodes
{
    QString MenuLevelA;
    QString MenuLevelB;
};
THVSpecialOperatorCodes LoadSpecialOperatorCodes();
