#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "common/kotei_lib.h"
#include "component/hv_request.h"
#include "plan/module/lqp_components.h"
#include "plan/module/lqp_switches.h"

class THVParam;
class THVReqField;
class TKeikaku;
class TKeikakuBufferList;
struct TPertSetUpRec;

// A step may be deleted only while its result state is below this limit.
enum TKotei_Edit_Limit { kmlNone, kmlWarituke, kmlCyakusyu, kmlKanryo };

// The phases of a plan read or save that the progress event reports.
enum TD2ProgressType { prgInitialize, prgRequest, prgRead, prgFinalize, prgAbort };
using TD2ProgressEvent = std::function<void(THVRequestType requestType, TD2ProgressType ProgressType,
                                            TKeikaku* AKeikaku, int BNo, int KNo)>;
using TD2NotifyEvent = std::function<void(void* Sender)>;

// A colour as the number 00BBGGRR.
using TLqpColor = std::uint32_t;

// The parameter handles of the order-header update and insert: one per
// column, named SM_p / SM_Ins_p plus the column. A parameter the statement
// lacks leaves an empty handle.
struct TUpdSeizoParams
{
    static const QStringList& Columns();
    std::vector<THVParam*> Handles; // in the order of Columns()
    THVParam* Get(const QString& Column) const;
};
struct TInsSeizoParams
{
    static const QStringList& Columns();
    std::vector<THVParam*> Handles;
    THVParam* Get(const QString& Column) const;
};

// ---- State of the module's unit (one copy per process) --------------------------------

// The menu levels that count as administrator; made by the creation, freed by
// the shutdown.
extern std::unique_ptr<QStringList> AdminLevelList;
// The supplier transaction kinds, split from the resource text CB_TORIKBN.
extern QStringList TorikbnItems;
// The setting OPTFOLDER3 as it stood at creation.
extern QString LqpOptFolder3;
// The parameter handles of the save statements other than the order header's:
// statement name -> parameter name -> handle (nullptr when the statement
// lacks it).
extern std::map<QString, std::map<QString, THVParam*>> LqpParamHandles;
// Clears the unit's state except AdminLevelList (the unit's finalization).
void LqpFinalizeUnit();

// ---- Pure rules of the creation --------------------------------------------------------

TKotei_Edit_Limit LqpKoteiEditLimitOf(int Value);
// "A" to "Z", stopping before the letter that equals Permission exactly.
QStringList LqpAdminLevels(const QString& Permission);
// Split at every ";"; a trailing ";" gives a last empty item, "" none.
QStringList LqpSplitTorikbn(const QString& Text);
// The edit restriction and start-up mode from the switches, the program's
// parameters (not its own path) and the program kind.
void LqpEditModeOf(bool UserCode71, bool UserCode82, const QStringList& Params, int AProgramKind,
                   bool& EditRestriction, TEditMode& StartUpEditMode);

// The plan data module without its two orders: components, settings-derived
// values, dynamic fields, statement texts, parameter handles and the helpers
// that need no order. TdamLQPDM derives from it and adds Keikaku and
// SaveKeikaku:
//
//   DataModuleCreate:  CreateBegin(); <create FKeikaku, FSaveKeikaku>;
//                      CreateRest([&]{ Keikaku->SetOnChangeSeizoNo(...KeikakuChangeSeizoNo...); });
//   DataModuleDestroy: DestroyBegin(); <free Keikaku, then SaveKeikaku>; DestroyEnd();
//
// Every step frees only what exists, so a creation that failed part-way
// shuts down cleanly.
class TLqpModuleBase : public TLqpComponents
{
public:
    explicit TLqpModuleBase(const TCentral& Central = TCentral::FromHelvinDM());
    ~TLqpModuleBase() override;

    // ---- Creation, in the order the module's create handler runs them
    // Step 1 and the edit history of step 2.
    void CreateBegin();
    // Steps 3 to 21; InstallChangeSeizoNo is step 8, called when UserCode71
    // is on. Params are the program's parameters (the command line without
    // the program's own path); AProgramKind the running program's kind.
    void CreateRest(const std::function<void()>& InstallChangeSeizoNo, const QStringList& Params,
                    int AProgramKind);
    // The same with the program's own command line and ProgramKind.
    void CreateRest(const std::function<void()>& InstallChangeSeizoNo);

    // ---- Shutdown
    // Steps 1 to 6 of the destroy handler.
    void DestroyBegin();
    // Steps 8 and 9.
    void DestroyEnd();

    // ---- Live members
    bool IsRequiredBuhinko(const QString& FieldName) const { return ::IsRequiredBuhinko(FieldName); }
    // Follows an order-number change into the shipment table: leaves the
    // UPDATE in qWork with its parameters and executes it, which sends nothing.
    void KeikakuChangeSeizoNo(const QString& IniSeizoNo, const QString& ChgSeizoNo);

    // ---- Fields the creation sets
    TD2ProgressEvent OnProgress;
    TD2NotifyEvent OnAddKeikakuBuffer;
    TEditMode StartUpEditMode() const { return FStartUpEditMode; }
    bool EditRestriction() const { return FEditRestriction; }
    TKotei_Edit_Limit Kotei_Edit_Limit() const { return FKotei_Edit_Limit; }
    TKeikakuBufferList* KeikakuBufferList() const { return FKeikakuBufferList.get(); }
    QMap<QString, QString>* BuhinErrs() const { return FBuhinErrs.get(); }
    QMap<QString, QString>* KoteiErrs() const { return FKoteiErrs.get(); }
    TPertSetUpRec* PertSetUpRec() const { return FPertSetUpRec.get(); }

    TLqpColor FrameCl = 0;
    TLqpColor ColMikeikaku = 0, ColChudan = 0, ColKeikaku = 0, ColChakkou = 0, ColKanryo = 0, ColSinchoku = 0,
              ColKeikakuNG = 0, ColGaicyu = 0, ColFETDelete = 0, ColKensyuKan = 0, ColHacyuZumi = 0,
              ColWaritukeKotei = 0, ColZaikoEnough = 0, ColZaikoShort = 0, ColUkeire = 0;
    std::array<QString, 6> cnWARITUKEKBN;
    bool CloseFlg = false;
    bool GaibuKOpen = false;
    QString YOKUJITU;
    QString KANSETU;
    THVNoConnection* ReadDataBase = nullptr;
    // The workbook ExcelOpen handed to the desktop last (XlAppFlg: one was).
    // The program keeps no hold on it, so nothing closes it.
    bool XlAppFlg = false;
    QString XlAppFile;
    QString BuhinDefaultDir;
    QString KoteiDefaultDir;
    TUpdSeizoParams UpdSeizoParams;
    TInsSeizoParams InsSeizoParams;

    // The dynamic fields (nullptr while not created).
    THVReqField *kaMEMO_2 = nullptr, *kaMEMO_3 = nullptr;
    THVReqField *kaRATECD = nullptr, *kaCONVRATE = nullptr, *kaFCHACYUTANKA = nullptr, *kaFCHACYUKIN = nullptr,
                *kaRATECALCKBN1 = nullptr, *kaRATECALCKBN2 = nullptr, *kaRATECALCKBN3 = nullptr;
    THVReqField *KaGKOTEICD = nullptr, *KaGHIMOKUCD = nullptr, *KaYUJINTANKA = nullptr, *KaMUJINTANKA = nullptr,
                *JdKINSUM = nullptr, *KaGKOTEINM = nullptr, *KaGHIMOKUNM = nullptr, *KaMITUTANKA = nullptr;
    // The dynamic fields that exist now, in creation order.
    int DynamicFieldCount() const { return static_cast<int>(FDynamicFields.size()); }

private:
    // The groups in the order the shutdown frees them.
    enum TDynamicGroup { dgRate, dgMemo, dgCost };
    struct TDynamicField
    {
        TDynamicGroup Group;
        THVQuery* Query;
        THVReqField** Ref;
    };
    void AddDynamicField(TDynamicGroup Group, THVReqField*& Ref, const char* Name, const char* Column,
                         TFieldType Type, int Size, THVQuery* Query);
    void FreeDynamicFields();
    void ResolveParams(const QString& Statement, const QStringList& Names);

    TEditMode FStartUpEditMode = emNone;
    bool FEditRestriction = false;
    TKotei_Edit_Limit FKotei_Edit_Limit = kmlNone;
    std::unique_ptr<TKeikakuBufferList> FKeikakuBufferList;
    std::unique_ptr<QMap<QString, QString>> FBuhinErrs;
    std::unique_ptr<QMap<QString, QString>> FKoteiErrs;
    std::unique_ptr<TPertSetUpRec> FPertSetUpRec;
    std::vector<TDynamicField> FDynamicFields;
};
