/*
 * Tests the kit's combo box: items loaded from a resource key, when a default index is applied,
 * keyboard selection and focus moves, the width of the dropped list, a coupled number edit that
 * selects by index, the cut of typed text, the shortened display text, and freeing the combo box
 * together with its companion widgets. Each combo box is created on the fixture's Window, which
 * owns it. Tests that need keys or focus show the window first with ShowWindow. Change handlers
 * are callables assigned to OnChange and counted to show which actions fire them.
 */
#include "kit_test_env.h"

#include <QAbstractItemView>
#include <QStyle>

#include "controls/hv_combobox.h"
#include "controls/hv_edit_num.h"

namespace {

using ComboTest = KitTest;

TEST_F(ComboTest, ItemsFromTheResourceText)
{
    struct Case
    {
        const char* key;
        QStringList items;
    };
    // Empty parts of the text become empty items, an unknown key gives a single item made of '*'
    // and the key, and the SPACE key gives no items. In each case nothing is selected after
    // loading.
    const Case cases[] = {
        {"CMB_FIVE", {"Zero", "One", "Two", "Three", "Four"}},
        {"CMB_GAPS", {"A", "", "C"}},
        {"NO_SUCH_KEY", {"*NO_SUCH_KEY"}},
        {"SPACE", {}},
    };
    for (const Case& c : cases) {
        auto combo = new THVCombobox(Window.get());
        combo->SetHVResourceKey(QString::fromLatin1(c.key));
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, c.items) << c.key;
        EXPECT_EQ(combo->currentIndex(), -1) << c.key;
    }
}

TEST_F(ComboTest, DefaultIndexAppliesOnlyWhenNothingIsSelected)
{
    auto combo = new THVCombobox(Window.get());
    combo->SetHVResourceKey(QStringLiteral("CMB_FIVE"));
    combo->SetHVIndex(2);
    auto chosen = new THVCombobox(Window.get());
    chosen->SetHVResourceKey(QStringLiteral("CMB_FIVE"));
    chosen->SetHVIndex(2);
    // Only the second box has a selection of its own before Loaded runs.
    chosen->setCurrentIndex(4);
    combo->Loaded();
    chosen->Loaded();
    // Loaded applies HVIndex 2 only to the box with no selection; the other keeps index 4.
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(chosen->currentIndex(), 4);
}

TEST_F(ComboTest, AnIndexBeyondTheItemsIsRefused)
{
    auto combo = new THVCombobox(Window.get());
    combo->SetHVResourceKey(QStringLiteral("NO_SUCH_KEY")); // one item
    // With one item, both 3 and -5 are out of range; they are refused without an exception and
    // HVIndex stays -1.
    EXPECT_NO_THROW(combo->SetHVIndex(3));
    EXPECT_EQ(combo->HVIndex(), -1);
    EXPECT_NO_THROW(combo->SetHVIndex(-5));
    EXPECT_EQ(combo->HVIndex(), -1);
    combo->Loaded();
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST_F(ComboTest, UpChangesTheSelectionAndLeftMovesTheFocus)
{
    // Created before and after the combo box, so the edits come just before and just after it in
    // tab order.
    PlainEdit(QStringLiteral("before"), 10, 10);
    auto combo = new THVCombobox(Window.get());
    combo->setObjectName(QStringLiteral("combo"));
    combo->setGeometry(10, 40, 150, 24);
    combo->SetHVResourceKey(QStringLiteral("CMB_FIVE"));
    combo->SetHVIndex(2);
    int changes = 0;
    combo->OnChange = [&](QObject*) { ++changes; };
    PlainEdit(QStringLiteral("after"), 10, 80);
    ShowWindow(combo);
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(changes, 0); // the default from code fires no Change
    // Up moves the selection from 2 to 1 and fires Change once; Left moves the focus to the
    // previous widget instead of changing the selection.
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(changes, 1);
    QTest::keyClick(combo, Qt::Key_Left);
    EXPECT_EQ(FocusName(), QStringLiteral("before"));
    combo->setFocus();
    QApplication::processEvents();
    // Return moves the focus on to the next widget.
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(FocusName(), QStringLiteral("after"));
}

TEST_F(ComboTest, DroppedListWidth)
{
    auto combo = new THVCombobox(Window.get());
    combo->setGeometry(10, 10, 80, 24);
    EXPECT_EQ(combo->DropDownWidth(), 80); // no items: the box's width
    QStringList items;
    for (int i = 0; i < 20; ++i)
        items << QStringLiteral("Item %1").arg(i);
    items[7] = QStringLiteral("A much longer item than the box is wide");
    combo->addItems(items);
    const int widest = combo->fontMetrics().horizontalAdvance(items[7]);
    const int bar = combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
    EXPECT_EQ(combo->maxVisibleItems(), 8);
    // Twenty items are more than the eight visible ones, so the scroll bar's width is added to the
    // widest text and 6 px of margin.
    EXPECT_EQ(combo->DropDownWidth(), widest + 6 + bar);
    ShowWindow(combo);
    combo->showPopup();
    // At least that width: the shown list may be wider, but not narrower.
    EXPECT_GE(combo->view()->width(), widest + 6 + bar);
    combo->hidePopup();
}

TEST_F(ComboTest, CoupledNumberEditSelectsByIndexWithoutLooping)
{
    auto combo = new THVCombobox(Window.get());
    combo->setObjectName(QStringLiteral("combo"));
    combo->SetBounds(200, 40, 150, 24);
    combo->SetHVResourceKey(QStringLiteral("CMB_FIVE"));
    combo->SetUseOwnEditNum(true);
    combo->SetHVEditNumWidth(30);
    combo->SetHVLabelCaption(QStringLiteral("Kind"));
    THVEditNum* edit = combo->OwnEditNum();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->objectName(), QStringLiteral("OwnEditNum"));
    // The number edit sits directly left of the box: x = 200 - 30 = 170, at the same y, and the
    // label ends 5 px before that.
    EXPECT_EQ(edit->pos(), QPoint(200 - 30, 40));
    EXPECT_EQ(combo->OwnLabel()->x() + combo->OwnLabel()->width() + 5, 170);
    int comboChanges = 0;
    int editChanges = 0;
    combo->OnChange = [&](QObject*) { ++comboChanges; };
    edit->OnChange = [&](QObject*) { ++editChanges; };
    ShowWindow(edit);

    edit->selectAll();
    // Typing 3 over the selected text selects item 3.
    QTest::keyClick(edit, Qt::Key_3);
    EXPECT_EQ(combo->currentIndex(), 3);
    EXPECT_EQ(edit->text(), QStringLiteral("3"));
    // "39" is past the five items, so the digit is refused: the text goes back to "3" and the
    // selection stays.
    QTest::keyClick(edit, Qt::Key_9);
    EXPECT_EQ(combo->currentIndex(), 3);
    EXPECT_EQ(edit->text(), QStringLiteral("3"));
    // Selecting from the edit fires no Change on the combo box, and the bound on the edit's Change
    // count checks that the two controls do not keep updating each other.
    EXPECT_EQ(comboChanges, 0);
    EXPECT_LT(editChanges, 10);

    // A value beyond 32 bits is no index (2^32 + 3 must not select item 3).
    combo->setCurrentIndex(1);
    edit->setText(QStringLiteral("4294967299"));
    EXPECT_EQ(combo->currentIndex(), 1);
    // The refused value leaves the selection at 1 and the edit shows -1.
    EXPECT_EQ(edit->text(), QStringLiteral("-1"));
    edit->SetIntValue(3);
    EXPECT_EQ(combo->currentIndex(), 3);

    // The user picks in the combo box: the edit follows.
    combo->setFocus();
    QApplication::processEvents();
    editChanges = 0;
    // A keyboard pick in the box, from 3 to 4, fires the box's Change once and copies the index
    // into the edit.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentIndex(), 4);
    EXPECT_EQ(edit->text(), QStringLiteral("4"));
    EXPECT_EQ(comboChanges, 1);
    EXPECT_LT(editChanges, 3);
}

TEST_F(ComboTest, TypedTextIsCutWithoutHalfCharacters)
{
    auto combo = new THVCombobox(Window.get());
    combo->setEditable(true);
    combo->setGeometry(10, 10, 150, 24);
    combo->SetMaxLength(4);
    ShowWindow(combo);
    TypeText(combo, QStringLiteral("部品情報取込"));
    // The limit counts whole characters, so six typed characters are cut to the first four.
    EXPECT_EQ(combo->currentText(), QStringLiteral("部品情報"));
}

TEST_F(ComboTest, OmitShortensOnlyWhatIsShown)
{
    auto combo = new THVCombobox(Window.get());
    combo->setGeometry(10, 10, 80, 24);
    combo->addItems({QStringLiteral("A rather long item text that does not fit")});
    combo->setCurrentIndex(0);
    combo->SetOmit(true);
    // Omit changes only what is displayed: currentText keeps the full text, the shown text ends in
    // "...", and the hint holds the full text.
    EXPECT_EQ(combo->currentText(), QStringLiteral("A rather long item text that does not fit"));
    EXPECT_TRUE(combo->ShownText().endsWith(QStringLiteral("...")));
    EXPECT_EQ(combo->Hint(), QStringLiteral("A rather long item text that does not fit"));
}

TEST_F(ComboTest, WindowAndComboDestroyedInEitherOrder)
{
    auto combo = new THVCombobox(Window.get());
    combo->SetUseOwnEditNum(true);
    combo->SetHVLabelCaption(QStringLiteral("x"));
    QPointer<QWidget> edit = combo->OwnEditNum();
    QPointer<QWidget> label = combo->OwnLabel();
    // Deleting the combo box also frees its number edit and label, so both guarded pointers become
    // null.
    delete combo;
    EXPECT_TRUE(edit.isNull());
    EXPECT_TRUE(label.isNull());
    auto second = new THVCombobox(Window.get());
    second->SetUseOwnEditNum(true);
    second->SetHVLabelCaption(QStringLiteral("x"));
    // The second combo box is freed by its window instead, with its companions still alive; the
    // test passes if this does not crash.
    Window.reset();
    SUCCEED();
}

} // namespace
