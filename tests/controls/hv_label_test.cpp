/*
 * Tests the kit's captioned controls, whose captions come from resource keys looked up through
 * HVResource. The tests check the key rules, check that keyed captions resist overwrites, and
 * check that a language switch recaptions a shown window. HVFitCaption is tested directly as a
 * function of text, limits, width and font metrics. Other tests cover Omit hints, focus moves by
 * key and move option, focus colours, frame widths, and the colours painted or converted by
 * HVColor.
 */
#include "kit_test_env.h"

#include <QFontMetrics>
#include <QVBoxLayout>

#include "controls/hv_combobox.h"
#include "controls/hv_label.h"
#include "platform/codepage.h"

namespace {

using LabelTest = KitTest;

TEST_F(LabelTest, CaptionsFollowTheKeyRules)
{
    auto missing = new THVLabel(Window.get());
    // A key with no text is shown as the key after a "*", and a key starting with "#" is shown as
    // written without the "#".
    missing->SetHVResourceKey(QStringLiteral("NO_SUCH_KEY"));
    EXPECT_EQ(missing->Caption(), QStringLiteral("*NO_SUCH_KEY"));

    auto literal = new THVLabel(Window.get());
    literal->SetHVResourceKey(QStringLiteral("#As written"));
    EXPECT_EQ(literal->Caption(), QStringLiteral("As written"));

    // ";" is a line break on a label and stays on a speed button.
    auto two = new THVLabel(Window.get());
    two->SetHVResourceKey(QStringLiteral("LBL_TWO"));
    EXPECT_EQ(two->Caption(), QStringLiteral("First\nSecond"));
    // The same key keeps ";" on a speed button but turns it into a line break on a check box.
    auto speed = new THVSpeedButton(Window.get());
    speed->SetHVResourceKey(QStringLiteral("LBL_TWO"));
    EXPECT_EQ(speed->text(), QStringLiteral("First;Second"));
    auto check = new THVCheckBox(Window.get());
    check->SetHVResourceKey(QStringLiteral("LBL_TWO"));
    EXPECT_EQ(check->text(), QStringLiteral("First\nSecond"));

    // The title doubles the ampersand (shown as one, no accelerator) after five blanks.
    auto title = new THVTitle(Window.get());
    title->SetHVResourceKey(QStringLiteral("AMP"));
    EXPECT_EQ(title->Caption(), QStringLiteral("     Tom&&Jerry"));
    // The class name is checked so that the title keeps its own meta-object name.
    EXPECT_STREQ(title->metaObject()->className(), "THVTitle");

    auto group = new THVGroupBox(Window.get());
    // Group boxes take their key through SetHVCaptionKey and show the text as their title.
    group->SetHVCaptionKey(QStringLiteral("GRP_KIND"));
    EXPECT_EQ(group->title(), QStringLiteral("Kind"));
}

TEST_F(LabelTest, AKeyedLabelReturnsToItsTextAfterAWrite)
{
    auto label = new THVLabel(Window.get());
    label->SetHVResourceKey(QStringLiteral("LBL_NAME"));
    // Once a key is set, SetCaption and setText do not stick: the caption reads back as the key's
    // text.
    label->SetCaption(QStringLiteral("Overwritten"));
    EXPECT_EQ(label->Caption(), QStringLiteral("Name"));
    label->setText(QStringLiteral("Again"));
    EXPECT_EQ(label->Caption(), QStringLiteral("Name"));

    // Also past the kit, through a plain QLabel pointer, once it is painted.
    ShowWindow();
    // The cast calls QLabel::setText directly, and the test expects the keyed text back after a
    // repaint and one round of events.
    static_cast<QLabel*>(label)->setText(QStringLiteral("Behind its back"));
    label->repaint();
    QApplication::processEvents();
    EXPECT_EQ(label->Caption(), QStringLiteral("Name"));

    auto plain = new THVLabel(Window.get());
    // A label without a key keeps whatever caption it is given.
    plain->SetCaption(QStringLiteral("Free text"));
    EXPECT_EQ(plain->Caption(), QStringLiteral("Free text"));
}

TEST_F(LabelTest, ALanguageSwitchRecaptionsAShownWindow)
{
    int earlierCalls = 0;
    // A handler already installed on OnLanguageChanged must still be called exactly once when the
    // kit reacts to the switch.
    HVResource().OnLanguageChanged = [&](THVResource*) { ++earlierCalls; };
    auto label = new THVLabel(Window.get());
    label->SetHVResourceKey(QStringLiteral("LBL_NAME"));
    auto button = new THVBitBtn(Window.get());
    button->resize(120, 24);
    button->SetHVResourceKey(QStringLiteral("BTN_OK"));
    auto check = new THVCheckBox(Window.get());
    check->resize(120, 24);
    check->SetHVResourceKey(QStringLiteral("CHK_ALL"));
    auto title = new THVTitle(Window.get());
    title->SetHVResourceKey(QStringLiteral("TITLE"));
    auto group = new THVGroupBox(Window.get());
    group->SetHVCaptionKey(QStringLiteral("GRP_KIND"));
    auto combo = new THVCombobox(Window.get());
    combo->SetHVResourceKey(QStringLiteral("CMB_FIVE"));
    // Index 2 is chosen before the switch; afterwards the combo is expected to keep that index and
    // show the new language's item text.
    combo->setCurrentIndex(2);
    ShowWindow();
    EXPECT_EQ(label->Caption(), QStringLiteral("Name"));

    // Switching to ltLang1 must update every keyed control of the shown window at once, including
    // the title's five leading blanks.
    HVResource().SetLangType(ltLang1);
    EXPECT_EQ(label->Caption(), QStringLiteral("Name (L1)"));
    EXPECT_EQ(button->text(), QStringLiteral("Okay"));
    EXPECT_EQ(check->text(), QStringLiteral("All (L1)"));
    EXPECT_EQ(title->Caption(), QStringLiteral("     Second language"));
    EXPECT_EQ(group->title(), QStringLiteral("Kind (L1)"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("Zwei"));
    EXPECT_EQ(earlierCalls, 1); // the handler installed before the kit's still runs
}

TEST_F(LabelTest, FontControlTakesTheStoreFont)
{
    // The store file is rewritten with font entries and refreshed before the controls are made.
    WriteResource(QStringLiteral("Resource.txt"),
                  NormalTexts() + "@FONT@NAME_I=DejaVu Sans\n@FONT@SIZE_I=11\n");
    HVResource().Refresh();
    auto label = new THVLabel(Window.get());
    // A label with font control takes size 11 from the store, while the title is expected at 14.
    label->SetFontControl(true);
    EXPECT_EQ(label->font().pointSize(), 11);
    auto title = new THVTitle(Window.get());
    title->SetFontControl(true);
    EXPECT_EQ(title->font().pointSize(), 14);
}

// Fitting: a table over the rules of the caption fitting.
TEST_F(LabelTest, FitCaptionTable)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QFontMetrics m(font);
    const QString twelve = QStringLiteral("ABCDEFGHIJKL");
    const QString jp = QStringLiteral("部品情報取込設定画面名");

    // In these cases, exactLabel with autoSize is limited by MaxLength and the others by pixel
    // width. omit turns shortening on, and caption and hint form the expected pair.
    struct Case
    {
        const char* name;
        bool exactLabel;
        QString text;
        int maxLength;
        int width;
        bool autoSize;
        bool omit;
        QString caption;
        QString hint;
    };
    // Twelve letters at MaxLength 10 keep seven letters and three dots, ten characters in all,
    // with the full text as hint; the 22-byte Japanese text likewise keeps seven characters. A
    // negative width, or one narrower than the dots, leaves an empty caption with the full text as
    // hint.
    const Case cases[] = {
        {"omit off", true, twelve, 10, 10, true, false, twelve, ""},
        {"MaxLength 0 never shortens", true, twelve, 0, 10, true, true, twelve, ""},
        {"twelve letters at 10: seven, the dots and the hint", true, twelve, 10, 30, true, true,
         QStringLiteral("ABCDEFG..."), twelve},
        {"fits in bytes", true, twelve, 12, 30, true, true, twelve, ""},
        // 22 bytes over 10: the limit counts characters once it is exceeded.
        {"double-byte label", true, jp, 10, 30, true, true, QStringLiteral("部品情報取込設..."), jp},
        {"double-byte label within its bytes", true, QStringLiteral("部品情報取"), 10, 30, true, true,
         QStringLiteral("部品情報取"), ""},
        {"negative width", false, twelve, 0, -1, false, true, "", twelve},
        {"wide enough", false, twelve, 0, 10000, false, true, twelve, ""},
        {"width below the dots", false, twelve, 0, 1, false, true, "", twelve},
    };
    for (const Case& c : cases) {
        const auto [caption, hint] = HVFitCaption(c.exactLabel, c.text, c.maxLength, c.width, c.autoSize, c.omit, m);
        EXPECT_EQ(caption, c.caption) << c.name;
        EXPECT_EQ(hint, c.hint) << c.name;
    }

    // Width fitting without AutoSize: the result fits and ends in dots.
    const auto [fitted, full] = HVFitCaption(false, twelve, 0, m.horizontalAdvance(QStringLiteral("ABCD...")), false, true, m);
    EXPECT_TRUE(fitted.endsWith(QStringLiteral("..."))) << fitted.toStdString();
    EXPECT_LE(m.horizontalAdvance(fitted), m.horizontalAdvance(QStringLiteral("ABCD...")));
    EXPECT_EQ(full, twelve);

    // A surrogate pair at the cut is never split.
    const QString emoji = QStringLiteral("ABCD") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("EFGHIJ");
    const auto [cut, emojiHint] = HVFitCaption(true, emoji, 8, 30, true, true, m);
    // "..." + 5 units would end in the high surrogate: it is dropped.
    EXPECT_EQ(cut, QStringLiteral("ABCD..."));
    EXPECT_EQ(emojiHint, emoji);
}

TEST_F(LabelTest, OmitOnControlsSetsTheHint)
{
    auto check = new THVCheckBox(Window.get());
    // At a width of 300 the caption fits, so no hint is set.
    check->resize(300, 20);
    check->SetOmit(true);
    check->SetHVResourceKey(QStringLiteral("CHK_ALL"));
    EXPECT_EQ(check->text(), QStringLiteral("All"));
    EXPECT_EQ(check->Hint(), QString());

    auto button = new THVBitBtn(Window.get());
    button->resize(10, 20); // leaves a negative available width
    button->SetOmit(true);
    button->SetHVResourceKey(QStringLiteral("TITLE"));
    // Too narrow for anything, the button shows no text and puts the full caption into its hint.
    EXPECT_EQ(button->text(), QString());
    EXPECT_EQ(button->Hint(), QStringLiteral("Parts import"));

    auto label = new THVLabel(Window.get());
    label->SetHint(QStringLiteral("From the form"));
    label->SetBorderStyle(hvbsLowered);
    label->SetCaption(QStringLiteral("Caption"));
    // A hint set before Loaded is kept and AutoHint stays off.
    label->Loaded();
    EXPECT_FALSE(label->AutoHint());
    EXPECT_EQ(label->Hint(), QStringLiteral("From the form"));

    auto auto_ = new THVLabel(Window.get());
    auto_->SetBorderStyle(hvbsLowered);
    auto_->SetCaption(QStringLiteral("Shown"));
    auto_->Loaded();
    // Without a preset hint, a bordered label's hint follows its caption, including later changes.
    EXPECT_EQ(auto_->Hint(), QStringLiteral("Shown"));
    auto_->SetCaption(QStringLiteral("Changed"));
    EXPECT_EQ(auto_->Hint(), QStringLiteral("Changed"));
}

// Focus moves of the toggles, group box and button: class x key x options.
TEST_F(LabelTest, FocusMovesTable)
{
    enum Kind { Check, Radio, Btn, Group };
    struct Case
    {
        Kind kind;
        Qt::Key key;
        TMoveOptions options;
        const char* focus; // where the focus is afterwards
    };
    // none is empty, so the key is expected to leave the focus on the subject.
    const TMoveOptions none;
    const Case cases[] = {
        {Check, Qt::Key_Return, {moReturn}, "after"},
        {Check, Qt::Key_Return, none, "subject"},
        {Check, Qt::Key_Right, {moRight}, "after"},
        {Check, Qt::Key_Left, {moLeft}, "before"},
        {Check, Qt::Key_Left, none, "subject"},
        {Check, Qt::Key_Up, {moUp}, "before"},
        {Check, Qt::Key_Down, {moDown}, "after"},
        {Radio, Qt::Key_Return, {moReturn}, "after"},
        {Radio, Qt::Key_Right, {moReturn, moLeft, moRight}, "after"},
        {Radio, Qt::Key_Left, {moReturn, moLeft, moRight}, "before"},
        {Btn, Qt::Key_Return, {moReturn}, "after"},
        {Btn, Qt::Key_Down, {moDown}, "after"},
        {Btn, Qt::Key_Up, {moUp}, "before"},
        {Btn, Qt::Key_Up, none, "subject"},
        {Group, Qt::Key_Return, {moReturn}, "after"},
        {Group, Qt::Key_Left, {moLeft}, "before"},
        {Group, Qt::Key_Right, none, "subject"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh window. Assigning it destroys the previous window with all its
        // children, so the object names stay unique.
        Window = std::make_unique<QWidget>();
        Window->resize(400, 200);
        // The controls are made in position order (before, subject, after), so moving back or
        // forth lands on the named neighbours.
        auto before = PlainEdit(QStringLiteral("before"), 10, 10);
        QWidget* subject = nullptr;
        switch (c.kind) {
        case Check: {
            auto w = new THVCheckBox(Window.get());
            w->SetMoveOptions(c.options);
            subject = w;
            break;
        }
        case Radio: {
            auto w = new THVRadioButton(Window.get());
            w->SetMoveOptions(c.options);
            subject = w;
            break;
        }
        case Btn: {
            auto w = new THVBitBtn(Window.get());
            w->SetMoveOptions(c.options);
            subject = w;
            break;
        }
        case Group: {
            auto w = new THVGroupBox(Window.get());
            w->SetMoveOptions(c.options);
            // A group box takes no focus by default, so StrongFocus is set to let it hold the
            // focus.
            w->setFocusPolicy(Qt::StrongFocus);
            subject = w;
            break;
        }
        }
        subject->setObjectName(QStringLiteral("subject"));
        subject->setGeometry(10, 40, 120, 24);
        PlainEdit(QStringLiteral("after"), 10, 80);
        Q_UNUSED(before);
        ShowWindow(subject);
        QTest::keyClick(subject, c.key);
        EXPECT_EQ(FocusName(), QString::fromLatin1(c.focus)) << "kind " << c.kind << " key " << c.key;
    }
}

TEST_F(LabelTest, GroupBoxActsOnItsOwnKeysOnly)
{
    auto group = new THVGroupBox(Window.get());
    group->setGeometry(10, 10, 300, 120);
    auto inner = new QLineEdit(group);
    inner->setObjectName(QStringLiteral("inner"));
    inner->setGeometry(10, 30, 100, 22);
    PlainEdit(QStringLiteral("after"), 10, 200);
    // The focus starts in the line edit inside the group box.
    ShowWindow(inner);
    // The line edit takes Left itself; Enter is ignored by it and bubbles up,
    // where the group box must not act for it.
    QTest::keyClick(inner, Qt::Key_Return);
    EXPECT_EQ(FocusName(), QStringLiteral("inner"));
}

TEST_F(LabelTest, FocusColoursOnlyForMovesInsideTheWindow)
{
    auto check = new THVCheckBox(Window.get());
    check->setObjectName(QStringLiteral("check"));
    check->setGeometry(10, 10, 120, 24);
    auto after = PlainEdit(QStringLiteral("after"), 10, 60);
    ShowWindow(check);
    // A focused check box shows blue text.
    EXPECT_EQ(check->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
    // Another window takes the focus: no exit step.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(check->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
    other.hide();
    // Moving the focus to another control in the same window restores black text.
    ShowWindow(after);
    EXPECT_EQ(check->palette().color(QPalette::ButtonText), QColor(0, 0, 0));
}

TEST_F(LabelTest, BorderStyleFrameWidthAndBounds)
{
    auto label = new THVLabel(Window.get());
    label->SetCaption(QStringLiteral("Text"));
    const QSize plain = label->size();
    // hvbsEdit gives a frame of 3 pixels on each side, so the label grows by 6 in each direction;
    // the underline style has no frame.
    label->SetBorderStyle(hvbsEdit);
    EXPECT_EQ(label->FrameWidth(), 3);
    EXPECT_EQ(label->size(), plain + QSize(6, 6));
    label->SetBorderStyle(hvbsUnderLine);
    EXPECT_EQ(label->FrameWidth(), 0);
}

TEST_F(LabelTest, PanelAndTitleUseTheSiteColours)
{
    auto panel = new THVPanel(Window.get());
    panel->setGeometry(0, 0, 50, 50);
    auto title = new THVTitle(Window.get());
    title->setGeometry(0, 60, 185, 22);
    ShowWindow();
    // Pixels are sampled from a grab at the panel's centre and at a point near the title's right
    // end; pctLight then changes the panel's colour.
    const QImage shot = Window->grab().toImage();
    EXPECT_EQ(shot.pixelColor(25, 25), QColor(0xC2, 0xD1, 0xFE));
    EXPECT_EQ(shot.pixelColor(180, 62), QColor(152, 172, 254));
    panel->SetColorType(pctLight);
    EXPECT_EQ(Window->grab().toImage().pixelColor(25, 25), QColor(226, 233, 254));
}

TEST_F(LabelTest, ColourConverterReadsBlueGreenRed)
{
    // The packed value is read low byte first as red: 0x98 is 152 red, 0xAC is 172 green and 0xFE
    // is 254 blue. System colour constants such as clWindow map to the application palette.
    EXPECT_EQ(HVColor(0xFEAC98), QColor(152, 172, 254));
    EXPECT_EQ(HVColor(clRed), QColor(255, 0, 0));
    EXPECT_EQ(HVColor(clWindow), QApplication::palette().color(QPalette::Base));
}

} // namespace
