/*
 * Loads the box's items from one resource text, keeps the user's changes apart from the program's,
 * and keeps a caption label and a number edit beside the box. SetHVResourceKey loads the items
 * with nothing selected. Loaded runs once, at the first showing, and selects the HVIndex default
 * and places the coupled parts. Change runs only on activated and on text typed into the editor,
 * which ConnectEditor connects once per editor. FitText shortens the shown text for paintEvent
 * when Omit is on. The owned label and number edit live in the parent widget and follow the box's
 * geometry, visibility, enabled state and parent through the event handlers.
 */
#include "controls/hv_combobox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyle>
#include <QStylePainter>

#include "controls/hv_edit_num.h"
#include "controls/hv_label.h"
#include "platform/codepage.h"
#include "platform/text.h"
#include "util/orvel_messages.h"

namespace {

// Styles that drop a pick-only list as a menu ignore the visible row count;
// the kit's lists always drop as a list of DropDownCount rows.
class TListPopupStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Zero asks for a plain list view under the box, so setMaxVisibleItems bounds its rows.
        if (hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

THVCombobox::THVCombobox(QWidget* parent) : QComboBox(parent), THVKitControl(this)
{
    // The proxy wraps a new instance of the application's style. setStyle takes no ownership, so
    // the box parents the style itself.
    auto listStyle = new TListPopupStyle(QApplication::style()->name());
    listStyle->setParent(this);
    setStyle(listStyle);
    setMaxVisibleItems(8);
    setInputMethodHints(Qt::ImhPreferLatin);
    // Picking an item, arrow keys and typing are the user's; code selecting
    // an item fires no Change.
    connect(this, &QComboBox::activated, this, [this] { Change(); });
    // Connects the editor that exists now. An editor made later by setEditable arrives as
    // ChildAdded in event, which calls this again.
    ConnectEditor();
}

THVCombobox::~THVCombobox()
{
    HVDeleteOwned(FOwnLabel);
    HVDeleteOwned(FOwnEditNum);
}

void THVCombobox::ConnectEditor()
{
    QLineEdit* editor = lineEdit();
    // Connecting the same editor twice would fire Change twice per keystroke.
    if (!editor || editor == FConnectedEditor)
        return;
    FConnectedEditor = editor;
    connect(editor, &QLineEdit::textEdited, this, [this] { Change(); });
}

// ---- Items -------------------------------------------------------------------

void THVCombobox::SetHVResourceKey(const QString& value)
{
    FHVResourceKey = value;
    // An empty key is stored but leaves the current items as they are.
    if (value.isEmpty())
        return;
    clear();
    const QString text = HVResourceText(value);
    // An empty text gives no items; an empty piece after the last ";" none.
    if (!text.isEmpty()) {
        // "A;B;" gives the items A and B, while a lone ";" gives one empty item.
        QStringList pieces = text.split(u';');
        if (pieces.size() > 1 && pieces.back().isEmpty())
            pieces.removeLast();
        addItems(pieces);
    }
    setCurrentIndex(-1);
}

void THVCombobox::SetHVIndex(int value)
{
    // Reloading first makes the index be checked against the current items, and it clears the
    // selection even when the index is unchanged. With three items, -1 to 2 are accepted and 3 is
    // refused, which keeps the old index. Only the number is stored here; Loaded selects it.
    if (!FHVResourceKey.isEmpty())
        SetHVResourceKey(FHVResourceKey);
    if (value == FHVIndex)
        return;
    if (value > count() - 1 || value < -1) {
        // A language file that lacks the key or a piece must not keep a
        // window shut: the default is refused, not raised.
        qDebug() << "THVCombobox" << objectName() << ": default index" << value << "is beyond the" << count()
                 << "items; nothing is selected";
        return;
    }
    FHVIndex = value;
}

void THVCombobox::Loaded()
{
    if (FLoaded)
        return;
    FLoaded = true;
    ConnectEditor();
    // Editable boxes, and boxes that already show a selection, keep what they have.
    if (!isEditable() && currentIndex() == -1 && FHVIndex >= 0 && FHVIndex < count())
        setCurrentIndex(FHVIndex);
    gloOrvelLib_SetComboListStyleCtl(this);
    // The number edit is placed before the label, because PlaceLabel aligns the label with the
    // number edit's geometry.
    PlaceEditNum();
    PlaceLabel();
    FitText();
}

void THVCombobox::showEvent(QShowEvent* event)
{
    // Later showings find FLoaded set, so this does nothing after the first.
    Loaded();
    QComboBox::showEvent(event);
}

void THVCombobox::Invalidate()
{
    FitText();
    update();
}

void THVCombobox::LanguageChanged()
{
    if (!FHVResourceKey.isEmpty()) {
        // Reloading clears the items and the selection, so the index and the typed text are saved
        // first. The index is restored only if the new language still has that many items.
        const int index = currentIndex();
        const QString editText = isEditable() ? currentText() : QString();
        SetHVResourceKey(FHVResourceKey);
        if (index >= 0 && index < count())
            setCurrentIndex(index);
        if (isEditable())
            setEditText(editText);
    }
    Invalidate();
}

// ---- Font and fitting -----------------------------------------------------------

void THVCombobox::SetCaptionType(TCaptionType value)
{
    gloOrvelLib_SetComboListStyleCtl(this);
    FCaptionType = value;
    // With FontControl off, the font is left as it is.
    if (FFontControl)
        HVApplyFont(this, FCaptionType);
}

void THVCombobox::SetFontControl(bool value)
{
    gloOrvelLib_SetComboListStyleCtl(this);
    FFontControl = value;
    if (FFontControl)
        HVApplyFont(this, FCaptionType);
}

void THVCombobox::SetOmit(bool value)
{
    FOmit = value;
    FitText();
}

void THVCombobox::FitText()
{
    // Only what is shown is shortened; the text itself (typed text or the
    // selection) stays, and the hint carries it in full.
    SetHint(QString());
    // This is cleared to a null string so that paintEvent draws the plain current text when
    // nothing is shortened.
    FShownText.clear();
    if (!FOmit || currentText().isEmpty()) {
        update();
        return;
    }
    // Width - 20, or less where the style's text field is narrower.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // A box 150 wide with a field 120 wide gets min(130, 116) = 116.
    const int available = std::min(width() - 20, field.width() - 4);
    const auto [caption, full] = HVFitCaption(false, currentText(), FMaxLength, available, false, true, fontMetrics());
    // Only a non-empty second result switches the box to the shortened caption and puts the second
    // result in the hint.
    if (!full.isEmpty()) {
        FShownText = caption;
        SetHint(full);
    }
    update();
}

void THVCombobox::paintEvent(QPaintEvent* event)
{
    // Editable boxes draw their text in the line edit, so only pick-only boxes show the shortened
    // caption.
    if (FShownText.isNull() || isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = FShownText;
    // The frame and arrow are drawn first, then the label, with the shortened text in place of the
    // current one.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// ---- Change ----------------------------------------------------------------------

void THVCombobox::Change()
{
    // OnChange runs before the cut, so the handler sees the text as it was typed.
    if (OnChange)
        OnChange(this);
    if (isEditable() && FMaxLength > 0 && plat::SystemByteLengthLossy(currentText()) > FMaxLength) {
        // MaxLength characters, never half a surrogate pair.
        const QString cut = plat::LeftCut(currentText(), FMaxLength);
        // setEditText is not a user edit, so textEdited does not fire and Change does not run
        // again.
        setEditText(cut);
        if (lineEdit()) {
            lineEdit()->deselect();
            lineEdit()->setCursorPosition(static_cast<int>(cut.size()));
        }
    }
    if (FOmit)
        FitText();
    if (FHVEditNum)
        FHVEditNum->SetIntValue(currentIndex());
}

// ---- Keys and focus ---------------------------------------------------------------

void THVCombobox::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    bool moved = false;
    // With the default options, Return, Left and Right move the focus, while Up and Down still
    // step through the items.
    if (key == Qt::Key_Left && FMoveOptions.Contains(moLeft)) {
        HVMoveFocus(this, false);
        moved = true;
    } else if (key == Qt::Key_Right && FMoveOptions.Contains(moRight)) {
        HVMoveFocus(this, true);
        moved = true;
    } else if (key == Qt::Key_Up && FMoveOptions.Contains(moUp)) {
        HVMoveFocus(this, false);
        moved = true;
    } else if (key == Qt::Key_Down && FMoveOptions.Contains(moDown)) {
        HVMoveFocus(this, true);
        moved = true;
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && FMoveOptions.Contains(moReturn)) {
        HVMoveFocus(this, true);
        moved = true;
    }
    if (moved) {
        event->accept();
        return;
    }
    // Backspace skips the incremental search of a pick-only list.
    if (key == Qt::Key_Backspace && !isEditable()) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void THVCombobox::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    // The label turns blue on focus-in, and black on focus-out, only when FGate passes the event.
    if (FGate.Enter() && FHVLabel)
        FHVLabel->SetFontColor(clBlue);
}

void THVCombobox::focusOutEvent(QFocusEvent* event)
{
    if (FGate.Exit(this) && FHVLabel)
        FHVLabel->SetFontColor(clBlack);
    QComboBox::focusOutEvent(event);
}

// ---- Drop-down -----------------------------------------------------------------------

int THVCombobox::DropDownWidth() const
{
    int widest = 0;
    const QFontMetrics metrics = fontMetrics();
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    int w = widest + 6;
    // A widest item of 120 gives 126, plus the scroll bar width when there are more items than
    // maxVisibleItems; a box 150 wide still gets 150.
    if (count() > maxVisibleItems())
        w += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Never narrower than the box itself (also without items).
    return std::max(w, width());
}

void THVCombobox::showPopup()
{
    // Only pick-only lists are widened; editable boxes keep the popup width Qt gives them.
    if (!isEditable()) {
        // Qt's item view pads its items more than the classic list: it gets
        // at least what it needs to show the widest item unshortened.
        int needed = view()->sizeHintForColumn(0) + 2 * view()->frameWidth();
        if (count() > maxVisibleItems())
            needed += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        view()->setMinimumWidth(std::max(DropDownWidth(), needed));
    }
    QComboBox::showPopup();
}

// ---- Coupled label ---------------------------------------------------------------------

void THVCombobox::SetHVLabel(THVLabel* value)
{
    // A label marked as an owned part is refused. Replacing the label, or clearing it, deletes the
    // box's own label.
    if (value && HVIsOwnedPart(value))
        return;
    FHVLabel = value;
    if (FOwnLabel && FOwnLabel != value)
        HVDeleteOwned(FOwnLabel);
}

QString THVCombobox::HVLabelCaption() const
{
    return FHVLabel ? FHVLabel->Caption() : QString();
}

void THVCombobox::SetHVLabelCaption(const QString& value)
{
    // Setting a caption when no label is coupled creates the box's own label.
    if (!FHVLabel)
        CreateOwnLabel();
    FHVLabel->SetCaption(value);
}

QString THVCombobox::HVLabelResourceKey() const
{
    return FHVLabel ? FHVLabel->HVResourceKey() : QString();
}

void THVCombobox::SetHVLabelResourceKey(const QString& value)
{
    if (!FHVLabel)
        CreateOwnLabel();
    FHVLabel->SetHVResourceKey(value);
}

void THVCombobox::SetUseOwnLabel(bool value)
{
    if (value) {
        CreateOwnLabel();
        return;
    }
    // Turning the own label off unlinks it only if it is the coupled one; an outside label stays
    // coupled.
    if (FHVLabel == FOwnLabel)
        FHVLabel.clear();
    HVDeleteOwned(FOwnLabel);
    PlaceLabel();
}

void THVCombobox::CreateOwnLabel()
{
    if (FOwnLabel)
        return;
    // The label is made in the box's parent, so its position uses the box's coordinates.
    // BoundsAdjusted places it again when its size changes, which keeps its right edge
    // FHVLabelSpacing to the left of the box.
    auto label = new THVLabel(parentWidget());
    label->setObjectName(QStringLiteral("OwnLabel"));
    HVMarkOwnedPart(label, this);
    label->setBuddy(this);
    label->SetCaption(objectName());
    label->setEnabled(isEnabled());
    label->setVisible(!isHidden());
    label->SetTextAlignment(Qt::AlignRight);
    label->SetFontControl(true);
    connect(label, &THVLabel::BoundsAdjusted, this, [this] { PlaceLabel(); });
    FOwnLabel = label;
    FHVLabel = label;
    if (FHVEditNum)
        FHVEditNum->SetHVLabelFromOwner(label);
    PlaceLabel();
}

void THVCombobox::PlaceLabel()
{
    if (!FOwnLabel)
        return;
    const int s = FHVLabelSpacing;
    const int lw = FOwnLabel->width();
    const int lh = FOwnLabel->height();
    const QRect r = FHVEditNum ? FHVEditNum->geometry() : geometry();
    // Only the own label is placed. With spacing 5, a label 60 by 16, and a box at (100, 40) that
    // is 22 high, the label goes to (35, 43).
    FOwnLabel->move(r.left() - lw - s, r.top() + (r.height() - lh) / 2);
}

void THVCombobox::SetHVLabelSpacing(int value)
{
    FHVLabelSpacing = value;
    PlaceLabel();
}

// ---- Coupled number edit ----------------------------------------------------------------

void THVCombobox::SetHVEditNum(THVEditNum* value)
{
    // Unlike SetHVLabel, this accepts the box's own edit.
    if (value && HVIsOwnedPart(value) && value != FOwnEditNum)
        return;
    FHVEditNum = value;
    if (value && value->ComboBox() != this)
        value->SetComboBox(this);
    if (FOwnEditNum && FOwnEditNum != value)
        HVDeleteOwned(FOwnEditNum);
    PlaceLabel();
}

int THVCombobox::HVEditNumWidth() const
{
    return FHVEditNum ? FHVEditNum->width() : 0;
}

void THVCombobox::SetHVEditNumWidth(int value)
{
    if (!FHVEditNum)
        return;
    FHVEditNum->resize(value, FHVEditNum->height());
    PlaceEditNum();
    PlaceLabel();
}

void THVCombobox::SetHVEditNumSpacing(int value)
{
    FHVEditNumSpacing = value;
    PlaceEditNum();
    PlaceLabel();
}

void THVCombobox::SetUseOwnEditNum(bool value)
{
    if (value) {
        CreateOwnEditNum();
        return;
    }
    if (FHVEditNum == FOwnEditNum)
        FHVEditNum.clear();
    HVDeleteOwned(FOwnEditNum);
    PlaceLabel();
}

void THVCombobox::CreateOwnEditNum()
{
    if (FOwnEditNum)
        return;
    // The width of the number edit coupled now, or 0 if there is none.
    const int width = HVEditNumWidth();
    auto edit = new THVEditNum(parentWidget());
    edit->setObjectName(QStringLiteral("OwnEditNum"));
    HVMarkOwnedPart(edit, this);
    edit->setEnabled(isEnabled());
    edit->setVisible(!isHidden());
    edit->resize(width, height());
    edit->SetMaxLength(2);
    edit->SetNumOptions({});
    FOwnEditNum = edit;
    FHVEditNum = edit;
    edit->SetComboBox(this);
    // Index 0 and no selection both leave the edit empty; higher indexes show their number.
    if (currentIndex() > 0)
        edit->SetIntValue(currentIndex());
    else
        edit->setText(QString());
    if (FHVLabel)
        edit->SetHVLabelFromOwner(FHVLabel);
    PlaceEditNum();
    PlaceLabel();
}

void THVCombobox::PlaceEditNum()
{
    if (!FOwnEditNum)
        return;
    const QRect r = geometry();
    FOwnEditNum->move(r.left() - FOwnEditNum->width() - FHVEditNumSpacing,
                      r.top() + (r.height() - FOwnEditNum->height()) / 2);
}

// ---- Bounds and state ----------------------------------------------------------------------

void THVCombobox::moveEvent(QMoveEvent* event)
{
    QComboBox::moveEvent(event);
    PlaceEditNum();
    PlaceLabel();
}

void THVCombobox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    PlaceEditNum();
    PlaceLabel();
    FitText();
}

void THVCombobox::FollowState()
{
    if (!parentWidget())
        return;
    // Coupled parts, own or outside, follow the box. isHidden reflects an explicit hide even while
    // the parent is hidden.
    for (QWidget* w : {static_cast<QWidget*>(FHVLabel.data()), static_cast<QWidget*>(FHVEditNum.data())}) {
        if (!w)
            continue;
        w->setVisible(!isHidden());
        w->setEnabled(isEnabled());
        w->setLayoutDirection(layoutDirection());
    }
}

void THVCombobox::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::LayoutDirectionChange)
        FollowState();
}

bool THVCombobox::event(QEvent* event)
{
    const bool result = QComboBox::event(event);
    switch (event->type()) {
    // These events are sent when the box itself is shown or hidden, so the coupled parts follow
    // it.
    case QEvent::ShowToParent:
    case QEvent::HideToParent: FollowState(); break;
    case QEvent::ParentChange:
        // Own parts move with the box into its new parent, so they stay siblings sharing the same
        // coordinates.
        if (FOwnLabel)
            FOwnLabel->setParent(parentWidget());
        if (FOwnEditNum)
            FOwnEditNum->setParent(parentWidget());
        FollowState();
        break;
    case QEvent::ChildAdded: ConnectEditor(); break;
    default: break;
    }
    return result;
}
