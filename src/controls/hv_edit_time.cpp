/*
 * Converts the time edit's "hh:mm" text to and from a time value or an hour × 100 + minute
 * integer, with CompleteTime inserting the missing colon. Key filtering lets through only digits,
 * ":" and control characters. DoExit completes and reformats the text; when the text cannot be
 * read, it defers an error message and a focus return and skips the inherited exit steps. The
 * destructor and BoundsChanged keep a linked date edit in step: the link back to this edit is
 * cleared, and the calendar button is realigned when this edit moves.
 */
#include "controls/hv_edit_time.h"

#include <QTimer>

#include "controls/hv_edit_date.h"
#include "util/form_position.h"
#include "util/orvel_messages.h"
#include "platform/date_format.h"
#include "platform/exception.h"

namespace {

QString TimeText(int hour, int minute)
{
    // Pads both parts to two digits: hour 9 and minute 5 give "09:05". Values above 99 are written
    // out in full, not clipped.
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

QString TimeText(plat::TDateTime value)
{
    int h = 0, m = 0, s = 0, ms = 0;
    plat::DecodeTime(value, h, m, s, ms);
    return TimeText(h, m);
}

} // namespace

THVEditTime::THVEditTime(QWidget* parent) : THVLabeledEdit(parent)
{
    setObjectName(QStringLiteral("HVEditTime"));
    SetMaxLength(5);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    SetValue(0);
}

THVEditTime::~THVEditTime()
{
    // The link is cleared only when the date edit still points at this edit, so a date edit
    // already bound to another control is left alone.
    if (FHVEditDate && FHVEditDate->BelongedControl() == this)
        FHVEditDate->SetBelongedControl(nullptr);
}

QString THVEditTime::CompleteTime(const QString& text)
{
    const QString t = text.trimmed();
    // Runs only when neither position 1 nor position 2 holds a colon: "930" becomes "9:30" and
    // "1745" becomes "17:45". Texts of five or more characters pass through trimmed.
    if (t.size() > 2 && t.at(1) != u':' && t.at(2) != u':') {
        if (t.size() == 3)
            return t.left(1) + u':' + t.mid(1, 2);
        if (t.size() == 4)
            return t.left(2) + u':' + t.mid(2, 2);
    }
    return t;
}

plat::TDateTime THVEditTime::Value() const
{
    const QString t = CompleteTime(text());
    plat::TDateTime value = 0;
    if (t.isEmpty() || !plat::TryStrToTime(t, value))
        return 0;
    return value;
}

void THVEditTime::SetValue(plat::TDateTime value)
{
    setText(TimeText(value));
}

int THVEditTime::IntValue() const
{
    if (text().isEmpty())
        return 0;
    // Reads the raw text without CompleteTime, unlike Value.
    const plat::TDateTime value = plat::StrToTime(text());
    int h = 0, m = 0, s = 0, ms = 0;
    plat::DecodeTime(value, h, m, s, ms);
    return h * 100 + m;
}

void THVEditTime::SetIntValue(int value)
{
    // Integer division splits 930 into hour 9 and minute 30, which gives "09:30".
    setText(TimeText(value / 100, value % 100));
}

void THVEditTime::FilterKeyPress(QChar& key)
{
    THVLabeledEdit::FilterKeyPress(key);
    // Control characters below 32, such as backspace, pass through; any other character except a
    // digit or ':' is replaced by a null character.
    if (key.unicode() >= 32 && key != u':' && !(key >= u'0' && key <= u'9'))
        key = QChar();
}

void THVEditTime::DoExit()
{
    // While HVFocusReturning is set, the text is neither completed nor checked, and only the
    // inherited exit runs.
    if (!HVFocusReturning()) {
        setText(CompleteTime(text()));
        if (!text().isEmpty()) {
            plat::TDateTime value = 0;
            if (!plat::TryStrToTime(text(), value)) {
                // The message and the return of the focus come after the
                // focus change; the exit steps (colours, OnExit) do not run.
                QPointer<THVEditTime> self(this);
                QTimer::singleShot(0, this, [self] {
                    gloOrvelLib_MessageDlg(gloOrvelLib_GetCaption(QStringLiteral("ERRORTIMEVALUE")), mtError, {mbOK},
                                           0);
                    // The guard skips the focus return if the edit was destroyed while the message
                    // box was open.
                    if (self)
                        gloOrvelLib_SafeSetFocus(self);
                });
                return;
            }
            // Writes the parsed value back in the fixed form, so "9:30" becomes "09:30".
            setText(TimeText(value));
        }
    }
    THVLabeledEdit::DoExit();
}

void THVEditTime::BoundsChanged()
{
    THVLabeledEdit::BoundsChanged();
    if (FHVEditDate && FHVEditDate->BelongedControl() == this && FHVEditDate->UseCalender())
        FHVEditDate->AlignCalendarButton();
}
