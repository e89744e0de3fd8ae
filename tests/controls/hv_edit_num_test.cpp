/*
 * Drives THVEditNum through simulated keys, clipboard pastes, drag and drop, context menus and
 * focus changes, and checks the text it keeps. A shared table of typing cases builds one fresh
 * edit per case, applies options, MaxLength and decimals, types the keys after the start text and
 * collects the final texts, so the same table runs under both the default and a German locale. The
 * other tests write values by code and read them back, check the text after Tab leaves the field,
 * and send the same inputs down each paste path.
 */
#include "kit_test_env.h"

#include <clocale>
#include <limits>

#include <QClipboard>
#include <QLocale>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>

#include "controls/hv_edit_num.h"

namespace {

using EditNumTest = KitTest;

// One typing scenario: options, MaxLength and the decimal count are applied before start is
// written, then each character of keys is sent in turn and the final text must equal expected;
// name labels a failure.
struct TypingCase
{
    const char* name;
    TNumOptions options;
    int maxLength;
    int decimal;
    QString start;
    QString keys; // "B" Backspace, others as typed
    QString expected;
};

std::vector<TypingCase> TypingCases()
{
    // all adds noComma and noZeroSP to noMinus, and its cases expect grouping commas; sign keeps
    // only noMinus, so its cases expect plain digits such as "1234567".
    const TNumOptions all{noComma, noZeroSP, noMinus};
    const TNumOptions sign{noMinus};
    // The bound cases show that the sign and the point count against MaxLength. With MaxLength 10
    // and 2 decimals, 10 - 2 - 1 leaves seven integer digits, so the eighth is dropped. With
    // MaxLength 4 and 1 decimal, "123." keeps two digits and the point. A minus fits before "123"
    // but not before "1234".
    return {
        {"separators as digits arrive", all, 10, 0, "", "1234", "1,234"},
        {"backspace regroups", all, 10, 0, "", "1234B", "123"},
        {"minus in front", all, 10, 0, "1,234", "-", "-1,234"},
        {"plus removes the minus", all, 10, 0, "-1,234", "+", "1,234"},
        {"plus without noMinus", TNumOptions{noComma}, 10, 0, "-12", "+", "-12"},
        {"minus without noMinus", TNumOptions{noComma}, 10, 0, "12", "-", "12"},
        {"seven integer digits before the point", sign, 10, 2, "", "12345678", "1234567"},
        {"point and two decimals", sign, 10, 2, "", "1234567.891", "1234567.89"},
        {"point on empty", sign, 10, 2, "", ".5", "0.5"},
        {"point on a minus", sign, 10, 2, "", "-.5", "-0.5"},
        {"no point without decimals", sign, 10, 0, "", "1.2", "12"},
        {"a second point", sign, 10, 3, "", "1.2.3", "1.23"},
        {"letters are dropped", all, 10, 0, "", "1a2b", "12"},
        {"digits stop at MaxLength", sign, 4, 0, "", "123456", "1234"},
        {"sign obeys the digits' bound", sign, 4, 0, "1234", "-", "1234"},
        {"sign within the bound", sign, 4, 0, "123", "-", "-123"},
        {"point obeys the bound", sign, 4, 1, "12", ".", "12."},
        {"point beyond the bound", sign, 4, 1, "", "123.", "12."},
    };
}

// Results are collected here rather than checked, so the caller can restore global state such as
// the locale before any expectation runs. Each edit is deleted before the next case, so only one
// is on the window at a time.
void RunTypingTable(KitTest& test, QWidget* window, const std::vector<TypingCase>& cases, std::vector<QString>& results)
{
    Q_UNUSED(test);
    for (const TypingCase& c : cases) {
        auto edit = new THVEditNum(window);
        edit->setGeometry(10, 10, 120, 22);
        edit->SetNumOptions(c.options);
        edit->SetMaxLength(c.maxLength);
        edit->SetDecimal(c.decimal);
        edit->setText(c.start);
        // Focus is set and events are processed before the caret is placed, so whatever the focus
        // change does to the selection is over before deselect and end put the caret after the
        // start text for the keys to append.
        edit->setFocus();
        QApplication::processEvents();
        edit->deselect();
        edit->end(false);
        for (QChar k : c.keys) {
            // "B" stands for Backspace; any other character is sent as its Latin-1 key, so keys
            // must hold Latin-1 text only.
            if (k == u'B')
                QTest::keyClick(edit, Qt::Key_Backspace);
            else
                QTest::keyClick(edit, k.toLatin1());
        }
        results.push_back(edit->text());
        delete edit;
    }
}

TEST_F(EditNumTest, TypingTable)
{
    ShowWindow();
    const auto cases = TypingCases();
    std::vector<QString> results;
    RunTypingTable(*this, Window.get(), cases, results);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(results[i], cases[i].expected) << cases[i].name;
}

TEST_F(EditNumTest, SameResultsUnderACommaDecimalLocale)
{
    ShowWindow();
    // Both the Qt default locale and the C runtime locale are saved and then switched to German,
    // where the comma is the decimal mark, so the checks cover both sources of locale rules.
    const QLocale previous;
    const std::string cPrevious = std::setlocale(LC_ALL, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // where installed
    const auto cases = TypingCases();
    std::vector<QString> results;
    RunTypingTable(*this, Window.get(), cases, results);
    auto edit = new THVEditNum(Window.get());
    edit->SetDecimal(2);
    // 1234567.125 at two decimals is expected as "1,234,567.13": the half rounds up, and the point
    // and grouping commas stay as they are under the default locale.
    edit->SetValue(1234567.125);
    const QString formatted = edit->text();
    edit->setText(QStringLiteral("1,234.5"));
    const double read = edit->Value();
    // Both locales are restored before the first expectation, so the German settings do not reach
    // later tests.
    std::setlocale(LC_ALL, cPrevious.c_str());
    QLocale::setDefault(previous);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(results[i], cases[i].expected) << cases[i].name;
    EXPECT_EQ(formatted, QStringLiteral("1,234,567.13"));
    EXPECT_DOUBLE_EQ(read, 1234.5);
}

TEST_F(EditNumTest, ValueWritingAndReading)
{
    auto edit = new THVEditNum(Window.get());
    edit->SetNumOptions({noComma});
    edit->SetDecimal(4);
    // Integer and fraction digits stay within 15.
    edit->SetValue(1234567890123.4567);
    EXPECT_EQ(edit->text(), QStringLiteral("1,234,567,890,123.46"));
    // Fifteen integer digits leave no room for fraction digits, so none are shown.
    edit->SetValue(123456789012345.0);
    EXPECT_EQ(edit->text(), QStringLiteral("123,456,789,012,345"));
    edit->SetValue(-1234.5);
    EXPECT_EQ(edit->text(), QStringLiteral("-1,234.5000"));
    edit->SetValue(2.675); // the runtime's rounding of the stored double
    EXPECT_EQ(edit->text(), QStringLiteral("2.6750"));
    edit->SetDecimal(2);
    // 0.125 at two decimals gives 0.13, with the half rounded upwards.
    edit->SetValue(0.125);
    EXPECT_EQ(edit->text(), QStringLiteral("0.13"));

    // Reading a text that is no number changes nothing and reads 0.
    edit->setText(QStringLiteral("12x"));
    EXPECT_EQ(edit->Value(), 0.0);
    EXPECT_EQ(edit->IntValue(), 0);
    EXPECT_EQ(edit->text(), QStringLiteral("12x"));

    // Beyond 32 bits: saturated, never undefined.
    edit->setText(QStringLiteral("99,999,999,999"));
    // 99,999,999,999 is above 2^31 - 1, so IntValue clamps to the int maximum, while IntValue64
    // returns the full value once the commas are read.
    EXPECT_EQ(edit->IntValue(), std::numeric_limits<int>::max());
    EXPECT_EQ(edit->IntValue64(), 99999999999LL);
    edit->setText(QStringLiteral("-99,999,999,999"));
    EXPECT_EQ(edit->IntValue(), std::numeric_limits<int>::min());

    edit->SetNumOptions({noComma, noZeroSP});
    // Once noZeroSP is added, zero is expected to be written as an empty text.
    edit->SetIntValue(0);
    EXPECT_EQ(edit->text(), QString());
    edit->SetIntValue(-123456);
    EXPECT_EQ(edit->text(), QStringLiteral("-123,456"));
    EXPECT_EQ(AddComma(QStringLiteral("1234567.5")), QStringLiteral("1,234,567.5"));
}

TEST_F(EditNumTest, LeavingNormalises)
{
    auto edit = new THVEditNum(Window.get());
    edit->setGeometry(10, 10, 120, 22);
    edit->SetNumOptions({noComma, noMinus});
    edit->SetDecimal(2);
    auto zeroSp = new THVEditNum(Window.get());
    zeroSp->setGeometry(10, 40, 120, 22);
    PlainEdit(QStringLiteral("next"), 10, 80);
    // edit starts with the focus and the Tab moves it on. Its empty text is expected to become
    // 0.00 with both decimals, while zeroSp, which has the default options, keeps its empty text.
    ShowWindow(edit);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), QStringLiteral("0.00"));
    EXPECT_EQ(zeroSp->text(), QString());
    // Tabbing out of zeroSp leaves its text empty, and Value reads that empty text as 0.
    QTest::keyClick(zeroSp, Qt::Key_Tab);
    EXPECT_EQ(zeroSp->text(), QString());
    EXPECT_EQ(zeroSp->Value(), 0.0);

    // "-" alone becomes 0; a typed value gets its decimals.
    edit->setFocus();
    QApplication::processEvents();
    // Selecting all makes the typed digits replace 0.00. Leaving then pads them to two decimals,
    // and the edit reports itself modified.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("12"));
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), QStringLiteral("12.00"));
    EXPECT_TRUE(edit->isModified());
}

TEST_F(EditNumTest, ATabbedThroughValueIsKept)
{
    auto edit = new THVEditNum(Window.get());
    edit->setGeometry(10, 10, 120, 22);
    edit->SetNumOptions({noComma});
    PlainEdit(QStringLiteral("next"), 10, 60);
    edit->setText(QStringLiteral("12345678901")); // written by code, wider than MaxLength once formatted
    ShowWindow(edit);
    // The focus must still move. Because the user typed nothing, the code-written text of eleven
    // digits is neither regrouped nor marked modified.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(FocusName(), QStringLiteral("next"));
    EXPECT_EQ(edit->text(), QStringLiteral("12345678901"));
    EXPECT_FALSE(edit->isModified());
}

// Each case runs through three paste paths: Ctrl+V, Shift+Insert, and a drag enter followed by a
// drop at the centre of the edit. All three must give the same result.
TEST_F(EditNumTest, EveryPastePathChecksTheResult)
{
    auto edit = new THVEditNum(Window.get());
    edit->setGeometry(10, 10, 120, 22);
    edit->SetNumOptions({noComma, noMinus});
    edit->SetDecimal(2);
    ShowWindow(edit);
    QClipboard* clipboard = QApplication::clipboard();

    struct Case
    {
        const char* name;
        QString start;
        QString pasted;
        QString expected;
    };
    // With two decimals, a second point, a non-number and a text too long once formatted are
    // refused and the start text stays. A valid number is inserted at the caret, so "3" after "12"
    // gives "123".
    const Case cases[] = {
        {"number with separators", "", "12,345", "12,345"},
        {"not a number", "12", "abc", "12"},
        {"inserted at the caret into a number", "12", "3", "123"},
        {"would overflow once formatted", "", "123456789012", ""},
        {"a second point", "1.5", "1.5", "1.5"},
        {"decimal text", "", "-1234.5", "-1,234.5"},
    };
    for (const Case& c : cases) {
        for (int path = 0; path < 3; ++path) {
            // Each pass resets the text and puts the caret at the end, so a paste inserts after
            // the start text.
            edit->setText(c.start);
            edit->deselect();
            edit->end(false);
            clipboard->setText(c.pasted);
            if (path == 0) {
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            } else if (path == 1) {
                QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
            } else {
                // The mime data is created by the test and deleted only after both stack events
                // have been delivered.
                auto mime = new QMimeData;
                mime->setText(c.pasted);
                const QPointF at(edit->width() / 2, edit->height() / 2);
                QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(edit, &enter);
                QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(edit, &drop);
                delete mime;
            }
            EXPECT_EQ(edit->text(), c.expected) << c.name << " path " << path;
        }
    }
}

TEST_F(EditNumTest, TheContextMenuPasteIsCheckedToo)
{
    auto edit = new THVEditNum(Window.get());
    edit->setGeometry(10, 10, 120, 22);
    ShowWindow(edit);
    // An empty edit that pastes "abc" must stay empty, while "4,321" is taken as written.
    for (const auto& [pasted, expected] : {std::pair{QStringLiteral("abc"), QString()},
                                           std::pair{QStringLiteral("4,321"), QStringLiteral("4,321")}}) {
        edit->clear();
        QApplication::clipboard()->setText(pasted);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(edit, &menuEvent);
        // The context menu is found as the visible top-level QMenu, since sendEvent gives no
        // handle to it.
        QMenu* menu = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto m = qobject_cast<QMenu*>(w); m && m->isVisible())
                menu = m;
        ASSERT_NE(menu, nullptr);
        QAction* paste = nullptr;
        // The paste action is matched by the prefix of QLineEdit's translated "&Paste" text, since
        // the menu text may carry a shortcut after it.
        for (QAction* a : menu->actions())
            if (a->text().startsWith(QCoreApplication::translate("QLineEdit", "&Paste")))
                paste = a;
        ASSERT_NE(paste, nullptr);
        paste->trigger();
        // The menu is closed after the trigger, so the next pass finds only the menu it opens
        // itself.
        menu->close();
        EXPECT_EQ(edit->text(), expected) << pasted.toStdString();
    }
}

TEST_F(EditNumTest, ReadOnlyEnterMovesOn)
{
    auto edit = new THVEditNum(Window.get());
    edit->setGeometry(10, 10, 120, 22);
    edit->SetMoveOptions({});
    edit->setReadOnly(true);
    PlainEdit(QStringLiteral("next"), 10, 60);
    ShowWindow(edit);
    // The move options are emptied, yet Return on the read-only edit is still expected to send the
    // focus to the next control.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(FocusName(), QStringLiteral("next"));
}

} // namespace
