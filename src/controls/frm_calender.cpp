/*
 * Builds the date pop-up. The constructor lays out a year box, a month combo, a 7×7 grid and the
 * time panel, and MakeCalendar fills the hidden text array FSub with six weeks of date texts for
 * the shown year and month. The delegate draws each cell from those texts, turning them back into
 * dates through StrToYMD for the day number and CellColors for the colours. Month and year moves
 * go through NextMonth, PrevMonth and the year steps, which block the combo's signal when they set
 * the month themselves, so the grid is rebuilt once, after the year is right. GetCalendarForm
 * creates one shared instance on first use, and FreeCalendarForm frees it.
 */
#include "controls/frm_calender.h"

#include <cmath>
#include <algorithm>
#include <memory>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QWheelEvent>

#include "component/holiday_rules.h"
#include "component/hv_cal_list.h"
#include "controls/hv_combobox.h"
#include "controls/hv_edit_str.h"
#include "controls/time_set_frame.h"
#include "util/date_completion.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"
#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/format_settings.h"

namespace {

// The pop-up's background and the day-cell colours: CellColors swaps red, blue or any other font
// for a pale one on neighbouring months' days, and kToday is the ground of today's cell.
const TColor kPanelColor = 0xFEAC98;
const TColor kPaleRed = 0xA4A4FF;
const TColor kPaleBlue = 0xFF7575;
const TColor kPaleGrey = 0xA4A4A4;
const TColor kToday = 0x8080FF;
// The years that month moves and year steps allow; MakeCalendar also leaves every cell after the
// last day of kLastYear empty.
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 9999;

// Holds the shared pop-up of GetCalendarForm; it is null until first use and again after
// FreeCalendarForm.
std::unique_ptr<TFrmCalender> GCalendar;

// Draws the day cells: the text of the hidden grid's cell as its day number,
// centred, in the pop-up's colours.
class TCalenderDelegate : public QStyledItemDelegate
{
public:
    explicit TCalenderDelegate(TFrmCalender* form) : QStyledItemDelegate(form), FForm(form) {}

    // Row 0 shows the weekday caption on the button-face ground. Other rows parse the stored date
    // text back and format it with "d" to get the day number. The current cell uses the highlight
    // pair instead of the computed colours.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int col = index.column();
        const int row = index.row();
        QString text;
        TCalCellColors colors{clWindowText, clWindow};
        if (row == 0) {
            text = FForm->CellText(col, 0);
        } else {
            text = FForm->FormatYMD(QStringLiteral("d"), FForm->StrToYMD(FForm->CellText(col, row)));
            colors = FForm->CellColors(col, row);
        }
        const bool current = row == FForm->CurrentRow() && col == FForm->CurrentCol();
        QColor brush = HVColor(colors.Brush);
        QColor font = HVColor(colors.Font);
        if (current) {
            brush = HVColor(clHighlight);
            font = HVColor(clHighlightText);
        }
        painter->fillRect(option.rect, row == 0 ? HVColor(clBtnFace) : brush);
        painter->setPen(font);
        painter->setFont(option.font);
        const QFontMetrics fm(option.font);
        const QRect r = option.rect;
        // Centres the text by hand: a 25-pixel cell and a 14-pixel text give x = left + 12 − 7 =
        // left + 5.
        const int x = r.left() + r.width() / 2 - fm.horizontalAdvance(text) / 2;
        const int y = r.top() + r.height() / 2 - fm.height() / 2;
        painter->drawText(QRect(x, y, fm.horizontalAdvance(text) + 1, fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
    }

private:
    TFrmCalender* FForm;
};

// Zero-pads to two digits, so 3 gives "03"; the month combo's items are built with it.
QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Drops the day from a layout whether it sits last or first: "YYYY/MM/DD" gives "YYYY/MM", and
// "DD/MM/YYYY" gives "MM/YYYY".
QString WithoutDay(QString s)
{
    return s.remove(QStringLiteral("/DD")).remove(QStringLiteral("DD/"));
}

// Drops the year in the same way: "YYYY/MM/DD" gives "MM/DD", and "DD/MM/YYYY" gives "DD/MM".
QString WithoutYear(QString s)
{
    return s.remove(QStringLiteral("YYYY/")).remove(QStringLiteral("/YYYY"));
}

// Draws a 16×16 calendar icon: a white page, a coloured band across its top and a grid of dots for
// the days. It is kept as ButtonImg.
QIcon MakeButtonImage()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::white);
    p.drawRect(1, 2, 13, 12);
    p.fillRect(2, 3, 12, 3, QColor(200, 40, 40));
    for (int y = 8; y <= 12; y += 2)
        for (int x = 3; x <= 12; x += 3)
            p.drawPoint(x, y);
    return QIcon(pixmap);
}

} // namespace

// Tries just below the anchor first. If the bottom would pass the screen's bottom it flips above
// the anchor, and if the right edge would overrun it shifts left so the right edges meet. The
// final max calls keep the top-left corner on screen and win when the pop-up is larger than the
// screen. Example: anchor at (900,700) sized 100×20, pop-up 362×229, screen 1024×768 from (0,0).
// top = 720 overflows, so top = 700 − 229 = 471; 900 + 362 > 1024, so left = 1024 − 362 = 662.
QPoint CalendarPlacement(const QRect& Anchor, const QSize& PopupSize, const QRect& Screen)
{
    int top = Anchor.bottom() + 1;
    int left = Anchor.left();
    if (top + PopupSize.height() > Screen.bottom() + 1)
        top = Anchor.top() - PopupSize.height();
    if (left + PopupSize.width() > Screen.right() + 1)
        left = Screen.right() + 1 - PopupSize.width();
    left = std::max(left, Screen.left());
    top = std::max(top, Screen.top());
    return {left, top};
}

// The geometry is fixed in pixels. The full width of 362 includes the time panel; showEvent
// narrows the dialog to 192 when UseTimeSet is off.
TFrmCalender::TFrmCalender(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FrmCalender"));
    setModal(true);
    resize(362, 229);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, HVColor(kPanelColor));
    setPalette(pal);
    setContentsMargins(1, 1, 1, 1);

    auto* panDate = new QWidget(this);
    panDate->setObjectName(QStringLiteral("panDate"));
    panDate->setGeometry(1, 1, 191, 227);
    panTop = new QWidget(panDate);
    panTop->setObjectName(QStringLiteral("panTop"));
    panTop->setGeometry(0, 0, 191, 29);
    edtYear = new THVEditStr(panTop);
    edtYear->setObjectName(QStringLiteral("edtYear"));
    edtYear->setReadOnly(true);
    edtYear->SetBounds(3, 4, 49, 20);
    cobMonth = new THVCombobox(panTop);
    cobMonth->setObjectName(QStringLiteral("cobMonth"));
    for (int m = 1; m <= 12; ++m)
        cobMonth->addItem(TwoDigits(m));
    cobMonth->SetMoveOptions({moReturn, moLeft, moRight});
    cobMonth->setGeometry(79, 4, 49, 20);
    btnX = new QToolButton(panTop);
    btnX->setText(QStringLiteral("X"));
    btnX->setGeometry(162, 4, 20, 20);
    QFont bold = btnX->font();
    bold.setBold(true);
    btnX->setFont(bold);

    // Seven columns for the weekdays and seven rows: row 0 holds the captions and rows 1 to 6 the
    // weeks. The items stay empty, because the delegate reads FSub through the form.
    stgMain = new QTableWidget(7, 7, panDate);
    stgMain->setObjectName(QStringLiteral("stgMain"));
    stgMain->setGeometry(3, 33, 182, 161);
    stgMain->horizontalHeader()->hide();
    stgMain->verticalHeader()->hide();
    stgMain->horizontalHeader()->setMinimumSectionSize(1);
    stgMain->verticalHeader()->setMinimumSectionSize(1);
    for (int i = 0; i < 7; ++i) {
        stgMain->setColumnWidth(i, 25);
        stgMain->setRowHeight(i, 22);
    }
    stgMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stgMain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stgMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stgMain->setSelectionMode(QAbstractItemView::SingleSelection);
    stgMain->setCursor(Qt::PointingHandCursor);
    stgMain->setItemDelegate(new TCalenderDelegate(this));
    // Tab leaves the grid instead of moving between cells; arrow keys are handled by GridKey
    // through the event filter.
    stgMain->setTabKeyNavigation(false);

    bibPrev = new QPushButton(QStringLiteral("先月"), panDate);
    bibPrev->setGeometry(3, 200, 58, 22);
    bibNow = new QPushButton(QStringLiteral("本日"), panDate);
    bibNow->setGeometry(65, 200, 58, 22);
    bibNext = new QPushButton(QStringLiteral("来月"), panDate);
    bibNext->setGeometry(127, 200, 58, 22);
    FButtonImg = MakeButtonImage();

    Frame_TimeSet1 = new TFrame_TimeSet(this);
    Frame_TimeSet1->move(192, 1);

    // Creation.
    if (HVSetupYMD.isEmpty())
        HVSetupYMD = plat::FormatSettings().ShortDateFormat;
    // The year box goes first for now; showEvent reorders the two boxes from HVSetupYMD each time
    // the pop-up opens.
    SetEdtYearPos(0);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move((s.width() - width()) / 2, (s.height() - height()) / 2);
    }
    // The signals are connected only further down, so setting the month here does not run
    // MakeCalendar; the last call of the constructor builds the first month once everything is
    // set.
    DateValue = plat::Now();
    cobMonth->setCurrentIndex(FormatYMD(QStringLiteral("mm"), DateValue).toInt() - 1);
    edtYear->setText(FormatYMD(QStringLiteral("yyyy"), DateValue));
    // These fixed captions stay until GetCalendarForm replaces them with the stored captions. The
    // weekday names go into row 0 of FSub.
    SetCalCaption(QStringLiteral("月"), QStringLiteral("火"), QStringLiteral("水"), QStringLiteral("木"),
                  QStringLiteral("金"), QStringLiteral("土"), QStringLiteral("日"), QStringLiteral("本日"),
                  QStringLiteral("先月"), QStringLiteral("翌月"), QStringLiteral("OK"), QStringLiteral("ｷｬﾝｾﾙ"),
                  QStringLiteral("ｸﾘｱ"), QStringLiteral("現在時刻"), QStringLiteral("元に戻す"));

    connect(btnX, &QToolButton::clicked, this, &QDialog::reject);
    connect(Frame_TimeSet1->btnX, &QToolButton::clicked, this, &QDialog::reject);
    connect(Frame_TimeSet1->bibCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The time panel's OK accepts the dialog with the current cell's day and the panel's time.
    connect(Frame_TimeSet1->bibOk, &QPushButton::clicked, this, [this] { ChooseCurrent(); });
    connect(bibNext, &QPushButton::clicked, this, [this] { NextMonth(); });
    connect(bibPrev, &QPushButton::clicked, this, [this] { PrevMonth(); });
    // Today resets DateValue to the current moment, shows its month and moves the current cell
    // onto it.
    connect(bibNow, &QPushButton::clicked, this, [this] {
        DateValue = plat::Now();
        SetDate(DateValue);
        stgMain->setFocus();
    });
    // Any month change by the user rebuilds the grid. Code that sets the month itself blocks this
    // signal when it must change the year first.
    connect(cobMonth, &QComboBox::currentIndexChanged, this, [this] { MakeCalendar(); });
    // A double-click on a day chooses it; a double-click on the header row does nothing.
    connect(stgMain, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 1)
            ChooseCurrent();
    });
    // A click or move onto the header row is sent back to the previous row if that was a day row,
    // else to row 1, in the same column. The second setCurrentCell arrives here with a day row, so
    // it does not recurse.
    connect(stgMain, &QTableWidget::currentCellChanged, this, [this](int row, int col, int oldRow, int oldCol) {
        // The header row is never the current cell.
        if (row == 0)
            SetCurrentCell(col, oldRow >= 1 ? oldRow : 1);
        Q_UNUSED(oldCol);
        stgMain->viewport()->update();
    });
    // The filters go only on children that exist now, so this call must follow the creation of
    // every control; children added later are not watched.
    WatchChildren();
    MakeCalendar();
}

TFrmCalender::~TFrmCalender() = default;

void TFrmCalender::WatchChildren()
{
    // The window's key preview: F12 and Esc close the pop-up from any control.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

// ---- Texts and dates -----------------------------------------------------------

QString TFrmCalender::FormatYMD(const QString& fmt, plat::TDateTime x) const
{
    // Both the order and the requested layout are upper-cased, so the lists below match a layout
    // given in any case.
    const QString S = HVSetupYMD.toUpper();
    QString f = fmt.toUpper();
    QString twoDigit = S;
    twoDigit.replace(QStringLiteral("YYYY"), QStringLiteral("YY"));
    static const QStringList full = {QStringLiteral("YYYY/MM/DD"), QStringLiteral("MM/DD/YYYY"),
                                     QStringLiteral("DD/MM/YYYY")};
    static const QStringList shortYear = {QStringLiteral("YY/MM/DD"), QStringLiteral("MM/DD/YY"),
                                          QStringLiteral("DD/MM/YY")};
    if (full.contains(f)) {
        f = S;
    } else if (shortYear.contains(f)) {
        f = twoDigit;
    } else if (f == QLatin1String("YYYY/MM") || f == QLatin1String("MM/YYYY")) {
        f = WithoutDay(S);
    } else if (f == QLatin1String("YY/MM") || f == QLatin1String("MM/YY")) {
        f = WithoutDay(twoDigit);
    } else if (f == QLatin1String("MM/DD") || f == QLatin1String("DD/MM")) {
        f = WithoutYear(S);
    } else {
        // Other formats, such as one with a time part, get each embedded date layout replaced by
        // S. Full layouts come before short ones, so the "YY/MM/DD" inside "YYYY/MM/DD" is not
        // half-replaced.
        for (const QString& layout : full + shortYear)
            f.replace(layout, S);
        const QString monthDay = WithoutYear(S);
        f.replace(QStringLiteral("MM/DD"), monthDay);
        f.replace(QStringLiteral("DD/MM"), monthDay);
    }
    return plat::FormatDateTime(f, x);
}

// A blank text gives 0. Any other text is first completed against the pop-up's order, the short
// date format and today's date. The completed form is used only if it parses as a date; otherwise
// the trimmed original is parsed as a date-time. If that fails too, the result is 0.
plat::TDateTime TFrmCalender::StrToYMD(const QString& Text) const
{
    const QString S = Text.trimmed();
    if (S.isEmpty())
        return 0;
    const QString completed = CompleteDateText(S, HVSetupYMD, plat::FormatSettings().ShortDateFormat, plat::Date(),
                                               TDateCompletion::dcCalendar);
    plat::TDateTime value = 0;
    const QString text = plat::TryStrToDate(completed, value) ? completed : S;
    if (!plat::TryStrToDateTime(text, value))
        return 0;
    return value;
}

bool TFrmCalender::IsHoliDay(const QString& strDate) const
{
    if (!UseHoliday)
        return false;
    // The holiday rules receive the year, month and day decoded from the parsed cell text.
    int y = 0, m = 0, d = 0;
    plat::DecodeDate(StrToYMD(strDate), y, m, d);
    return IsPublicHoliday(y, m, d);
}

// ---- Captions and font ---------------------------------------------------------

void TFrmCalender::SetCalCaption(const QString& sMon, const QString& sTue, const QString& sWed, const QString& sThu,
                                 const QString& sFri, const QString& sSat, const QString& sSun, const QString& sToday,
                                 const QString& sPrev, const QString& sNext, const QString& sOk,
                                 const QString& sCancel, const QString& sClear, const QString& sNowTime,
                                 const QString& sReturn)
{
    // Only row 0 of FSub holds captions. MakeCalendar never writes that row, so the captions
    // survive month changes.
    const QString names[7] = {sMon, sTue, sWed, sThu, sFri, sSat, sSun};
    for (int c = 0; c < 7; ++c)
        FSub[c][0] = names[c];
    bibNow->setText(sToday);
    bibPrev->setText(sPrev);
    bibNext->setText(sNext);
    Frame_TimeSet1->SetCalCaption(sOk, sCancel, sClear, sNowTime, sReturn);
    stgMain->viewport()->update();
}

// The family is always taken, the point size only when it is given; the grid takes just the family
// and keeps its own size.
void TFrmCalender::SetFontValue(const QFont& AFont)
{
    QFont f = font();
    f.setFamily(AFont.family());
    if (AFont.pointSize() > 0)
        f.setPointSize(AFont.pointSize());
    setFont(f);
    QFont grid = stgMain->font();
    grid.setFamily(f.family());
    stgMain->setFont(grid);
    Frame_TimeSet1->SetFontValue(AFont);
}

// ---- Month -------------------------------------------------------------------------

int TFrmCalender::ShownYear() const
{
    // The year is read from the first four characters of the year box, so the text that
    // SetYearText writes is the only record of the shown year.
    return edtYear->text().left(4).toInt();
}

int TFrmCalender::ShownMonth() const
{
    return cobMonth->currentIndex() + 1;
}

void TFrmCalender::SetYearText(int year)
{
    edtYear->setText(QString::number(year));
}

// Position 0 puts the year box on the left and the month combo on the right; any other value swaps
// them.
void TFrmCalender::SetEdtYearPos(int pos)
{
    FedtYearPos = pos;
    if (pos == 0) {
        edtYear->move(4, edtYear->y());
        cobMonth->move(80, cobMonth->y());
    } else {
        cobMonth->move(4, cobMonth->y());
        edtYear->move(80, edtYear->y());
    }
}

// A cell outside the grid gives an empty text, which StrToYMD turns into 0.
QString TFrmCalender::CellText(int Col, int Row) const
{
    if (Col < 0 || Col > 6 || Row < 0 || Row > 6)
        return {};
    return FSub[Col][Row];
}

// The combo's signal is blocked so that MakeCalendar runs once, after both the year and the month
// are set and before the cell of x is selected.
void TFrmCalender::SetDate(plat::TDateTime x)
{
    DateValue = x;
    SetYearText(plat::YearOf(x));
    {
        const QSignalBlocker block(cobMonth);
        cobMonth->setCurrentIndex(plat::MonthOf(x) - 1);
    }
    MakeCalendar();
    SelectDateCell(x);
}

void TFrmCalender::MakeCalendar()
{
    const int year = ShownYear();
    const int month = ShownMonth();
    plat::TDateTime first = 0;
    if (month < 1 || !plat::TryEncodeDate(year, month, 1, first))
        return;
    // Column 0 starts c days before the 1st. For example, a 1st with DayOfTheWeek 3 gives c = 2,
    // so the first cell holds the date two days earlier.
    const int c = plat::DayOfTheWeek(first) - 1;
    plat::TDateTime day = first - c;
    // December 9999 ends the dates: the cells after it stay empty.
    const plat::TDateTime last = plat::EncodeDate(kLastYear, 12, 31);
    // Fills all 42 cells from that start. Cells past 31 December 9999 get an empty text, so no
    // date beyond the end is formatted.
    for (int row = 1; row <= 6; ++row)
        for (int col = 0; col < 7; ++col, day += 1)
            FSub[col][row] = day <= last ? FormatYMD(QStringLiteral("YYYY/MM/DD"), day) : QString();
    stgMain->viewport()->update();
}

void TFrmCalender::SelectDateCell(plat::TDateTime x)
{
    // Matches on the same formatted text that MakeCalendar stored. If x is not among the 42 cells,
    // the current cell stays where it was.
    const QString text = FormatYMD(QStringLiteral("YYYY/MM/DD"), x);
    for (int row = 1; row <= 6; ++row)
        for (int col = 0; col < 7; ++col)
            if (FSub[col][row] == text) {
                SetCurrentCell(col, row);
                return;
            }
}

int TFrmCalender::CurrentCol() const
{
    return stgMain->currentColumn();
}

int TFrmCalender::CurrentRow() const
{
    return stgMain->currentRow();
}

void TFrmCalender::SetCurrentCell(int Col, int Row)
{
    // Clamps into the day rows, so a caller may pass row 0 or a row beyond 6 and still land on a
    // day cell.
    stgMain->setCurrentCell(std::clamp(Row, 1, 6), std::clamp(Col, 0, 6));
    stgMain->viewport()->update();
}

// Within a year it only moves the combo, whose signal rebuilds the grid. In December it sets
// January silently and lets the year step rebuild. It returns false only in December 9999, with
// nothing changed.
bool TFrmCalender::NextMonth()
{
    if (cobMonth->currentIndex() != 11) {
        cobMonth->setCurrentIndex(cobMonth->currentIndex() + 1);
        return true;
    }
    if (ShownYear() >= kLastYear)
        return false;
    {
        const QSignalBlocker block(cobMonth);
        cobMonth->setCurrentIndex(0);
    }
    SpinButton1DownClick();
    return true;
}

// Returns false only in January 1900. In January it sets December silently, and the step back one
// year rebuilds the grid.
bool TFrmCalender::PrevMonth()
{
    if (ShownYear() <= kFirstYear && cobMonth->currentIndex() == 0)
        return false;
    if (cobMonth->currentIndex() > 0) {
        cobMonth->setCurrentIndex(cobMonth->currentIndex() - 1);
        return true;
    }
    {
        const QSignalBlocker block(cobMonth);
        cobMonth->setCurrentIndex(11);
    }
    SpinButton1UpClick();
    return true;
}

// The next year keeps the shown month; a step past 9999 changes nothing.
void TFrmCalender::SpinButton1DownClick()
{
    const int year = ShownYear() + 1;
    if (year > kLastYear)
        return;
    SetYearText(year);
    MakeCalendar();
}

void TFrmCalender::SpinButton1UpClick()
{
    const int year = ShownYear() - 1;
    if (year < kFirstYear)
        return;
    SetYearText(year);
    MakeCalendar();
}

bool TFrmCalender::NextMonthAtLastRow()
{
    // Turns the month only from the last row; the caller then puts the cursor on row 1 of the new
    // grid.
    return CurrentRow() == 6 && NextMonth();
}

bool TFrmCalender::PrevMonthAtFirstRow()
{
    return CurrentRow() <= 1 && PrevMonth();
}

void TFrmCalender::ChooseCurrent()
{
    const plat::TDateTime day = StrToYMD(CellText(CurrentCol(), CurrentRow()));
    const plat::TDateTime time = Frame_TimeSet1->TimeValue();
    // Joins the whole-day part of the cell's date to the fractional part of the panel's time: day
    // 45000.0 and time 0.75 give 45000.75.
    DateValue = std::trunc(day) + (time - std::trunc(time));
    accept();
}

// ---- Colours -------------------------------------------------------------------

TCalCellColors TFrmCalender::CellColors(int Col, int Row) const
{
    // Each cell starts from the grid's own colours.
    TCalCellColors colors{clWindowText, clWindow};
    const QString text = CellText(Col, Row);
    const plat::TDateTime date = StrToYMD(text);
    int y = 0, m = 0, d = 0;
    plat::DecodeDate(date, y, m, d);
    // pale() fades the font of cells counted as a neighbouring month's day: row 1 with a day above
    // 7, or rows 5 and 6 with a day from 1 to 13. Red and blue keep their hue in a pale form, and
    // any other colour turns grey.
    auto pale = [&] {
        const bool neighbour = (Row == 1 && d > 7) || (Row >= 5 && d >= 1 && d <= 13);
        if (!neighbour)
            return;
        if (colors.Font == clRed)
            colors.Font = kPaleRed;
        else if (colors.Font == clBlue)
            colors.Font = kPaleBlue;
        else
            colors.Font = kPaleGrey;
    };
    // When the company calendar list is in use and holds a calendar for that year and month, that
    // calendar alone decides which days are red, and no weekday colouring is done. Otherwise
    // Sundays (column 6) are red, Saturdays are blue with CalType 1, and public holidays are red.
    const THVCal* company = nullptr;
    if (UseHVCalList && HVCalList().Count() > 0)
        company = HVCalList().GetHVCal(y, m);
    if (company) {
        pale();
        if (company->GetHoliDay(d)) {
            colors.Font = clRed;
            pale();
        }
    } else {
        if (Col == 6)
            colors.Font = clRed;
        if (Col == 5 && CalType == 1)
            colors.Font = clBlue;
        if (IsHoliDay(text))
            colors.Font = clRed;
        pale();
    }
    // Today's cell gets the kToday ground on top of any font choice. TodayValue is refreshed on
    // each showing.
    if (text == FormatYMD(QStringLiteral("YYYY/MM/DD"), TodayValue))
        colors.Brush = kToday;
    return colors;
}

// ---- Showing and placing ------------------------------------------------------

void TFrmCalender::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const QString order = HVSetupYMD.trimmed();
    // Each showing re-reads the order to place the year box and refreshes today. With ddtNow and
    // no value yet, DateValue takes the current moment, or only its whole-day part when
    // TimeDefault is ddtZero.
    SetEdtYearPos(order.isEmpty() || order.at(0).toUpper() == u'Y' ? 0 : 1);
    TodayValue = plat::Now();
    if (DefaultValueType == ddtNow && DateValue <= 0)
        DateValue = TimeDefault == ddtZero ? std::trunc(plat::Now()) : plat::Now();
    SetDate(DateValue);
    Frame_TimeSet1->SetTimeValue(DateValue);
    // The full width shows the time panel and hides the top X, because the panel has its own close
    // button; 192 shows only the date part.
    if (UseTimeSet) {
        resize(362, height());
        btnX->hide();
    } else {
        resize(192, height());
        btnX->show();
    }
    stgMain->setFocus();
}

void TFrmCalender::Place(const QRect& anchor, QWidget* reference)
{
    QScreen* screen = reference ? reference->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Falls back to 1024×768 when no screen is known. The available area keeps the pop-up off task
    // bars.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The width the showing will take.
    const QSize size(UseTimeSet ? 362 : 192, height());
    move(CalendarPlacement(anchor, size, available));
}

int TFrmCalender::ShowModal(QWidget* SG)
{
    // A control of its own window (no parent) is placed by the same mapping.
    if (!SG) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect s = screen->availableGeometry();
            move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
        }
    } else {
        Place(QRect(SG->mapToGlobal(QPoint(0, 0)), SG->size()), SG);
    }
    return exec();
}

int TFrmCalender::ShowModal(QAbstractItemView* SG)
{
    // For a grid, the anchor is the current cell's rectangle mapped from the viewport, so the
    // pop-up opens under the edited cell. A null view leaves the pop-up where it was.
    if (SG) {
        const QRect cell = SG->visualRect(SG->currentIndex());
        Place(QRect(SG->viewport()->mapToGlobal(cell.topLeft()), cell.size()), SG);
    }
    return exec();
}

// ---- Keys and mouse -------------------------------------------------------------

bool TFrmCalender::GridKey(int key)
{
    // Up on row 1 and Down on row 6 turn the month and land on the other end row, same column.
    // Right on column 6 and Left on column 0 wrap to the next or previous week, turning the month
    // at the grid's corners. True consumes the key; other Left and Right presses go to the grid
    // itself.
    const int row = CurrentRow();
    const int col = CurrentCol();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ChooseCurrent();
        return true;
    case Qt::Key_Up:
        // In January 1900 on row 1 neither branch applies, so the cursor stays where it is.
        if (PrevMonthAtFirstRow())
            SetCurrentCell(col, 6);
        else if (row > 1)
            SetCurrentCell(col, row - 1);
        return true;
    case Qt::Key_Down:
        if (NextMonthAtLastRow())
            SetCurrentCell(col, 1);
        else if (row < 6)
            SetCurrentCell(col, row + 1);
        return true;
    case Qt::Key_Right:
        if (col == 6) {
            if (NextMonthAtLastRow())
                SetCurrentCell(0, 1);
            else if (row < 6)
                SetCurrentCell(0, row + 1);
            return true;
        }
        return false;
    case Qt::Key_Left:
        if (col == 0) {
            if (PrevMonthAtFirstRow())
                SetCurrentCell(6, 6);
            else if (row > 1)
                SetCurrentCell(6, row - 1);
            return true;
        }
        return false;
    default: return false;
    }
}

bool TFrmCalender::MonthBoxKey(int key)
{
    // At the combo's ends, Up or Left in January and Down or Right in December turn the year
    // instead of stopping. At 1900 or 9999 the key is still consumed, so the combo cannot wrap on
    // its own.
    const int index = cobMonth->currentIndex();
    if (index == 0 && (key == Qt::Key_Up || key == Qt::Key_Left)) {
        if (ShownYear() > kFirstYear) {
            {
                const QSignalBlocker block(cobMonth);
                cobMonth->setCurrentIndex(11);
            }
            SpinButton1UpClick();
        }
        return true;
    }
    if (index == 11 && (key == Qt::Key_Down || key == Qt::Key_Right)) {
        if (ShownYear() < kLastYear) {
            {
                const QSignalBlocker block(cobMonth);
                cobMonth->setCurrentIndex(0);
            }
            SpinButton1DownClick();
        }
        return true;
    }
    return false;
}

void TFrmCalender::YearBoxKey(int key)
{
    // Up and Left step to the previous year, Down and Right to the next; the filter does not
    // consume these keys.
    if (key == Qt::Key_Up || key == Qt::Key_Left)
        SpinButton1UpClick();
    else if (key == Qt::Key_Down || key == Qt::Key_Right)
        SpinButton1DownClick();
}

bool TFrmCalender::eventFilter(QObject* watched, QEvent* event)
{
    // Sees every child that WatchChildren covered: F12 and Esc close the pop-up from any control,
    // and keys on the grid and the month combo may be consumed here.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F12 || key == Qt::Key_Escape) {
            reject();
            return true;
        }
        if (watched == stgMain)
            return GridKey(key);
        if (watched == cobMonth)
            return MonthBoxKey(key);
        if (watched == edtYear)
            YearBoxKey(key);
    } else if (event->type() == QEvent::Wheel && (watched == stgMain || watched == stgMain->viewport())) {
        // Wheel down acts as Down and wheel up as Up, one row per event whatever the delta. The
        // wheel is always consumed, so the grid never scrolls.
        const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (dy != 0)
            GridKey(dy < 0 ? Qt::Key_Down : Qt::Key_Up);
        return true;
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == panTop) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmCalender::keyPressEvent(QKeyEvent* event)
{
    // Handles key presses that reach the dialog itself rather than one of its children.
    if (event->key() == Qt::Key_F12 || event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrmCalender::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    reject();
}

// ---- The shared pop-up ---------------------------------------------------------

TFrmCalender* GetCalendarForm()
{
    // Built only once; later calls return the same form with whatever fields callers have set
    // since.
    if (GCalendar)
        return GCalendar.get();
    GCalendar = std::make_unique<TFrmCalender>();
    TFrmCalender* form = GCalendar.get();
    // The form takes no focus itself. The view font from the resource store supplies the family
    // and the size, each only when it is given.
    form->setFocusPolicy(Qt::NoFocus);
    form->CalType = HVSetUp().Use_CalendarType;
    form->UseHVCalList = true;
    THVResource& store = HVResource();
    store.getFontValue(ctView);
    const TCaptionTypeRec& rec = store.FontValue();
    QFont font = form->font();
    if (!rec.Name.isEmpty())
        font.setFamily(rec.Name);
    if (rec.Size > 0)
        font.setPointSize(rec.Size);
    form->SetFontValue(font);
    // Captions are looked up by key in the message store and replace the fixed ones set by the
    // constructor.
    auto text = [](const char* key) { return gloOrvelLib_GetCaption(QString::fromLatin1(key)); };
    form->SetCalCaption(text("WMON"), text("WTUE"), text("WWED"), text("WTHU"), text("WFRI"), text("WSAT"),
                        text("WSUN"), text("TODAY"), text("PREVMONTH-S"), text("NEXTMONTH-S"), text("E_OK"),
                        text("K_CANCEL"), text("CLEAR"), text("NOWTIME"), text("RETURN"));
    return form;
}

TFrmCalender* CalendarFormIfAny()
{
    return GCalendar.get();
}

void FreeCalendarForm()
{
    // Destroys the form; the next GetCalendarForm builds a fresh one and reads the settings again.
    GCalendar.reset();
}
