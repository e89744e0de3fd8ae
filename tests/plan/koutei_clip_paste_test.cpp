// Pasting step rows: ids drawn before anything changes. Step ids come from
// a scripted server.

#include <QFile>
#include <QStringList>

#include <memory>

#include <gtest/gtest.h>

#include "plan/buhin.h"
#include "plan/keikaku.h"
#include "plan/koutei.h"
#include "plan/koutei_clip_rows.h"
#include "plan_scripted_env.h"
#include "plan_test_env.h"
#include "platform/clipboard.h"
#include "platform/folders.h"
#include "util/hv_resource.h"
#include "util/orvel_messages.h"

namespace {

// Restores the clipboard switches of the plan unit.
class TPasteSwitchGuard
{
public:
    TPasteSwitchGuard() : FSaved(KoteiClipSwitches()) {}
    ~TPasteSwitchGuard() { KoteiClipSwitches() = FSaved; }

private:
    TKoteiClipSwitches FSaved;
};

// The shipped resource texts in the test's Setup folder, so that messages
// are the real ones; unloaded again at the end.
class TShippedTexts
{
public:
    TShippedTexts()
    {
        QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"),
                    plat::AppDir() + QStringLiteral("/Setup/Resource.txt"));
        FreeHVResource();
    }
    ~TShippedTexts() { FreeHVResource(); }
};

class KoteiPasteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Plan = std::make_unique<TKeikaku>();
        Part = Plan->BuhinAdd();
        Part->NewNo();
        Plan->SetChanged(false);
    }
    void TearDown() override { Plan.reset(); }

    // Existing steps E1..E<Count>, chained, ids 901...
    void AddExisting(int Count)
    {
        for (int i = 1; i <= Count; ++i) {
            TKoutei* k = Part->KouteiInsL();
            k->NewKMSEQNO(900 + i);
            k->KouteiName = QStringLiteral("E%1").arg(i);
        }
    }
    QStringList Names() const
    {
        QStringList names;
        for (const auto& k : Part->KouteiList)
            names << k->KouteiName;
        return names;
    }

    TPlanTestEnv Env;
    TPasteSwitchGuard Guard;
    TPlanScriptedEnv Scripted;
    TShippedTexts Texts;
    std::unique_ptr<TKeikaku> Plan;
    TBuhin* Part = nullptr;
};

// A step row of the clipboard: name in column 5, the rest given by column.
QStringList StepRow(const QString& Name, const QList<QPair<int, QString>>& Columns = {})
{
    QStringList f(KoteiClipFieldCount);
    f[4] = Name;
    for (const auto& c : Columns)
        f[c.first - 1] = c.second;
    return f;
}

TEST_F(KoteiPasteTest, ARowsOwnIdIsDrawnBeforeTheStepChanges)
{
    AddExisting(1);
    TKoutei* k = Part->GetKoutei(1);
    Scripted.Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/5"),
                           TScriptedAnswer::Json(403, R"({"message":"no"})"));
    try {
        KoteiPasteBase(k, StepRow(QStringLiteral("new")), -1, 0, 5);
        ADD_FAILURE() << "no exception";
    } catch (const EPatternInsertError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No step ids could be obtained"))) << e.Message().toStdString();
    }
    EXPECT_EQ(k->KouteiName, QStringLiteral("E1"));
    EXPECT_EQ(k->KMSeqNo(), 901);
    EXPECT_EQ(Part->LastNoK(), 1);

    Scripted.Server.Reset();
    Scripted.ScriptSequence(QStringLiteral("keikakumst"), 70, 74);
    KoteiPasteBase(k, StepRow(QStringLiteral("new")), -1, 0, 5);
    EXPECT_EQ(k->KouteiName, QStringLiteral("new"));
    EXPECT_EQ(k->KMSeqNo(), 70);
    EXPECT_EQ(k->No(), 2);
}

} // namespace
