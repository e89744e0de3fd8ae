/*
 * Google Test cases for the labeled edit and its string and number kinds, run on the KitTest
 * window. Each case builds edits and plain neighbours on the window, shows it so that real focus
 * and key events flow, then checks focus, palette colours, label geometry, error frames, hints or
 * destruction. The focus table rebuilds the whole window for every row so that no focus or state
 * carries over between rows. The other cases share the one window that SetUp makes.
 */
#include "kit_test_env.h"

#include <QGridLayout>
#include <QLabel>

#include "controls/hv_edit_num.h"
#include "controls/hv_edit_str.h"
#include "controls/hv_labeled_edit.h"

namespace {

using EditTest = KitTest;

// Edits of the three kinds with their key moves: class x key x options x caret.
TEST_F(EditTest, FocusMovesTable)
{
    // Picks which of the three classes the row constructs. Each is used through the THVLabeledEdit
    // pointer.
    enum Kind { Base, Str, Num };
    struct Case
    {
        Kind kind;
        Qt::Key key;
        TMoveOptions options;
        QString text;
        int caret;
        // Object name of the widget expected to hold the focus after the key: "before", "subject"
        // or "after".
        const char* focus;
    };
    // An empty option set, for rows that check a key is not turned into a move when its option is
    // off.
    const TMoveOptions none;
    const Case cases[] = {
        {Base, Qt::Key_Return, {moReturn}, "", 0, "after"},
        {Base, Qt::Key_Return, none, "", 0, "subject"},
        {Base, Qt::Key_Up, {moUp}, "", 0, "before"},
        {Base, Qt::Key_Up, none, "", 0, "subject"},
        {Base, Qt::Key_Down, {moDown}, "", 0, "after"},
        {Base, Qt::Key_Left, {moLeft}, "abc", 0, "before"},
        {Base, Qt::Key_Left, {moLeft}, "abc", 2, "subject"},
        {Base, Qt::Key_Right, {moRight}, "abc", 3, "after"},
        {Base, Qt::Key_Right, {moRight}, "abc", 1, "subject"},
        {Str, Qt::Key_Return, {moReturn}, "x", 1, "after"},
        {Str, Qt::Key_Enter, {moReturn}, "x", 1, "after"},
        {Str, Qt::Key_Down, {moReturn, moUp, moDown}, "x", 1, "after"},
        {Num, Qt::Key_Return, {moReturn}, "12", 2, "after"},
        {Num, Qt::Key_Up, {moUp}, "12", 2, "before"},
    };
    for (const Case& c : cases) {
        // A fresh window per row. Assigning it destroys the previous window together with its
        // edits.
        Window = std::make_unique<QWidget>();
        Window->resize(400, 200);
        // Made before the subject and "after" after it, so that tab order runs before, subject,
        // after.
        PlainEdit(QStringLiteral("before"), 10, 10);
        THVLabeledEdit* subject = nullptr;
        switch (c.kind) {
        case Base: subject = new THVLabeledEdit(Window.get()); break;
        case Str: subject = new THVEditStr(Window.get()); break;
        case Num: subject = new THVEditNum(Window.get()); break;
        }
        subject->setObjectName(QStringLiteral("subject"));
        subject->setGeometry(10, 40, 120, 22);
        subject->SetMoveOptions(c.options);
        subject->setText(c.text);
        PlainEdit(QStringLiteral("after"), 10, 80);
        ShowWindow(subject);
        // Clears any selection so that the row's caret alone decides a Left or Right move. For
        // example, caret 0 in "abc" moves back, while caret 2 stays in the subject.
        subject->deselect();
        subject->setCursorPosition(c.caret);
        QTest::keyClick(subject, c.key);
        // The streamed kind, key and caret name the failing row, since the loop shares one test.
        EXPECT_EQ(FocusName(), QString::fromLatin1(c.focus)) << "kind " << c.kind << " key " << c.key << " caret " << c.caret;
    }
}

TEST_F(EditTest, FunctionKeysAndReadOnlyF12)
{
    auto edit = new THVLabeledEdit(Window.get());
    edit->setGeometry(10, 10, 100, 22);
    std::vector<int> calls;
    for (int n = 1; n <= 12; ++n)
        edit->OnFKeyEvent(n) = [&calls, n, edit](QObject* sender) {
            EXPECT_EQ(sender, edit);
            calls.push_back(n);
        };
    ShowWindow(edit);
    QTest::keyClick(edit, Qt::Key_F3);
    QTest::keyClick(edit, Qt::Key_F12);
    edit->setReadOnly(true);
    // Read-only blocks F12 only. F11 is still delivered next, so the expected calls are 3, 12 and
    // 11.
    QTest::keyClick(edit, Qt::Key_F12); // swallowed, nothing called
    QTest::keyClick(edit, Qt::Key_F11);
    EXPECT_EQ(calls, (std::vector<int>{3, 12, 11}));
}

TEST_F(EditTest, ColoursFollowTheFocusAndTheLabel)
{
    auto edit = new THVLabeledEdit(Window.get());
    edit->setGeometry(100, 10, 100, 22);
    edit->SetHVLabelCaption(QStringLiteral("Code"));
    auto after = PlainEdit(QStringLiteral("after"), 100, 60);
    ShowWindow(edit);
    // While focused, the edit's base turns pale yellow and its label's text turns blue.
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 255, 208));
    EXPECT_EQ(edit->HVLabel()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    after->setFocus();
    QApplication::processEvents();
    // Once the focus leaves, the base returns to the application palette's colour and the label
    // text goes black.
    EXPECT_EQ(edit->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(edit->HVLabel()->palette().color(QPalette::WindowText), QColor(0, 0, 0));
}

TEST_F(EditTest, OwnLabelInFourPositions)
{
    auto edit = new THVLabeledEdit(Window.get());
    edit->setObjectName(QStringLiteral("edtCode"));
    edit->setGeometry(200, 100, 100, 22);
    edit->SetHVLabelCaption(QStringLiteral("Code"));
    THVLabel* label = edit->OwnLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->objectName(), QStringLiteral("OwnLabel"));
    // Loaded lays out the own label. The positions below are read only after it runs.
    edit->Loaded();
    const int w = label->width(), h = label->height();
    // By default the label sits left with a 5-pixel gap and is centred vertically. With h = 16 it
    // lands at y = 100 + 3 = 103.
    EXPECT_EQ(label->pos(), QPoint(200 - w - 5, 100 + (22 - h) / 2));
    edit->SetHVLabelPosition(spAbove);
    EXPECT_EQ(label->pos(), QPoint(200, 100 - h - 5));
    edit->SetHVLabelPosition(spBelow);
    EXPECT_EQ(label->pos(), QPoint(200, 100 + 22 + 5));
    edit->SetHVLabelPosition(spRight);
    EXPECT_EQ(label->pos(), QPoint(200 + 100 + 5, 100 + (22 - h) / 2));
    // The label follows SetBounds, and after the show it also follows move, so both ways of
    // repositioning are checked.
    edit->SetBounds(210, 120, 100, 22);
    EXPECT_EQ(label->pos(), QPoint(210 + 100 + 5, 120 + (22 - h) / 2));
    ShowWindow();
    edit->move(220, 130);
    EXPECT_EQ(label->pos(), QPoint(220 + 100 + 5, 130 + (22 - h) / 2));
    // The label follows the edit's Visible and Enabled.
    edit->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    edit->hide();
    EXPECT_TRUE(label->isHidden());
    // A label that belongs to another edit cannot be coupled.
    auto other = new THVLabeledEdit(Window.get());
    // The label already belongs to the first edit, so coupling it to the second is refused and
    // HVLabel stays null.
    other->SetHVLabel(label);
    EXPECT_EQ(other->HVLabel(), nullptr);
}

TEST_F(EditTest, ErrorFrameKeepsTheGeometry)
{
    auto edit = new THVLabeledEdit(Window.get());
    edit->setGeometry(20, 30, 120, 24);
    // Before the first show.
    edit->SetErrorHint(QStringLiteral("Wrong"));
    EXPECT_TRUE(edit->Error());
    edit->SetError(false);
    EXPECT_EQ(edit->geometry(), QRect(20, 30, 120, 24));
    EXPECT_TRUE(edit->hasFrame());

    ShowWindow();
    edit->SetErrorHint(QStringLiteral("Wrong"));
    EXPECT_EQ(edit->geometry(), QRect(20, 30, 120, 24));
    ASSERT_NE(edit->Balloon(), nullptr);
    EXPECT_TRUE(edit->Balloon()->isVisible());
    EXPECT_TRUE(edit->Balloon()->text().contains(QStringLiteral("エラー")));
    const QImage shot = edit->grab().toImage();
    // Pixel (0, 12) is the left edge at mid-height of the 24-pixel edit, where the red error
    // border is drawn.
    EXPECT_EQ(shot.pixelColor(0, 12), QColor(255, 0, 0));
    // Typing removes the error and restores the frame.
    edit->setFocus();
    QApplication::processEvents();
    // A typed key clears the error, hides the balloon and gives back the normal frame without
    // moving the edit.
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_FALSE(edit->Error());
    EXPECT_FALSE(edit->Balloon()->isVisible());
    EXPECT_EQ(edit->geometry(), QRect(20, 30, 120, 24));
    EXPECT_TRUE(edit->hasFrame());

    // In a layout.
    auto holder = new QWidget(Window.get());
    holder->setGeometry(200, 100, 300, 100);
    auto grid = new QGridLayout(holder);
    auto inLayout = new THVLabeledEdit(holder);
    grid->addWidget(inLayout, 0, 0);
    holder->show();
    QApplication::processEvents();
    const QRect before = inLayout->geometry();
    inLayout->SetError(true);
    QApplication::processEvents();
    inLayout->SetError(false);
    QApplication::processEvents();
    // Inside a grid layout, turning the error on and off must not change the geometry the layout
    // gave.
    EXPECT_EQ(inLayout->geometry(), before);
}

TEST_F(EditTest, SecondErrorHintShowsNoNewBalloonAndTheMessageStaysWhole)
{
    auto edit = new THVLabeledEdit(Window.get());
    edit->setGeometry(20, 30, 120, 24);
    ShowWindow();
    edit->SetErrorHint(QStringLiteral("Folder \"C:\\Data files\" is missing"));
    ASSERT_NE(edit->Balloon(), nullptr);
    // Blanks and quotes of the message are kept.
    EXPECT_TRUE(edit->Balloon()->text().contains(QStringLiteral("Folder &quot;C:\\Data files&quot; is missing")))
        << edit->Balloon()->text().toStdString();
    edit->Balloon()->hide();
    // A balloon already hidden is not shown again by a second hint. The hint string still takes
    // the new message as its middle '|' field.
    edit->SetErrorHint(QStringLiteral("Another"));
    EXPECT_FALSE(edit->Balloon()->isVisible());
    EXPECT_EQ(edit->Hint(), QStringLiteral("エラー|Another|0"));
}

TEST_F(EditTest, AnEditWithoutBorderShowsNoError)
{
    auto edit = new THVLabeledEdit(Window.get());
    // Without a frame there is nothing to colour, so SetError(true) leaves Error false.
    edit->setFrame(false);
    edit->SetError(true);
    EXPECT_FALSE(edit->Error());
}

TEST_F(EditTest, PasswordEditNeverPutsItsTextIntoAHint)
{
    auto edit = new THVEditStr(Window.get());
    edit->setEchoMode(QLineEdit::Password);
    edit->setText(QStringLiteral("secret"));
    // A password edit keeps its text out of Hint and toolTip, both after Loaded and after a later
    // setText. A plain edit shows its text in both.
    edit->Loaded();
    EXPECT_EQ(edit->Hint(), QString());
    edit->setText(QStringLiteral("secret2"));
    EXPECT_EQ(edit->Hint(), QString());
    EXPECT_EQ(edit->toolTip(), QString());

    auto plain = new THVEditStr(Window.get());
    plain->setText(QStringLiteral("visible"));
    plain->Loaded();
    EXPECT_EQ(plain->Hint(), QStringLiteral("visible"));
    EXPECT_EQ(plain->toolTip(), QStringLiteral("visible"));
}

TEST_F(EditTest, WindowAndEditDestroyedInEitherOrder)
{
    {
        auto edit = new THVEditStr(Window.get());
        edit->SetHVLabelCaption(QStringLiteral("Label"));
        edit->SetResultLabelCaption(QStringLiteral("Result"));
        edit->SetUseOwnRefBtn(true);
        // QPointer becomes null when its object is destroyed, which shows that deleting the edit
        // also removed its label, result label and button.
        QPointer<QWidget> label = edit->OwnLabel();
        QPointer<QWidget> result = edit->OwnResultLabel();
        QPointer<QWidget> button = edit->OwnRefBtn();
        delete edit;
        EXPECT_TRUE(label.isNull());
        EXPECT_TRUE(result.isNull());
        EXPECT_TRUE(button.isNull());
    }
    auto edit = new THVEditStr(Window.get());
    edit->SetHVLabelCaption(QStringLiteral("Label"));
    edit->SetResultLabelCaption(QStringLiteral("Result"));
    edit->SetUseOwnRefBtn(true);
    // The window first: every part goes exactly once.
    Window.reset();
    SUCCEED();
}

TEST_F(EditTest, NoExitStepsWhenABoxOrAnotherWindowTakesTheFocus)
{
    auto edit = new THVEditStr(Window.get());
    edit->setObjectName(QStringLiteral("edit"));
    edit->setGeometry(10, 10, 100, 22);
    edit->Tag = 5;
    int checks = 0;
    // Counts error checks. Focus moving to another window must not run the edit's exit steps, so
    // the count stays 0.
    edit->OnErrorCheck = [&](QObject*, QString&, QString&, QString&, bool&) { ++checks; };
    auto after = PlainEdit(QStringLiteral("after"), 10, 60);
    after->setProperty("Tag", 7);
    ShowWindow(edit);
    // A separate top-level window that takes activation and focus away from the test window.
    QWidget box;
    auto boxEdit = new QLineEdit(&box);
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    boxEdit->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(checks, 0);
    box.hide();
    ShowWindow();
    EXPECT_EQ(checks, 0);
    // Back in the test window the edit still has the focused base colour, so no exit step ran.
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 255, 208));
}

} // namespace
