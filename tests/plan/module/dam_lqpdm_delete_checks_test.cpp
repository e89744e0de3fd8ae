#include <gtest/gtest.h>

#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/plan_check_standin_env.h"

namespace {

class DeleteChecksTest : public TPlanCheckStandInTest
{
protected:
    static void SetUpTestSuite()
    {
        TPlanCheckStandInTest::SetUpTestSuite();
        // Order DEL-1: part 1 bare, 2 with a result, 3 with a purchase order,
        // 4 allocated (JKBN 1), 5 with a result and a purchase; one step each.
        QString error;
        // Rows go in once per suite: part 3's step carries HACYUKBN 2, part 4's step an allocation
        // row with JKBN 1, parts 2 and 5 result rows, and part 5 also a purchase row.
        ASSERT_TRUE(Server->RunSql(
            QStringLiteral("INSERT INTO KEIKAKUMST (KMSEQNO, SEIZONO, BUNO, KOTEINO, HACYUKBN) VALUES "
                           "(90001, 'DEL-1', 1, 1, 0), (90002, 'DEL-1', 2, 1, 0), (90003, 'DEL-1', 3, 1, 2), "
                           "(90004, 'DEL-1', 4, 1, 0), (90005, 'DEL-1', 5, 1, 0);"
                           "INSERT INTO KEIKAKUJWMST (KMSEQNO, SETNO, SEIZONO, JKBN) VALUES (90004, 1, 'DEL-1', 1);"
                           "INSERT INTO JISEKIDATA (JDSEQNO, SEIZONO, BUNO, KOTEINO) VALUES "
                           "(91001, 'DEL-1', 2, 1), (91002, 'DEL-1', 5, 1);"
                           "INSERT INTO SIIREDATA (SDSEQNO, SEIZONO, BUNO, KOTEINO) VALUES (92001, 'DEL-1', 5, 1);"),
            &error))
            << error.toStdString();
    }

    void SetUp() override
    {
        TPlanCheckStandInTest::SetUp();
        // The delete permission is global setup state changed by the cases, so it is saved here
        // and restored in TearDown.
        FSavedDelete = HVSetUp().Kotei_Delete_Permission;
    }
    void TearDown() override
    {
        HVSetUp().Kotei_Delete_Permission = FSavedDelete;
        TPlanCheckStandInTest::TearDown();
    }

    // A created module under the edit limit; its order is DEL-1 (read under
    // that number) with parts 1 to 5 of one step each.
    void Create(int EditLimit)
    {
        HVSetUp().Kotei_Edit_Limit = EditLimit;
        HVSetUp().Kotei_Edit_Permission = QStringLiteral("C");
        // The edit settings are written before RecreateModule, so the new module starts under
        // them.
        Env->RecreateModule();
        Module().DataModuleCreate({}, 219);
        TKeikaku* plan = Module().Keikaku();
        plan->SeizoNo = QStringLiteral("RENUMBERED");
        // SeizoNo differs from the server's order number, so the checks can find the seeded rows
        // only through ReadSeizoNo.
        plan->ReadSeizoNo = QStringLiteral("DEL-1");
        for (int b = 1; b <= 5; ++b) {
            TBuhin* part = plan->BuhinAdd();
            // Part and step numbers are set directly to match BUNO and KOTEINO of the seeded rows.
            part->FBuNo = b;
            part->KouteiInsL()->FKoteiNo = 1;
        }
    }

    bool FSavedDelete = false;
};

TEST_F(DeleteChecksTest, AdministratorLevels)
{
    TdamLQPDM& m = Module();
    struct Case {
        const char* permission;
        const char* level;
        bool admin;
    };
    // Under permission C, levels A and B count as administrator and C does not; with an empty
    // permission level Z counts; level "-" counts in neither.
    for (const Case& c : {Case{"C", "A", true}, Case{"C", "B", true}, Case{"C", "C", false}, Case{"C", "-", false},
                          Case{"", "Z", true}, Case{"", "-", false}}) {
        AdminLevelList = std::make_unique<QStringList>(LqpAdminLevels(QString::fromLatin1(c.permission)));
        DM->FMenuLevel = QString::fromLatin1(c.level);
        EXPECT_EQ(m.IamAdministrator(), c.admin) << c.permission << " " << c.level;
    }
}

TEST_F(DeleteChecksTest, PartsAndStepsByResultsPurchasesAndLimits)
{
    struct Case {
        const char* what;
        int part;
        const char* level;
        bool permission, userCode12;
        int limit;
        bool part_ok, step_ok;
    };
    // A result blocks deletion unless the user is administrator or holds the delete permission; a
    // purchase order blocks only under user code 12; an allocation blocks under edit limit 1 but
    // not 2, again unless administrator; part 5 with a result and a purchase is refused at level
    // "-" without permission.
    const Case cases[] = {
        {"nothing recorded", 1, "-", false, false, 0, true, true},
        {"result, administrator", 2, "A", false, false, 0, true, true},
        {"result, no permission", 2, "-", false, false, 0, false, false},
        {"result, permission", 2, "-", true, false, 0, true, true},
        {"result, permission, allocation limit, not allocated", 2, "-", true, false, 1, true, true},
        {"purchase order not counted", 3, "-", false, false, 0, true, true},
        {"purchase order counted", 3, "-", false, true, 0, false, false},
        {"purchase order counted, administrator", 3, "B", false, true, 0, true, true},
        {"allocated, allocation limit", 4, "-", true, false, 1, false, false},
        {"allocated, start limit", 4, "-", true, false, 2, true, true},
        {"allocated, allocation limit, administrator", 4, "A", false, false, 1, true, true},
        {"results and purchases", 5, "-", false, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Create(c.limit);
        DM->FMenuLevel = QString::fromLatin1(c.level);
        HVSetUp().Kotei_Delete_Permission = c.permission;
        TPlanCheckEnv::SetUserCode(12, c.userCode12);
        EXPECT_EQ(Module().BuhinDeleteCheck(Module().Keikaku(), c.part), c.part_ok);
        EXPECT_EQ(Module().KouteiDeleteCheck(c.part, 1), c.step_ok);
        // Part and step checks agree in every case, and the check query must be closed after each
        // call.
        EXPECT_FALSE(Module().qCheck.Active());
    }
}

TEST_F(DeleteChecksTest, StartedStepsUnderUserCode74)
{
    Create(0);
    DM->FMenuLevel = QStringLiteral("A");
    TKoutei* step = Module().Keikaku()->GetBuhin(1)->GetKoutei(1);
    struct Case {
        bool userCode74;
        int state;
        bool allowed;
    };
    // With user code 74, state 1 may be deleted while 2 and 4 may not, even at administrator level
    // A; without it the state is ignored. IsDeleteKoutei on the step object gives the same answer.
    for (const Case& c : {Case{true, 1, true}, Case{true, 2, false}, Case{true, 4, false}, Case{false, 2, true}}) {
        TPlanCheckEnv::SetUserCode(74, c.userCode74);
        step->JoutaiKubun = static_cast<qint16>(c.state);
        EXPECT_EQ(Module().KouteiDeleteCheck(1, 1), c.allowed) << c.userCode74 << " " << c.state;
        EXPECT_EQ(Module().IsDeleteKoutei(step), c.allowed);
    }
    // A step the order does not hold leaves the answer to the server's rows.
    TPlanCheckEnv::SetUserCode(74, true);
    // Step 9 is not in part 1, so only server rows decide, and part 1 has none.
    EXPECT_TRUE(Module().KouteiDeleteCheck(1, 9));
}

TEST_F(DeleteChecksTest, ListOfPartsKeepsTheServersOrderAndTwins)
{
    Create(1);
    DM->FMenuLevel = QStringLiteral("A");
    // The list form returns part numbers in the server's row order with repeats: as administrator
    // only part 5 comes back, once per matching row.
    EXPECT_EQ(Module().BuhinDeleteCheck(Module().Keikaku(), QList<int>{3, 5}), (QList<int>{5, 5}));
    DM->FMenuLevel = QStringLiteral("-");
    // At level "-" part 2 (result), part 5 twice and part 4 (allocation under limit 1) are
    // returned; parts 1 and 3 are not.
    EXPECT_EQ(Module().BuhinDeleteCheck(Module().Keikaku(), QList<int>{1, 2, 3, 4, 5}), (QList<int>{2, 5, 5, 4}));

    const auto statements = [] {
        return Server->Requests().filter(QStringLiteral("/sql/sqltool/open")).size();
    };
    const auto before = statements();
    ASSERT_GT(before, 0);
    EXPECT_EQ(Module().BuhinDeleteCheck(Module().Keikaku(), QList<int>{}), QList<int>{});
    // Requests are counted by the sqltool open path; an empty list must add none.
    EXPECT_EQ(statements(), before) << "an empty list sends nothing";
}

TEST_F(DeleteChecksTest, RefusedQueryRaisesAndClosesTheQuery)
{
    Create(0);
    Sql(QStringLiteral("ALTER TABLE SIIREDATA RENAME TO SIIREDATA_AWAY"));
    // Renaming SIIREDATA makes the server refuse the query: both checks throw EHVReqException and
    // still leave qCheck closed.
    EXPECT_THROW(Module().BuhinDeleteCheck(Module().Keikaku(), 2), EHVReqException);
    EXPECT_FALSE(Module().qCheck.Active());
    EXPECT_THROW(Module().KouteiDeleteCheck(2, 1), EHVReqException);
    EXPECT_FALSE(Module().qCheck.Active());
    // The table is renamed back so later tests of the suite find it.
    Sql(QStringLiteral("ALTER TABLE SIIREDATA_AWAY RENAME TO SIIREDATA"));
}

TEST(DeleteChecksSelectionTest, StepsWithOrderDataInTheSelection)
{
    TPlanCheckEnv env;
    TKeikaku plan;
    TBuhin* part = plan.BuhinAdd();
    part->NewNo();
    for (int i = 0; i < 5; ++i)
        part->KouteiInsL();
    // Only step 3 of part 1 carries an order number.
    part->GetKoutei(3)->Hacyu.Edit().HHACYUNO = QStringLiteral("H-3");
    plan.SetSelBuSeqNo(1);
    struct Case {
        bool setting;
        int st, ed, single;
        bool expected;
    };
    // With EditDeleteNG_ExistsHacyuData off the answer is false; a reversed range is walked
    // ascending; an upper end of 0 falls back to the single selected step.
    const Case cases[] = {
        {false, 1, 5, 0, false}, // the site allows editing
        {true, 4, 2, 0, true},   // 2..4 in ascending order
        {true, 4, 5, 0, false},
        {true, 0, 5, 3, true},   // an end of 0: the single step
        {true, 0, 5, 2, false},
        {true, 0, 0, 0, false},  // a lower end of 0
        {true, 4, 9, 0, false},  // a position past the last step ends the walk
        {true, -2, 3, 0, true},  // positions below 1 are skipped
    };
    for (const Case& c : cases) {
        HVSetUp().EditDeleteNG_ExistsHacyuData = c.setting;
        plan.SetSelKoStSeqNo(c.st);
        plan.SetSelKoEdSeqNo(c.ed);
        plan.SetSelKoSeqNo(c.single);
        EXPECT_EQ(env.Module().CheckSelKoutei_ExistsHacyuData(&plan), c.expected) << c.st << ".." << c.ed;
    }
    plan.SetSelBuSeqNo(2);
    // A part number the order does not hold, or a null order, gives false.
    EXPECT_FALSE(env.Module().CheckSelKoutei_ExistsHacyuData(&plan));
    EXPECT_FALSE(env.Module().CheckSelKoutei_ExistsHacyuData(nullptr));
    // The global setup flag is put back for later tests.
    HVSetUp().EditDeleteNG_ExistsHacyuData = false;
}

} // namespace
