#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QString>

#include "controls/hv_kit.h"
#include "platform/datetime.h"

class QAbstractItemView;
class QPushButton;
class QTableWidget;
class QToolButton;
class TFrame_TimeSet;
class THVCombobox;
class THVEditStr;

enum TDefaultDayValueType
{
    ddtZero,
    ddtNow,
};

// The colours of one day cell: font and ground, in the settings' notation.
struct TCalCellColors
{
    TColor Font;
    TColor Brush;
    bool operator==(const TCalCellColors&) const = default;
};

// Where the pop-up goes for an anchor rectangle in global coordinates: just
// below it, above it when there is no room below, shifted left to stay on
// the screen's available area.
QPoint CalendarPlacement(const QRect& Anchor, const QSize& PopupSize, const QRect& Screen);

// The date pop-up of the date edits: one month as six weeks from Monday, the
// neighbouring months' days pale, Sundays and holidays red, Saturdays blue
// with CalType 1, today on a light-red ground, and optionally the time
// panel. It is a frameless modal dialog (a Qt pop-up would close on any
// click outside it); it ends with Accepted (mrOk) and the chosen moment in
// DateValue, or Rejected (mrCancel) on every other way out. F12 and Esc close
// it from any of its controls.
//
// The month is laid out in a hidden grid of date texts (the pop-up's order),
// rows 1 to 6 under the weekday header of row 0; the visible grid shows their
// day numbers. The current cell is always in rows 1 to 6. Months run from
// January 1900 to December 9999.
class TFrmCalender : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmCalender(QWidget* parent = nullptr);
    ~TFrmCalender() override;

    // Places the pop-up under SG (a control, or the current cell of a grid)
    // and shows it modally; QDialog::Accepted or QDialog::Rejected.
    int ShowModal(QWidget* SG);
    int ShowModal(QAbstractItemView* SG);

    void SetCalCaption(const QString& sMon, const QString& sTue, const QString& sWed, const QString& sThu,
                       const QString& sFri, const QString& sSat, const QString& sSun, const QString& sToday,
                       const QString& sPrev, const QString& sNext, const QString& sOk, const QString& sCancel,
                       const QString& sClear, const QString& sNowTime, const QString& sReturn);
    void SetFontValue(const QFont& AFont);
    // False unless UseHoliday is on; otherwise the public-holiday rules for
    // the date that the text (a cell text) gives.
    bool IsHoliDay(const QString& strDate) const;

    // The date in the pop-up's order (the format names the layout).
    QString FormatYMD(const QString& fmt, plat::TDateTime x) const;
    // A cell text back to a date; 0 for a blank or unreadable text.
    plat::TDateTime StrToYMD(const QString& S) const;

    // ---- Month and cells (the pop-up's own steps; tests drive them) --------
    void SetDate(plat::TDateTime x);
    void MakeCalendar();
    void SelectDateCell(plat::TDateTime x);
    bool NextMonth();
    bool PrevMonth();
    bool NextMonthAtLastRow();
    bool PrevMonthAtFirstRow();
    void SpinButton1DownClick(); // next year
    void SpinButton1UpClick();   // previous year
    void SetEdtYearPos(int pos);
    // The hidden text of a cell (row 0: the weekday names).
    QString CellText(int Col, int Row) const;
    // The colours a day cell is drawn with (row 1 to 6).
    TCalCellColors CellColors(int Col, int Row) const;
    int CurrentCol() const;
    int CurrentRow() const;
    void SetCurrentCell(int Col, int Row);
    // Chooses the current cell: DateValue := its day + the panel's time.
    void ChooseCurrent();
    // The year and month shown.
    int ShownYear() const;
    int ShownMonth() const;

    QIcon ButtonImg() const { return FButtonImg; }

    plat::TDateTime TodayValue = 0;
    bool m_bCursorMoveF = false;
    int FedtYearPos = 0;
    plat::TDateTime DateValue = 0;
    QString HVSetupYMD;
    bool UseTimeSet = false;
    TDefaultDayValueType TimeDefault = ddtNow;
    bool UseHoliday = false;
    TDefaultDayValueType DefaultValueType = ddtZero;
    int CalType = 0;
    bool UseHVCalList = true;

    THVEditStr* edtYear = nullptr;
    THVCombobox* cobMonth = nullptr;
    QToolButton* btnX = nullptr;
    QTableWidget* stgMain = nullptr;
    QPushButton* bibPrev = nullptr;
    QPushButton* bibNow = nullptr;
    QPushButton* bibNext = nullptr;
    TFrame_TimeSet* Frame_TimeSet1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool GridKey(int key);
    bool MonthBoxKey(int key);
    void YearBoxKey(int key);
    void SetYearText(int year);
    void Place(const QRect& anchor, QWidget* reference);
    void WatchChildren();

    QString FSub[7][7];
    QIcon FButtonImg;
    QWidget* panTop = nullptr;
};

// The one pop-up of the date edits, created on first use with the settings'
// calendar type and the resource store's view font and captions.
TFrmCalender* GetCalendarForm();
// The pop-up when it exists, else nullptr.
TFrmCalender* CalendarFormIfAny();
// Frees the shared pop-up (the kit's shutdown).
void FreeCalendarForm();
