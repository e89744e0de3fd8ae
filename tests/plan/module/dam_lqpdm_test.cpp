/*
 * Checks the life of TdamLQPDM and the globals it drives. Construction sets damLQPDM, and
 * destruction clears it. DataModuleCreate builds the two orders, the catalogue's queries, fields
 * that depend on the settings and the PERT record. DataModuleDestroy frees what creation made,
 * even after a creation that threw part way, and it may run twice or without any creation. The
 * tests also check the process-master SELECT text, which changes with two flags, and the client
 * certificate, which comes from the central objects.
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "common/gaicyu_kouho.h"
#include "common/item_set_mst.h"
#include "component/hatuban.h"
#include "plan/editing/keikaku_buffer_list.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/schedule/pert_setup.h"
#include "platform/http_client.h"
#include "plan/lqp_test_env.h"
#include "plan/plan_test_env.h"

namespace {

// The select items of the process-master text, one per line after SELECT.
QStringList Items(const QStringList& Lines)
{
    // The lines strictly between the first line (SELECT) and the FROM line are kept. A leading
    // comma is dropped so that ",KK.UNYOKBN" compares as "KK.UNYOKBN".
    const qsizetype from = Lines.indexOf(QStringLiteral("FROM KOUTEIKMST KK"));
    QStringList items = Lines.mid(1, from - 1);
    for (QString& item : items)
        if (item.startsWith(u','))
            item.remove(0, 1);
    return items;
}

TEST(DamLQPDMTest, ProcessMasterColumnsFollowTheModes)
{
    // Both flags off give the 34 base columns. Both on append the department pair and then the
    // business pair in that order. The first flag alone adds the BUMONMST join and no BIZ text.
    const QStringList plain = Items(TdamLQPDM::KOUTEIKMSTText(false, false));
    EXPECT_EQ(plain.size(), 34);
    EXPECT_EQ(plain.last(), QStringLiteral("KK.UNYOKBN"));
    const QStringList both = Items(TdamLQPDM::KOUTEIKMSTText(true, true));
    EXPECT_EQ(both.mid(34), (QStringList{"KK.BUMONCD", "BM.BUMONNM", "KK.BIZCD", "BZ.BIZNM"}));
    const QStringList lines = TdamLQPDM::KOUTEIKMSTText(true, false);
    EXPECT_TRUE(lines.contains(QStringLiteral("LEFT JOIN BUMONMST BM ON KK.BUMONCD = BM.BUMONCD")));
    EXPECT_FALSE(lines.join(u' ').contains(QStringLiteral("BIZ")));
    EXPECT_EQ(lines.last(), QStringLiteral("WHERE KK.KEIKOTEICD = :KEIKOTEICD"));
}

TEST(DamLQPDMTest, TheModuleIsReachableWhileItExistsAndSaysWhetherSubOperationsAreUsed)
{
    // The global is null outside any module. The environment's module sets it, and it is null
    // again once the environment leaves scope.
    EXPECT_EQ(damLQPDM, nullptr);
    {
        TPlanTestEnv env;
        EXPECT_EQ(damLQPDM, &env.Module());
        // UseSagyoKotei follows settings UserCode 3, read at call time, so the switch takes effect
        // without recreating the module.
        EXPECT_FALSE(damLQPDM->UseSagyoKotei());
        HVSetUp().SetUserCode(3, true);
        EXPECT_TRUE(damLQPDM->UseSagyoKotei());
        EXPECT_NE(damLQPDM->queKOUTEIKMST.FindParam(QStringLiteral("KEIKOTEICD")), nullptr);
    }
    EXPECT_EQ(damLQPDM, nullptr);
}

// The item-setting master cannot be loaded: the PERT record's part-name
// length raises in the middle of the creation (step 11).
class TFailingItemSetMst : public THVItemSetMstManager
{
public:
    bool IsAvailable() override { return true; }
    void LoadFromTable() override { throw EHVReqException(QStringLiteral("unreachable"), THVResponseRec()); }
};

TEST(DamLQPDMTest, CreationLeavesTwoEmptyOrdersWhoseCandidatesUseTheModulesQuery)
{
    TLqpTestEnv env;
    TCentralObjects central;
    TdamLQPDM m(central.Central());
    EXPECT_EQ(damLQPDM, &m);
    EXPECT_EQ(m.Keikaku(), nullptr);

    // Before this call neither order exists. Afterwards the edited and saved orders are two
    // distinct, empty objects.
    m.DataModuleCreate({}, 219);
    ASSERT_NE(m.Keikaku(), nullptr);
    ASSERT_NE(m.SaveKeikaku(), nullptr);
    EXPECT_NE(m.Keikaku(), m.SaveKeikaku());
    for (TKeikaku* order : {m.Keikaku(), m.SaveKeikaku()}) {
        EXPECT_EQ(order->BuhinCount(), 0);
        EXPECT_TRUE(order->SeizoNo.isEmpty());
        ASSERT_NE(order->GaicyuKouhoManager(), nullptr);
        EXPECT_EQ(order->GaicyuKouhoManager()->Query(), &m.queGaicyuKouho);
    }
    // One object per name: the members are the catalogue's components.
    EXPECT_EQ(&m.queGaicyuKouho, m.FindQuery(QStringLiteral("queGaicyuKouho")));
    EXPECT_EQ(&m.queKOUTEIKMST, m.FindQuery(QStringLiteral("queKOUTEIKMST")));
    EXPECT_EQ(&m.qCheck, m.FindQuery(QStringLiteral("qCheck")));
    EXPECT_EQ(&m.LockKEIKAKUA, m.FindQuery(QStringLiteral("LockKEIKAKUA")));
    EXPECT_EQ(&m.IdHTTP, m.TLqpComponents::IdHTTP());
    EXPECT_EQ(m.queGaicyuKouho.Connection, &central.Database);
    EXPECT_EQ(m.HATUBAN()->Http(), &central.httpSeq);
    EXPECT_EQ(m.ReadDataBase, &central.Database);
    // The fixed field count of KeikakuA is 410. Fields that depend on the settings are counted
    // separately by DynamicFieldCount.
    EXPECT_EQ(m.KeikakuA()->FieldCount(), 410);
    EXPECT_NE(m.PertSetUpRec(), nullptr);
    EXPECT_NE(m.KeikakuBufferList(), nullptr);
    EXPECT_NE(AdminLevelList, nullptr);
    // UserCode71 is off: the number change is not followed.
    EXPECT_FALSE(static_cast<bool>(m.Keikaku()->OnChangeSeizoNo));

    m.DataModuleDestroy();
    EXPECT_EQ(m.Keikaku(), nullptr);
    EXPECT_EQ(m.SaveKeikaku(), nullptr);
    EXPECT_EQ(m.PertSetUpRec(), nullptr);
    EXPECT_EQ(m.KeikakuBufferList(), nullptr);
    EXPECT_EQ(m.BuhinErrs(), nullptr);
    EXPECT_EQ(AdminLevelList, nullptr);
    EXPECT_EQ(damLQPDM, &m); // the module itself lives until it is freed
    m.DataModuleDestroy();   // nothing left to free
}

TEST(DamLQPDMTest, UserCode71FollowsTheNumberChangeOfTheEditedOrderOnly)
{
    TLqpTestEnv env;
    TLqpTestEnv::SetUserCode(71, true);
    TCentralObjects central;
    TdamLQPDM m(central.Central());
    m.DataModuleCreate({}, 219);
    ASSERT_TRUE(static_cast<bool>(m.Keikaku()->OnChangeSeizoNo));
    EXPECT_FALSE(static_cast<bool>(m.SaveKeikaku()->OnChangeSeizoNo));
    EXPECT_TRUE(m.TLqpModuleBase::EditRestriction()); // as creation set it
    // Calling the handler by hand shows its effect: an UPDATE of SYUKKAMST is left in qWork, with
    // the new number as SEIZONO and the old one as READSEIZONO.
    m.Keikaku()->OnChangeSeizoNo(m.Keikaku(), QStringLiteral("OLD-1"), QStringLiteral("NEW-1"));
    THVQuery& q = *m.qWork();
    EXPECT_TRUE(q.SQL().Text().contains(QStringLiteral("UPDATE SYUKKAMST")));
    EXPECT_EQ(q.ParamByName(QStringLiteral("SEIZONO"))->AsString(), QStringLiteral("NEW-1"));
    EXPECT_EQ(q.ParamByName(QStringLiteral("READSEIZONO"))->AsString(), QStringLiteral("OLD-1"));
}

TEST(DamLQPDMTest, ShutdownAfterEverySettingCombinationFreesWhatCreationMade)
{
    // Bit 0 is UserCode12, bit 1 is Rate_use and bit 2 is UserCode29. For example, mask 5 turns on
    // memo and cost, giving 2 + 8 = 10 dynamic fields.
    for (int mask = 0; mask < 8; ++mask) {
        const bool memo = mask & 1, rate = mask & 2, cost = mask & 4;
        SCOPED_TRACE(mask);
        TLqpTestEnv env;
        TLqpTestEnv::SetUserCode(12, memo);
        HVSetUp().Rate_use = rate;
        TLqpTestEnv::SetUserCode(29, cost);
        TCentralObjects central;
        auto m = std::make_unique<TdamLQPDM>(central.Central());
        m->DataModuleCreate({}, 219);
        EXPECT_EQ(m->DynamicFieldCount(), (memo ? 2 : 0) + (rate ? 7 : 0) + (cost ? 8 : 0));
        // The edited order holds a part with a step when the module goes.
        TBuhin* part = m->Keikaku()->BuhinAdd();
        part->NewNo();
        part->KouteiInsL();
        // The settings turn round before the shutdown.
        TLqpTestEnv::SetUserCode(12, !memo);
        HVSetUp().Rate_use = !rate;
        TLqpTestEnv::SetUserCode(29, !cost);
        m->DataModuleDestroy();
        EXPECT_EQ(m->DynamicFieldCount(), 0);
        EXPECT_EQ(m->KeikakuA()->FieldCount(), 410);
        EXPECT_EQ(m->JISEKIDATA()->FieldCount(), 14);
        EXPECT_EQ(m->Keikaku(), nullptr);
        m.reset();
        // Only the destructor clears damLQPDM; DataModuleDestroy alone leaves it set.
        EXPECT_EQ(damLQPDM, nullptr);
    }
}

TEST(DamLQPDMTest, ShutdownAfterACreationThatFailedPartWay)
{
    TLqpTestEnv env;
    HVSetUp().Rate_use = true;
    TCentralObjects central;
    {
        // Failing at step 11: the orders exist, the PERT record does not.
        ItemSetMstManagerFactory = [] { return std::make_unique<TFailingItemSetMst>(); };
        TdamLQPDM m(central.Central());
        EXPECT_THROW(m.DataModuleCreate({}, 219), EHVReqException);
        EXPECT_NE(m.Keikaku(), nullptr);
        EXPECT_NE(m.SaveKeikaku(), nullptr);
        EXPECT_EQ(m.PertSetUpRec(), nullptr);
        EXPECT_EQ(AdminLevelList, nullptr);
        m.DataModuleDestroy();
        EXPECT_EQ(m.Keikaku(), nullptr);
        EXPECT_EQ(m.SaveKeikaku(), nullptr);
        ItemSetMstManagerFactory = nullptr;
        FreeItemSetMstManager();
    }
    {
        // Failing at step 2: the first order cannot be made without the
        // module's global.
        TdamLQPDM m(central.Central());
        // Clearing the global makes creation throw after the buffer list exists but before either
        // order does. The destructor then has to free that partial state.
        damLQPDM = nullptr;
        EXPECT_ANY_THROW(m.DataModuleCreate({}, 219));
        EXPECT_EQ(m.Keikaku(), nullptr);
        EXPECT_EQ(m.SaveKeikaku(), nullptr);
        EXPECT_NE(m.KeikakuBufferList(), nullptr);
        // No explicit shutdown: the destructor runs it.
    }
    {
        // Never created at all.
        TdamLQPDM m(central.Central());
        // A shutdown with nothing created must not throw.
        m.DataModuleDestroy();
    }
    EXPECT_EQ(damLQPDM, nullptr);
}

TEST(DamLQPDMTest, ClientsSendTheCentralModulesClientCertificate)
{
    TLqpTestEnv env;
    TCentralObjects central;
    {
        TdamLQPDM m(central.Central());
        // With no certificate in the central objects, the client gets an empty certificate path.
        EXPECT_TRUE(m.IdHTTP.ClientCertFile().isEmpty());
    }
    TLqpComponents::TCentral withCert = central.Central();
    withCert.ClientCertFile = QStringLiteral("/setup/host.pem");
    withCert.ClientKeyFile = QStringLiteral("/setup/host.pem");
    // The certificate and key paths are copied from the central objects into IdHTTP and into the
    // SSE client.
    TdamLQPDM m(withCert);
    EXPECT_EQ(m.IdHTTP.ClientCertFile(), withCert.ClientCertFile);
    EXPECT_EQ(m.IdHTTP.ClientKeyFile(), withCert.ClientKeyFile);
    EXPECT_EQ(m.httpSSE()->ClientCertFile(), withCert.ClientCertFile);
}

} // namespace
