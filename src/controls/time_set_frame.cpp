/*
 * Builds and drives the time panel: two read-only two-digit boxes for hour and minute, a ten-digit
 * keypad, and buttons for backspace, clear, the current time and undo. A cursor, FActionPos from 0
 * to 3, names the next digit to fill. SetActionPos stores it and moves the marker label under that
 * digit, and the keypad, backspace, list choices and focus changes all go through it. NumBtnClick
 * writes digits into the boxes' text and advances the cursor, jumping past positions where no
 * valid hour or minute could follow. SetTimeValue records the given time for undo and fills the
 * boxes; TimeValue reads the boxes back as numbers and encodes them with the seconds kept from the
 * last decode.
 */
#include "controls/time_set_frame.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "controls/hv_combobox.h"
#include "platform/clock.h"

namespace {

const TColor kPanelColor = 0xFEAC98;

// Pads to two digits with zeros: 7 gives "07", 13 stays "13".
QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QToolButton* SpeedButton(QWidget* parent, const QString& caption, const QRect& bounds)
{
    auto* button = new QToolButton(parent);
    button->setText(caption);
    button->setGeometry(bounds);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A box of two digits that only its list and the keypad change.
THVCombobox* TimeBox(QWidget* parent, const QRect& bounds, int count)
{
    auto* box = new THVCombobox(parent);
    box->setEditable(true);
    box->lineEdit()->setReadOnly(true);
    box->lineEdit()->setAcceptDrops(false);
    box->lineEdit()->setAttribute(Qt::WA_InputMethodEnabled, false);
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    box->setAcceptDrops(false);
    box->setContextMenuPolicy(Qt::NoContextMenu);
    box->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    box->SetMaxLength(2);
    box->setMaxVisibleItems(12);
    box->SetMoveOptions({moReturn, moLeft, moRight});
    // Items run from "00" to count-1, so 24 gives 00 to 23 and 60 gives 00 to 59; index -1 then
    // leaves the box blank until a value is set.
    for (int i = 0; i < count; ++i)
        box->addItem(TwoDigits(i));
    box->setGeometry(bounds);
    box->setCurrentIndex(-1);
    return box;
}

int NumberOf(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : 0;
}

} // namespace

TFrame_TimeSet::TFrame_TimeSet(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Frame_TimeSet"));
    resize(169, 304);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, HVColor(kPanelColor));
    setPalette(pal);

    auto* panTop = new QWidget(this);
    panTop->setGeometry(0, 0, 169, 29);
    cobHour = TimeBox(panTop, QRect(11, 4, 41, 20), 24);
    cobHour->setObjectName(QStringLiteral("cobHour"));
    cobMin = TimeBox(panTop, QRect(59, 4, 41, 20), 60);
    cobMin->setObjectName(QStringLiteral("cobMin"));
    auto* colon = new QLabel(QStringLiteral(":"), panTop);
    colon->move(55, 8);
    labMark = new QLabel(QStringLiteral("-"), panTop);
    labMark->setGeometry(12, 22, 4, 13);
    QFont markFont(QStringLiteral("ＭＳ ゴシック"));
    markFont.setPixelSize(11);
    labMark->setFont(markFont);
    btnX = new QToolButton(panTop);
    btnX->setText(QStringLiteral("X"));
    btnX->setGeometry(144, 4, 20, 20);
    btnX->setFocusPolicy(Qt::NoFocus);
    QFont bold = btnX->font();
    bold.setBold(true);
    btnX->setFont(bold);

    auto* panTime = new QFrame(this);
    panTime->setObjectName(QStringLiteral("panTime"));
    panTime->setGeometry(3, 33, 162, 124);
    panTime->setFrameShape(QFrame::StyledPanel);
    // The index is the digit: 0 sits alone at bottom left beside the wide BS button, 1 to 3 above
    // it and 7 to 9 on top, as on a numeric keypad.
    const QPoint places[10] = {{8, 92}, {8, 64}, {36, 64}, {64, 64}, {8, 36},
                               {36, 36}, {64, 36}, {8, 8}, {36, 8}, {64, 8}};
    for (int d = 0; d < 10; ++d) {
        spbDigits[d] = SpeedButton(panTime, QString::number(d), QRect(places[d], QSize(26, 26)));
        spbDigits[d]->setObjectName(QStringLiteral("spb%1").arg(d));
        // The digit is also stored as the "Tag" property; the click handler itself uses the
        // captured d.
        spbDigits[d]->setProperty("Tag", d);
        connect(spbDigits[d], &QToolButton::clicked, this, [this, d] { NumBtnClick(d); });
    }
    spbBS = SpeedButton(panTime, QStringLiteral("BS"), QRect(36, 92, 54, 26));
    spbClear = SpeedButton(panTime, QStringLiteral("Clear"), QRect(101, 8, 57, 21));
    spbNow = SpeedButton(this, QStringLiteral("現在時刻"), QRect(13, 172, 57, 21));
    spbReturn = SpeedButton(this, QStringLiteral("元に戻す"), QRect(13, 200, 57, 21));
    bibOk = new QPushButton(QStringLiteral("OK"), this);
    bibOk->setGeometry(104, 172, 57, 21);
    bibCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bibCancel->setGeometry(104, 200, 57, 21);
    connect(spbBS, &QToolButton::clicked, this, [this] { spbBSClick(); });
    connect(spbClear, &QToolButton::clicked, this, [this] { spbClearClick(); });
    connect(spbNow, &QToolButton::clicked, this, [this] { spbNowClick(); });
    connect(spbReturn, &QToolButton::clicked, this, [this] { spbReturnClick(); });

    // Choosing from a list moves the cursor on; entering a box puts it on the
    // box's first digit.
    connect(cobHour, &QComboBox::activated, this, [this] { SetActionPos(2); });
    connect(cobMin, &QComboBox::activated, this, [this] { SetActionPos(0); });
    // Both the box and its line edit are watched, since either may be the one that receives the
    // focus.
    cobHour->installEventFilter(this);
    cobMin->installEventFilter(this);
    cobHour->lineEdit()->installEventFilter(this);
    cobMin->lineEdit()->installEventFilter(this);

    // Makes 0 the undo value and shows the hour and minute it decodes to, with the cursor on the
    // first hour digit.
    SetTimeValue(0);
}

bool TFrame_TimeSet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == cobHour || watched == cobHour->lineEdit())
            SetActionPos(0);
        else if (watched == cobMin || watched == cobMin->lineEdit())
            SetActionPos(2);
    }
    // The event is always passed on, so the focus still reaches the box.
    return QFrame::eventFilter(watched, event);
}

void TFrame_TimeSet::DecodeInto(plat::TDateTime value)
{
    int hour = 0, min = 0;
    // Seconds and milliseconds go straight into the members, where TimeValue picks them up again.
    plat::DecodeTime(value, hour, min, ASec, AMSec);
    AHour = hour;
    AMin = min;
}

plat::TDateTime TFrame_TimeSet::TimeValue() const
{
    // Empty or non-numeric text counts as 0, so a cleared box reads as hour 0 or minute 0.
    AHour = NumberOf(cobHour->currentText());
    AMin = NumberOf(cobMin->currentText());
    plat::TDateTime value = 0;
    // A failed encode gives 0 rather than a partial value.
    if (!plat::TryEncodeTime(AHour, AMin, ASec, AMSec, value))
        value = 0;
    return value;
}

void TFrame_TimeSet::SetTimeValue(plat::TDateTime value)
{
    // Kept for spbReturnClick, which passes it back in here.
    FTimeGiven = value;
    DecodeInto(value);
    cobHour->setCurrentText(TwoDigits(AHour));
    cobMin->setCurrentText(TwoDigits(AMin));
    SetActionPos(0);
}

void TFrame_TimeSet::SetActionPos(int value)
{
    FActionPos = value;
    // The second-digit positions are shifted right by the marker's own width, measured in its
    // current font.
    const int markWidth = QFontMetrics(labMark->font()).horizontalAdvance(labMark->text());
    switch (value) {
    case 0: labMark->move(cobHour->x() + 4, labMark->y()); break;
    case 1: labMark->move(cobHour->x() + markWidth + 4, labMark->y()); break;
    case 2: labMark->move(cobMin->x() + 4, labMark->y()); break;
    case 3: labMark->move(cobMin->x() + markWidth + 4, labMark->y()); break;
    // Other values are stored but leave the marker where it was.
    default: break;
    }
}

void TFrame_TimeSet::SetFontValue(const QFont& font)
{
    // Only the family and point size are taken; weight, style and the rest stay those of the
    // frame's own font.
    QFont f = this->font();
    f.setFamily(font.family());
    f.setPointSize(font.pointSize());
    setFont(f);
}

void TFrame_TimeSet::SetCalCaption(const QString& sOk, const QString& sCancel, const QString& sClear,
                                   const QString& sNowTime, const QString& sReturn)
{
    bibOk->setText(sOk);
    bibCancel->setText(sCancel);
    spbClear->setText(sClear);
    spbNow->setText(sNowTime);
    spbReturn->setText(sReturn);
}

void TFrame_TimeSet::NextActionPos()
{
    // Wraps from 3 back to 0.
    SetActionPos((FActionPos + 1) % 4);
}

void TFrame_TimeSet::PrevActionPos()
{
    int pos = FActionPos - 1;
    // Before the first hour digit the cursor goes back to the last minute digit, unless both boxes
    // are empty, in which case it stays at 0.
    if (pos < 0)
        pos = cobHour->currentText().isEmpty() && cobMin->currentText().isEmpty() ? 0 : 3;
    SetActionPos(pos);
}

void TFrame_TimeSet::NumBtnClick(int d)
{
    const QString digit = QString::number(d);
    switch (FActionPos) {
    // A 1 or 2 shows "1" or "2" and waits for a second digit. A 3 to 9 cannot start an hour, so
    // "07" is written for 7 and the cursor jumps to the minutes.
    case 0:
        if (d <= 2) {
            cobHour->setCurrentText(digit);
            NextActionPos();
        } else {
            cobHour->setCurrentText(u'0' + digit);
            SetActionPos(2);
        }
        break;
    case 1:
        // Hour "1" then 5 gives 15 and moves on. Hour "2" then 7 would make 27, so the hour
        // becomes "20", the 7 is used as the minute "07" and the cursor returns to 0. With 4
        // instead, 24 also fails: the hour becomes "20", the minute "4", and the cursor goes to 3.
        if (10 * NumberOf(cobHour->currentText()) + d < 24) {
            cobHour->setCurrentText(cobHour->currentText() + digit);
            NextActionPos();
        } else {
            cobHour->setCurrentText(cobHour->currentText() + u'0');
            if (d <= 5) {
                cobMin->setCurrentText(digit);
                SetActionPos(3);
            } else {
                cobMin->setCurrentText(u'0' + digit);
                SetActionPos(0);
            }
        }
        break;
    case 2:
        // Minutes start with 0 to 5; a 6 to 9 becomes "06" to "09" and the cursor wraps to the
        // hour.
        if (d <= 5) {
            cobMin->setCurrentText(digit);
            NextActionPos();
        } else {
            cobMin->setCurrentText(u'0' + digit);
            SetActionPos(0);
        }
        break;
    case 3:
        // A second minute digit that would reach 60 is ignored, and the cursor stays where it is.
        if (10 * NumberOf(cobMin->currentText()) + d < 60) {
            cobMin->setCurrentText(cobMin->currentText() + digit);
            NextActionPos();
        }
        break;
    default: break;
    }
}

void TFrame_TimeSet::spbBSClick()
{
    // The cursor steps back first, then the digit now under it is cleared. Example: with hour
    // "15", minute "3" and the cursor at 3, it goes to 2 and the minute box is emptied.
    PrevActionPos();
    switch (FActionPos) {
    case 0: cobHour->setCurrentText(QString()); break;
    case 1: cobHour->setCurrentText(cobHour->currentText().left(1)); break;
    case 2: cobMin->setCurrentText(QString()); break;
    case 3: cobMin->setCurrentText(cobMin->currentText().left(1)); break;
    default: break;
    }
}

void TFrame_TimeSet::spbClearClick()
{
    cobHour->setCurrentText(QString());
    cobMin->setCurrentText(QString());
    SetActionPos(0);
}

void TFrame_TimeSet::spbNowClick()
{
    // Also replaces ASec and AMSec with those of now, which TimeValue then uses; the undo value
    // stays as it was.
    DecodeInto(plat::Now());
    cobHour->setCurrentText(TwoDigits(AHour));
    cobMin->setCurrentText(TwoDigits(AMin));
    SetActionPos(0);
}

void TFrame_TimeSet::spbReturnClick()
{
    SetTimeValue(FTimeGiven);
}
