/*
 * Tests TKeikaku::CopyData and TKoutei::CloneTo. CopyData rebuilds the source's parts and steps in
 * the target with their numbers and fields, and renumbers each step's SeqNo. It points the source
 * plan's data, and each source part's and step's Data, at the copy, clears the source's delete
 * marks and leaves links to the caller. The tests also check that the part tree is rebuilt by
 * position and that jig sub-records are copied or freed. Twin pointers are cleared whichever side
 * is freed first, and a freed step leaves the process dictionary.
 */
#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/plan_edit_helpers.h"
#include "plan/plan_test_env.h"

namespace {

class KeikakuCopyTest : public ::testing::Test
{
protected:
    TPlanTestEnv Env;
};

TEST_F(KeikakuCopyTest, CopyGivesTheStepsTwinsAndNoLinks)
{
    TKeikaku source;
    BuildChainedPlan(source, 2, 3);
    source.SeizoNo = QStringLiteral("S-1");
    TKoutei* s = source.GetKoutei(1, 2);
    // Distinct values on step 2 of part 1, plus delete marks, checked on the copy and on the
    // source below.
    s->KEIKOMAEDANH = 12;
    s->FKouteiCode = QStringLiteral("K99");
    s->Deleteflg = true;
    source.GetBuhin(2)->DeleteFlg = true;

    TKeikaku copy;
    copy.CopyData(&source);

    EXPECT_EQ(copy.SeizoNo, "S-1");
    EXPECT_EQ(source.data, &copy);
    ASSERT_EQ(copy.BuhinCount(), 2);
    for (int b = 1; b <= 2; ++b) {
        EXPECT_EQ(source.GetBuhin(b)->Data, copy.GetBuhin(b));
        EXPECT_FALSE(source.GetBuhin(b)->DeleteFlg);
        EXPECT_EQ(copy.GetBuhin(b)->FBuNo, source.GetBuhin(b)->FBuNo);
        ASSERT_EQ(copy.GetBuhin(b)->KouteiCount(), 3);
        for (int k = 1; k <= 3; ++k) {
            const TKoutei* from = source.GetKoutei(b, k);
            const TKoutei* to = copy.GetKoutei(b, k);
            EXPECT_EQ(from->Data, to);
            EXPECT_FALSE(from->Deleteflg);
            EXPECT_EQ(to->No(), from->No());
            EXPECT_EQ(to->KMSeqNo(), from->KMSeqNo());
            EXPECT_EQ(to->SeqNo, k);
            EXPECT_EQ(to->KetugouACount() + to->KetugouBCount(), 0) << "links are the caller's";
        }
    }
    EXPECT_EQ(copy.GetKoutei(1, 2)->KEIKOMAEDANH, 12);
    EXPECT_EQ(copy.GetKoutei(1, 2)->KouteiCode(), "K99") << "the field, without a master lookup";
}

TEST_F(KeikakuCopyTest, CopyIsFaithfulWithTheNewOrderSwitchesOn)
{
    // User codes 100 and 78 on; the part and step fields set below must all arrive on the copy.
    HVSetUp().SetUserCode(100, true);
    HVSetUp().SetUserCode(78, true);
    TKeikaku source;
    BuildChainedPlan(source, 1, 2);
    TBuhin* p = source.GetBuhin(1);
    p->KOUNYUSICD = QStringLiteral("SI");
    p->KOUNYUHINNM = QStringLiteral("NM");
    p->MAKERNM_S = QStringLiteral("MK");
    p->OPTIONNUM1 = 3.5;
    p->FUpdSeqKey = 77;
    p->FURYONM = QStringLiteral("defect");
    p->Changed = true;
    p->AddFlg = true;
    TKoutei* k = source.GetKoutei(1, 1);
    k->OPTIONNUM1 = 9.25;
    k->OPTIONNUM2 = 4;
    k->CAMFLG = true;
    k->BlockNisuu = 3;
    k->GROUPTITLE = QStringLiteral("title");
    k->QTX4500KEY = QStringLiteral("key");
    k->OPTIONFLG3 = 1;

    TKeikaku copy;
    copy.CopyData(&source);

    const TBuhin* cp = copy.GetBuhin(1);
    EXPECT_EQ(cp->KOUNYUSICD, "SI");
    EXPECT_EQ(cp->KOUNYUHINNM, "NM");
    EXPECT_EQ(cp->MAKERNM_S, "MK");
    EXPECT_EQ(cp->OPTIONNUM1, 3.5);
    EXPECT_EQ(cp->FUpdSeqKey, 77);
    EXPECT_EQ(cp->FURYONM, "defect");
    EXPECT_TRUE(cp->AddFlg);
    const TKoutei* ck = copy.GetKoutei(1, 1);
    EXPECT_EQ(ck->OPTIONNUM1, 9.25);
    EXPECT_EQ(ck->OPTIONNUM2, 4);
    EXPECT_EQ(ck->BlockNisuu, 3);
    EXPECT_EQ(ck->GROUPTITLE, "title");
    EXPECT_EQ(ck->QTX4500KEY, "key");
    EXPECT_EQ(ck->OPTIONFLG3, 1);
}

TEST_F(KeikakuCopyTest, CopyCarriesTheTreeByPosition)
{
    // BuhinLevelKanri on. Parts 2 and 4 hang under part 1, and part 3 under part 2.
    HVSetUp().BuhinLevelKanri = true;
    TKeikaku source;
    BuildChainedPlan(source, 4, 1);
    source.GetBuhin(2)->SetParentBuhin(source.GetBuhin(1));
    source.GetBuhin(4)->SetParentBuhin(source.GetBuhin(1));
    source.GetBuhin(3)->SetParentBuhin(source.GetBuhin(2));

    TKeikaku copy;
    copy.CopyData(&source);

    EXPECT_EQ(copy.GetBuhin(2)->ParentBuhin(), copy.GetBuhin(1));
    EXPECT_EQ(copy.GetBuhin(3)->ParentBuhin(), copy.GetBuhin(2));
    EXPECT_EQ(copy.GetBuhin(1)->ParentBuhin(), copy.Lv0Buhin());
    // Children keep their order, and a top-level part hangs under the copy's own Lv0Buhin.
    EXPECT_EQ(copy.GetBuhin(1)->ChildBuhinList, (QList<TBuhin*>{copy.GetBuhin(2), copy.GetBuhin(4)}));
    EXPECT_EQ(copy.Lv0Buhin()->ChildBuhinList, (QList<TBuhin*>{copy.GetBuhin(1)}));
}

TEST_F(KeikakuCopyTest, JigSubRecordIsCopiedWholeOrFreed)
{
    TKeikaku source;
    BuildChainedPlan(source, 1, 2);
    TKoutei* withSub = source.GetKoutei(1, 1);
    // Only step 1 of the source carries a jig sub-record, with planned and actual minutes on the
    // first jig.
    withSub->KeikakuSub = std::make_unique<TKeikakuSub>(withSub, &Env.Module().queJiguUpdate, dsRead);
    withSub->KeikakuSub->JiguList[0].MaedanH = 5;
    withSub->KeikakuSub->JiguList[0].JMujinH = 8;

    TKeikaku copy;
    BuildChainedPlan(copy, 1, 2);
    TKoutei* target2 = copy.GetKoutei(1, 2);
    target2->KeikakuSub = std::make_unique<TKeikakuSub>(target2, &Env.Module().queJiguUpdate, dsNew);
    // CopyData clears the target first: check CloneTo onto an existing step.
    source.GetKoutei(1, 2)->CloneTo(target2);
    EXPECT_EQ(target2->KeikakuSub, nullptr) << "a source without sub-record frees the target's";

    // The copied sub-record keeps both minutes and its read status.
    copy.CopyData(&source);
    const TKeikakuSub* sub = copy.GetKoutei(1, 1)->KeikakuSub.get();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->JiguList[0].MaedanH, 5);
    EXPECT_EQ(sub->JiguList[0].JMujinH, 8) << "actual minutes too";
    EXPECT_EQ(sub->Status, dsRead) << "and the status";
}

TEST_F(KeikakuCopyTest, ZeroTotalClearsThenCopiesThePlannedFields)
{
    TKeikaku source;
    BuildChainedPlan(source, 1, 1);
    TKeikaku target;
    BuildChainedPlan(target, 1, 1);
    // The target's 40 must not survive a clone from a source whose planned total is zero; a
    // planned field set on the source afterwards arrives with the next clone.
    target.GetKoutei(1, 1)->KEIMUJINH = 40;
    source.GetKoutei(1, 1)->CloneTo(target.GetKoutei(1, 1));
    EXPECT_EQ(target.GetKoutei(1, 1)->KousuK(), 0);
    source.GetKoutei(1, 1)->KEIYUJINH = 7;
    source.GetKoutei(1, 1)->CloneTo(target.GetKoutei(1, 1));
    EXPECT_EQ(target.GetKoutei(1, 1)->KEIYUJINH, 7);
}

TEST_F(KeikakuCopyTest, TwinsAreClearedWhenTheirObjectIsFreedInEitherOrder)
{
    HVSetUp().SetUserCode(13, true);
    // Runs twice, freeing the copy side first and then the source side first, each on a freshly
    // built pair.
    for (const bool copyFirst : {true, false}) {
        SCOPED_TRACE(copyFirst ? "the copy freed first" : "the source freed first");
        auto source = std::make_unique<TKeikaku>();
        BuildChainedPlan(*source, 2, 2);
        source->GetKoutei(1, 1)->SagyoKAdd()->SNo = 4;
        auto copy = std::make_unique<TKeikaku>();
        copy->CopyData(source.get());
        // Twins in both directions, as a restored snapshot has them.
        copy->data = source.get();
        copy->GetBuhin(1)->Data = source->GetBuhin(1);
        copy->GetKoutei(1, 1)->Data = source->GetKoutei(1, 1);
        copy->GetKoutei(1, 1)->GetSKoutei(1)->Data = source->GetKoutei(1, 1)->GetSKoutei(1);
        TSagyoKotei* sourceSub = source->GetKoutei(1, 1)->GetSKoutei(1);
        ASSERT_NE(sourceSub->Data, nullptr);

        if (copyFirst) {
            // Deleting a step or part from the copy clears the source's twin pointer to it, before
            // the whole copy is freed.
            copy->GetBuhin(2)->KouteiDel(2);
            EXPECT_EQ(source->GetKoutei(2, 2)->Data, nullptr) << "a freed step";
            copy->BuhinDel(2);
            EXPECT_EQ(source->GetBuhin(2)->Data, nullptr) << "a freed part";
            copy.reset();
            EXPECT_EQ(source->data, nullptr);
            EXPECT_EQ(source->GetBuhin(1)->Data, nullptr);
            EXPECT_EQ(source->GetKoutei(1, 1)->Data, nullptr);
            EXPECT_EQ(sourceSub->Data, nullptr);
        } else {
            TSagyoKotei* copySub = copy->GetKoutei(1, 1)->GetSKoutei(1);
            // Freeing the source clears the copy's plan, part, step and sub-step twins, including
            // the sub-step pointer saved beforehand.
            source.reset();
            EXPECT_EQ(copy->data, nullptr);
            EXPECT_EQ(copy->GetBuhin(1)->Data, nullptr);
            EXPECT_EQ(copy->GetKoutei(1, 1)->Data, nullptr);
            EXPECT_EQ(copySub->Data, nullptr);
        }
    }
}

TEST_F(KeikakuCopyTest, AFreedStepLeavesTheDictionary)
{
    TKeikaku source;
    BuildChainedPlan(source, 1, 2);
    // Both source steps are entered in the dictionary, which CopyData rebuilds for the copy's
    // steps.
    source.ProcessDictionaryAdd(source.GetKoutei(1, 1));
    source.ProcessDictionaryAdd(source.GetKoutei(1, 2));
    TKeikaku copy;
    copy.CopyData(&source);
    EXPECT_EQ(copy.ProcessDictionaryFind(102), copy.GetKoutei(1, 2));
    // Deleting step 2 also takes its key out of the copy's dictionary.
    copy.GetBuhin(1)->KouteiDel(2);
    EXPECT_EQ(copy.ProcessDictionaryFind(102), nullptr);
}

} // namespace
