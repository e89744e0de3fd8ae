/*
 * Tests TDropDst, which hooks a control set by SetControl and passes each accepted file drop to
 * its OnFileDrop handler. The handler gets one call per drop, with the paths in drop order, the
 * point in the control's coordinates and the hook as sender. The tests also cover refusing drops
 * with SetAcceptDrop(false), a drop with no handler, moving the hook to another control, a control
 * deleted before the hook, and hooking the window through htForm. DropFiles simulates a drop and
 * returns whether it was accepted.
 */
#include <QLineEdit>

#include "import_window_test_env.h"
#include "qtxcommon/drop_dst.h"

namespace {

using DropTargetTest = ImportWidgetTest;

// Calls counts the handler's calls, while the other fields keep only the values of the latest
// call.
struct TDrops
{
    int Calls = 0;
    QStringList Files;
    QPoint At;
    QObject* Sender = nullptr;
};

TFileDropEvent Recorder(TDrops& drops)
{
    // The lambda captures drops by reference, so the test reads what the hook delivered directly
    // from its own TDrops.
    return [&drops](QObject* sender, const QStringList& files, int x, int y) {
        ++drops.Calls;
        drops.Files = files;
        drops.At = QPoint(x, y);
        drops.Sender = sender;
    };
}

TEST_F(DropTargetTest, ThreePathsArriveInDropOrderWithThePointInTheEditsCoordinates)
{
    QWidget window;
    auto edit = new QLineEdit(&window);
    edit->setGeometry(10, 10, 200, 22);
    TDropDst hook(&window);
    hook.SetControl(edit);
    TDrops drops;
    hook.OnFileDrop = Recorder(drops);

    // The paths are unsorted and one holds a space, so the comparison shows that order and names
    // arrive unchanged.
    const QStringList paths = {QStringLiteral("/data/b.csv"), QStringLiteral("/data/a.csv"), QStringLiteral("/data/c d.tsv")};
    EXPECT_TRUE(DropFiles(edit, paths, QPoint(7, 9)));
    EXPECT_EQ(drops.Calls, 1);
    EXPECT_EQ(drops.Files, paths);
    // The edit sits at (10, 10) in the window, so a point given relative to the window would read
    // (17, 9+10) = (17, 19) instead of (7, 9).
    EXPECT_EQ(drops.At, QPoint(7, 9));
    EXPECT_EQ(drops.Sender, &hook);
    EXPECT_EQ(edit->text(), QString()) << "the edit pasted the URL text";
}

TEST_F(DropTargetTest, APathLongerThan260CharactersArrivesWhole)
{
    QLineEdit edit;
    TDropDst hook;
    hook.SetControl(&edit);
    TDrops drops;
    hook.OnFileDrop = Recorder(drops);
    QString path = QStringLiteral("/data");
    // Each pass adds 26 characters until the path reaches at least 400, well past 260, before the
    // file name is added.
    while (path.size() < 400)
        path += QStringLiteral("/a_rather_long_folder_name");
    path += QStringLiteral("/parts.csv");
    EXPECT_TRUE(DropFiles(&edit, {path}));
    ASSERT_EQ(drops.Files.size(), 1);
    EXPECT_EQ(drops.Files[0], path);
    EXPECT_GT(drops.Files[0].size(), 400);
}

TEST_F(DropTargetTest, AcceptDropOffRefusesTheDropAndNothingIsPasted)
{
    QLineEdit edit;
    TDropDst hook;
    hook.SetControl(&edit);
    TDrops drops;
    hook.OnFileDrop = Recorder(drops);
    hook.SetAcceptDrop(false);
    EXPECT_FALSE(DropFiles(&edit, {QStringLiteral("/data/a.csv")}));
    EXPECT_EQ(drops.Calls, 0);
    EXPECT_EQ(edit.text(), QString());
    // Switched on again, drops are taken.
    hook.SetAcceptDrop(true);
    EXPECT_TRUE(DropFiles(&edit, {QStringLiteral("/data/a.csv")}));
    EXPECT_EQ(drops.Calls, 1);
}

TEST_F(DropTargetTest, WithoutAHandlerTheDropIsTakenAndNothingHappens)
{
    QLineEdit edit;
    TDropDst hook;
    hook.SetControl(&edit);
    EXPECT_TRUE(DropFiles(&edit, {QStringLiteral("/data/a.csv")}));
    EXPECT_EQ(edit.text(), QString());
}

TEST_F(DropTargetTest, MovingControlMovesTheHookAndTheFirstEditGetsItsOwnBehaviourBack)
{
    QWidget window;
    auto first = new QLineEdit(&window);
    auto second = new QLineEdit(&window);
    TDropDst hook(&window);
    hook.SetControl(first);
    TDrops drops;
    hook.OnFileDrop = Recorder(drops);
    // The handler was set before the move and still fires afterwards, so it stays with the hook
    // rather than with the control.
    hook.SetControl(second);
    EXPECT_EQ(hook.HookTarget(), second);

    EXPECT_TRUE(DropFiles(second, {QStringLiteral("/data/a.csv")}));
    EXPECT_EQ(drops.Calls, 1);
    // The first edit handles the drop itself again: it pastes the URL.
    DropFiles(first, {QStringLiteral("/data/b.csv")});
    EXPECT_EQ(drops.Calls, 1);
    EXPECT_TRUE(first->text().contains(QStringLiteral("b.csv"))) << first->text().toStdString();
}

TEST_F(DropTargetTest, AnEditFreedBeforeTheHookLeavesTheHookWithoutTarget)
{
    auto edit = new QLineEdit;
    auto hook = std::make_unique<TDropDst>();
    hook->SetControl(edit);
    ASSERT_EQ(hook->HookTarget(), edit);
    // After the edit is deleted, the hook reports no target or control, and the later
    // SetAcceptDrop and destruction run without one.
    delete edit;
    EXPECT_EQ(hook->HookTarget(), nullptr);
    EXPECT_EQ(hook->Control(), nullptr);
    hook->SetAcceptDrop(false);
    hook.reset();
}

TEST_F(DropTargetTest, AFormTargetHooksTheWindowAndFailsWithoutOne)
{
    QWidget window;
    auto edit = new QLineEdit(&window);
    TDropDst hook;
    hook.SetControl(edit);
    // htForm moves the hook from the edit to the window that contains it.
    hook.SetTarget(htForm);
    EXPECT_EQ(hook.HookTarget(), &window);

    // lonely has no control, so no window can be found and SetTarget throws EControlHookError.
    TDropDst lonely;
    try {
        lonely.SetTarget(htForm);
        FAIL() << "no exception";
    } catch (const EControlHookError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("フック先を特定できません。"));
    }
}

} // namespace
