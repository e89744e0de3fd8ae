/*
 * Places each control of the kit on a fixed-size window, shows it and saves one screenshot per
 * state into the build tree's gallery folder. Save grabs the window and then paints each visible
 * top-level pop-up, such as an error balloon or a dropped combo list, onto the image at its place
 * relative to the window, because a window grab does not include separate top-level windows.
 * Controls are created with new and parented to Window, which owns and frees them. Captions come
 * either from resource keys such as CMB_FIVE or LBL_TWO, or are set directly.
 */
#include "kit_test_env.h"

#include <QAbstractItemView>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTabWidget>

#include "controls/hv_combobox.h"
#include "controls/hv_edit_num.h"
#include "controls/hv_edit_str.h"
#include "controls/hv_label.h"
#include "controls/hv_status_bar.h"
#include "platform/clock.h"
#include "platform/datetime.h"

// Renders every control of the kit in its main states to PNG files in the
// build tree (gallery/), for a reviewer to look at. Nothing is compared.
namespace {

class Gallery : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        Window->resize(720, 320);
        Window->setAutoFillBackground(true);
    }

    // The window with any pop-up windows (balloons, dropped lists) drawn over it.
    void Save(const QString& name, const QList<QWidget*>& popups = {})
    {
        // Pending layout and paint events are handled first, so the grab shows the state just set.
        QApplication::processEvents();
        QImage shot = Window->grab().toImage();
        QPainter p(&shot);
        for (QWidget* popup : popups) {
            // Null or hidden pop-ups are skipped, so a caller may pass a balloon or list that is
            // not currently shown.
            if (!popup || !popup->isVisible())
                continue;
            // The pop-up's top-left corner goes to global coordinates and then into the window's
            // coordinates, which is where its image is drawn on the shot.
            const QPoint at = Window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
            p.drawImage(at, popup->grab().toImage());
        }
        // Painting has to finish before the image is saved.
        p.end();
        const QString dir = QStringLiteral(QTX_BINARY_DIR) + QStringLiteral("/gallery");
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(dir + u'/' + name + QStringLiteral(".png")));
    }
};

TEST_F(Gallery, LabelsAndCaptions)
{
    const THVLabelStyle styles[] = {hvbsNone, hvbsSingle, hvbsLowered, hvbsRaised, hvbsEdit, hvbsUnderLine};
    const char* names[] = {"hvbsNone", "hvbsSingle", "hvbsLowered", "hvbsRaised", "hvbsEdit", "hvbsUnderLine"};
    // Six labels, one per border style, stacked 34 px apart from y 20 down to y 190.
    for (int i = 0; i < 6; ++i) {
        auto label = new THVLabel(Window.get());
        label->move(20, 20 + i * 34);
        label->SetBorderStyle(styles[i]);
        label->SetCaption(QString::fromLatin1(names[i]));
    }
    auto fixed = new THVLabel(Window.get());
    // With auto-size off, the fixed 120x24 geometry holds, and the overlong caption has to fit
    // inside it instead of widening the label.
    fixed->SetAutoSize(false);
    fixed->SetBorderStyle(hvbsEdit);
    fixed->setGeometry(250, 20, 120, 24);
    fixed->SetOmit(true);
    fixed->SetMaxLength(20);
    fixed->SetCaption(QStringLiteral("A caption far too long for its label"));
    // OmitCaptionSet is called after omit, maximum length and caption are all set.
    fixed->OmitCaptionSet();
    auto bytes = new THVLabel(Window.get());
    bytes->move(250, 60);
    bytes->SetBorderStyle(hvbsSingle);
    bytes->SetMaxLength(10);
    bytes->SetOmit(true);
    bytes->resize(40, 20);
    // A key beginning with '#', the same form the radio buttons below use for their captions.
    bytes->SetHVResourceKey(QStringLiteral("#ABCDEFGHIJKL"));
    auto two = new THVLabel(Window.get());
    two->move(250, 100);
    two->SetHVResourceKey(QStringLiteral("LBL_TWO"));
    auto missing = new THVLabel(Window.get());
    missing->move(250, 150);
    // An unknown key, rendered to show how a missing resource appears.
    missing->SetHVResourceKey(QStringLiteral("NO_SUCH_KEY"));
    ShowWindow();
    Save(QStringLiteral("01_labels"));
}

TEST_F(Gallery, TitlePanelsButtonsAndToggles)
{
    auto title = new THVTitle(Window.get());
    title->setGeometry(0, 0, 720, 26);
    title->SetHVResourceKey(QStringLiteral("AMP"));
    auto light = new THVPanel(Window.get());
    light->setGeometry(20, 40, 150, 60);
    // Only the first panel sets a colour type; the second keeps the default, so the image shows
    // both side by side.
    light->SetColorType(pctLight);
    auto dark = new THVPanel(Window.get());
    dark->setGeometry(180, 40, 150, 60);
    auto ok = new THVBitBtn(Window.get());
    ok->setGeometry(20, 120, 100, 28);
    ok->SetHVResourceKey(QStringLiteral("BTN_OK"));
    auto omitted = new THVBitBtn(Window.get());
    omitted->setGeometry(130, 120, 70, 28);
    omitted->SetOmit(true);
    // Omit is on and the button is only 70 px wide, so the image shows how its caption is
    // shortened.
    omitted->SetHVResourceKey(QStringLiteral("TITLE"));
    auto speed = new THVSpeedButton(Window.get());
    speed->setGeometry(210, 120, 100, 28);
    speed->SetHVResourceKey(QStringLiteral("LBL_TWO"));
    auto check = new THVCheckBox(Window.get());
    check->setGeometry(20, 170, 160, 24);
    check->SetHVResourceKey(QStringLiteral("CHK_ALL"));
    check->setChecked(true);
    auto check2 = new THVCheckBox(Window.get());
    check2->setGeometry(20, 200, 160, 24);
    check2->SetHVResourceKey(QStringLiteral("LBL_NAME"));
    auto group = new THVGroupBox(Window.get());
    group->setGeometry(360, 40, 200, 110);
    group->SetHVCaptionKey(QStringLiteral("GRP_KIND"));
    auto r1 = new THVRadioButton(group);
    r1->setGeometry(10, 25, 150, 24);
    r1->SetHVResourceKey(QStringLiteral("#New parts"));
    r1->setChecked(true);
    auto r2 = new THVRadioButton(group);
    r2->setGeometry(10, 55, 150, 24);
    r2->SetHVResourceKey(QStringLiteral("#Update parts"));
    auto tabs = new QTabWidget(Window.get());
    tabs->setGeometry(360, 170, 300, 120);
    tabs->addTab(new THVTabSheet, QStringLiteral("Sheet"));
    // The check box has the focus in the first image; the second image moves the focus to the
    // first radio button in the group.
    ShowWindow(check);
    Save(QStringLiteral("02_title_panels_buttons_check_focused"));
    r1->setFocus();
    Save(QStringLiteral("03_radio_focused"));
}

TEST_F(Gallery, EditsWithLabelsFocusAndError)
{
    const TSubComponentPosition positions[] = {spLeft, spAbove, spBelow, spRight};
    const char* names[] = {"Left", "Above", "Below", "Right"};
    THVLabeledEdit* first = nullptr;
    for (int i = 0; i < 4; ++i) {
        auto edit = new THVLabeledEdit(Window.get());
        // A 2x2 grid: i % 2 picks x 100 or 400 and i / 2 picks y 40 or 130; for example i = 3
        // gives (400, 130), leaving room for the label on each side.
        edit->SetBounds(100 + (i % 2) * 300, 40 + (i / 2) * 90, 120, 24);
        edit->SetHVLabelPosition(positions[i]);
        edit->SetHVLabelCaption(QStringLiteral("Label %1").arg(QString::fromLatin1(names[i])));
        edit->setText(QString::fromLatin1(names[i]));
        if (!first)
            first = edit;
    }
    auto error = new THVLabeledEdit(Window.get());
    error->SetBounds(100, 240, 120, 24);
    error->SetHVLabelCaption(QStringLiteral("Folder"));
    error->setText(QStringLiteral("C:\\Missing"));
    ShowWindow(first);
    Save(QStringLiteral("04_edits_label_positions_focused"));
    // The error hint is set only after the first save, so one image shows the edits without it and
    // the next shows the error frame, with the balloon drawn over the window.
    error->SetErrorHint(QStringLiteral("The folder \"C:\\Missing\" does not exist"));
    Save(QStringLiteral("05_edit_error_frame_balloon"), {error->Balloon()});
}

TEST_F(Gallery, TextEditWithResultLabelAndBrowseButton)
{
    auto edit = new THVEditStr(Window.get());
    edit->SetBounds(120, 40, 100, 24);
    edit->SetHVLabelCaption(QStringLiteral("Process"));
    edit->SetUseOwnRefBtn(true);
    // 4 px between the edit and its result label; the label's text is then set through
    // HVSetLabelText.
    edit->SetResultLabelSpacing(4);
    edit->SetResultLabelCaption(QStringLiteral("Cutting"));
    edit->setText(QStringLiteral("K010"));
    HVSetLabelText(edit->ResultLabel(), QStringLiteral("Cutting"));
    auto numeric = new THVEditStr(Window.get());
    numeric->SetBounds(120, 100, 100, 24);
    numeric->SetHVLabelCaption(QStringLiteral("Numeric"));
    numeric->SetNumeric(true);
    // The leading zeros show how a numeric text edit displays such a value.
    numeric->setText(QStringLiteral("000123"));
    ShowWindow();
    Save(QStringLiteral("06_text_edit_result_browse"));
}

TEST_F(Gallery, NumberEdits)
{
    struct Row
    {
        const char* caption;
        int decimal;
        double value;
    };
    // Grouping, a negative value, two decimals, and a zero value, whose caption says it appears
    // empty.
    const Row rows[] = {{"Grouped", 0, 1234567}, {"Negative", 0, -98765}, {"Decimal", 2, 1234.5}, {"Zero (empty)", 0, 0}};
    for (int i = 0; i < 4; ++i) {
        auto edit = new THVEditNum(Window.get());
        edit->SetBounds(140, 30 + i * 40, 140, 24);
        edit->SetHVLabelCaption(QString::fromLatin1(rows[i].caption));
        edit->SetDecimal(rows[i].decimal);
        edit->SetValue(rows[i].value);
    }
    ShowWindow();
    Save(QStringLiteral("07_number_edits"));
}

TEST_F(Gallery, ComboWithLabelNumberEditAndDroppedList)
{
    auto combo = new THVCombobox(Window.get());
    combo->SetBounds(200, 40, 160, 24);
    combo->SetHVResourceKey(QStringLiteral("CMB_FIVE"));
    combo->SetHVIndex(3);
    combo->SetUseOwnEditNum(true);
    // A 30 px number edit 2 px to the left of the combo box, with the caption label further left.
    combo->SetHVEditNumWidth(30);
    combo->SetHVEditNumSpacing(2);
    combo->SetHVLabelCaption(QStringLiteral("Kind"));
    auto wide = new THVCombobox(Window.get());
    wide->SetBounds(200, 100, 120, 24);
    QStringList items;
    for (int i = 0; i < 20; ++i)
        items << QStringLiteral("Item %1").arg(i);
    items[5] = QStringLiteral("The widest item of the list");
    wide->addItems(items);
    wide->setCurrentIndex(5);
    wide->SetOmit(true);
    wide->SetHVLabelCaption(QStringLiteral("Long list"));
    ShowWindow();
    // Set after the window is shown, so the number edit shows the index the combo box selected,
    // here 3.
    combo->OwnEditNum()->SetIntValue(combo->currentIndex());
    Save(QStringLiteral("08_combo_label_number_edit"));
    // The dropped list is a separate top-level window, so its window is passed to Save to be
    // painted over the shot.
    wide->showPopup();
    QApplication::processEvents();
    Save(QStringLiteral("09_combo_dropped_list"), {wide->view()->window()});
    wide->hidePopup();
}

TEST_F(Gallery, StatusBarWithLogo)
{
    // A 76x18 image filled with magenta, with a bold word drawn centred, saved as the logo file
    // under the application's Setup folder for the status bar to load.
    QImage logo(76, 18, QImage::Format_RGB32);
    logo.fill(QColor(255, 0, 255));
    QPainter p(&logo);
    p.setPen(QColor(0, 64, 160));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9, QFont::Bold));
    p.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("HELVIN"));
    p.end();
    ASSERT_TRUE(logo.save(App.Sub(QStringLiteral("Setup/LOGO.BMP")), "BMP"));
    HVSetUp().version.date = QStringLiteral("2024-05-07");
    HVSetUp().DatabaseName = QStringLiteral("HELVIN_DEMO");
    // The fixed clock stays in force until the end of the test, so the status bar's time text does
    // not depend on when the test runs.
    plat::FixedClock clock(plat::EncodeDateTime(2026, 12, 13, 9, 5, 7));
    auto bar = new THVStatusBar(Window.get());
    // The timer is off and TimerTick is called once by hand, so the bar's text comes from that
    // single tick under the fixed clock.
    bar->SetTimerEnabled(false);
    bar->setGeometry(0, 290, 720, 28);
    bar->TimerTick();
    ShowWindow();
    Save(QStringLiteral("10_status_bar"));
}

} // namespace
