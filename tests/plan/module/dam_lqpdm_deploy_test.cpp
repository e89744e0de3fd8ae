// Process deployment and the undeployed-parts question on orders built in
// code, against the stand-in server and its demo site: deploy processes
// K110 (part P0007 from pattern PT05, separator "-") and K120 (P0002 from
// PT05, no separator), PT05 = cutting K010, the CAM step K130, inspection
// K060; PT06 holds K110 itself.

#include <QThread>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "component/hatuban.h"
#include "component/hv_dataset.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/plan_check_standin_env.h"
#include "platform/json.h"

namespace {

// A step of a part built in code: its process and, for a deploy step, the
// part code and pattern it deploys.
struct TStepDef
{
    const char* Process;
    const char* DeployBucd = nullptr;
    const char* DeployPtn = "PT05";
};

class DeployTest : public TPlanCheckStandInTest
{
protected:
    void SetUp() override
    {
        TPlanCheckStandInTest::SetUp();
        ClearHatubanBlocksForTest();
        InstallEvents();
    }
    void TearDown() override
    {
        ClearHatubanBlocksForTest();
        TPlanCheckStandInTest::TearDown();
    }

    // The host's events: master rows from the master-data module (or from
    // LocateOverride), prepare and unprepare counted.
    void InstallEvents()
    {
        Module().SetOnDataSetPrepare([this](bool Force) {
            EXPECT_TRUE(Force);
            ++Prepared;
        });
        Module().SetOnDataSetUnPrepare([this] { ++Unprepared; });
        Module().SetOnDataSetLocate([this](THVMasterType Type, const QString& Code) -> THVDataSet* {
            if (LocateOverride)
                return LocateOverride(Type, Code);
            return Masters->Locate(Type, Code);
        });
    }

    TKeikaku& Plan() { return *Module().Keikaku(); }

    // Appends a part with its steps chained in order; deploy steps get the
    // master's deploy marks. Step ids from 900001 up.
    TBuhin* AddPart(const QString& Bangou, const QString& Name, const std::vector<TStepDef>& Steps,
                    bool Chain = true)
    {
        TBuhin* b = Plan().BuhinAdd();
        b->NewNo();
        b->Bangou = Bangou;
        b->BuhinName = Name;
        for (const TStepDef& s : Steps) {
            TKoutei* k = Chain ? b->KouteiInsL() : b->KouteiAdd();
            k->NewKMSEQNO(++FNextId);
            k->SetKouteiCode(QString::fromLatin1(s.Process));
            if (s.DeployBucd) {
                k->CAMMAKEFLG = true;
                k->DEPLOYBUCD = QString::fromLatin1(s.DeployBucd);
                k->DEPLOYKOTEIPTNCD = QString::fromLatin1(s.DeployPtn);
            }
        }
        return b;
    }

    int Deploy(QString& Msg) { return Module().DeployProcesses(Msg); }

    // The codes of a part's steps in order.
    static QStringList Codes(const TBuhin* B)
    {
        QStringList codes;
        for (const auto& k : B->KouteiList)
            codes << k->KouteiCode();
        return codes;
    }
    // "part.step" of every successor of K, in list order.
    static QStringList Successors(const TKoutei* K)
    {
        QStringList out;
        for (const TKoutei* q : K->KetugouAList)
            out << QStringLiteral("%1.%2").arg(q->Parent->SeqNo).arg(q->SeqNo);
        return out;
    }
    static QStringList Predecessors(const TKoutei* K)
    {
        QStringList out;
        for (const TKoutei* p : K->KetugouBList)
            out << QStringLiteral("%1.%2").arg(p->Parent->SeqNo).arg(p->SeqNo);
        return out;
    }

    // The server logs a request after its answer: the count once it stands
    // still.
    static int SequenceRequests()
    {
        int n = Server->CountRequests(QStringLiteral("GET /api/function/sequence/"));
        for (int i = 0; i < 20; ++i) {
            QThread::msleep(50);
            const int again = Server->CountRequests(QStringLiteral("GET /api/function/sequence/"));
            if (again == n)
                break;
            n = again;
        }
        return n;
    }

    int Prepared = 0;
    int Unprepared = 0;
    std::function<THVDataSet*(THVMasterType, const QString&)> LocateOverride;
    int FNextId = 900000;
};

TEST_F(DeployTest, TheDemoDeployStepGetsItsChainInANewPart)
{
    TBuhin* p = AddPart(QStringLiteral("A-1"), QStringLiteral("Shaft"), {{"K010"}, {"K110", "P0007"}, {"K060"}});
    AddPart(QStringLiteral("B-1"), QStringLiteral("Cover"), {{"K010"}});
    TKoutei* s = p->GetKoutei(2);
    s->OptionFile1 = QStringLiteral("a.nc");
    s->OptionFile2 = QStringLiteral("b.nc");
    s->OptionFile3 = QStringLiteral("c.pdf");
    s->OptionFile4 = QStringLiteral("d.pdf");
    EXPECT_TRUE(Module().UndeployedPartsExists());

    QString msg = QStringLiteral("old");
    ASSERT_EQ(Deploy(msg), 0);
    EXPECT_EQ(msg, QString());
    EXPECT_EQ(Prepared, 1);
    EXPECT_EQ(Unprepared, 1);

    ASSERT_EQ(Plan().BuhinCount(), 3);
    TBuhin* t = Plan().GetBuhin(2);
    EXPECT_EQ(Plan().GetBuhin(3)->Bangou, QStringLiteral("B-1"));
    EXPECT_EQ(t->Bangou, QStringLiteral("A-1-P0007"));
    EXPECT_EQ(t->Bikou, t->Bangou);
    EXPECT_EQ(t->BuhinName, QStringLiteral("Shaft-P0007"));
    EXPECT_EQ(t->BuhinCode, QStringLiteral("P0007"));
    EXPECT_EQ(t->OPTION1, QStringLiteral("A-1"));
    EXPECT_EQ(t->No(), 3);
    EXPECT_TRUE(t->AddFlg);
    // The part master with its kind and stock material; its material code
    // is text there and no number here.
    EXPECT_EQ(t->Zaisitu, QStringLiteral("S45C"));
    EXPECT_EQ(t->ZaisituCd, 0);
    EXPECT_EQ(t->Sizebikou, QStringLiteral("50x50x20"));
    EXPECT_EQ(t->BSYUBETUCD, QStringLiteral("B1"));
    EXPECT_EQ(t->BSYUBETUNM, QStringLiteral("加工品"));
    EXPECT_EQ(t->BuKBN, 0);
    EXPECT_EQ(t->BuzaiCD, QStringLiteral("BZ01"));
    EXPECT_EQ(t->BUZAINM1, QStringLiteral("丸棒"));
    EXPECT_EQ(t->BUZAINM2, QStringLiteral("φ50"));
    EXPECT_FALSE(t->DenKyoku);

    ASSERT_EQ(Codes(t), (QStringList{"K010", "K130", "K060"}));
    const TKoutei* cam = t->GetKoutei(2);
    for (const auto& k : t->KouteiList) {
        EXPECT_EQ(k->OPTIONNUM1, s->KMSeqNo());
        EXPECT_GT(k->KMSeqNo(), 0);
        EXPECT_LT(k->KMSeqNo(), 900000) << "drawn from the number service";
        EXPECT_TRUE(k->AddFlg());
        EXPECT_EQ(k->NissuK, 1);
    }
    EXPECT_EQ(t->GetKoutei(2)->KMSeqNo(), t->GetKoutei(1)->KMSeqNo() + 1);
    EXPECT_EQ(t->GetKoutei(3)->KMSeqNo(), t->GetKoutei(1)->KMSeqNo() + 2);
    EXPECT_EQ(t->GetKoutei(1)->KouteiName, QStringLiteral("切断"));
    EXPECT_TRUE(cam->CAMFLG);
    EXPECT_EQ(cam->CAMLT, 3);
    EXPECT_EQ(cam->KEIKOMAEDANH, 5);
    EXPECT_EQ(cam->KEIKOYUJINH, 40);
    EXPECT_EQ(cam->KousuK(), 45);
    EXPECT_TRUE(cam->ALLOWMAEDANH);
    EXPECT_FALSE(cam->ALLOWMUJINH);
    EXPECT_EQ(cam->WaritukeKbn(), wkTujyo);
    EXPECT_EQ(s->CAMKMSEQNO, cam->KMSeqNo());
    // The chain in pattern order feeds S; nothing feeds its first step.
    EXPECT_EQ(Successors(t->GetKoutei(1)), QStringList{"2.2"});
    EXPECT_EQ(Successors(t->GetKoutei(2)), QStringList{"2.3"});
    EXPECT_EQ(Successors(t->GetKoutei(3)), QStringList{"1.2"});
    EXPECT_TRUE(Predecessors(t->GetKoutei(1)).isEmpty());
    EXPECT_EQ(Predecessors(s), (QStringList{"1.1", "2.3"}));
    const TKoutei* l = t->GetKoutei(3);
    EXPECT_EQ(l->OptionFile1, QStringLiteral("a.nc"));
    EXPECT_EQ(l->OptionFile4, QStringLiteral("d.pdf"));
    EXPECT_EQ(t->GetKoutei(1)->OptionFile1, QString());
    EXPECT_FALSE(Module().UndeployedPartsExists());

    // A second run adds nothing: the mark of the chain, or else the CAM step
    // S remembers, skips S.
    const int before = SequenceRequests();
    ASSERT_EQ(Deploy(msg), 0);
    EXPECT_EQ(Plan().BuhinCount(), 3);
    EXPECT_EQ(t->KouteiCount(), 3);
    for (const auto& k : t->KouteiList)
        k->OPTIONNUM1 = 0;
    ASSERT_EQ(Deploy(msg), 0);
    EXPECT_EQ(t->KouteiCount(), 3);
    EXPECT_EQ(Prepared, 3);
    EXPECT_EQ(Unprepared, 3);
    EXPECT_EQ(SequenceRequests(), before);
}

TEST_F(DeployTest, NothingDeployableChangesNothing)
{
    TBuhin* p = AddPart(QStringLiteral("A-1"), QStringLiteral("Shaft"), {{"K010"}, {"K110", "P0007"}});
    p->ErrMsg = QStringLiteral("kept");
    // Started, or without a pattern: not deployable.
    p->GetKoutei(2)->JoutaiKubun = 2;
    AddPart(QStringLiteral("B-1"), QStringLiteral("Cover"), {{"K110", "P0007", ""}});
    QString msg = QStringLiteral("old");
    EXPECT_EQ(Deploy(msg), 0);
    EXPECT_TRUE(msg.isEmpty());
    EXPECT_EQ(Plan().BuhinCount(), 2);
    EXPECT_EQ(p->ErrMsg, QStringLiteral("kept"));
    EXPECT_EQ(p->KouteiCount(), 2);
    EXPECT_EQ(Unprepared, 1);
    EXPECT_FALSE(Module().UndeployedPartsExists());
}

TEST_F(DeployTest, TheSeparatorComesFromTheProcessMaster)
{
    // A master row set without the column.
    THVDataSet noColumn;
    noColumn.JsonToRecord(plat::Json::parse(R"([{"keikoteicd":"s"},{"keikoteicd":"K110"}])"), true);
    noColumn.First();
    THVDataSet atEnd;

    struct TCase
    {
        const char* Name;
        const char* Process;
        const char* Bucd;
        int Locate; // 0 the master, 1 a row without DELIMITER, 2 no row
        const char* Bangou;
        const char* BuhinName;
    };
    const TCase cases[] = {
        {"dash", "K110", "P0007", 0, "A-1-P0007", "Shaft-P0007"},
        {"null", "K120", "P0002", 0, "A-1_P0002", "Shaft_P0002"},
        {"no column", "K110", "P0007", 1, "A-1_P0007", "Shaft_P0007"},
        {"no row", "K110", "P0007", 2, "A-1_P0007", "Shaft_P0007"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Plan().Clear();
        LocateOverride = nullptr;
        if (c.Locate == 1)
            LocateOverride = [&](THVMasterType, const QString&) { return &noColumn; };
        if (c.Locate == 2)
            LocateOverride = [&](THVMasterType, const QString&) { return &atEnd; };
        AddPart(QStringLiteral("A-1"), QStringLiteral("Shaft"), {{c.Process, c.Bucd}, {"K060"}});
        QString msg;
        ASSERT_EQ(Deploy(msg), 0);
        ASSERT_EQ(Plan().BuhinCount(), 2);
        EXPECT_EQ(Plan().GetBuhin(2)->Bangou, QString::fromUtf8(c.Bangou));
        EXPECT_EQ(Plan().GetBuhin(2)->BuhinName, QString::fromUtf8(c.BuhinName));
        EXPECT_EQ(Plan().GetBuhin(2)->KouteiCount(), 3);
        // The question uses the same separator: the chain is recognised.
        EXPECT_FALSE(Module().UndeployedPartsExists());
    }
}

TEST_F(DeployTest, ANewPartGoesAmongItsSiblingsInCodeUnitOrder)
{
    // K120 has no separator: "_". The walk over the parts after A1 stops at
    // the first whose prefix is not "A1"; "A1_B" sorts below "A1_P0002",
    // "A1_a" and "A1_Z" above it by code unit (not by letters).
    AddPart(QStringLiteral("A1"), QStringLiteral("Shaft"), {{"K120", "P0002"}});
    for (const char* b : {"A1_B", "A1_a", "A1_Z", "A2", "A1_C"})
        AddPart(QString::fromLatin1(b), QStringLiteral("x"), {{"K010"}});
    QString msg;
    ASSERT_EQ(Deploy(msg), 0);
    QStringList order;
    for (int i = 1; i <= Plan().BuhinCount(); ++i)
        order << Plan().GetBuhin(i)->Bangou;
    EXPECT_EQ(order, (QStringList{"A1", "A1_B", "A1_P0002", "A1_a", "A1_Z", "A2", "A1_C"}));
}

TEST_F(DeployTest, LengthsOfTheDeployedNumberAndName)
{
    const QString okMsg;
    const QString numberMsg = u' ' + TPlanCheckEnv::Msg("MES_DEPLOY_OVERFLOW", TPlanCheckEnv::Cap("BUBAN"));
    const QString nameMsg = TPlanCheckEnv::Msg("MES_DEPLOY_OVERFLOW", TPlanCheckEnv::Cap("BUNM"));
    struct TCase
    {
        const char* Name;
        int BangouLength; // "-P0007" adds 6
        int NameLength;
        bool Refused;
        QString ResMsg;
        QString ErrMsg;
    };
    const TCase cases[] = {
        {"20 units", 14, 24, false, okMsg, QString()},
        {"21 units", 15, 24, true, numberMsg, numberMsg},
        {"name too long", 14, 25, true, nameMsg, u' ' + nameMsg},
        {"both", 15, 25, true, nameMsg, numberMsg + u'\r' + u' ' + nameMsg},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Plan().Clear();
        AddPart(QStringLiteral("top"), QStringLiteral("top"), {{"K010"}});
        TBuhin* p = AddPart(QString(c.BangouLength, u'B'), QString(c.NameLength, u'N'), {{"K110", "P0007"}});
        p->ErrMsg = QStringLiteral("old");
        const int requests = SequenceRequests();
        QString msg;
        const int result = Deploy(msg);
        EXPECT_EQ(result, c.Refused ? p->No() : 0);
        EXPECT_EQ(msg, c.ResMsg);
        EXPECT_EQ(p->ErrMsg, c.ErrMsg);
        EXPECT_EQ(Plan().BuhinCount(), c.Refused ? 2 : 3);
        if (c.Refused) {
            EXPECT_EQ(SequenceRequests(), requests);
            EXPECT_EQ(p->GetKoutei(1)->CAMKMSEQNO, 0);
        }
    }
}

TEST_F(DeployTest, EveryPartIsCheckedBeforeAnyChangeAndMessagesAreKept)
{
    const QString numberMsg = u' ' + TPlanCheckEnv::Msg("MES_DEPLOY_OVERFLOW", TPlanCheckEnv::Cap("BUBAN"));
    // Part 1 passes; part 2 fails twice with the same message and then
    // passes (the message stays, once); part 3 fails; the child part would
    // fail but is no source.
    TBuhin* ok = AddPart(QStringLiteral("A-1"), QStringLiteral("Shaft"), {{"K110", "P0007"}});
    TBuhin* mixed = AddPart(QStringLiteral("A-2"), QStringLiteral("Flange"),
                            {{"K110", "P0007-LONG-CODE-X"}, {"K110", "P0007-LONG-CODE-Y"}, {"K110", "P0002"}});
    TBuhin* bad = AddPart(QStringLiteral("A-3-LONG-NUMBER"), QStringLiteral("Plate"), {{"K110", "P0007"}});
    TBuhin* child = AddPart(QStringLiteral("A-4-LONG-NUMBER"), QStringLiteral("Pin"), {{"K110", "P0007"}});
    child->OyaBuban = QStringLiteral("A-1");
    child->ErrMsg = QStringLiteral("child");
    QString msg;
    EXPECT_EQ(Deploy(msg), mixed->No());
    EXPECT_EQ(msg, numberMsg);
    EXPECT_TRUE(ok->ErrMsg.isEmpty());
    EXPECT_EQ(mixed->ErrMsg, numberMsg);
    EXPECT_EQ(bad->ErrMsg, numberMsg);
    EXPECT_EQ(child->ErrMsg, QStringLiteral("child"));
    EXPECT_EQ(Plan().BuhinCount(), 4);
    EXPECT_EQ(Unprepared, 1);
    // The child part's deploy step is still undeployed.
    EXPECT_TRUE(Module().UndeployedPartsExists());
}

TEST_F(DeployTest, ChildPartsAndPartsMadeByTheRunAreNoSources)
{
    AddPart(QStringLiteral("A-1"), QStringLiteral("Shaft"), {{"K110", "P0007", "PT06"}});
    TBuhin* child = AddPart(QStringLiteral("A-2"), QStringLiteral("Pin"), {{"K110", "P0007"}});
    child->OyaBuban = QStringLiteral("A-1");
    QString msg;
    EXPECT_EQ(Deploy(msg), 0);
    // PT06 holds the deploy process itself: the warning, and its step is not
    // deployed in the same run.
    EXPECT_EQ(msg, TPlanCheckEnv::Cap("WARNING_REDEPLOY"));
    ASSERT_EQ(Plan().BuhinCount(), 3);
    const TBuhin* t = Plan().GetBuhin(2);
    EXPECT_EQ(t->Bangou, QStringLiteral("A-1-P0007"));
    EXPECT_EQ(Codes(t), (QStringList{"K010", "K110"}));
    EXPECT_FALSE(t->GetKoutei(2)->CAMMAKEFLG);
    EXPECT_EQ(child->KouteiCount(), 1);
    EXPECT_EQ(Plan().GetBuhin(3), child);
    EXPECT_TRUE(Module().UndeployedPartsExists());
}

TEST_F(DeployTest, TwoStepsWithOnePartCodeShareTheDeployedPart)
{
    // S1 and S2 both deploy P0007: S2's chain goes to the end of the part
    // S1's chain made (the step of T before S2 is T's last), and the link
    // from S1's chain into S2's is removed.
    TBuhin* p = AddPart(QStringLiteral("A-1"), QStringLiteral("Shaft"),
                        {{"K110", "P0007"}, {"K110", "P0007"}, {"K060"}});
    QString msg;
    ASSERT_EQ(Deploy(msg), 0);
    ASSERT_EQ(Plan().BuhinCount(), 2);
    const TBuhin* t = Plan().GetBuhin(2);
    ASSERT_EQ(Codes(t), (QStringList{"K010", "K130", "K060", "K010", "K130", "K060"}));
    EXPECT_EQ(Successors(t->GetKoutei(3)), QStringList{"1.1"});
    EXPECT_EQ(Successors(t->GetKoutei(6)), QStringList{"1.2"});
    EXPECT_TRUE(Predecessors(t->GetKoutei(4)).isEmpty());
    EXPECT_EQ(t->GetKoutei(4)->OPTIONNUM1, p->GetKoutei(2)->KMSeqNo());
    EXPECT_EQ(p->GetKoutei(1)->CAMKMSEQNO, t->GetKoutei(2)->KMSeqNo());
    EXPECT_EQ(p->GetKoutei(2)->CAMKMSEQNO, t->GetKoutei(5)->KMSeqNo());
    EXPECT_FALSE(Module().UndeployedPartsExists());
}

// T exists already with steps X and Y; the chain's place follows S's links.
class DeployPlacementTest : public DeployTest
{
protected:
    // Part 1 "A-1" with S (and a step after it unless SLast), part 2 the
    // existing target "A-1-P0007" with X -> Y.
    void Build(bool SLast)
    {
        std::vector<TStepDef> steps{{"K010"}, {"K110", "P0007"}};
        if (!SLast)
            steps.push_back({"K060"});
        P = AddPart(QStringLiteral("A-1"), QStringLiteral("Shaft"), steps);
        T = AddPart(QStringLiteral("A-1-P0007"), QStringLiteral("Shaft-P0007"), {{"K020"}, {"K030"}});
        S = P->GetKoutei(2);
    }
    TBuhin* P = nullptr;
    TBuhin* T = nullptr;
    TKoutei* S = nullptr;
};

TEST_F(DeployPlacementTest, AfterAPredecessorOfTheStep)
{
    Build(false);
    T->GetKoutei(1)->LinkTo(S); // X -> S
    QString msg;
    ASSERT_EQ(Deploy(msg), 0);
    EXPECT_EQ(Plan().BuhinCount(), 2);
    ASSERT_EQ(Codes(T), (QStringList{"K020", "K010", "K130", "K060", "K030"}));
    // X keeps Y; the chain is detached from X and feeds S.
    EXPECT_EQ(Successors(T->GetKoutei(1)), QStringList{"2.5"});
    EXPECT_TRUE(Predecessors(T->GetKoutei(2)).isEmpty());
    EXPECT_EQ(Successors(T->GetKoutei(2)), QStringList{"2.3"});
    EXPECT_EQ(Successors(T->GetKoutei(3)), QStringList{"2.4"});
    EXPECT_EQ(Successors(T->GetKoutei(4)), QStringList{"1.2"});
    EXPECT_EQ(Predecessors(S), (QStringList{"1.1", "2.4"}));
    EXPECT_EQ(S->CAMKMSEQNO, T->GetKoutei(3)->KMSeqNo());
}

TEST_F(DeployPlacementTest, AtTheTopBeforeTheFirstStepThatFollowsTheStep)
{
    Build(true);
    S->LinkTo(T->GetKoutei(1)); // S -> X
    QString msg;
    ASSERT_EQ(Deploy(msg), 0);
    ASSERT_EQ(Codes(T), (QStringList{"K010", "K130", "K060", "K020", "K030"}));
    EXPECT_EQ(Successors(T->GetKoutei(3)), QStringList{"1.2"});
    EXPECT_EQ(Successors(S), QStringList{"2.4"});
    EXPECT_EQ(Successors(T->GetKoutei(4)), QStringList{"2.5"});
    EXPECT_EQ(Predecessors(T->GetKoutei(4)), QStringList{"1.2"});
}

TEST_F(DeployPlacementTest, AtTheEndWithoutALink)
{
    Build(false);
    QString msg;
    ASSERT_EQ(Deploy(msg), 0);
    ASSERT_EQ(Codes(T), (QStringList{"K020", "K030", "K010", "K130", "K060"}));
    EXPECT_TRUE(Successors(T->GetKoutei(2)).isEmpty());
    EXPECT_TRUE(Predecessors(T->GetKoutei(3)).isEmpty());
    EXPECT_EQ(Successors(T->GetKoutei(5)), QStringList{"1.2"});
}

TEST_F(DeployPlacementTest, APredecessorBehindACycleOfTheStepsPart)
{
    // S0 -> S -> S2 -> S0 is a cycle of server links; T's X feeds S3,
    // which feeds S0: X is found behind the cycle.
    P = AddPart(QStringLiteral("A-1"), QStringLiteral("Shaft"), {{"K010"}, {"K110", "P0007"}, {"K060"}, {"K060"}},
                false);
    T = AddPart(QStringLiteral("A-1-P0007"), QStringLiteral("Shaft-P0007"), {{"K020"}, {"K030"}});
    TKoutei* s0 = P->GetKoutei(1);
    S = P->GetKoutei(2);
    TKoutei* s2 = P->GetKoutei(3);
    TKoutei* s3 = P->GetKoutei(4);
    s0->LinkTo(S);
    S->LinkTo(s2);
    s2->LinkTo(s0);
    s3->LinkTo(s0);
    T->GetKoutei(1)->LinkTo(s3);
    QString msg;
    ASSERT_EQ(Deploy(msg), 0);
    ASSERT_EQ(Codes(T), (QStringList{"K020", "K010", "K130", "K060", "K030"}));
    EXPECT_EQ(Successors(T->GetKoutei(4)), QStringList{"1.2"});
    EXPECT_EQ(Successors(T->GetKoutei(1)), QStringList{"2.5"});
}

TEST_F(DeployTest, UnassignedEventsRaiseBeforeAnyChange)
{
    TBuhin* p = AddPart(QStringLiteral("A-1"), QStringLiteral("Shaft"), {{"K110", "P0007"}});
    p->ErrMsg = QStringLiteral("kept");
    for (int missing = 0; missing < 3; ++missing) {
        InstallEvents();
        if (missing == 0)
            Module().SetOnDataSetPrepare({});
        if (missing == 1)
            Module().SetOnDataSetUnPrepare({});
        if (missing == 2)
            Module().SetOnDataSetLocate({});
        QString msg = QStringLiteral("kept");
        EXPECT_THROW(Deploy(msg), Exception);
        EXPECT_EQ(msg, QStringLiteral("kept"));
    }
    EXPECT_THROW(Module().UndeployedPartsExists(), Exception);
    EXPECT_EQ(Prepared, 0);
    EXPECT_EQ(Unprepared, 0);
    EXPECT_EQ(p->ErrMsg, QStringLiteral("kept"));
    EXPECT_EQ(Plan().BuhinCount(), 1);
}

TEST_F(DeployTest, UndeployedPartsCases)
{
    struct TCase
    {
        const char* Name;
        bool Expected;
        std::function<void()> Build;
    };
    const TCase cases[] = {
        {"no deploy step", false, [this] { AddPart(QStringLiteral("A-1"), QStringLiteral("S"), {{"K010"}}); }},
        {"a deploy step without its chain", true,
         [this] { AddPart(QStringLiteral("A-1"), QStringLiteral("S"), {{"K110", "P0007"}}); }},
        {"a chain in a part naming the source", false,
         [this] {
             TBuhin* d = AddPart(QStringLiteral("A-1"), QStringLiteral("S"), {{"K110", "P0007"}});
             TBuhin* e = AddPart(QStringLiteral("other"), QStringLiteral("x"), {{"K010"}});
             // Blanks, half and full width, are trimmed.
             d->Bangou = QStringLiteral("A-1\u3000");
             e->OPTION1 = QStringLiteral(" A-1");
             e->GetKoutei(1)->OPTIONNUM1 = d->GetKoutei(1)->KMSeqNo();
         }},
        {"one chain for two deploy steps", true,
         [this] {
             TBuhin* d = AddPart(QStringLiteral("A-1"), QStringLiteral("S"), {{"K110", "P0007"}, {"K110", "P0002"}});
             TBuhin* e = AddPart(QStringLiteral("other"), QStringLiteral("x"), {{"K010"}, {"K010"}});
             e->OPTION1 = QStringLiteral("A-1");
             e->GetKoutei(1)->OPTIONNUM1 = d->GetKoutei(1)->KMSeqNo();
             e->GetKoutei(2)->OPTIONNUM1 = d->GetKoutei(1)->KMSeqNo();
         }},
        {"a deployed part holding a deploy step", false,
         [this] {
             AddPart(QStringLiteral("A-1"), QStringLiteral("S"), {{"K110", "P0007", ""}});
             TBuhin* d = AddPart(QStringLiteral("A-1-P0007"), QStringLiteral("S-P0007"), {{"K110", "P0002"}});
             d->OPTION1 = QStringLiteral("A-1");
             d->BuhinCode = QStringLiteral("P0007");
         }},
        {"a part that only looks deployed", true,
         [this] {
             AddPart(QStringLiteral("A-1"), QStringLiteral("S"), {{"K110", "P0007", ""}});
             TBuhin* d = AddPart(QStringLiteral("A-1-P0007"), QStringLiteral("S_P0007"), {{"K110", "P0002"}});
             d->OPTION1 = QStringLiteral("A-1");
             d->BuhinCode = QStringLiteral("P0007");
         }},
        {"a child part", true,
         [this] {
             AddPart(QStringLiteral("A-1"), QStringLiteral("S"), {{"K010"}});
             AddPart(QStringLiteral("A-2"), QStringLiteral("C"), {{"K110", "P0007"}})->OyaBuban = QStringLiteral("A-1");
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Plan().Clear();
        c.Build();
        EXPECT_EQ(Module().UndeployedPartsExists(), c.Expected);
    }
}

// The demo order SZ0001 read from the stand-in, its lathe step of part 1
// turned into the deploy process K110 on this suite's server: the order
// read brings the deploy marks from the process master.
class DeployDemoOrderTest : public DeployTest
{
protected:
    static void SetUpTestSuite()
    {
        DeployTest::SetUpTestSuite();
        QString error;
        ASSERT_TRUE(Server->RunSql(QStringLiteral("UPDATE KEIKAKUMST SET KEIKOTEICD = 'K110' WHERE SEIZONO = "
                                                  "'SZ0001' AND BUNO = 1 AND KOTEINO = 2"),
                                   &error))
            << error.toStdString();
    }
};

TEST_F(DeployDemoOrderTest, TheReadOrdersDeployStep)
{
    ASSERT_GT(LoginThroughModule(), 0);
    TKeikaku& plan = Plan();
    plan.Clear();
    plan.SeizoNo = QStringLiteral("SZ0001");
    std::unique_ptr<plat::Json> root;
    const THVResponseRec r = plan.RequestAPI(OrderId(QStringLiteral("SZ0001")), root);
    ASSERT_EQ(r.StatusCode, 200) << r.ResultText.toStdString();
    plan.ReadProcesses(QStringLiteral("SZ0001"), *root);
    ASSERT_EQ(plan.BuhinCount(), 2);
    TKoutei* s = plan.GetBuhin(1)->GetKoutei(2);
    ASSERT_TRUE(s->CanDeploy());
    EXPECT_EQ(s->DEPLOYBUCD, QStringLiteral("P0007"));
    EXPECT_TRUE(Module().UndeployedPartsExists());

    QString msg;
    ASSERT_EQ(Deploy(msg), 0);
    EXPECT_TRUE(msg.isEmpty());
    ASSERT_EQ(plan.BuhinCount(), 3);
    const TBuhin* t = plan.GetBuhin(2);
    EXPECT_EQ(t->Bangou, QStringLiteral("A-100-P0007"));
    EXPECT_EQ(t->BuhinName, QStringLiteral("シャフト-P0007"));
    EXPECT_EQ(t->No(), 3);
    EXPECT_EQ(Codes(t), (QStringList{"K010", "K130", "K060"}));
    EXPECT_EQ(Successors(t->GetKoutei(3)), QStringList{"1.2"});
    EXPECT_EQ(s->CAMKMSEQNO, t->GetKoutei(2)->KMSeqNo());
    EXPECT_EQ(plan.GetBuhin(3)->Bangou, QStringLiteral("A-110"));
    EXPECT_FALSE(Module().UndeployedPartsExists());
}

// A stand-in that lets a session draw only two numbers a minute: the
// three-step chain's ids are refused.
class DeployRefusedNumbersTest : public DeployTest
{
protected:
    static void SetUpTestSuite()
    {
        TStandInOptions options = TStandInOptions::FixedAt(QStringLiteral("2026-03-05 10:00:00"));
        options.LogRequests = true;
        options.ExtraArgs = {QStringLiteral("--max-sequence-per-minute"), QStringLiteral("2")};
        Server = std::make_unique<TStandInServer>(options);
    }
};

TEST_F(DeployRefusedNumbersTest, ARefusedSequenceRequestStopsBeforeTheChain)
{
    TBuhin* p = AddPart(QStringLiteral("A-1"), QStringLiteral("Shaft"), {{"K010"}, {"K110", "P0007"}});
    QString msg;
    try {
        Deploy(msg);
        ADD_FAILURE() << "no exception";
    } catch (const EDeployStepIdError& e) {
        EXPECT_EQ(e.Message(), TPlanCheckEnv::Cap("MES_DEPLOY_NOKMSEQNO"));
    }
    EXPECT_EQ(Prepared, 1);
    EXPECT_EQ(Unprepared, 1);
    // The part was made before the pattern was read; no step without an id.
    ASSERT_EQ(Plan().BuhinCount(), 2);
    EXPECT_EQ(Plan().GetBuhin(2)->KouteiCount(), 0);
    EXPECT_EQ(p->GetKoutei(2)->CAMKMSEQNO, 0);
    EXPECT_EQ(p->GetKoutei(2)->KetugouBCount(), 1);
}

} // namespace
