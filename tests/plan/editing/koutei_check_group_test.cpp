// The group check of a step: ungrouped, valid and broken groups, a chain in
// an any-order group, a cycle of links; the check changes nothing of the
// plan, draws no number and leaves the group manager empty. The process
// master comes from a scripted server.

#include <QFile>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/model/koutei_group.h"
#include "plan/plan_scripted_env.h"
#include "plan/plan_test_env.h"
#include "platform/folders.h"
#include "platform/format.h"
#include "util/hv_resource.h"
#include "util/orvel_messages.h"

namespace {

// Every check runs on part 2 of a two-part plan with five steps, each tied to process K1 of the
// scripted process master.
class CheckGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One master row for K1 is enough, since every step is given that process code.
        Scripted.ScriptMaster(QStringLiteral("kouteikmst"),
                              {{"keikoteicd", "s"}, {"paletwariflg", "i"}, {"kikaiwarigr", "s"}},
                              plat::Json::array({{{"keikoteicd", "K1"}, {"paletwariflg", 0}, {"kikaiwarigr", "KW"}}}));
        Scripted.CreateMasters();
        // The shipped texts are copied and the resource cache freed, so captions and messages are
        // read from the real file.
        QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"),
                    plat::AppDir() + QStringLiteral("/Setup/Resource.txt"));
        FreeHVResource();
        Plan = std::make_unique<TKeikaku>();
        BuildChainedPlan(*Plan, 2, 5);
        Part = Plan->GetBuhin(2);
        // The TAB in each memo and the cleared Changed flag let the last test prove the check
        // alters no step.
        for (int k = 1; k <= 5; ++k) {
            TKoutei* step = Part->GetKoutei(k);
            step->SetKouteiCode(QStringLiteral("K1"));
            step->KouteiName = QStringLiteral("S%1").arg(k);
            step->Memo = QStringLiteral("a\tb");
            step->Changed = false;
        }
    }
    // The plan is released before the texts are freed.
    void TearDown() override
    {
        Plan.reset();
        FreeHVResource();
    }

    TKoutei* K(int KNo) const { return Part->GetKoutei(KNo); }

    // Runs the check on step KNo; Pending is applied to the clone.
    bool Check(int KNo, int ErrorMsgType, const std::function<void(TKoutei*)>& Pending = {})
    {
        // Calls and the preset text "stale" show whether the callback ran and whether the check
        // cleared the message.
        Calls = 0;
        Message = QStringLiteral("stale");
        // The callback receives a copy of the step. Its asserts require a different object with
        // the same name, step id and parent part number. Pending then edits only that copy.
        return K(KNo)->Check_Group(ErrorMsgType, Message, [this, KNo, &Pending](TKoutei* Clone) {
            ++Calls;
            EXPECT_NE(Clone, K(KNo)) << "the caller gets a clone";
            EXPECT_EQ(Clone->KouteiName, K(KNo)->KouteiName);
            EXPECT_EQ(Clone->KMSeqNo(), K(KNo)->KMSeqNo());
            EXPECT_EQ(Clone->ParentBuhin()->No(), Part->No());
            if (Pending)
                Pending(Clone);
        });
    }
    QString Expected(const char* Key, const char* Kind) const
    {
        // Inserts the Kind caption into the Key caption, giving the full message text the check
        // should produce.
        return plat::Format(gloOrvelLib_GetCaption(QString::fromLatin1(Key)),
                            {gloOrvelLib_GetCaption(QString::fromLatin1(Kind))});
    }

    TPlanTestEnv Env;
    TPlanScriptedEnv Scripted;
    std::unique_ptr<TKeikaku> Plan;
    TBuhin* Part = nullptr;
    int Calls = 0;
    QString Message;
};

TEST_F(CheckGroupTest, AStepWithoutGroupOrWithoutCallbackPasses)
{
    // Step 2 has no group, so the check passes without calling back.
    EXPECT_TRUE(Check(2, 1));
    EXPECT_EQ(Calls, 0);
    EXPECT_TRUE(Message.isEmpty());
    SetKouteiGroupNo(Part, 2, 3, 9, kgRenzoku);
    QString message = QStringLiteral("stale");
    // With a group but an empty callback, the check also passes and clears the message.
    EXPECT_TRUE(K(2)->Check_Group(1, message, {}));
    EXPECT_TRUE(message.isEmpty());
}

TEST_F(CheckGroupTest, AValidAndABrokenGroupWithTheKindInTheMessage)
{
    SetKouteiGroupNo(Part, 2, 4, 9, kgRenzoku);
    // Steps 2 to 4 form consecutive group 9; checking step 3 calls back once and passes.
    EXPECT_TRUE(Check(3, 1));
    EXPECT_EQ(Calls, 1);
    EXPECT_TRUE(Message.isEmpty());

    // A completed step allows no group.
    auto complete = [](TKoutei* Clone) { Clone->JoutaiKubun = 4; };
    // JoutaiKubun 4 on the copy fails the check; ErrorMsgType 1 and 0 select the two different
    // message keys.
    EXPECT_FALSE(Check(3, 1, complete));
    EXPECT_EQ(Message, Expected("MES_CANTSETWITHNOWGROUP", "MNKGROUP3"));
    EXPECT_TRUE(Message.contains(QStringLiteral("consecutive"))) << Message.toStdString();
    EXPECT_FALSE(Check(4, 0, complete));
    EXPECT_EQ(Message, Expected("MES_STATECANTSETWITHNOWGROUP", "MNKGROUP3"));
    EXPECT_EQ(K(3)->JoutaiKubun, 0) << "the real step is not changed";

    // Steps 1 and 2 are regrouped as a batch with number 7, which changes the kind named in the
    // message.
    SetKouteiGroupNo(Part, 1, 2, 7, kgMatome);
    EXPECT_FALSE(Check(1, 1, complete));
    EXPECT_TRUE(Message.contains(QStringLiteral("batch"))) << Message.toStdString();
}

TEST_F(CheckGroupTest, AChainIsJudgedInsideItsAnyOrderGroup)
{
    // An any-order group from 1 to 4 (number 5) holds a chain from 2 to 3 (number 9); the chain's
    // failure names kind MNKGROUP4.
    SetKouteiGroupNo(Part, 1, 4, 5, kgJunfudo);
    SetKouteiGroupNo(Part, 2, 3, 9, kgJunkotei);
    EXPECT_TRUE(Check(3, 1));
    EXPECT_EQ(Calls, 1);
    EXPECT_FALSE(Check(2, 1, [](TKoutei* Clone) { Clone->JoutaiKubun = 4; }));
    EXPECT_EQ(Message, Expected("MES_CANTSETWITHNOWGROUP", "MNKGROUP4"));
    // The group numbers of the real steps stay.
    EXPECT_EQ(K(2)->GRSEQNO, 9);
    EXPECT_EQ(K(2)->RenzokuKakou, kgJunkotei);
    EXPECT_EQ(K(1)->JUNFUDOGRSEQNO, 5);
}

TEST_F(CheckGroupTest, ACycleOfLinksEndsTheSearch)
{
    // 2 -> 3 -> 4 -> 2: no step of the group starts it.
    SetKouteiGroupNo(Part, 2, 4, 9, kgRenzoku);
    // Linking 4 back to 2 closes the chain, so no step starts it; the check never calls back and
    // passes.
    K(4)->LinkTo(K(2));
    EXPECT_TRUE(Check(3, 1));
    EXPECT_EQ(Calls, 0);
    EXPECT_TRUE(Message.isEmpty());
}

TEST_F(CheckGroupTest, TheCheckChangesNothingAndLeavesNothingBehind)
{
    SetKouteiGroupNo(Part, 2, 4, 9, kgRenzoku);
    for (int k = 1; k <= 5; ++k)
        K(k)->Changed = false;
    const int lastNo = Part->LastNoK();
    Plan->SetChanged(false);
    // The manager is pointed at the plan first, so the asserts below show the check left it empty.
    GroupManager().SetKeikaku(Plan.get());
    EXPECT_TRUE(Check(2, 1));
    EXPECT_FALSE(Check(2, 1, [](TKoutei* Clone) { Clone->JoutaiKubun = 4; }));

    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(K(k)->Memo, QStringLiteral("a\tb")) << "the memo keeps its TAB";
        EXPECT_FALSE(K(k)->Changed);
    }
    EXPECT_EQ(Part->KouteiCount(), 5);
    EXPECT_EQ(Part->LastNoK(), lastNo);
    EXPECT_FALSE(Plan->Changed());
    EXPECT_EQ(Plan->BuhinCount(), 2);
    // The manager's last build was the scratch part's: freeing it emptied it.
    EXPECT_EQ(GroupManager().Buhin(), nullptr);
    EXPECT_EQ(GroupManager().Keikaku(), nullptr);
    EXPECT_EQ(GroupManager().Count(), 0);
    EXPECT_EQ(GroupManager().KouteiCount(), 0);
    // No number is drawn, no statement sent.
    EXPECT_EQ(Scripted.CountRequests(QStringLiteral("/api/function/sequence/")), 0);
    EXPECT_EQ(Scripted.CountRequests(QStringLiteral("/api/sql/")), 0);
}

} // namespace
