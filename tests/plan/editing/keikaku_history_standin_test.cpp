// The undo history on a demo order read from the stand-in: a snapshot taken,
// the order edited, the snapshot restored gives the same save body and the
// same part tree as before, with the new-order switches off and on; a part
// deleted after a kept snapshot is committed to the history is still deleted
// by the save.

#include <gtest/gtest.h>

#include "plan/editing/keikaku_buffer_list.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/plan_standin_env.h"
#include "platform/json.h"

namespace {

using plat::Json;

const QString kOrder = QStringLiteral("S2026-001");

class KeikakuHistoryStandInTest : public TPlanStandInTest
{
protected:
    std::unique_ptr<TKeikaku> ReadOrder(int Id)
    {
        auto plan = std::make_unique<TKeikaku>();
        plan->SeizoNo = kOrder;
        std::unique_ptr<Json> root;
        const THVResponseRec r = plan->RequestAPI(Id, root);
        EXPECT_EQ(r.StatusCode, 200) << r.ResultText.toStdString();
        if (root)
            plan->ReadProcesses(kOrder, *root);
        plan->ReadSeizoNo = kOrder;
        return plan;
    }

    // The save body; of the candidates only their links, because a body
    // writes a candidate's columns once (writing clears their marks).
    Json Body(TKeikaku* Source, TKeikaku* Edited)
    {
        Json sent;
        Env->Module().OnCreatePostContents = [&sent](TKeikaku*, TKeikaku*, Json& body) {
            sent = plat::JsonParse(plat::JsonDump(body));
        };
        Env->Module().CreatePostContents(Source, Edited);
        Env->Module().OnCreatePostContents = nullptr;
        for (Json& candidate : sent["gaicyukouho"])
            candidate = Json{{"links", candidate["links"]}};
        return sent;
    }

    // Each part's number, its parent's number and its children's numbers.
    static QString TreeText(const TKeikaku& Plan)
    {
        auto no = [&Plan](const TBuhin* b) {
            return !b ? QStringLiteral("-") : b == Plan.Lv0Buhin() ? QStringLiteral("root") : QString::number(b->FBuNo);
        };
        QStringList lines;
        for (const auto& b : Plan.BuhinList) {
            QStringList children;
            for (const TBuhin* c : b->ChildBuhinList)
                children << no(c);
            lines << QStringLiteral("%1<%2[%3]").arg(no(b.get()), no(b->ParentBuhin()), children.join(u','));
        }
        return lines.join(u' ');
    }
};

TEST_F(KeikakuHistoryStandInTest, SnapshotAndRestoreGiveTheSameSaveBodyAndTree)
{
    ASSERT_GT(LoginThroughModule(), 0);
    for (const bool switches : {false, true}) {
        SCOPED_TRACE(switches ? "UserCode100 and UserCode78 on" : "switches off");
        HVSetUp().SetUserCode(100, switches);
        HVSetUp().SetUserCode(78, switches);
        HVSetUp().BuhinLevelKanri = true;
        const int id = OrderId(kOrder);
        ASSERT_GT(id, 0);
        std::unique_ptr<TKeikaku> read = ReadOrder(id);
        Plan = ReadOrder(id);
        ASSERT_GT(Plan->BuhinCount(), 1);
        // The plan points at its read copy, as after the order read.
        Plan->data = read.get();
        TKeikakuBuffer::PairWithReadCopy(Plan.get(), read.get());
        ASSERT_EQ(Plan->GetBuhin(1)->Data, read->GetBuhin(1));

        const Json before = Body(read.get(), Plan.get());
        const QString treeBefore = TreeText(*Plan);
        ASSERT_FALSE(before.is_null());

        TKeikakuBufferList history;
        history.AddData(Plan.get());
        // Edit: a part deleted, a step moved, fields changed.
        Plan->BuhinDel(1);
        TBuhin* part = Plan->GetBuhin(1);
        if (part->KouteiCount() >= 2)
            Plan->KoteiMoveA(1, 1, 1, 2);
        part->BuhinName = QStringLiteral("changed");
        part->OPTIONNUM1 = 42;
        ASSERT_NE(Body(read.get(), Plan.get()), before) << "the edit shows in the body";

        ASSERT_TRUE(history.CopyBufferToArgument(Plan.get(), 0));
        const Json after = Body(read.get(), Plan.get());
        EXPECT_EQ(TreeText(*Plan), treeBefore);
        if (after != before) {
            const Json patch = Json::diff(before, after);
            ADD_FAILURE() << "the save bodies differ: " << patch.dump().substr(0, 2000);
        }
        EXPECT_FALSE(read->GetBuhin(1)->DeleteFlg) << "undo took the deletion back";

        // Redo: the deletion is sent again.
        ASSERT_TRUE(history.CopyBufferToArgument(Plan.get(), 1));
        const Json redone = Body(read.get(), Plan.get());
        ASSERT_TRUE(redone.contains("delete_buno")) << redone.dump().substr(0, 300);
        EXPECT_EQ(redone["delete_buno"], Json::array({read->GetBuhin(1)->FBuNo}));
        Plan.reset();
    }
    HVSetUp().BuhinLevelKanri = false;
}

// A suite of its own: its server's demo order loses a part.
class KeikakuHistorySaveStandInTest : public KeikakuHistoryStandInTest
{
};

TEST_F(KeikakuHistorySaveStandInTest, APartDeletedAfterTheKeptSnapshotIsCommittedIsDeletedBySave)
{
    ASSERT_GT(LoginThroughModule(), 0);
    const int id = OrderId(kOrder);
    ASSERT_GT(id, 0);
    std::unique_ptr<TKeikaku> read = ReadOrder(id);
    Plan = ReadOrder(id);
    ASSERT_GT(Plan->BuhinCount(), 1);
    Plan->data = read.get();
    TKeikakuBuffer::PairWithReadCopy(Plan.get(), read.get());
    ASSERT_EQ(Plan->LockData(id).StatusCode, 200);
    const int partsBefore = Plan->BuhinCount();
    const int gone = Plan->GetBuhin(1)->FBuNo;

    // The edit sequence of the plan editor: keep a snapshot, edit, commit
    // the kept snapshot to the history.
    TKeikakuBufferList history;
    history.KeepTempKeikakuBuffer(Plan.get());
    Plan->BuhinDel(1);
    ASSERT_EQ(history.TempKeikakuBufferToAddData(), 0);
    Json sent;
    Env->Module().OnCreatePostContents = [&sent](TKeikaku*, TKeikaku*, Json& body) {
        sent = plat::JsonParse(plat::JsonDump(body));
    };
    const THVResponseRec rec = Env->Module().PostRequest(read.get(), Plan.get());
    Env->Module().OnCreatePostContents = nullptr;
    EXPECT_EQ(rec.StatusCode, 200) << rec.ResultText.toStdString();
    EXPECT_EQ(sent["delete_buno"], Json::array({gone})) << "the deletion is sent";
    Plan->UnlockData();

    std::unique_ptr<TKeikaku> stored = ReadOrder(id);
    EXPECT_EQ(stored->BuhinCount(), partsBefore - 1);
    for (const auto& b : stored->BuhinList)
        EXPECT_NE(b->FBuNo, gone) << "the deleted part is gone from the server";
}

} // namespace
