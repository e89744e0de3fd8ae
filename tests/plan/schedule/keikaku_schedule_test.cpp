#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <random>
#include <memory>
#include <vector>

#include "common/calendar_context.h"
#include "common/calendar_tbl.h"
#include "common/time_pattern.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei_group.h"
#include "plan/schedule/step_placement.h"
#include "platform/date_format.h"
#include "platform/datetime.h"
#include "platform/folders.h"
#include "keikaku_schedule_reference.h"
#include "plan/minute_assert.h"
#include "plan/plan_test_env.h"
#include "support/timing.h"
#include "util/hv_resource.h"

namespace {

using plat::EncodeDateTime;

plat::TDateTime At(int d, int h, int mi) { return EncodeDateTime(2024, 3, d, h, mi, 0, 0); }
plat::TDateTime Day(int d) { return EncodeDateTime(2024, 3, d, 0, 0, 0, 0); }

void BuildPattern(TTimeRec& Rec, int K, const std::vector<std::pair<int, int>>& Periods)
{
    TimeRecReset(Rec);
    TTimeRecBuilder b(Rec, tckTanto, K, trrTable);
    b.Start(QStringLiteral("P"));
    int j = 1;
    for (const auto& p : Periods)
        b.AddPeriod(j++, p.first, p.second, QStringLiteral("0"), 1);
    b.Finish();
}

// March 2024, day change 08:00, day end 17:00. Persons work 08-12 and 13-17
// (pattern 0). The processes P and Q work Monday to Friday: March 4 is a
// Monday. Every process code but X has a master row.
class ScheduleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The messages come from the program's own resource file.
        QFile::remove(plat::AppDir() + QStringLiteral("/Setup/Resource.txt"));
        QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"),
                    plat::AppDir() + QStringLiteral("/Setup/Resource.txt"));
        FreeHVResource();

        Store = std::make_unique<TCalendarTbl>();
        Store->PrepareLoad(2024);
        BuildPattern(Store->TTimeRecTbl[0], 480, {{800, 1200}, {1300, 1700}});
        QString month(31, QLatin1Char(' '));
        for (int d : {2, 3, 9, 10, 16, 17, 23, 24, 30, 31})
            month[d - 1] = QLatin1Char('#');
        for (const char* code : {"P", "Q"})
            Store->SetKoteiCal(QString::fromLatin1(code), 2024, 3, month, false);
        Store->SortCalendarLists();

        Ctx = std::make_unique<TCalendarContext>(*Store);
        Ctx->DayChgTime = 8.0 / 24;
        Ctx->DayChgTimeE = 17.0 / 24;
        Ctx->WaritukeTani = 0;
        Ctx->SaisouSaichiCalKbn = 0;
        Ctx->UserCode03 = Ctx->UserCode54 = Ctx->UserCode82 = Ctx->UserCode89 = false;
        Ctx->KouteiMstLookup = [](const QString& Code) {
            TKouteiMstCols c;
            c.Found = Code != QStringLiteral("X");
            return c;
        };
        Ctx->SiireMstLookup = [](const QString&) { return TSiireMstCols(); };

        Plan = std::make_unique<TKeikaku>();
        Plan->CalendarContext = Ctx.get();
        Plan->Cyakusyu = Day(4);
        Plan->KakouNouki = Day(8);
    }
    void TearDown() override
    {
        Plan.reset();
        FreeHVResource();
    }

    TBuhin* AddPart()
    {
        TBuhin* b = Plan->BuhinAdd();
        b->NewNo();
        b->Bangou = QStringLiteral("B%1").arg(b->SeqNo);
        return b;
    }
    // A step of Manned minutes of process Code, chained after the part's
    // last step when Chain.
    TKoutei* AddStep(TBuhin* B, int Manned, const char* Code = "P", bool Chain = true)
    {
        TKoutei* prev = B->KouteiCount() > 0 ? B->GetKoutei(B->KouteiCount()) : nullptr;
        TKoutei* k = B->KouteiAdd();
        k->SeqNo = B->KouteiCount();
        k->FKouteiCode = QString::fromLatin1(Code);
        k->KEIYUJINH = Manned;
        if (Chain && prev)
            prev->LinkTo(k);
        return k;
    }
    bool Run(QString* Message = nullptr)
    {
        QString msg;
        const bool ok = Plan->SaisouSaichi(Day(1), dusHelvin, msg, false);
        if (Message)
            *Message = msg;
        return ok;
    }

    TPlanTestEnv Env;
    std::unique_ptr<TCalendarTbl> Store;
    std::unique_ptr<TCalendarContext> Ctx;
    std::unique_ptr<TKeikaku> Plan;
};

TEST_F(ScheduleTest, AChainWithGapsForwardBackwardAndTheReverseCheck)
{
    TBuhin* b = AddPart();
    TKoutei* s1 = AddStep(b, 240);
    TKoutei* s2 = AddStep(b, 300);
    TKoutei* s3 = AddStep(b, 0);
    s1->KankakuT = 60;
    s3->NissuK = 1;

    QString msg;
    ASSERT_TRUE(Run(&msg)) << msg.toStdString();
    EXPECT_TRUE(msg.isEmpty());
    // Monday 08-12; an hour's gap; 13-17 and Tuesday 08-09; a day step starts
    // at the next day change.
    EXPECT_TRUE(SameMinute(s1->SaisouSt, At(4, 8, 0)));
    EXPECT_TRUE(SameMinute(s1->SaisouEd, At(4, 12, 0)));
    EXPECT_TRUE(SameMinute(s2->SaisouSt, At(4, 13, 0)));
    EXPECT_TRUE(SameMinute(s2->SaisouEd, At(5, 9, 0)));
    EXPECT_TRUE(SameMinute(s3->SaisouSt, At(6, 8, 0)));
    EXPECT_TRUE(SameMinute(s3->SaisouEd, At(6, 17, 0)));
    // Backward from Friday's day end; the gap pulls step 1 an hour earlier.
    EXPECT_TRUE(SameMinute(s3->SaichiEd, At(8, 17, 0)));
    EXPECT_TRUE(SameMinute(s3->SaichiSt, At(8, 8, 0)));
    // A step of manned minutes only keeps the latest end it was given (the
    // successor's latest start); its minutes run back from Thursday 17:00.
    EXPECT_TRUE(SameMinute(s2->SaichiEd, At(8, 8, 0)));
    EXPECT_TRUE(SameMinute(s2->SaichiSt, At(7, 11, 0)));
    EXPECT_TRUE(SameMinute(s1->SaichiEd, At(7, 10, 0)));
    EXPECT_TRUE(SameMinute(s1->SaichiSt, At(6, 15, 0)));
    // Roll-ups.
    EXPECT_TRUE(SameMinute(b->SaisouSt, At(4, 8, 0)));
    EXPECT_TRUE(SameMinute(b->SaisouEd, At(6, 17, 0)));
    EXPECT_TRUE(SameMinute(b->SaichiSt, At(6, 15, 0)));
    EXPECT_TRUE(SameMinute(Plan->SaisouEd, At(6, 17, 0)));
    EXPECT_TRUE(SameMinute(Plan->SaichiEd, At(8, 17, 0)));
    // The whole chain is critical.
    EXPECT_TRUE(s1->CliticalPath && s2->CliticalPath && s3->CliticalPath);
    int bu = 0, ko = 0;
    EXPECT_FALSE(Plan->CheckReverseSaisouSaichi(bu, ko));

    // Deadline Tuesday: step 1 must end by Monday 10:00 but ends at 12:00.
    Plan->KakouNouki = Day(5);
    ASSERT_TRUE(Run());
    EXPECT_TRUE(SameMinute(s2->SaichiSt, At(4, 11, 0)));
    EXPECT_TRUE(SameMinute(s1->SaichiEd, At(4, 10, 0)));
    EXPECT_TRUE(SameMinute(s1->SaichiSt, At(1, 15, 0)));
    ASSERT_TRUE(Plan->CheckReverseSaisouSaichi(bu, ko));
    EXPECT_EQ(bu, 1);
    EXPECT_EQ(ko, 1);

    // Without a start date there are no earliest dates and no check.
    Plan->Cyakusyu = 0;
    ASSERT_TRUE(Run());
    EXPECT_EQ(s1->SaisouEd, 0.0);
    EXPECT_GT(s1->SaichiSt, 0.0);
    EXPECT_FALSE(Plan->CheckReverseSaisouSaichi(bu, ko));
}

TEST_F(ScheduleTest, LinksAcrossPartsBothWays)
{
    TBuhin* p1 = AddPart();
    TBuhin* p2 = AddPart();
    TKoutei* a = AddStep(p1, 60);
    TKoutei* bStep = AddStep(p1, 60);
    TKoutei* c = AddStep(p2, 480);
    TKoutei* d = AddStep(p2, 60);
    c->LinkTo(bStep); // part 2 before part 1: B waits for the next sweep
    a->LinkTo(d);     // part 1 before part 2: D is placed in the same sweep

    ASSERT_TRUE(Run());
    EXPECT_TRUE(SameMinute(a->SaisouEd, At(4, 9, 0)));
    EXPECT_TRUE(SameMinute(c->SaisouEd, At(4, 17, 0)));
    EXPECT_TRUE(SameMinute(bStep->SaisouSt, At(5, 8, 0)));
    EXPECT_TRUE(SameMinute(bStep->SaisouEd, At(5, 9, 0)));
    EXPECT_TRUE(SameMinute(d->SaisouSt, At(5, 8, 0)));
    // Backward: A waits for D of the later part; C ends by its successors'
    // latest starts.
    EXPECT_TRUE(SameMinute(bStep->SaichiSt, At(8, 16, 0)));
    EXPECT_TRUE(SameMinute(d->SaichiSt, At(8, 16, 0)));
    EXPECT_TRUE(SameMinute(c->SaichiEd, At(8, 16, 0)));
    EXPECT_TRUE(SameMinute(c->SaichiSt, At(7, 16, 0)));
    EXPECT_TRUE(SameMinute(a->SaichiSt, At(8, 15, 0)));
    EXPECT_TRUE(SameMinute(p2->SaichiSt, At(7, 16, 0)));
    EXPECT_TRUE(SameMinute(Plan->SaichiSt, At(7, 16, 0)));
}

TEST_F(ScheduleTest, PartAndStepDatesAndTheirOwnDeadlines)
{
    TBuhin* p1 = AddPart();
    TKoutei* a = AddStep(p1, 60);
    TBuhin* p2 = AddPart();
    TKoutei* x = AddStep(p2, 60);
    TKoutei* y = AddStep(p2, 60);
    p2->Cyakusyu = Day(5);
    y->KOTEICYAKUYMD = Day(6);
    p2->Nouki = Day(6);

    ASSERT_TRUE(Run());
    EXPECT_TRUE(SameMinute(a->SaisouSt, At(4, 8, 0)));
    EXPECT_TRUE(SameMinute(x->SaisouSt, At(5, 8, 0)));
    EXPECT_TRUE(SameMinute(y->SaisouSt, At(6, 8, 0)));
    // The part's deadline, earlier than the order's, is the last step's
    // latest end as it stands.
    EXPECT_TRUE(SameMinute(y->SaichiEd, At(6, 17, 0)));
    EXPECT_TRUE(SameMinute(a->SaichiEd, At(8, 17, 0)));

    // A step's own deadline wins when it is earlier still.
    y->KOTEINOUKIYMD = Day(5);
    ASSERT_TRUE(Run());
    EXPECT_TRUE(SameMinute(y->SaichiEd, At(5, 17, 0)));
    EXPECT_TRUE(SameMinute(x->SaichiEd, At(5, 16, 0)));

    // UserCode54: the part's deadline even when later than the order's.
    y->KOTEINOUKIYMD = 0;
    p2->Nouki = Day(12);
    Ctx->UserCode54 = true;
    ASSERT_TRUE(Run());
    EXPECT_TRUE(SameMinute(y->SaichiEd, At(12, 17, 0)));
}

TEST_F(ScheduleTest, UserCode54WithoutAnOrderDeadline)
{
    Ctx->UserCode54 = true;
    Plan->KakouNouki = 0;
    TBuhin* p1 = AddPart();
    TKoutei* a = AddStep(p1, 60);
    TBuhin* p2 = AddPart();
    TKoutei* c = AddStep(p2, 60);
    p2->Nouki = Day(7);
    ASSERT_TRUE(Run());
    EXPECT_EQ(a->SaichiSt, 0.0);
    EXPECT_EQ(a->SaichiEd, 0.0);
    EXPECT_TRUE(a->SaichiCalcSkipFlg);
    EXPECT_TRUE(SameMinute(c->SaichiEd, At(7, 17, 0)));
    EXPECT_TRUE(SameMinute(c->SaichiSt, At(7, 16, 0)));
}

TEST_F(ScheduleTest, CamLeadTimeLeavesNissuKAsItWas)
{
    Ctx->UserCode89 = true;
    TBuhin* b = AddPart();
    TKoutei* k = AddStep(b, 0);
    k->NissuK = 2;
    k->CAMFLG = true;
    k->CAMLT = 3;
    ASSERT_TRUE(Run());
    // Five working days from Monday: Friday's day end.
    EXPECT_TRUE(SameMinute(k->SaisouEd, At(8, 17, 0)));
    EXPECT_EQ(k->NissuK, 2);
}

TEST_F(ScheduleTest, SimultaneousProcessing)
{
    TBuhin* b = AddPart();
    TKoutei* x = AddStep(b, 60, "Q");
    TKoutei* a = AddStep(b, 60);
    TKoutei* bb = AddStep(b, 120);
    TKoutei* y = AddStep(b, 60, "Q");
    a->DoujiKakou1 = bb->DoujiKakou1 = 1;
    ASSERT_TRUE(Run());
    EXPECT_TRUE(SameMinute(x->SaisouEd, At(4, 9, 0)));
    for (TKoutei* k : {a, bb}) {
        EXPECT_TRUE(SameMinute(k->SaisouSt, At(4, 9, 0)));
        EXPECT_TRUE(SameMinute(k->SaisouEd, At(4, 12, 0)));
        EXPECT_TRUE(SameMinute(k->SaichiSt, At(8, 13, 0)));
        EXPECT_TRUE(SameMinute(k->SaichiEd, At(8, 16, 0)));
    }
    EXPECT_TRUE(SameMinute(y->SaisouSt, At(4, 13, 0)));
    EXPECT_TRUE(SameMinute(x->SaichiSt, At(8, 11, 0)));

    // A and B as the part's last steps: the group is closed when the sweeps
    // end.
    b->KouteiDel(4);
    ASSERT_TRUE(Run());
    for (TKoutei* k : {a, bb}) {
        EXPECT_TRUE(SameMinute(k->SaisouSt, At(4, 9, 0)));
        EXPECT_TRUE(SameMinute(k->SaisouEd, At(4, 12, 0)));
        EXPECT_TRUE(SameMinute(k->SaichiSt, At(8, 14, 0)));
        EXPECT_TRUE(SameMinute(k->SaichiEd, At(8, 17, 0)));
    }
}

TEST_F(ScheduleTest, CriticalPathThroughADiamond)
{
    TBuhin* p = AddPart();
    TKoutei* a = AddStep(p, 60);
    TKoutei* b = AddStep(p, 120, "P", false);
    TKoutei* c = AddStep(p, 60, "P", false);
    TKoutei* d = AddStep(p, 60, "P", false);
    a->LinkTo(b);
    a->LinkTo(c);
    b->LinkTo(d);
    c->LinkTo(d);
    ASSERT_TRUE(Run());
    // Latest starts: D 16:00, C 15:00, B 14:00, A 13:00.
    EXPECT_TRUE(a->CliticalPath);
    EXPECT_TRUE(b->CliticalPath);
    EXPECT_FALSE(c->CliticalPath);
    EXPECT_TRUE(d->CliticalPath);

    // C 50 minutes: its latest start 15:10 lies within 0.01 day of B's 15:00.
    b->KEIYUJINH = 60;
    c->KEIYUJINH = 50;
    ASSERT_TRUE(Run());
    EXPECT_TRUE(b->CliticalPath && c->CliticalPath);
    // 40 minutes: 15:20 is 20 minutes off.
    c->KEIYUJINH = 40;
    ASSERT_TRUE(Run());
    EXPECT_TRUE(b->CliticalPath);
    EXPECT_FALSE(c->CliticalPath);

    // A hint on C marks its way on and back.
    Plan->SetSelBuSeqNo(1);
    Plan->SetSelKoSeqNo(3);
    c->CliticalHint = true;
    ASSERT_TRUE(Run());
    EXPECT_TRUE(c->CliticalPath);
    // Clearing the hint from D also clears the hints on its way back.
    Plan->SetSelKoSeqNo(4);
    d->CliticalHint = true;
    Plan->DelCliticalPath();
    EXPECT_FALSE(d->CliticalHint);
    EXPECT_TRUE(c->CliticalHint); // C is off D's path (B's latest start is earlier)
    Plan->SetSelKoSeqNo(3);
    Plan->DelCliticalPath();
    EXPECT_FALSE(c->CliticalHint);
    EXPECT_FALSE(c->CliticalPath);
}

TEST_F(ScheduleTest, ALadderOfDiamondsAndALongChainArePrompt)
{
    TBuhin* p = AddPart();
    TKoutei* s = AddStep(p, 0);
    for (int i = 0; i < 40; ++i) {
        TKoutei* l = AddStep(p, 0, "P", false);
        TKoutei* r = AddStep(p, 0, "P", false);
        TKoutei* j = AddStep(p, 0, "P", false);
        s->LinkTo(l);
        s->LinkTo(r);
        l->LinkTo(j);
        r->LinkTo(j);
        s = j;
    }
    // CPU time: a busy machine stretches the wall clock.
    TThreadCpuStopwatch cpu;
    ASSERT_TRUE(Run());
    for (const auto& k : p->KouteiList)
        EXPECT_TRUE(k->CliticalPath);
    Plan->FCliticalPath(1, 1);
    Plan->BCliticalPath(1, p->KouteiCount());
    EXPECT_LT(cpu.Seconds(), 2.0);

    Plan = std::make_unique<TKeikaku>();
    Plan->CalendarContext = Ctx.get();
    Plan->Cyakusyu = Day(4);
    Plan->KakouNouki = Day(8);
    TBuhin* q = AddPart();
    for (int i = 0; i < 100000; ++i)
        AddStep(q, 0);
    cpu.Restart();
    ASSERT_TRUE(Run());
    EXPECT_TRUE(q->GetKoutei(1)->CliticalPath);
    EXPECT_TRUE(q->GetKoutei(100000)->CliticalPath);
    EXPECT_LT(cpu.Seconds(), 10.0);
}

TEST_F(ScheduleTest, FailuresEndPromptlyWithTheMessageAndPutValuesBack)
{
    Ctx->UserCode89 = true;
    // A link cycle across two parts.
    {
        TBuhin* p1 = AddPart();
        TBuhin* p2 = AddPart();
        TKoutei* a = AddStep(p1, 60);
        TKoutei* b = AddStep(p1, 60);
        TKoutei* c = AddStep(p2, 60);
        TKoutei* d = AddStep(p2, 60);
        b->LinkTo(c);
        d->LinkTo(a);
        a->CAMFLG = true;
        a->CAMLT = 2;
        a->NissuK = 1;
        QString msg;
        EXPECT_FALSE(Run(&msg));
        EXPECT_TRUE(msg.contains(QStringLiteral("cycle"))) << msg.toStdString();
        EXPECT_TRUE(msg.contains(QStringLiteral("part 1 (B1), step 1 (P)"))) << msg.toStdString();
        EXPECT_TRUE(msg.contains(QStringLiteral("part 2 (B2), step 2 (P)"))) << msg.toStdString();
        EXPECT_EQ(a->NissuK, 1);
        EXPECT_EQ(Plan->Cyakusyu, Day(4));
    }
    // A link back inside a part.
    Plan = std::make_unique<TKeikaku>();
    Plan->CalendarContext = Ctx.get();
    Plan->Cyakusyu = Day(4);
    Plan->KakouNouki = Day(8);
    {
        TBuhin* p1 = AddPart();
        TKoutei* a = AddStep(p1, 60);
        AddStep(p1, 60);
        TKoutei* c = AddStep(p1, 60);
        c->LinkTo(a);
        QString msg;
        EXPECT_FALSE(Run(&msg));
        EXPECT_TRUE(msg.contains(QStringLiteral("cycle"))) << msg.toStdString();
        EXPECT_TRUE(msg.contains(QStringLiteral("step 3"))) << msg.toStdString();
    }
    // An empty person table: no day can take minutes.
    Plan = std::make_unique<TKeikaku>();
    Plan->CalendarContext = Ctx.get();
    Plan->Cyakusyu = Day(4);
    Plan->KakouNouki = Day(8);
    {
        TBuhin* p1 = AddPart();
        TKoutei* a = AddStep(p1, 60);
        for (TTimeRec& r : Store->TTimeRecTbl)
            TimeRecReset(r);
        QString msg;
        const TThreadCpuStopwatch cpu;
        EXPECT_FALSE(Run(&msg));
        EXPECT_LT(cpu.Seconds(), 2.0);
        EXPECT_TRUE(msg.contains(QStringLiteral("part 1 (B1), step 1 (P)"))) << msg.toStdString();
        EXPECT_EQ(a->NissuK, 0);
        EXPECT_EQ(Plan->Cyakusyu, Day(4));
        BuildPattern(Store->TTimeRecTbl[0], 480, {{800, 1200}, {1300, 1700}});
    }
    // A master lookup that raises.
    Ctx->KouteiMstLookup = [](const QString&) -> TKouteiMstCols {
        throw Exception(QStringLiteral("lookup failed"));
    };
    {
        TKoutei* a = Plan->GetKoutei(1, 1);
        a->CAMFLG = true;
        a->CAMLT = 2;
        QString msg;
        EXPECT_FALSE(Run(&msg));
        EXPECT_TRUE(msg.contains(QStringLiteral("lookup failed"))) << msg.toStdString();
        EXPECT_EQ(a->NissuK, 0);
        EXPECT_EQ(Plan->Cyakusyu, Day(4));
    }
}

// The gap rules on their own, with the day change at 08:00.
TEST_F(ScheduleTest, GapRules)
{
    TBuhin* b = AddPart();
    TKoutei* k = AddStep(b, 0);
    struct TCase
    {
        int d, t;
        plat::TDateTime from, forward;
    };
    const TCase forward[] = {
        {0, 90, At(5, 15, 10), At(5, 16, 40)},
        {0, 1440, At(5, 15, 10), At(5, 15, 10)},
        {1, 0, At(5, 15, 10), At(6, 8, 0)},
        {1, 0, At(5, 7, 30), At(6, 8, 0)},
        {2, 30, At(5, 9, 0), At(7, 8, 30)},
    };
    for (const TCase& c : forward) {
        k->KankakuD = c.d;
        k->KankakuT = c.t;
        EXPECT_TRUE(SameMinute(GapForward(*Ctx, *k, c.from), c.forward));
    }
    // Backward as the suite counts it: from D 10:00 one gap day gives D
    // 08:00; from D 07:00 (the day before's working day) D-2 08:00.
    const TCase backward[] = {
        {0, 90, At(5, 16, 40), At(5, 15, 10)},
        {1, 0, At(6, 10, 0), At(6, 8, 0)},
        {1, 0, At(6, 7, 0), At(4, 8, 0)},
    };
    for (const TCase& c : backward) {
        k->KankakuD = c.d;
        k->KankakuT = c.t;
        EXPECT_TRUE(SameMinute(GapBackward(*Ctx, *k, c.from), c.forward));
    }
}

// Random orders, each built twice: the event-driven passes on one copy, the
// literal sweeps on the other; every date and mark must agree.
TEST_F(ScheduleTest, TheSweepsGiveWhatTheLiteralSweepsGive)
{
    struct TStepDef
    {
        int Part, Manned, Unmanned, Post, Nissu, KankakuD, KankakuT, Doujikakou;
        const char* Code;
        bool Hint;
        double Rank;
    };
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const int parts = 1 + static_cast<int>(rng() % 5);
        std::vector<std::vector<TStepDef>> defs(static_cast<size_t>(parts));
        for (int p = 0; p < parts; ++p) {
            const int n = 1 + static_cast<int>(rng() % 6);
            std::vector<double> ranks;
            for (int i = 0; i < n; ++i)
                ranks.push_back(std::uniform_real_distribution<double>(0, 1)(rng));
            std::sort(ranks.begin(), ranks.end());
            for (int i = 0; i < n; ++i) {
                const unsigned kind = rng() % 8;
                static const char* codes[] = {"P", "Q", "X"};
                TStepDef d{p,
                           static_cast<int>(rng() % 300),
                           static_cast<int>(rng() % 3 == 0 ? rng() % 200 : 0),
                           static_cast<int>(rng() % 4 == 0 ? rng() % 90 : 0),
                           kind == 0 ? 1 + static_cast<int>(rng() % 2) : 0,
                           rng() % 10 == 0 ? 1 : 0,
                           rng() % 5 == 0 ? static_cast<int>(rng() % 120) : 0,
                           rng() % 4 == 0 ? 1 : 0,
                           kind == 1 ? codes[2] : codes[rng() % 2],
                           rng() % 15 == 0,
                           ranks[static_cast<size_t>(i)]};
                defs[static_cast<size_t>(p)].push_back(d);
            }
        }
        std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> links;
        for (int l = 0; l < parts * 2; ++l) {
            const int pa = static_cast<int>(rng() % parts), pb = static_cast<int>(rng() % parts);
            if (pa == pb)
                continue;
            const int ia = static_cast<int>(rng() % defs[static_cast<size_t>(pa)].size());
            const int ib = static_cast<int>(rng() % defs[static_cast<size_t>(pb)].size());
            const auto& a = defs[static_cast<size_t>(pa)][static_cast<size_t>(ia)];
            const auto& b = defs[static_cast<size_t>(pb)][static_cast<size_t>(ib)];
            if (a.Rank < b.Rank)
                links.push_back({{pa, ia}, {pb, ib}});
            else if (b.Rank < a.Rank)
                links.push_back({{pb, ib}, {pa, ia}});
        }
        const plat::TDateTime nouki = Day(14 + static_cast<int>(rng() % 10));
        const auto build = [&](TKeikaku& Plan) {
            Plan.CalendarContext = Ctx.get();
            Plan.Cyakusyu = Day(4);
            Plan.KakouNouki = nouki;
            for (const auto& part : defs) {
                TBuhin* b = Plan.BuhinAdd();
                b->NewNo();
                TKoutei* prev = nullptr;
                for (const TStepDef& d : part) {
                    TKoutei* k = b->KouteiAdd();
                    k->SeqNo = b->KouteiCount();
                    k->FKouteiCode = QString::fromLatin1(d.Code);
                    k->KEIYUJINH = d.Manned;
                    k->KEIMUJINH = d.Unmanned;
                    k->KEIATODANH = d.Post;
                    k->NissuK = d.Nissu;
                    k->KankakuD = d.KankakuD;
                    k->KankakuT = d.KankakuT;
                    k->DoujiKakou1 = d.Doujikakou;
                    k->CliticalHint = d.Hint;
                    if (prev)
                        prev->LinkTo(k);
                    prev = k;
                }
            }
            for (const auto& l : links)
                Plan.GetKoutei(l.first.first + 1, l.first.second + 1)
                    ->LinkTo(Plan.GetKoutei(l.second.first + 1, l.second.second + 1));
        };
        TKeikaku fast, slow;
        build(fast);
        build(slow);
        QString msg;
        ASSERT_TRUE(fast.SaisouSaichi(Day(1), dusHelvin, msg, false)) << msg.toStdString();
        literal::SaisouSaichi(slow, *Ctx);
        for (int b = 1; b <= fast.BuhinCount(); ++b) {
            EXPECT_EQ(fast.GetBuhin(b)->SaisouSt, slow.GetBuhin(b)->SaisouSt);
            EXPECT_EQ(fast.GetBuhin(b)->SaichiSt, slow.GetBuhin(b)->SaichiSt);
            for (int s = 1; s <= fast.GetBuhin(b)->KouteiCount(); ++s) {
                SCOPED_TRACE(QStringLiteral("%1-%2").arg(b).arg(s).toStdString());
                const TKoutei* f = fast.GetKoutei(b, s);
                const TKoutei* r = slow.GetKoutei(b, s);
                EXPECT_EQ(f->SaisouSt, r->SaisouSt);
                EXPECT_EQ(f->SaisouEd, r->SaisouEd);
                EXPECT_EQ(f->SaichiSt, r->SaichiSt);
                EXPECT_EQ(f->SaichiEd, r->SaichiEd);
                EXPECT_EQ(f->CliticalPath, r->CliticalPath);
            }
        }
        EXPECT_EQ(fast.SaisouEd, slow.SaisouEd);
        EXPECT_EQ(fast.SaichiSt, slow.SaichiSt);
        EXPECT_EQ(fast.SaichiEd, slow.SaichiEd);
    }
}

TEST_F(ScheduleTest, JigRowsAndRollingProduction)
{
    TBuhin* b = AddPart();
    b->Suryo = 10;
    TKoutei* k = AddStep(b, 0);
    k->FWaritukeKbn = wkRenzoku;
    k->KeikakuSub = std::make_unique<TKeikakuSub>(k, nullptr, dsNew);
    k->KeikakuSub->JiguList[0].YujinH = 60;
    k->KeikakuSub->JiguList[1].YujinH = 60;
    ASSERT_TRUE(Run());
    // Row 2 follows row 1; backward row 1 is placed latest.
    EXPECT_TRUE(SameMinute(k->SaisouSt, At(4, 8, 0)));
    EXPECT_TRUE(SameMinute(k->SaisouEd, At(4, 10, 0)));
    EXPECT_TRUE(SameMinute(k->SaichiEd, At(8, 17, 0)));
    EXPECT_TRUE(SameMinute(k->SaichiSt, At(8, 15, 0)));

    // Rolling production: one row of 600 minutes over 3 stations, 10 pieces
    // in sets of 2: 120 x (5 + 2) = 840 minutes.
    k->FWaritukeKbn = wkKorogasi;
    k->KeikakuSub->JiguList[0].YujinH = 600;
    k->KeikakuSub->JiguList[1].YujinH = 0;
    k->KeikakuSub->SetKOROGASISUU(3);
    k->SETSUU = 2;
    k->TADAIMAX = 1;
    ASSERT_TRUE(Run());
    EXPECT_TRUE(SameMinute(k->SaisouEd, At(5, 15, 0)));
}

TEST_F(ScheduleTest, PlacementOfOneStepAndTheBatchSum)
{
    TBuhin* b = AddPart();
    AddStep(b, 60);
    TKoutei* k2 = AddStep(b, 60);
    TKoutei* k3 = AddStep(b, 60);
    TKoutei* k4 = AddStep(b, 60);
    for (TKoutei* k : {k2, k3, k4}) {
        k->GRSEQNO = 5;
        k->RenzokuKakou = kgMatome;
    }
    // With the group flag the group's first step takes the minutes of all
    // three; without it its own.
    k2->SaisouSt = At(4, 8, 0);
    CalcKouteiSaisou(k2, true);
    EXPECT_TRUE(SameMinute(k2->SaisouEd, At(4, 11, 0)));
    k2->SaisouSt = At(4, 8, 0);
    CalcKouteiSaisou(k2, false);
    EXPECT_TRUE(SameMinute(k2->SaisouEd, At(4, 9, 0)));
    // Backward the last step of the group sums.
    k4->SaichiEd = At(8, 17, 0);
    CalcKouteiSaichi(k4, true);
    EXPECT_TRUE(SameMinute(k4->SaichiSt, At(8, 14, 0)));

    // The multi-machine division: forward only with TADAISETKBN, backward
    // always.
    TKoutei* m = AddStep(b, 100);
    m->TADAIMAX = 3;
    m->SaisouSt = At(4, 8, 0);
    CalcKouteiSaisou(m, false);
    EXPECT_TRUE(SameMinute(m->SaisouEd, At(4, 9, 40)));
    m->SaichiEd = At(8, 17, 0);
    CalcKouteiSaichi(m, false);
    EXPECT_TRUE(SameMinute(m->SaichiSt, At(8, 16, 27)));
    m->TADAISETKBN = 1;
    m->SaisouSt = At(4, 8, 0);
    CalcKouteiSaisou(m, false);
    EXPECT_TRUE(SameMinute(m->SaisouEd, At(4, 8, 33)));

    // Sending quantity: 10 of 100 pieces, 200 manned minutes become 20.
    TKoutei* q = AddStep(b, 200);
    b->Suryo = 100;
    q->JIOKURISUU = 10;
    q->SaisouSt = At(4, 8, 0);
    CalcKouteiSaisou(q, false);
    EXPECT_TRUE(SameMinute(q->SaisouEd, At(4, 8, 20)));

    // Manned, unmanned on the clock, post again on the periods.
    TKoutei* u = AddStep(b, 60);
    u->KEIMUJINH = 120;
    u->KEIATODANH = 30;
    u->SaisouSt = At(4, 10, 0);
    CalcKouteiSaisou(u, false);
    EXPECT_TRUE(SameMinute(u->SaisouEd, At(4, 13, 30)));

    // Days: candidate 10:00 starts at the next day change.
    TKoutei* d = AddStep(b, 0);
    d->NissuK = 2;
    d->SaisouSt = At(4, 10, 0);
    CalcKouteiSaisou(d, false);
    EXPECT_TRUE(SameMinute(d->SaisouSt, At(5, 8, 0)));
    EXPECT_TRUE(SameMinute(d->SaisouEd, At(6, 17, 0)));
    d->NissuK = 1;
    d->SaichiEd = At(6, 12, 0);
    CalcKouteiSaichi(d, false);
    EXPECT_TRUE(SameMinute(d->SaichiEd, At(5, 17, 0)));
    EXPECT_TRUE(SameMinute(d->SaichiSt, At(5, 8, 0)));
}

// The second mode: earliest dates only, into the _ex fields, from the
// reference date; finished steps take the running start date.
TEST_F(ScheduleTest, SecondModeEarliestDatesOnly)
{
    TBuhin* b = AddPart();
    TKoutei* done = AddStep(b, 60);
    TKoutei* k = AddStep(b, 120);
    done->JoutaiKubun = 4;
    QString msg;
    ASSERT_TRUE(Plan->SaisouSaichi(Day(4) + 0.5, dusBrome, msg, false)) << msg.toStdString();
    EXPECT_TRUE(SameMinute(done->SaisouYmds_ex, At(4, 8, 0)));
    EXPECT_TRUE(SameMinute(done->SaisouYmde_ex, At(4, 8, 0)));
    // The start date (now the reference date with its day change) gets the
    // day change once more, as the suite counts it: Monday 16:00.
    EXPECT_TRUE(SameMinute(k->SaisouYmds_ex, At(4, 16, 0)));
    EXPECT_TRUE(SameMinute(k->SaisouYmde_ex, At(5, 9, 0)));
    EXPECT_EQ(k->SaisouSt, 0.0);
    EXPECT_EQ(Plan->Cyakusyu, Day(4));
}

} // namespace
