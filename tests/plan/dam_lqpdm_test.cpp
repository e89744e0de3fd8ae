/*
 * Checks TdamLQPDM. The process-master query gains a department column pair and join when the
 * first flag is set, and business columns when the second is set. The global damLQPDM points at
 * the test environment's module only while that environment exists.
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "plan/dam_lqpdm.h"
#include "plan_test_env.h"

namespace {

// The select items of the process-master text, one per line after SELECT.
QStringList Items(const QStringList& Lines)
{
    // Items lie between the first line and the FROM line, so mid(1, from - 1) takes exactly those
    // lines. The leading comma of each later item is then stripped.
    const qsizetype from = Lines.indexOf(QStringLiteral("FROM KOUTEIKMST KK"));
    QStringList items = Lines.mid(1, from - 1);
    for (QString& item : items)
        if (item.startsWith(u','))
            item.remove(0, 1);
    return items;
}

TEST(DamLQPDMTest, ProcessMasterColumnsFollowTheModes)
{
    const QStringList plain = Items(TdamLQPDM::KOUTEIKMSTText(false, false));
    EXPECT_EQ(plain.size(), 34);
    EXPECT_EQ(plain.last(), QStringLiteral("KK.UNYOKBN"));
    const QStringList both = Items(TdamLQPDM::KOUTEIKMSTText(true, true));
    // The four extra items follow the 34 plain ones, with the department pair first.
    EXPECT_EQ(both.mid(34), (QStringList{"KK.BUMONCD", "BM.BUMONNM", "KK.BIZCD", "BZ.BIZNM"}));
    const QStringList lines = TdamLQPDM::KOUTEIKMSTText(true, false);
    EXPECT_TRUE(lines.contains(QStringLiteral("LEFT JOIN BUMONMST BM ON KK.BUMONCD = BM.BUMONCD")));
    EXPECT_FALSE(lines.join(u' ').contains(QStringLiteral("BIZ")));
    EXPECT_EQ(lines.last(), QStringLiteral("WHERE KK.KEIKOTEICD = :KEIKOTEICD"));
}

TEST(DamLQPDMTest, TheModuleIsReachableWhileItExistsAndSaysWhetherSubOperationsAreUsed)
{
    // damLQPDM is null before any TPlanTestEnv exists, and null again once it is destroyed.
    EXPECT_EQ(damLQPDM, nullptr);
    {
        TPlanTestEnv env;
        EXPECT_EQ(damLQPDM, &env.Module());
        EXPECT_FALSE(damLQPDM->UseSagyoKotei());
        HVSetUp().SetUserCode(3, true);
        EXPECT_TRUE(damLQPDM->UseSagyoKotei());
        EXPECT_NE(damLQPDM->queKOUTEIKMST.FindParam(QStringLiteral("KEIKOTEICD")), nullptr);
    }
    EXPECT_EQ(damLQPDM, nullptr);
}

} // namespace
