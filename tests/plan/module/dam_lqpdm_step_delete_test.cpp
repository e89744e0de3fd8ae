// The deletion of a range of steps of a part, with the module's real delete
// check asking the stand-in server.

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "plan/editing/keikaku_buffer_list.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/plan_check_standin_env.h"

namespace {

class StepDeleteTest : public TPlanCheckStandInTest
{
protected:
    static void SetUpTestSuite()
    {
        TPlanCheckStandInTest::SetUpTestSuite();
        // Order SDEL-1: step 4 of part 2 has a result.
        QString error;
        // This JISEKIDATA row (SEIZONO SDEL-1, BUNO 2, KOTEINO 4) is what the delete check finds,
        // so step 4 of part 2 is refused while every other step can go.
        ASSERT_TRUE(Server->RunSql(QStringLiteral("INSERT INTO JISEKIDATA (JDSEQNO, SEIZONO, BUNO, KOTEINO) VALUES "
                                                  "(93001, 'SDEL-1', 2, 4);"),
                                   &error))
            << error.toStdString();
    }

    void SetUp() override
    {
        TPlanCheckStandInTest::SetUp();
        // The permission and ProgramKind are process-wide. They are saved here and restored in
        // TearDown so no other test sees the values set here.
        FSavedDelete = HVSetUp().Kotei_Delete_Permission;
        FSavedKind = ProgramKind;
        HVSetUp().Kotei_Delete_Permission = false;
        BuildOrder();
    }

    // Parts 1 and 2 with steps numbered 1 to 6.
    void BuildOrder()
    {
        TKeikaku* plan = Module().Keikaku();
        plan->Clear();
        plan->SeizoNo = QStringLiteral("SDEL-1");
        // FBuNo is set directly so that part 2 matches BUNO 2 in the result row.
        for (int b = 1; b <= 2; ++b) {
            TBuhin* part = plan->BuhinAdd();
            part->FBuNo = b;
            for (int k = 1; k <= 6; ++k)
                part->KouteiInsL()->FKoteiNo = k;
        }
    }
    void TearDown() override
    {
        HVSetUp().Kotei_Delete_Permission = FSavedDelete;
        ProgramKind = FSavedKind;
        // SnapshotFirstAndMissingPart turns UserCode 78 on, so it is switched off again for the
        // next test.
        TPlanCheckEnv::SetUserCode(78, false);
        TPlanCheckStandInTest::TearDown();
    }

    // The step numbers the part at Position keeps, in order.
    QList<int> StepsOf(int Position) const
    {
        QList<int> numbers;
        // Position is 1-based. Steps keep their numbers after a deletion, so the list shows
        // exactly which ones went.
        TBuhin* part = Env->Module().Keikaku()->GetBuhin(Position);
        for (int k = 1; k <= part->KouteiCount(); ++k)
            numbers << part->GetKoutei(k)->No();
        return numbers;
    }

    bool FSavedDelete = false;
    std::uint16_t FSavedKind = 0;
};

TEST_F(StepDeleteTest, RangesAndRefusals)
{
    struct Case
    {
        const char* what;
        int part, single, st, ed;
        bool result;
        int top;
        QList<int> left;
    };
    // The cases pin down the range rules. Start and end may come in either order: 5..3 removes 3
    // to 5. A zero start takes the current step: current 5 with end 3 is again 3 to 5. With both
    // zero, only the current step goes. An end past the last step stops at step 6. A refused step
    // stays while the rest of its range goes, and the call then returns false. top is 3, 2, 3, 4,
    // 1, 5 and 1 in turn.
    const Case cases[] = {
        {"start 5, end 3", 1, 1, 5, 3, true, 3, {1, 2, 6}},
        {"no range: the current step", 1, 2, 0, 0, true, 2, {1, 3, 4, 5, 6}},
        {"an end of 0 is the current step", 1, 5, 0, 3, true, 3, {1, 2, 6}},
        {"step 4 refused: 3 and 5 go", 2, 1, 3, 5, false, 4, {1, 2, 4, 6}},
        {"only the refused step", 2, 4, 0, 0, false, 1, {1, 2, 3, 4, 5, 6}},
        {"the range runs past the last step", 1, 1, 5, 9, true, 5, {1, 2, 3, 4}},
        {"nothing selected", 1, 0, 0, 0, true, 1, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildOrder();
        int top = -1;
        EXPECT_EQ(Module().DeleteKoutei(c.part, c.single, c.st, c.ed, top), c.result);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(StepsOf(c.part), c.left);
        EXPECT_EQ(StepsOf(3 - c.part), (QList<int>{1, 2, 3, 4, 5, 6})) << "the other part is untouched";
        // The check query must be closed after each call, whether it succeeded or was refused.
        EXPECT_FALSE(Module().qCheck.Active());
    }
}

TEST_F(StepDeleteTest, SnapshotFirstAndMissingPart)
{
    // With ProgramKind 29 and UserCode 78 on, a deletion first pushes a snapshot, so the buffer
    // count grows by one.
    ProgramKind = 29;
    TPlanCheckEnv::SetUserCode(78, true);
    int top = -1;
    EXPECT_FALSE(Module().DeleteKoutei(3, 1, 0, 0, top)) << "no such part";
    EXPECT_EQ(top, 1);
    const int snapshots = Module().KeikakuBufferList()->Count();
    EXPECT_TRUE(Module().DeleteKoutei(1, 1, 1, 2, top));
    EXPECT_EQ(Module().KeikakuBufferList()->Count(), snapshots + 1);
    // The snapshot holds the order as it was before the deletion.
    bool further = false;
    // Undo restores the order from the newest snapshot, so all six steps of part 1 come back.
    ASSERT_TRUE(Module().UndoKeikakuBuffer(Module().Keikaku(), further));
    EXPECT_EQ(StepsOf(1), (QList<int>{1, 2, 3, 4, 5, 6}));
}

} // namespace
