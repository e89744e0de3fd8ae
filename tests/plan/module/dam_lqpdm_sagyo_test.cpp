// Sub-operations rebuilt from a source order, against the stand-in's demo
// site: in SZ0001 process K010 has a step with set-up minutes only (SK01 5,
// SK02 5) and a later one with set-up and manned minutes over SSEQNO 1
// (SK01 1/10), 2 (SK98, no name: never returned) and 3 (SK02 2/30).

#include <QFile>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "common/helvin_dm_legacy.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/plan_standin_env.h"
#include "platform/http_client.h"
#include "platform/json.h"

namespace {

struct TSub
{
    int SNo;
    QString Code;
    int Maedan, Yujin, Mujin, Atodan;
    bool Deleted;
    bool operator==(const TSub&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TSub& s)
{
    return os << "{" << s.SNo << " " << s.Code.toStdString() << " " << s.Maedan << "/" << s.Yujin << "/" << s.Mujin
              << "/" << s.Atodan << (s.Deleted ? " deleted" : "") << "}";
}

class CreateEditKeikakuSTest : public TPlanStandInTest
{
protected:
    void SetUp() override
    {
        TPlanStandInTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_GT(LoginThroughModule(), 0);
        HVSetUp().SetUserCode(3, true);
        Plan = std::make_unique<TKeikaku>();
        Plan->SeizoNo = QStringLiteral("SZ0002");
    }

    // A step of process Code with the given minutes and Subs old
    // sub-operations (SNo 10 + i, code OLD, 7 minutes of each kind).
    TKoutei* Step(const QString& Code, int Maedan, int Yujin, int Mujin, int Atodan, int Subs)
    {
        TBuhin* part = Plan->BuhinAdd();
        part->NewNo();
        TKoutei* step = part->KouteiInsL();
        step->SetKouteiCode(Code);
        step->KEIKOMAEDANH = Maedan;
        step->KEIKOYUJINH = Yujin;
        step->KEIKOMUJINH = Mujin;
        step->KEIKOATODANH = Atodan;
        for (int i = 1; i <= Subs; ++i) {
            TSagyoKotei* sub = step->SagyoKAdd();
            sub->SNo = 10 + i;
            sub->SagyoCd = QStringLiteral("OLD");
            sub->Maedanh = sub->Yujinh = sub->Mujinh = sub->Atodanh = 7;
        }
        return step;
    }

    static std::vector<TSub> Subs(const TKoutei* Step)
    {
        std::vector<TSub> out;
        for (int i = 1; i <= Step->SagyoKCount(); ++i) {
            const TSagyoKotei* s = Step->GetSKoutei(i);
            out.push_back({s->SNo, s->SagyoCd, s->Maedanh, s->Yujinh, s->Mujinh, s->Atodanh, s->Deleteflg});
        }
        return out;
    }
    static TSub Old(int i) { return {10 + i, QStringLiteral("OLD"), 7, 7, 7, 7, false}; }
    static TSub Gone(int i) { return {10 + i, QStringLiteral("OLD"), 0, 0, 0, 0, true}; }
};

TEST_F(CreateEditKeikakuSTest, TheStatementsAreTheCorpusEntries)
{
    QFile file(QStringLiteral(QTX_SOURCE_DIR "/tests/appserver/data/select_corpus.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString corpus = QString::fromUtf8(file.readAll());
    for (const QString& text : {TdamLQPDM::SourceStepsText(), TdamLQPDM::SourceSubOperationsText()})
        EXPECT_TRUE(corpus.contains(u'\n' + text + u'\n')) << text.toStdString();
}

TEST_F(CreateEditKeikakuSTest, RebuildsFromTheFittingSourceStep)
{
    struct Case
    {
        const char* Name;
        QString Process;
        std::array<int, 4> Minutes;
        int OldSubs;
        QString Source;
        bool Result;
        std::vector<TSub> Expected;
    } cases[] = {
        {"the step's own order", QStringLiteral("K010"), {10, 20, 0, 0}, 2, QStringLiteral("SZ0002"), true,
         {Old(1), Old(2)}},
        {"no source number", QStringLiteral("K010"), {10, 20, 0, 0}, 2, QString(), false, {Old(1), Old(2)}},
        {"no step of the process", QStringLiteral("K999"), {10, 20, 0, 0}, 2, QStringLiteral("SZ0001"), true,
         {Gone(1), Gone(2)}},
        // Unmanned minutes are not compared, and without weights not spread.
        {"set-up only fits the first step", QStringLiteral("K010"), {30, 0, 20, 0}, 3, QStringLiteral("SZ0001"), true,
         {{1, QStringLiteral("SK01"), 15, 0, 0, 0, false}, {2, QStringLiteral("SK02"), 15, 0, 0, 0, false}, Gone(3)}},
        // 10 over 1 and 2 gives 4 (a third, rounded up) and 6; 20 over 10
        // and 30 gives 5 and 15. SSEQNO 2 is not returned: position 2 is
        // not rebuilt, and 4 and 5 are beyond the rows.
        {"five sub-operations, rows at 1 and 3", QStringLiteral("K010"), {10, 20, 0, 0}, 5, QStringLiteral("SZ0001"),
         true,
         {{1, QStringLiteral("SK01"), 4, 5, 0, 0, false}, Gone(2), {2, QStringLiteral("SK02"), 6, 15, 0, 0, false},
          Gone(4), Gone(5)}},
        // A shorter list: the second row's position is beyond it, so it gets a new one.
        {"a shorter list", QStringLiteral("K010"), {10, 20, 0, 0}, 1, QStringLiteral("SZ0001"), true,
         {{1, QStringLiteral("SK01"), 4, 5, 0, 0, false}, {2, QStringLiteral("SK02"), 6, 15, 0, 0, false}}},
        {"no list yet", QStringLiteral("K010"), {10, 20, 0, 0}, 0, QStringLiteral("SZ0001"), true,
         {{1, QStringLiteral("SK01"), 4, 5, 0, 0, false}, {2, QStringLiteral("SK02"), 6, 15, 0, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TKoutei* step = Step(c.Process, c.Minutes[0], c.Minutes[1], c.Minutes[2], c.Minutes[3], c.OldSubs);
        EXPECT_EQ(Env->Module().CreateEditKeikakuS(step, c.Source), c.Result);
        EXPECT_EQ(Subs(step), c.Expected);
        // The step's own minutes stay.
        EXPECT_EQ(step->KEIKOMAEDANH, c.Minutes[0]);
        EXPECT_EQ(step->KEIKOMUJINH, c.Minutes[2]);
        for (int i = 1; i <= step->SagyoKCount(); ++i) {
            if (i > c.OldSubs) {
                EXPECT_EQ(step->GetSKoutei(i)->Data, nullptr);
            }
        }
    }
    EXPECT_FALSE(HelvinDM->Legacy().qCheck().Active());
}

TEST_F(CreateEditKeikakuSTest, WithoutUserCode03OrWhenAQueryFailsTheStepStaysAsItWas)
{
    TKoutei* step = Step(QStringLiteral("K010"), 10, 20, 0, 0, 2);
    HVSetUp().SetUserCode(3, false);
    EXPECT_TRUE(Env->Module().CreateEditKeikakuS(step, QStringLiteral("SZ0001")));
    EXPECT_EQ(Subs(step), (std::vector<TSub>{Old(1), Old(2)}));
    EXPECT_TRUE(Env->Module().CreateEditKeikakuS(nullptr, QStringLiteral("SZ0001")));

    HVSetUp().SetUserCode(3, true);
    DM->SetRestURL(QStringLiteral("https://127.0.0.1:1"));
    EXPECT_ANY_THROW(Env->Module().CreateEditKeikakuS(step, QStringLiteral("SZ0001")));
    DM->SetRestURL(Server->BaseURL);
    EXPECT_EQ(Subs(step), (std::vector<TSub>{Old(1), Old(2)}));
    EXPECT_FALSE(HelvinDM->Legacy().qCheck().Active());
}

} // namespace
