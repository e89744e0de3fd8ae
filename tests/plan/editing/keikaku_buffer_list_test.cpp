/*
 * Tests the undo history. TKeikakuBufferList keeps plan snapshots appended by AddData, capped by
 * MaxCount. CopyBufferToArgument restores one snapshot into the live plan: it first appends the
 * unsaved edits, then records the restored index so that a later AddData cuts the redo tail.
 * Restores and appends also re-pair the edited plan's twin pointers with its read copy and keep
 * the read copy's deletion marks in line with the parts the plan still holds. A separate test
 * covers the integer name=value line list.
 */
#include <gtest/gtest.h>

#include "plan/editing/keikaku_buffer_list.h"
#include "plan/model/datatype2_int_list.h"
#include "plan/model/keikaku.h"
#include "plan/plan_edit_helpers.h"
#include "plan/plan_test_env.h"

namespace {

// Holds the edited plan, an optional read copy and the history under test.
class KeikakuBufferListTest : public ::testing::Test
{
protected:
    // The edited plan of Parts parts with 2 chained steps each and its read
    // copy: the edited objects point at their twins in the read copy.
    void MakePlanWithReadCopy(int Parts)
    {
        // Read->CopyData(Plan) also points Plan's data and each part's and step's Data at their
        // twins in the new copy.
        BuildChainedPlan(*Plan, Parts, 2);
        Plan->ReadSeizoNo = QStringLiteral("READ-1");
        Read = std::make_unique<TKeikaku>();
        Read->CopyData(Plan.get());
    }
    // Snapshots labelled by Memo "v1", "v2", ...
    void AddLabelled(int From, int To)
    {
        for (int i = From; i <= To; ++i) {
            // Memo serves as the label, so each snapshot carries its own.
            Plan->Memo = QStringLiteral("v%1").arg(i);
            History.AddData(Plan.get());
        }
    }
    QString Labels() const
    {
        QStringList labels;
        // Labels lists the snapshot memos oldest first, joined with commas.
        for (int i = 0; i < History.Count(); ++i)
            labels << History.GetKeikakuBuffer(i)->Memo;
        return labels.join(u',');
    }

    TPlanTestEnv Env;
    std::unique_ptr<TKeikaku> Plan = std::make_unique<TKeikaku>();
    std::unique_ptr<TKeikaku> Read;
    TKeikakuBufferList History;
};

TEST(IntNameIntValueList, LineFormatsAndLookups)
{
    // The default list zero-pads names to ten digits, so text order is numeric order and
    // GetIntValue_BS can search by halves. Adding an identical line returns its existing index,
    // and a missing name gives -1.
    TDatatype2_IntNameIntValueList sorted;
    EXPECT_EQ(sorted.AddIntIniFmt(7, 3), 0);
    EXPECT_EQ(sorted.Lines(), QStringList{"0000000007=3"});
    EXPECT_EQ(sorted.AddIntIniFmt(7, 3), 0) << "an identical line is not added again";
    sorted.AddIntIniFmt(12, 5);
    sorted.AddIntIniFmt(2, 1);
    EXPECT_EQ(sorted.Lines(), (QStringList{"0000000002=1", "0000000007=3", "0000000012=5"}))
        << "text order is numeric order";
    EXPECT_EQ(sorted.GetIntValue_BS(7), 3);
    EXPECT_EQ(sorted.GetIntValue_BS(12), 5);
    EXPECT_EQ(sorted.GetIntValue_BS(8), -1);

    // Built with false, names are written unpadded, and GetIntValue_BS falls back to the name
    // lookup.
    TDatatype2_IntNameIntValueList plain(false);
    plain.AddIntIniFmt(7, 3);
    EXPECT_EQ(plain.Lines(), QStringList{"7=3"});
    EXPECT_EQ(plain.GetIntValue_BS(7), 3) << "through the name lookup";
    EXPECT_EQ(plain.GetIntValue(8), -1);
}

TEST_F(KeikakuBufferListTest, LimitIsTestedBeforeTheAppend)
{
    BuildChainedPlan(*Plan, 1, 1);
    // Seven appends leave six: each append drops the oldest first whenever the list already holds
    // more than MaxCount entries, so v1 is dropped before v7 goes in.
    AddLabelled(1, 7);
    EXPECT_EQ(History.Count(), 6) << "MaxCount + 1 snapshots stay";
    EXPECT_EQ(Labels(), "v2,v3,v4,v5,v6,v7");
    // A negative cap is clamped to 0, which means no limit, so the next two appends grow the
    // history from six to eight.
    History.SetMaxCount(-3);
    EXPECT_EQ(History.MaxCount(), 0);
    AddLabelled(8, 9);
    EXPECT_EQ(History.Count(), 8) << "0 keeps every snapshot";
    EXPECT_EQ(History.AddData(nullptr), -1);
    EXPECT_FALSE(History.CopyBufferToArgument(nullptr, 0));
}

TEST_F(KeikakuBufferListTest, AddAfterARestoreCutsTheRedoTail)
{
    BuildChainedPlan(*Plan, 1, 1);
    History.SetMaxCount(0);
    // With no cap, nothing is dropped when the edits are appended during the restore.
    AddLabelled(1, 5);
    Plan->Memo = QStringLiteral("edited");
    ASSERT_TRUE(History.CopyBufferToArgument(Plan.get(), 2));
    EXPECT_EQ(Labels(), "v1,v2,v3,v4,v5,edited") << "the edits were appended first";
    EXPECT_EQ(History.CopyBufferIndex(), 2);
    EXPECT_EQ(Plan->Memo, "v3");
    // Entries after the restored index 2 (edited, v5, v4) go from the end, then the restored v3
    // itself. The plan, still labelled v3, is appended last, and the index goes back to -1.
    History.AddData(Plan.get());
    EXPECT_EQ(Labels(), "v1,v2,v3") << "4, 5 and the restored one went, last first; then the append";
    EXPECT_EQ(History.CopyBufferIndex(), -1);
}

TEST_F(KeikakuBufferListTest, UndoAndRedoFromAFullHistory)
{
    BuildChainedPlan(*Plan, 1, 1);
    AddLabelled(1, 6);
    Plan->Memo = QStringLiteral("v7");
    // Undo from an edited plan: the newest snapshot.
    ASSERT_TRUE(History.CopyBufferToArgument(Plan.get(), History.CopyBufferIndex() - 1));
    EXPECT_EQ(Labels(), "v2,v3,v4,v5,v6,v7");
    EXPECT_EQ(Plan->Memo, "v6");
    EXPECT_EQ(History.CopyBufferIndex(), History.Count() - 2);
    // Redo back to the edits.
    ASSERT_TRUE(History.CopyBufferToArgument(Plan.get(), History.CopyBufferIndex() + 1));
    EXPECT_EQ(Plan->Memo, "v7");
    EXPECT_EQ(History.CopyBufferIndex(), 5);

    // From an edited plan, the oldest snapshot is dropped by the append
    // itself: no other snapshot is restored in its place.
    Plan->Memo = QStringLiteral("v8");
    // Appending after a redo to the newest entry drops v2 for the cap. The following restore to
    // index 0 fails, and the plan keeps its unsaved v9 edits.
    History.AddData(Plan.get());
    Plan->Memo = QStringLiteral("v9");
    EXPECT_FALSE(History.CopyBufferToArgument(Plan.get(), 0));
    EXPECT_EQ(Plan->Memo, "v9");
    EXPECT_EQ(History.CopyBufferIndex(), -1);
    EXPECT_FALSE(History.CopyBufferToArgument(Plan.get(), History.Count()));
}

TEST_F(KeikakuBufferListTest, RedoOfAPartDeletionMarksTheReadCopyAgain)
{
    // User code 13 is on, and step 1 of part 2 gets a sub-step, so the sub-step's twin and mark
    // are checked too.
    HVSetUp().SetUserCode(13, true);
    BuildChainedPlan(*Plan, 3, 2);
    Plan->GetKoutei(2, 1)->SagyoKAdd()->SNo = 1;
    Plan->ReadSeizoNo = QStringLiteral("READ-1");
    Read = std::make_unique<TKeikaku>();
    Read->CopyData(Plan.get());
    TBuhin* readPart = Read->GetBuhin(2);
    TSagyoKotei* readSub = readPart->GetKoutei(1)->GetSKoutei(1);

    History.AddData(Plan.get());
    Plan->BuhinDel(2);
    History.AddData(Plan.get());
    ASSERT_TRUE(readPart->DeleteFlg);

    // Undo brings back three parts, clears the read copy's marks, and re-points the plan, its
    // parts and the sub-step at their read-copy twins.
    ASSERT_TRUE(History.CopyBufferToArgument(Plan.get(), 0)); // undo
    EXPECT_EQ(Plan->BuhinCount(), 3);
    EXPECT_FALSE(readPart->DeleteFlg);
    EXPECT_FALSE(readPart->GetKoutei(1)->Deleteflg);
    EXPECT_FALSE(readSub->Deleteflg);
    EXPECT_EQ(Plan->GetBuhin(2)->Data, readPart);
    EXPECT_EQ(Plan->GetKoutei(2, 1)->GetSKoutei(1)->Data, readSub);
    EXPECT_EQ(Plan->data, Read.get());
    EXPECT_EQ(Plan->ReadSeizoNo, "READ-1");

    // Redo leaves two parts and marks read part 2, its two steps and its sub-step deleted again.
    // The plan's second part now pairs with read part 3.
    ASSERT_TRUE(History.CopyBufferToArgument(Plan.get(), 1)); // redo
    EXPECT_EQ(Plan->BuhinCount(), 2);
    EXPECT_TRUE(readPart->DeleteFlg) << "the deletion is remembered for the save";
    EXPECT_TRUE(readPart->GetKoutei(1)->Deleteflg);
    EXPECT_TRUE(readPart->GetKoutei(2)->Deleteflg);
    EXPECT_TRUE(readSub->Deleteflg);
    EXPECT_FALSE(Read->GetBuhin(1)->DeleteFlg);
    EXPECT_EQ(Plan->GetBuhin(2)->Data, Read->GetBuhin(3));
}

TEST_F(KeikakuBufferListTest, LinksAreRestoredInTheTextOrderOfTheirLines)
{
    // Ten one-step parts. Steps of parts 2 and 10 both link to part 5's step, and part 1 links to
    // part 3.
    BuildChainedPlan(*Plan, 10, 1);
    TKoutei* target = Plan->GetKoutei(5, 1);
    Plan->GetKoutei(2, 1)->LinkTo(target);
    Plan->GetKoutei(10, 1)->LinkTo(target);
    Plan->GetKoutei(1, 1)->LinkTo(Plan->GetKoutei(3, 1));
    const QString before = LinkIds(*Plan);

    History.AddData(Plan.get());
    // Step 1 of part 1 loses its link; the restore must bring it back.
    Plan->GetBuhin(1)->KouteiList.front()->UnlinkFrom(Plan->GetKoutei(3, 1));
    ASSERT_TRUE(History.CopyBufferToArgument(Plan.get(), 0));

    EXPECT_EQ(LinkIds(*Plan), before);
    ExpectPlanConsistent(*Plan);
    const TKoutei* restored = Plan->GetKoutei(5, 1);
    ASSERT_EQ(restored->KetugouBCount(), 2);
    EXPECT_EQ(restored->GetKetugouB(1)->KMSeqNo(), 1001) << "part 10's line sorts before part 2's";
    EXPECT_EQ(restored->GetKetugouB(2)->KMSeqNo(), 201);
    // Links are stored as "fromPart,fromStep,toPart,toStep" lines sorted as text, so "10,1,5,1"
    // precedes "2,1,5,1". Part 10's step therefore becomes the first predecessor again on restore.
    EXPECT_EQ(History.GetKeikakuBuffer(0)->priStlKetugouInfs,
              (QStringList{"1,1,3,1", "10,1,5,1", "2,1,5,1"}));
}

TEST_F(KeikakuBufferListTest, PairingWithoutReadCopyOrTwin)
{
    BuildChainedPlan(*Plan, 2, 2);
    History.AddData(Plan.get());
    // Without a read copy the plan pointer and every twin stay null after the restore.
    ASSERT_TRUE(History.CopyBufferToArgument(Plan.get(), 0));
    EXPECT_EQ(Plan->data, nullptr);
    EXPECT_EQ(Plan->GetBuhin(1)->Data, nullptr) << "no read copy: every twin nil";

    Plan = std::make_unique<TKeikaku>();
    History.Clear();
    MakePlanWithReadCopy(2);
    // Pairing goes by part number, so part 2 and its steps find no twin. The read copy's part 2,
    // matched by nothing, is marked deleted.
    Plan->GetBuhin(2)->FBuNo = 99; // absent from the read copy
    History.AddData(Plan.get());
    EXPECT_EQ(Plan->GetBuhin(1)->Data, Read->GetBuhin(1));
    EXPECT_EQ(Plan->GetBuhin(2)->Data, nullptr);
    EXPECT_EQ(Plan->GetKoutei(2, 1)->Data, nullptr);
    EXPECT_EQ(Plan->GetKoutei(1, 2)->Data, Read->GetKoutei(1, 2));
    EXPECT_TRUE(Read->GetBuhin(2)->DeleteFlg) << "nothing paired with it";
}

TEST_F(KeikakuBufferListTest, CommittingTheKeptSnapshotKeepsALaterDeletion)
{
    MakePlanWithReadCopy(3);
    // The kept snapshot is taken before the edit and committed only afterwards, as index 0.
    History.KeepTempKeikakuBuffer(Plan.get());
    Plan->BuhinDel(2);
    ASSERT_TRUE(Read->GetBuhin(2)->DeleteFlg);
    ASSERT_TRUE(Read->GetKoutei(2, 1)->Deleteflg);

    // Committing leaves the read copy's marks for part 2 and both its steps, because the live plan
    // lacks the part even though the snapshot holds it.
    EXPECT_EQ(History.TempKeikakuBufferToAddData(), 0);
    EXPECT_EQ(History.GetKeikakuBuffer(0)->BuhinCount(), 3) << "the snapshot holds the part";
    EXPECT_TRUE(Read->GetBuhin(2)->DeleteFlg) << "the edited order no longer has it";
    EXPECT_TRUE(Read->GetKoutei(2, 1)->Deleteflg);
    EXPECT_TRUE(Read->GetKoutei(2, 2)->Deleteflg);
    EXPECT_FALSE(Read->GetBuhin(1)->DeleteFlg);
    EXPECT_FALSE(Read->GetBuhin(3)->DeleteFlg);

    // Undo brings the part back and takes the deletion back.
    ASSERT_TRUE(History.CopyBufferToArgument(Plan.get(), 0));
    EXPECT_EQ(Plan->BuhinCount(), 3);
    EXPECT_FALSE(Read->GetBuhin(2)->DeleteFlg);
    EXPECT_FALSE(Read->GetKoutei(2, 1)->Deleteflg);
}

TEST_F(KeikakuBufferListTest, FreedReadCopyClearsTheSnapshots)
{
    MakePlanWithReadCopy(1);
    History.AddData(Plan.get());
    History.KeepTempKeikakuBuffer(Plan.get());
    ASSERT_EQ(History.GetKeikakuBuffer(0)->priReadSaveKeikaku, Read.get());
    // Freeing the read copy clears the read-copy pointer in the history, in the kept snapshot and
    // in the plan.
    Read.reset();
    EXPECT_EQ(History.GetKeikakuBuffer(0)->priReadSaveKeikaku, nullptr);
    EXPECT_EQ(History.TempKeikakuBuffer()->priReadSaveKeikaku, nullptr);
    EXPECT_EQ(Plan->data, nullptr);
    // Committing the kept snapshot returns its index 1 and empties the slot, so a second commit
    // returns -1.
    EXPECT_EQ(History.TempKeikakuBufferToAddData(), 1);
    EXPECT_EQ(History.TempKeikakuBuffer(), nullptr);
    EXPECT_EQ(History.TempKeikakuBufferToAddData(), -1);
}

} // namespace
