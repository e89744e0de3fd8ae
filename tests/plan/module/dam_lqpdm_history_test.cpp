// The plan data module's edit history: storing snapshots under the switch,
// undo and redo through both ends, the redo side dropped by a new snapshot.

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "plan/editing/keikaku_buffer_list.h"
#include "plan/lqp_test_env.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"

namespace {

// Sets the global ProgramKind while the object lives and restores the saved value in the
// destructor, so one test's kind never reaches the next.
struct TProgramKind
{
    explicit TProgramKind(int Kind) : Saved(ProgramKind) { ProgramKind = static_cast<std::uint16_t>(Kind); }
    ~TProgramKind() { ProgramKind = Saved; }
    std::uint16_t Saved;
};

// Every test gets a newly created module and order; the add hook records each sender and the
// override cursor in force during the call.
class DamLQPDMHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module = std::make_unique<TdamLQPDM>(Central.Central());
        Module->DataModuleCreate({}, 219);
        OrderPtr = std::make_unique<TKeikaku>();
        Module->OnAddKeikakuBuffer = [this](void* Sender) {
            Events.append(Sender);
            const QCursor* c = QGuiApplication::overrideCursor();
            // No override cursor is recorded as an arrow.
            CursorDuringEvent = c ? c->shape() : Qt::ArrowCursor;
        };
    }
    void TearDown() override
    {
        OrderPtr.reset();
        Module.reset();
    }

    // Joins each buffered snapshot's Memo in list order with commas, e.g. "v1,v2,v3"; an empty
    // history gives an empty string.
    QString Labels() const
    {
        QStringList labels;
        TKeikakuBufferList* list = Module->KeikakuBufferList();
        for (int i = 0; i < list->Count(); ++i)
            labels << list->GetKeikakuBuffer(i)->Memo;
        return labels.join(u',');
    }

    TLqpTestEnv Env;
    TCentralObjects Central;
    std::unique_ptr<TdamLQPDM> Module;
    std::unique_ptr<TKeikaku> OrderPtr;
    QList<void*> Events;
    Qt::CursorShape CursorDuringEvent = Qt::ArrowCursor;
};

} // namespace

// With the switch off, AddKeikakuBuffer returns -1 and fires no event; TempKeikakuBufferToAddData
// returns -1 until KeepTempKeikakuBuffer holds a snapshot, then writes it at index 0, also without
// an event.
TEST_F(DamLQPDMHistoryTest, WithTheSwitchOffOnlyTheHeldBackSnapshotReachesTheHistory)
{
    ASSERT_FALSE(Module->UseKeikakuBufferFlg());
    OrderPtr->Memo = QStringLiteral("v1");
    EXPECT_EQ(Module->AddKeikakuBuffer(OrderPtr.get()), -1);
    EXPECT_TRUE(Events.isEmpty());
    EXPECT_EQ(Module->KeikakuBufferList()->Count(), 0);

    EXPECT_EQ(Module->TempKeikakuBufferToAddData(), -1);
    Module->KeepTempKeikakuBuffer(OrderPtr.get());
    EXPECT_EQ(Module->TempKeikakuBufferToAddData(), 0);
    EXPECT_EQ(Labels(), QStringLiteral("v1"));
    EXPECT_TRUE(Events.isEmpty());
    Module->ClearKeikakuBuffer();
    EXPECT_EQ(Module->KeikakuBufferList()->Count(), 0);
}

TEST_F(DamLQPDMHistoryTest, UndoAndRedoThroughBothEnds)
{
    TProgramKind kind(29);
    TLqpTestEnv::SetUserCode(78, true);
    ASSERT_TRUE(Module->UseKeikakuBufferFlg());

    // Undo and redo on an empty history change nothing.
    bool useUndo = true, useRedo = true;
    OrderPtr->Memo = QStringLiteral("v0");
    // Both flags start true so the checks show that the failed calls cleared them.
    EXPECT_FALSE(Module->UndoKeikakuBuffer(OrderPtr.get(), useUndo));
    EXPECT_FALSE(useUndo);
    EXPECT_FALSE(Module->RedoKeikakuBuffer(OrderPtr.get(), useRedo));
    EXPECT_FALSE(useRedo);
    EXPECT_EQ(Module->KeikakuBufferList()->Count(), 0);

    for (int i = 1; i <= 3; ++i) {
        OrderPtr->Memo = QStringLiteral("v%1").arg(i);
        // Snapshots are appended, so the returned indexes run 0, 1, 2.
        EXPECT_EQ(Module->AddKeikakuBuffer(OrderPtr.get()), i - 1);
    }
    EXPECT_EQ(Events, (QList<void*>{nullptr, nullptr, nullptr}));
    EXPECT_EQ(CursorDuringEvent, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is restored";
    EXPECT_EQ(Module->AddKeikakuBuffer(nullptr), -1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Redo with nothing undone would ask for the oldest snapshot.
    OrderPtr->Memo = QStringLiteral("v4");
    useRedo = true;
    EXPECT_FALSE(Module->RedoKeikakuBuffer(OrderPtr.get(), useRedo));
    EXPECT_FALSE(useRedo);
    EXPECT_EQ(OrderPtr->Memo, QStringLiteral("v4"));
    EXPECT_EQ(Labels(), QStringLiteral("v1,v2,v3"));

    // The first undo stores the order, then steps back.
    struct Step
    {
        bool Undo;
        bool Result;
        const char* Memo;
        bool Enabled;
    } steps[] = {
        {true, true, "v3", true},   {true, true, "v2", true},   {true, true, "v1", false},
        {true, false, "v1", false}, // the oldest: index -1 would be the newest
        {false, true, "v2", true},  {false, true, "v3", true},  {false, true, "v4", false},
        {false, false, "v4", false}, // the newest
        {true, true, "v3", true},
    };
    // Trace: the first undo appends the current v4 and restores v3; two more undos reach v1 and
    // clear the flag because nothing older remains; a fourth undo fails. Redo then climbs v2, v3,
    // v4, clearing the flag at the newest, and a last undo returns to v3, with the history at
    // v1..v4 throughout.
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        // The flag starts as the opposite of the expected value, so the check proves the call
        // wrote it.
        bool flag = !s.Enabled;
        const bool r = s.Undo ? Module->UndoKeikakuBuffer(OrderPtr.get(), flag) : Module->RedoKeikakuBuffer(OrderPtr.get(), flag);
        EXPECT_EQ(r, s.Result);
        EXPECT_EQ(OrderPtr->Memo, QLatin1String(s.Memo));
        EXPECT_EQ(flag, s.Enabled);
        EXPECT_EQ(Labels(), QStringLiteral("v1,v2,v3,v4"));
    }

    // A new snapshot after an undo drops the restored one and the redo side.
    OrderPtr->Memo = QStringLiteral("v5");
    // Undo left the position at v3, index 2, so v5 takes index 2 and v4 is dropped, leaving
    // v1,v2,v5.
    EXPECT_EQ(Module->AddKeikakuBuffer(OrderPtr.get()), 2);
    EXPECT_EQ(Labels(), QStringLiteral("v1,v2,v5"));
    EXPECT_FALSE(Module->RedoKeikakuBuffer(OrderPtr.get(), useRedo));
    EXPECT_EQ(OrderPtr->Memo, QStringLiteral("v5"));
}
