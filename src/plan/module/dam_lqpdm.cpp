#include "plan/module/dam_lqpdm.h"

#include "common/helvin_dm.h"
#include "component/hatuban.h"
#include "component/hv_session.h"
#include "plan/model/keikaku.h"
#include "plan/module/lqp_statements.h"
#include "plan/module/lqp_switches.h"
#include "plan/module/mitu_dm.h"
#include "util/hv_setup.h"

TdamLQPDM* damLQPDM = nullptr;

TdamLQPDM::TdamLQPDM(const TCentral& Central)
    : TLqpModuleBase(Central), queGaicyuKouho(*TLqpComponents::queGaicyuKouho()),
      queKOUTEIKMST(*TLqpComponents::queKOUTEIKMST()), qCheck(*TLqpComponents::qCheck()),
      LockKEIKAKUA(*TLqpComponents::LockKEIKAKUA()), IdHTTP(*TLqpComponents::IdHTTP()),
      queSelKeikakuS(*TLqpComponents::queSelKeikakuS()), queBucket(*TLqpComponents::queBucket()),
      queJiguUpdate(*TLqpComponents::queJiguUpdate())
{
    // The order read's sub-operation connection, also for a module used
    // before its creation handler; creation sets it again.
    if (!ReadDataBase && HelvinDM)
        ReadDataBase = HelvinDM->Database();
    const TLqpSwitches switches = TLqpSwitches::Current();
    queKOUTEIKMST.SQL().SetLines(KOUTEIKMSTText(switches.SectoralMode, switches.UserCode85));
    // Every component exists now: the orders' constructors may look for
    // queGaicyuKouho.
    damLQPDM = this;
}

TdamLQPDM::~TdamLQPDM()
{
    try {
        WaitForSave(true);
        DataModuleDestroy();
    } catch (...) {
        // Freeing raises nothing of its own; a destructor lets nothing out.
    }
    if (damLQPDM == this)
        damLQPDM = nullptr;
}

THATUBAN* TdamLQPDM::HATUBAN()
{
    THATUBAN* numbers = TLqpComponents::HATUBAN();
    if (const IHVSession* session = HVSession(); session && session->httpSeq())
        numbers->SetHttp(session->httpSeq());
    return numbers;
}

void TdamLQPDM::DataModuleCreate()
{
    CreateBegin();
    if (HelvinDM)
        SaveCeilingMs = HelvinDM->SaveLimitMs();
    FKeikaku = std::make_unique<TKeikaku>();
    FSaveKeikaku = std::make_unique<TKeikaku>();
    CreateRest([this] { InstallChangeSeizoNo(); });
}

void TdamLQPDM::DataModuleCreate(const QStringList& Params, int AProgramKind)
{
    CreateBegin();
    if (HelvinDM)
        SaveCeilingMs = HelvinDM->SaveLimitMs();
    FKeikaku = std::make_unique<TKeikaku>();
    FSaveKeikaku = std::make_unique<TKeikaku>();
    CreateRest([this] { InstallChangeSeizoNo(); }, Params, AProgramKind);
}

void TdamLQPDM::InstallChangeSeizoNo()
{
    if (FKeikaku)
        FKeikaku->OnChangeSeizoNo = [this](TKeikaku*, const QString& IniSeizoNo, const QString& ChgSeizoNo) {
            KeikakuChangeSeizoNo(IniSeizoNo, ChgSeizoNo);
        };
}

void TdamLQPDM::DataModuleDestroy()
{
    // A save under way works on the orders: cut it and wait for its end.
    WaitForSave(true);
    // Background reads use the module's client and queries: end them too.
    CancelPlanReads();
    DestroyBegin();
    FreeOrder(FKeikaku);
    FreeOrder(FSaveKeikaku);
    DestroyEnd();
}

void TdamLQPDM::FreeOrder(std::unique_ptr<TKeikaku>& Field)
{
    std::unique_ptr<TKeikaku> order = std::move(Field); // the field is empty from here on
    order.reset();
}

bool TdamLQPDM::UseSagyoKotei() const
{
    const THVSetUp& setup = HVSetUp();
    return setup.GetUserCode(13) || setup.GetUserCode(3);
}

QStringList TdamLQPDM::KOUTEIKMSTText(bool SectoralMode, bool UserCode85)
{
    return BuildKOUTEIKMST(SectoralMode, UserCode85);
}

