/*
 * Tests the column filter pop-up by opening it modally through DriveModal, clicking list entries
 * on their box or their text, and checking the check pattern, all mode, result code and filter
 * text that come out. Each test starts with six entries, the first being "(All)", bound to a
 * string-typed field. Several tests open the same pop-up object more than once, so SelectIndexes
 * and the filter value set by one showing decide what the next showing checks. Checks() is the
 * main probe: it gives one x or - per entry and adds " all" when the pop-up is in all mode.
 */
#include "calendar_test_env.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include "component/hv_dataset.h"
#include "controls/frm_column_list.h"

namespace {

class ColumnListTest : public DateKitTest
{
protected:
    void SetUp() override
    {
        DateKitTest::SetUp();
        Popup = std::make_unique<TFrmColumnList>();
        // Entry 0 is the "(All)" entry and entries 1 to 5 are the values, so in the tests below
        // index 2 is Pear and index 5 is Kiwi.
        Popup->AllItems() = {QStringLiteral("(All)"), QStringLiteral("Apple"), QStringLiteral("Pear"),
                             QStringLiteral("Plum"),  QStringLiteral("Fig"),   QStringLiteral("Kiwi")};
        Field.SetFieldType(dcftString);
        Popup->SetColumn(&Field);
    }
    void TearDown() override
    {
        // The pop-up is destroyed here, before the base fixture's teardown runs, not later with
        // the fixture's members.
        Popup.reset();
        DateKitTest::TearDown();
    }

    // Puts the whole state into one string so a single assertion can compare it; with only Pear
    // and Kiwi checked it gives "--x--x".
    QString Checks() const
    {
        QString s;
        for (int i = 0; i < Popup->CheckListBox->count(); ++i)
            s += Popup->Checked(i) ? u'x' : u'-';
        return s + (Popup->AllMode() ? QStringLiteral(" all") : QString());
    }

    // The click on an entry's text (at its right end) or on its box (left end).
    void ClickEntry(int index, bool onBox)
    {
        const QRect r = Popup->CheckListBox->visualItemRect(Popup->CheckListBox->item(index));
        // Both points are on the row's vertical centre: 8 px in from the left for the box, 10 px
        // in from the right for the text. The tests below expect either click to toggle the entry.
        const QPoint at = onBox ? QPoint(r.left() + 8, r.center().y()) : QPoint(r.right() - 10, r.center().y());
        QTest::mouseClick(Popup->CheckListBox->viewport(), Qt::LeftButton, {}, at);
    }

    int Show(const std::function<void()>& act)
    {
        // Returns what exec() returns; act runs while the pop-up is modal and has to close it
        // itself, for example by clicking OK or Cancel.
        return DriveModal(Popup.get(), [&] { return Popup->exec(); }, act);
    }

    THVField Field;
    std::unique_ptr<TFrmColumnList> Popup;
};

TEST_F(ColumnListTest, AllModeAndItsFourSyncCases)
{
    // The pop-up opens in all mode, with every entry checked, because no filter or positions are
    // set.
    Show([&] {
        EXPECT_EQ(Checks(), "xxxxxx all");
        // Another entry changes in "all" mode: "all" goes off.
        ClickEntry(3, false);
        EXPECT_EQ(Checks(), "-xx-xx");
        // Every entry checked again with an empty filter edit: "all" comes back.
        ClickEntry(3, true);
        EXPECT_EQ(Checks(), "xxxxxx all");
        // Unchecking "all" unchecks everything.
        ClickEntry(0, false);
        EXPECT_EQ(Checks(), "------");
        // Checking "all" checks everything.
        ClickEntry(0, true);
        EXPECT_EQ(Checks(), "xxxxxx all");
        Popup->spbOK->click();
    });
    // OK in all mode gives an empty filter text and no remembered positions.
    EXPECT_EQ(Popup->result(), TFrmColumnList::mrFilterOk);
    EXPECT_EQ(Popup->FilterValue(), "");
    EXPECT_TRUE(Popup->SelectIndexes.empty());
}

TEST_F(ColumnListTest, OkWithTwoEntriesIsRestoredOnTheNextShow)
{
    const int result = Show([&] {
        // Unchecking "(All)" by its text clears every entry, so the two clicks that follow leave
        // only Pear and Kiwi checked.
        ClickEntry(0, false);
        ClickEntry(2, false);
        ClickEntry(5, true);
        // OK while the list has the focus (OK takes none).
        EXPECT_EQ(Popup->focusWidget(), Popup->CheckListBox);
        Popup->spbOK->click();
    });
    EXPECT_EQ(result, TFrmColumnList::mrFilterOk);
    // The filter joins the checked entries' texts in list order, separated by a carriage return.
    EXPECT_EQ(Popup->FilterValue(), "Pear\rKiwi");
    EXPECT_EQ(Popup->SelectIndexes, (std::vector<int>{2, 5}));

    QString shown;
    Show([&] {
        shown = Checks();
        EXPECT_EQ(Popup->InitialFilter(), "Pear\rKiwi");
        Popup->spbCancel->click();
    });
    // The next showing restores the checks from the SelectIndexes stored by the previous OK.
    EXPECT_EQ(shown, "--x--x");

    // Remembered positions beyond the entries are skipped; without positions
    // the texts decide, letter case and blanks aside.
    Popup->SelectIndexes = {1, 9};
    Show([&] {
        shown = Checks();
        Popup->spbCancel->click();
    });
    EXPECT_EQ(shown, "-x----");
    Popup->SelectIndexes.clear();
    Popup->SetFilterValue(QStringLiteral("plum\r FIG"));
    Popup->AllItems()[4] = QStringLiteral("fig ");
    Show([&] {
        shown = Checks();
        Popup->spbCancel->click();
    });
    EXPECT_EQ(shown, "---x--");
}

TEST_F(ColumnListTest, ARefusedTextFilterThenCancelReturnsTheFilterAsItWas)
{
    // The filter is Pear and the edit holds a text that matches no entry, so the pop-up opens with
    // only Pear checked.
    Popup->SetFilterValue(QStringLiteral("Pear"));
    int filterRuns = 0;
    // The handler only counts calls; the test expects exactly one over the whole showing.
    Popup->OnFilterChange = [&](QObject*) { ++filterRuns; };
    Popup->edFilter->setText(QStringLiteral("zz"));
    bool stayed = false;
    const int result = Show([&] {
        EXPECT_EQ(Checks(), "--x---");
        ClickEntry(2, false);
        EXPECT_EQ(Checks(), "------");
        // Clicking OK with no entry checked is refused. The pop-up stays visible and shows one
        // message box with the filter edit's tooltip as its text.
        Popup->spbOK->click();
        stayed = Popup->isVisible();
        Popup->spbCancel->click();
    });
    EXPECT_EQ(filterRuns, 1);
    EXPECT_TRUE(stayed);
    const auto boxes = Dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Box.Text, Popup->edFilter->toolTip());
    EXPECT_EQ(result, TFrmColumnList::mrFilterCancel);
    // Cancel gives back the filter value the pop-up had before it opened.
    EXPECT_EQ(Popup->FilterValue(), "Pear");
}

TEST_F(ColumnListTest, ClosesAfterDeactivationWithResultZero)
{
    ShowWindow();
    const int result = Show([&] {
        // Making another window active ends the modal pop-up with no button click, and exec
        // returns 0.
        Window->activateWindow();
        QApplication::setActiveWindow(Window.get());
    });
    EXPECT_EQ(result, 0);
    // Without entries OK stays open.
    Popup->AllItems().clear();
    const int empty = Show([&] {
        Popup->spbOK->click();
        EXPECT_TRUE(Popup->isVisible());
        Popup->spbCancel->click();
    });
    EXPECT_EQ(empty, TFrmColumnList::mrFilterCancel);
}

} // namespace
