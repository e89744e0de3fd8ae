/*
 * Tests THVEditStr: the OnErrorCheck flow when the focus leaves, the byte-based MaxLength cut,
 * numeric mode, the F12 look-up paths, operator code lengths and the result label. The
 * EditStrCheck fixture builds one checked edit with tag 5, followed by a plain edit whose tag
 * decides whether leaving counts as a forward or a backward move. Its handler counts each call and
 * answers by key. Message boxes are checked through the calls recorded by Dialogs.
 */
#include "kit_test_env.h"

#include <QClipboard>

#include "controls/hv_edit_str.h"
#include "platform/codepage.h"

namespace {

using EditStrTest = KitTest;

class EditStrCheck : public EditStrTest
{
protected:
    // nextTag is compared with the edit's tag 5: a value of 3 makes the Tab a backward move, and 7
    // makes it a forward one.
    void Build(int nextTag)
    {
        Edit = new THVEditStr(Window.get());
        Edit->setObjectName(QStringLiteral("code"));
        Edit->setGeometry(10, 10, 100, 22);
        Edit->Tag = 5;
        Edit->SetResultLabelCaption(QString());
        // The handler may rewrite key and name. "A1" becomes "A01" with the name "Assembly",
        // "SILENT" fails with no message, and anything else fails with "Unknown code". Checks
        // counts every call.
        Edit->OnErrorCheck = [this](QObject*, QString& key, QString& name, QString& mes, bool& error) {
            ++Checks;
            if (key == QLatin1String("A1")) {
                name = QStringLiteral("Assembly");
                key = QStringLiteral("A01");
            } else if (key == QLatin1String("SILENT")) {
                error = true;
            } else {
                error = true;
                mes = QStringLiteral("Unknown code");
            }
        };
        Next = PlainEdit(QStringLiteral("next"), 10, 60);
        Next->setProperty("Tag", nextTag);
        ShowWindow(Edit);
    }

    // setText writes the text directly before the Tab. The two rounds of processEvents let work
    // queued during the first round run as well, so reports made after the focus move are in place
    // when the test checks.
    void TypeAndTab(const QString& text)
    {
        Edit->setText(text);
        QTest::keyClick(Edit, Qt::Key_Tab);
        QApplication::processEvents();
        QApplication::processEvents();
    }

    THVEditStr* Edit = nullptr;
    QLineEdit* Next = nullptr;
    int Checks = 0;
};

TEST_F(EditStrCheck, BackwardsInTagOrderOnlyRefreshesTheResult)
{
    Build(3);
    TypeAndTab(QStringLiteral("ZZ"));
    EXPECT_EQ(FocusName(), QStringLiteral("next"));
    EXPECT_TRUE(Dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox).empty());
    EXPECT_EQ(Checks, 1); // the refresh only
}

TEST_F(EditStrCheck, ForwardsRunsTheCheckAndReportsAfterTheFocusMove)
{
    Build(7);
    TypeAndTab(QStringLiteral("ZZ"));
    // A forward move with an unknown code must show one box with the handler's message. It must
    // also return the focus to the edit and keep the text and an empty result label.
    const auto boxes = Dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Box.Text, QStringLiteral("Unknown code"));
    EXPECT_EQ(boxes[0].Box.Title, QStringLiteral("Error"));
    EXPECT_EQ(FocusName(), QStringLiteral("code"));
    EXPECT_EQ(Edit->text(), QStringLiteral("ZZ"));
    EXPECT_EQ(Edit->ResultLabelCaption(), QString());
    // The box started no second check.
    EXPECT_EQ(Checks, 1);

    // The accepted code takes the handler's rewritten key and name, and the focus moves on.
    TypeAndTab(QStringLiteral("A1"));
    EXPECT_EQ(FocusName(), QStringLiteral("next"));
    EXPECT_EQ(Edit->text(), QStringLiteral("A01"));
    EXPECT_EQ(Edit->ResultLabelCaption(), QStringLiteral("Assembly"));
}

TEST_F(EditStrCheck, AnErrorWithoutMessageReturnsTheFocusSilently)
{
    Build(7);
    // An error with an empty message returns the focus without showing any box.
    TypeAndTab(QStringLiteral("SILENT"));
    EXPECT_TRUE(Dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox).empty());
    EXPECT_EQ(FocusName(), QStringLiteral("code"));
    EXPECT_EQ(Edit->text(), QStringLiteral("SILENT"));
    EXPECT_EQ(Edit->ResultLabelCaption(), QString());
}

// The cut to MaxLength bytes: typing, code writes, paste and an emoji.
TEST_F(EditStrTest, LengthCutTable)
{
    struct Case
    {
        const char* name;
        int maxLength;
        QString write;
        QString expected;
    };
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // Single-byte characters count one byte and double-byte ones count two, so five double-byte
    // characters at 4 keep two. An emoji counts as one and stays whole, so at 4 the cut falls
    // after "c" and at 3 after the emoji. A MaxLength of 0 means no cut.
    const Case cases[] = {
        {"six single-byte at 4", 4, "abcdef", "abcd"},
        {"five double-byte at 4", 4, "部品情報取", "部品"},
        {"three double-byte within 4 characters", 4, "部品情", "部品情"},
        {"emoji counts one byte, kept whole", 4, "ab" + emoji + "cd", "ab" + emoji + "c"},
        {"emoji at the cut", 3, "ab" + emoji + "c", "ab" + emoji},
        {"unlimited", 0, "abcdefghijklmnop", "abcdefghijklmnop"},
    };
    // These edits are written by code only, so the cut also applies to setText.
    for (const Case& c : cases) {
        auto edit = new THVEditStr(Window.get());
        edit->SetMaxLength(c.maxLength);
        edit->setText(c.write);
        EXPECT_EQ(edit->text(), c.expected) << c.name;
    }

    // Typing and pasting go through the same cut.
    auto edit = new THVEditStr(Window.get());
    edit->setGeometry(10, 10, 100, 22);
    edit->SetMaxLength(4);
    ShowWindow(edit);
    QTest::keyClicks(edit, QStringLiteral("abcdef"));
    EXPECT_EQ(edit->text(), QStringLiteral("abcd"));
    edit->clear();
    QApplication::clipboard()->setText(QStringLiteral("部品情報取"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("部品"));
    edit->clear();
    // Five emoji pasted at MaxLength 4 keep four whole emoji, each one a surrogate pair.
    QApplication::clipboard()->setText(emoji + emoji + emoji + emoji + emoji);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), emoji + emoji + emoji + emoji);
}

TEST_F(EditStrTest, NumericModeAppendsAtTheEnd)
{
    auto edit = new THVEditStr(Window.get());
    edit->setGeometry(10, 10, 100, 22);
    edit->SetNumeric(true);
    edit->setText(QStringLiteral("1234"));
    ShowWindow(edit);
    edit->deselect();
    // In numeric mode the caret position is ignored: a digit typed at position 2 is appended, and
    // Backspace at position 1 removes the last character.
    edit->setCursorPosition(2);
    QTest::keyClick(edit, Qt::Key_5);
    EXPECT_EQ(edit->text(), QStringLiteral("12345"));
    edit->setCursorPosition(1);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
    // A letter is dropped, a full selection is replaced by a typed digit, and input methods are
    // turned off.
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_7);
    EXPECT_EQ(edit->text(), QStringLiteral("7"));
    EXPECT_FALSE(edit->testAttribute(Qt::WA_InputMethodEnabled));
}

TEST_F(EditStrTest, F12Paths)
{
    auto edit = new THVEditStr(Window.get());
    edit->setGeometry(10, 10, 100, 22);
    PlainEdit(QStringLiteral("next"), 10, 60);
    edit->setObjectName(QStringLiteral("code"));
    ShowWindow(edit);

    // Nothing assigned: the key goes on harmlessly.
    QTest::keyClick(edit, Qt::Key_F12);

    // OnBrowse: the look-up's answer and the move to the next control.
    edit->SetResultLabelCaption(QString());
    edit->OnBrowse = [edit](QObject* sender, QString& key, QString& name, bool& next) {
        EXPECT_EQ(sender, edit);
        key = QStringLiteral("K01");
        name = QStringLiteral("Cutting");
        next = true;
    };
    // The handler's key and name fill the text and the result label, and next set to true moves
    // the focus on.
    QTest::keyClick(edit, Qt::Key_F12);
    EXPECT_EQ(edit->text(), QStringLiteral("K01"));
    EXPECT_EQ(edit->ResultLabelCaption(), QStringLiteral("Cutting"));
    EXPECT_EQ(FocusName(), QStringLiteral("next"));

    // A browse button's own click handler wins, with the edit as sender.
    QObject* clickSender = nullptr;
    // With an own reference button in use, its click handler takes F12 in place of OnBrowse. The
    // focus is returned to the edit first because the browse moved it away.
    edit->SetOnClickRefBtn([&](QObject* sender) { clickSender = sender; });
    edit->SetUseOwnRefBtn(true);
    edit->setFocus();
    QApplication::processEvents();
    QTest::keyClick(edit, Qt::Key_F12);
    EXPECT_EQ(clickSender, edit);
    // Clicking the button gives the button's browse (OnBrowse of the edit, sender the button).
    QObject* browseSender = nullptr;
    edit->OnBrowse = [&](QObject* sender, QString& key, QString&, bool&) {
        browseSender = sender;
        key = QStringLiteral("K02");
    };
    // Clicking the button itself still runs OnBrowse, with the button as sender.
    edit->OwnRefBtn()->click();
    EXPECT_EQ(browseSender, edit->OwnRefBtn());
    EXPECT_EQ(edit->text(), QStringLiteral("K02"));

    // A read-only edit swallows F12 and calls nothing.
    clickSender = nullptr;
    edit->setReadOnly(true);
    QTest::keyClick(edit, Qt::Key_F12);
    EXPECT_EQ(clickSender, nullptr);

    // An F12 event of the base comes first.
    edit->setReadOnly(false);
    int f12 = 0;
    // A handler registered for F12 through OnFKeyEvent runs once, and the click handler is not
    // reached.
    edit->OnFKeyEvent(12) = [&](QObject*) { ++f12; };
    QTest::keyClick(edit, Qt::Key_F12);
    EXPECT_EQ(f12, 1);
    EXPECT_EQ(clickSender, nullptr);
}

TEST_F(EditStrTest, OperatorCodesAreFormattedOnLeaving)
{
    // TantoCDLength is changed between the two SetInputKind calls. The expected lengths show it is
    // read on each call, giving 8 for a length of 8 and 6 for a length of 4.
    HVSetUp().TantoCDLength = 8;
    auto edit = new THVEditStr(Window.get());
    edit->setGeometry(10, 10, 100, 22);
    edit->SetInputKind(ikTantocd);
    EXPECT_EQ(edit->MaxLength(), 8);
    HVSetUp().TantoCDLength = 4;
    edit->SetInputKind(ikTantocd);
    EXPECT_EQ(edit->MaxLength(), 6);
}

TEST_F(EditStrTest, ChangeEmptiesTheResultLabelAndClearEmptiesBoth)
{
    auto edit = new THVEditStr(Window.get());
    edit->SetResultLabelCaption(QStringLiteral("Name"));
    EXPECT_EQ(edit->ResultLabelCaption(), QStringLiteral("Name"));
    // The own result label is expected at a width of 160.
    EXPECT_EQ(edit->OwnResultLabel()->width(), 160);
    // Any text change empties the result label, while Clear empties both the text and the label.
    edit->setText(QStringLiteral("X"));
    EXPECT_EQ(edit->ResultLabelCaption(), QString());
    edit->SetResultLabelCaption(QStringLiteral("Name"));
    edit->Clear();
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(edit->ResultLabelCaption(), QString());
}

} // namespace
