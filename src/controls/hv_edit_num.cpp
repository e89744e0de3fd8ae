/*
 * Implements a number edit that rebuilds its whole text on every key instead of letting the line
 * edit insert characters. Digits and the point are appended, the sign is prepended, thousands
 * separators are regrouped each time, and integer and fraction digits are bounded by MaxLength and
 * Decimal. Paste, middle click, the context menu and drop all go through PasteText, which accepts
 * only text that converts and still fits once formatted. DoEnter records the text, and DoExit
 * normalises it through FormatValue. When a THVCombobox is coupled, the number is kept equal to
 * the combo's item index in both directions.
 */
#include "controls/hv_edit_num.h"

#include <cmath>
#include <limits>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>

#include "controls/hv_combobox.h"
#include "platform/codepage.h"
#include "platform/float_format.h"
#include "platform/format_settings.h"
#include "platform/text.h"
#include "util/hv_setup.h"

// Removes every comma wherever it stands, so "1,2,3" reads as 123.
QString DelComma(const QString& s)
{
    QString result = s;
    result.remove(u',');
    return result;
}

QString AddComma(const QString& s)
{
    const qsizetype point = s.indexOf(u'.');
    QString head = DelComma(point < 0 ? s : s.left(point));
    const QString tail = point < 0 ? QString() : s.mid(point);
    QString sign;
    if (head.startsWith(u'-')) {
        sign = QStringLiteral("-");
        head.remove(0, 1);
    }
    QString grouped;
    const qsizetype n = head.size();
    // A comma goes before each position whose count of remaining digits is a multiple of three.
    // For "-1234567.89" the head is "1234567" (n 7), so commas go before i 1 and 4, giving
    // "-1,234,567.89".
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            grouped.append(u',');
        grouped.append(head.at(i));
    }
    return sign + grouped + tail;
}

THVEditNum::THVEditNum(QWidget* parent) : THVLabeledEdit(parent)
{
    // The default limit of ten counts the characters of the formatted text, commas and point
    // included.
    SetMaxLength(10);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Input-method text would bypass the key filter.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAcceptDrops(true);
}

bool THVEditNum::TryValue(const QString& text, double& value) const
{
    value = 0;
    // An empty text or a lone "-" reads as 0 and counts as readable, so the sign key can start a
    // number.
    if (text.isEmpty() || text == QLatin1String("-"))
        return true;
    // Commas are removed before conversion, and the program's format settings supply the decimal
    // separator.
    return plat::TryStrToFloat(DelComma(text), value, plat::FormatSettings());
}

double THVEditNum::Value() const
{
    double value = 0;
    if (!TryValue(text(), value))
        return 0;
    return value;
}

std::int64_t THVEditNum::IntValue64() const
{
    const double v = std::trunc(Value());
    // Infinite values and magnitudes from 9.2e18 upward saturate to the int64 limit of their sign
    // instead of going through the cast.
    if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18)
        return v < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
}

int THVEditNum::IntValue() const
{
    const std::int64_t v = IntValue64();
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

void THVEditNum::SetIntValue(int value)
{
    // With the zero-blank option, 0 is written as an empty text, which Value reads back as 0.
    if (FNumOptions.Contains(noZeroSP) && value == 0) {
        setText(QString());
        return;
    }
    const QString s = plat::IntToStr(value);
    setText(FNumOptions.Contains(noComma) ? AddComma(s) : s);
}

QString THVEditNum::FormatValue(double x) const
{
    if (FNumOptions.Contains(noZeroSP) && x == 0)
        return QString();
    int d = FDecimal;
    const QString shortest = plat::FloatToStr(x, plat::FormatSettings());
    const qsizetype point = shortest.indexOf(plat::FormatSettings().DecimalSeparator);
    const qsizetype intLength = point < 0 ? shortest.size() : point;
    // Integer and fraction digits stay within 15.
    const qsizetype f = 15 - intLength;
    // For 1234567890123.5 the shortest text has 13 integer digits, so f is 2 and a Decimal of 4
    // drops to 2. With 15 or more integer digits no decimals are shown. When f is 3 or more,
    // Decimal stays as set.
    if (f <= 0)
        d = 0;
    else if (f == 1 && d > 1)
        d = 1;
    else if (f == 2 && d > 2)
        d = 2;
    // The value is written in fixed notation with 18 significant digits and d decimals, and commas
    // are added only with the noComma option.
    const QString s = plat::FloatToStrF(x, plat::ffFixed, 18, std::min(d, 18), plat::FormatSettings());
    return FNumOptions.Contains(noComma) ? AddComma(s) : s;
}

void THVEditNum::SetValue(double value)
{
    setText(FormatValue(value));
}

void THVEditNum::SetInputKind(TEditNumInputKind value)
{
    FInputKind = value;
    if (value == nikSuryo) {
        try {
            // A setup failure keeps the current Decimal.
            FDecimal = HVSetUp().SuryoDecimal();
        } catch (...) {
        }
    }
    // Once the edit is loaded, the current text is rewritten with the new number of decimals.
    if (IsLoaded())
        SetValue(Value());
}

bool THVEditNum::ValidIndex(std::int64_t index) const
{
    return FComboBox && index >= 0 && index < FComboBox->count();
}

void THVEditNum::SetComboBox(THVCombobox* value)
{
    FComboBox = value;
    // Checking the back pointer first stops the two setters from calling each other without end.
    if (value && value->HVEditNum() != this)
        value->SetHVEditNum(this);
}

void THVEditNum::Change()
{
    THVLabeledEdit::Change();
    if (!FComboBox)
        return;
    const std::int64_t index = IntValue64();
    // Selecting from code fires no Change of the combo box: no feedback.
    if (ValidIndex(index)) {
        if (index != FComboBox->currentIndex())
            FComboBox->setCurrentIndex(static_cast<int>(index));
    } else if (index != -1) {
        // An index that matches no item turns the text into "-1"; the Change this raises reads -1
        // and stops there.
        SetIntValue(-1);
    }
}

void THVEditNum::DoEnter()
{
    THVLabeledEdit::DoEnter();
    FEnterText = text();
}

void THVEditNum::DoExit()
{
    // Comparing with the text on entry tells whether the user changed anything during the visit.
    const bool unchanged = text() == FEnterText;
    // An empty text or lone "-" becomes "0" unless the zero-blank option is on; SetValue then
    // reformats whatever converts, and an unreadable text becomes 0.
    if ((text().isEmpty() || text() == QLatin1String("-")) && !FNumOptions.Contains(noZeroSP))
        setText(QStringLiteral("0"));
    double value = 0;
    if (!TryValue(text(), value))
        value = 0;
    SetValue(value);
    // Formatting can add commas and decimals; the result is measured against MaxLength in system
    // code-page bytes.
    if (MaxLength() > 0 && plat::SystemByteLengthLossy(text()) > MaxLength()) {
        // A text the user did not touch is never lost by tabbing through it.
        setText(unchanged ? FEnterText : QString());
    }
    // Modified means the final text differs from the text on entry, not merely that a key was
    // pressed.
    setModified(text() != FEnterText);
    THVLabeledEdit::DoExit();
}

void THVEditNum::KeyPress(QChar& key)
{
    const bool digit = key >= u'0' && key <= u'9';
    // Only digits typed into an edit with a combo box take the index route; everything else goes
    // through the base class.
    if (!FComboBox || !digit) {
        THVLabeledEdit::KeyPress(key);
        return;
    }
    const int d = key.digitValue();
    const std::int64_t before = IntValue64();
    THVLabeledEdit::KeyPress(key);
    if (!FComboBox)
        return;
    const std::int64_t after = IntValue64();
    // Typed digits either extend the index or pick a single-digit item. In a 15-item combo, "1"
    // then "2" selects 12, while "9" then "3" makes 93, which matches no item, so item 3 is
    // chosen. A digit with no item of its own counts only when the combined number matches an
    // item.
    if (ValidIndex(d)) {
        FComboBox->setCurrentIndex(after != before && ValidIndex(after) ? static_cast<int>(after) : d);
    } else if (ValidIndex(after) && after != FComboBox->currentIndex()) {
        FComboBox->setCurrentIndex(static_cast<int>(after));
    }
    // The text is rewritten as the combo's current index and the key is consumed, so the index
    // chosen above is all that the typing changes.
    SetIntValue(FComboBox->currentIndex());
    end(false);
    key = QChar();
}

void THVEditNum::FilterKeyPress(QChar& key)
{
    THVLabeledEdit::FilterKeyPress(key);
    if (key.isNull())
        return;
    // Ctrl+C (0x03) passes unchanged so copying still works; Ctrl+V (0x16) becomes a checked
    // paste.
    if (key == QChar(0x03))
        return;
    if (key == QChar(0x16)) {
        if (!isReadOnly())
            PasteText(QApplication::clipboard()->text());
        key = QChar();
        return;
    }
    if (isReadOnly()) {
        // A read-only edit acts only on Enter, which moves to the next control; other keys are
        // returned untouched.
        if (key == u'\r') {
            HVMoveFocus(this, true);
            key = QChar();
        }
        return;
    }
    const QString t = text();
    const bool selection = hasSelectedText();
    const int maxLength = MaxLength();
    const bool comma = FNumOptions.Contains(noComma);
    // Backspace always removes the last character, wherever the caret is, and regroups: "1,234"
    // becomes "1,23" and then "123".
    if (key == u'\b') {
        if (selection)
            setText(QString());
        else if (!t.isEmpty())
            setText(comma ? AddComma(t.left(t.size() - 1)) : t.left(t.size() - 1));
        end(false);
    } else if (key == u'-') {
        // The sign keys work only with the noMinus option, and a "-" is added only if the text has
        // room for it.
        if (FNumOptions.Contains(noMinus)) {
            if (selection)
                setText(QStringLiteral("-"));
            else if (!t.startsWith(u'-') && (maxLength <= 0 || t.size() < maxLength))
                setText(u'-' + t); // within the digits' bound, so leaving never empties it
            end(false);
        }
    } else if (key == u'+') {
        if (FNumOptions.Contains(noMinus)) {
            if (t.startsWith(u'-'))
                setText(t.mid(1));
            end(false);
        }
    } else if (key == u'.') {
        if (FDecimal > 0) {
            if (selection) {
                setText(QStringLiteral("0."));
            } else if (!t.contains(u'.')) {
                const QString next = (t.isEmpty() || t == QLatin1String("-") ? t + u'0' : t) + u'.';
                // The point must leave room for Decimal digits: with MaxLength 10 and Decimal 2,
                // "1234567" may take it (8 characters) but "12345678" may not.
                if (maxLength <= 0 || next.size() <= maxLength - FDecimal)
                    setText(next);
            }
            end(false);
        }
    } else if (key >= u'0' && key <= u'9') {
        bool refused = false;
        // With MaxLength 10 and Decimal 2, up to 7 characters are accepted before a point and 2
        // after it, so 7 + 1 + 2 fill the limit; commas count as characters here.
        if (!selection && maxLength > 0) {
            if (t.size() >= maxLength)
                refused = true;
            else if (FDecimal > 0) {
                const qsizetype point = t.indexOf(u'.');
                if (point >= 0)
                    refused = t.size() - point - 1 >= FDecimal;
                else
                    refused = t.size() >= maxLength - FDecimal - 1;
            }
        } else if (!selection && FDecimal > 0) {
            const qsizetype point = t.indexOf(u'.');
            refused = point >= 0 && t.size() - point - 1 >= FDecimal;
        }
        if (!refused) {
            // A selection is always replaced as a whole, never in part.
            if (selection)
                setText(QString(key));
            else
                setText(comma ? AddComma(t + key) : t + key);
            end(false);
        }
    }
    // Every key that reaches this point is consumed: any change to the text has already been made
    // above, and other characters are dropped.
    key = QChar();
}

bool THVEditNum::PasteText(const QString& pasted)
{
    QString result = text();
    // The candidate text is built as a paste would leave it, at the caret or over the selection,
    // with blanks around the pasted text trimmed.
    int start = cursorPosition();
    if (hasSelectedText()) {
        start = selectionStart();
        result.remove(start, selectedText().size());
    }
    result.insert(start, pasted.trimmed());
    double value = 0;
    const QString raw = DelComma(result);
    // An empty or unconvertible result is rejected and the edit is left unchanged.
    if (raw.isEmpty() || !plat::TryStrToFloat(raw, value, plat::FormatSettings()))
        return false;
    const QString formatted = FormatValue(value);
    // Whether the text fits is judged on its formatted form, in system code-page bytes.
    if (MaxLength() > 0 && plat::SystemByteLengthLossy(formatted) > MaxLength())
        return false;
    const QString shown = FNumOptions.Contains(noComma) ? AddComma(raw) : raw;
    // The pasted digits are kept as typed, only regrouped, unless that text is longer than
    // MaxLength in characters; in that case the formatted text is shown.
    setText(MaxLength() > 0 && shown.size() > MaxLength() ? formatted : shown);
    end(false);
    return true;
}

void THVEditNum::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        // The selection paste of X11 goes through the same check.
        if (!isReadOnly() && QApplication::clipboard()->supportsSelection())
            PasteText(QApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    THVLabeledEdit::mouseReleaseEvent(event);
    // After the base release, a left click selects the whole text when ClickSelText is on.
    if (event->button() == Qt::LeftButton && FClickSelText)
        selectAll();
}

void THVEditNum::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : menu->actions()) {
        // Qt names the standard actions only by their (translated) texts.
        if (action->objectName() == QLatin1String("edit-paste") ||
            action->text().startsWith(QCoreApplication::translate("QLineEdit", "&Paste"))) {
            // The action's existing connections are removed, so Paste runs only through the
            // checked path.
            action->disconnect();
            connect(action, &QAction::triggered, this, [this] { PasteText(QApplication::clipboard()->text()); });
        }
    }
    menu->popup(event->globalPos());
}

void THVEditNum::dragEnterEvent(QDragEnterEvent* event)
{
    if (!isReadOnly() && event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void THVEditNum::dragMoveEvent(QDragMoveEvent* event)
{
    if (!isReadOnly() && event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void THVEditNum::dropEvent(QDropEvent* event)
{
    if (isReadOnly() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Dropped text goes where pasted text goes (at the caret, over a selection).
    PasteText(event->mimeData()->text());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

THVCombobox* THVEditNum::ComboBox() const
{
    return FComboBox;
}
