/*
 * Turns a QLineEdit into a kit edit that carries up to three helper widgets: a caption label (its
 * own or a coupled external one), a hint label lying under it, and a balloon that shows error
 * text. The helper labels are created on the edit's parent, so moves, resizes, show, hide, enable
 * and re-parent events keep them in step through BoundsChanged and FollowState. Loaded runs once,
 * on the window's loading step or the first show, and records the default size. Only after it runs
 * does the own label get placed and the auto hint start following the text. Key handling splits
 * each key press into a KeyDown pass on the key code and a KeyPress pass on the character, and
 * either pass can swallow it. The error state swaps the native frame for a painted red one plus
 * the balloon.
 */
#include "controls/hv_labeled_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include "controls/hv_label.h"
#include "util/form_position.h"

// Reads the dynamic property that HVMarkOwnedPart sets; a null object, or one never marked, counts
// as not owned.
bool HVIsOwnedPart(const QObject* object)
{
    return object && object->property("HVOwnedPart").toBool();
}

void HVMarkOwnedPart(QObject* object, QObject* owner)
{
    object->setProperty("HVOwnedPart", true);
    Q_UNUSED(owner);
}

// A null label is ignored. A THVLabel goes through SetCaption so its own caption handling applies;
// any other QLabel just gets setText.
void HVSetLabelText(QLabel* label, const QString& text)
{
    if (!label)
        return;
    if (auto hv = qobject_cast<THVLabel*>(label))
        hv->SetCaption(text);
    else
        label->setText(text);
}

THVLabeledEdit::THVLabeledEdit(QWidget* parent) : QLineEdit(parent), THVKitControl(this)
{
    // The kit keeps its own limit; the QLineEdit must never cut first.
    QLineEdit::setMaxLength(32767);
    // Input-method composition stays possible (folder names may be Japanese);
    // Latin input is only preferred.
    setInputMethodHints(Qt::ImhPreferLatin);
    // Like the colours below, this starts the edit in its unfocused, hint-less state. From here
    // on, every text change, whether typed or set from code, runs Change.
    SetShowHint(false);
    ApplyColors(FNormalColor, FNormalFontColor);
    connect(this, &QLineEdit::textChanged, this, [this] { Change(); });

    // With no parent yet, this does nothing; the ParentChange branch in event() calls it again
    // once the edit is placed.
    CreateHintLabel();
}

// Runs at most once per edit, guarded by FHintLabel. It copies the edit's geometry and visibility
// so the two widgets stay stacked over the same rectangle.
void THVLabeledEdit::CreateHintLabel()
{
    // The hint label lies under the edit with its bounds and hint; it needs
    // the edit's parent (never a window of its own).
    if (FHintLabel || !parentWidget())
        return;
    FHintLabel = new THVLabel(parentWidget());
    FHintLabel->setObjectName(QStringLiteral("HintLabel"));
    HVMarkOwnedPart(FHintLabel, this);
    FHintLabel->SetAutoSize(false);
    FHintLabel->SetTransparent(true);
    FHintLabel->setBuddy(this);
    FHintLabel->SetFontControl(true);
    FHintLabel->SetShowHint(false);
    FHintLabel->setGeometry(geometry());
    FHintLabel->setVisible(!isHidden());
    // Puts the hint label below its siblings in stacking order, so the edit paints over it.
    FHintLabel->lower();
}

THVLabeledEdit::~THVLabeledEdit()
{
    // Both parts are QPointers, so a part that the parent window already deleted reads as null
    // here.
    HVDeleteOwned(FOwnLabel);
    HVDeleteOwned(FHintLabel);
}

// ---- Properties ------------------------------------------------------------

void THVLabeledEdit::SetFontControl(bool value)
{
    FFontControl = value;
    if (FFontControl)
        HVApplyFont(this, FCaptionType);
}

void THVLabeledEdit::SetCaptionType(TCaptionType value)
{
    FCaptionType = value;
    if (FFontControl)
        HVApplyFont(this, FCaptionType);
}

QString THVLabeledEdit::HVLabelCaption() const
{
    return FHVLabel ? FHVLabel->Caption() : QString();
}

// Setting a caption with no label coupled creates the own label first, so the caption always has
// somewhere to go.
void THVLabeledEdit::SetHVLabelCaption(const QString& value)
{
    if (!FHVLabel)
        CreateOwnLabel();
    FHVLabel->SetCaption(value);
}

QString THVLabeledEdit::HVResourceKey() const
{
    return FHVLabel ? FHVLabel->HVResourceKey() : QString();
}

void THVLabeledEdit::SetHVResourceKey(const QString& value)
{
    if (!FHVLabel)
        CreateOwnLabel();
    FHVLabel->SetHVResourceKey(value);
}

void THVLabeledEdit::SetHVLabelPosition(TSubComponentPosition value)
{
    FHVLabelPosition = value;
    PlaceLabel();
}

void THVLabeledEdit::SetHVLabelSpacing(int value)
{
    FHVLabelSpacing = value;
    PlaceLabel();
}

// Own labels of other edits are refused, and so is this edit's own label, since it is marked as
// owned too. Coupling any other label, or null, deletes the own label. So at most one of the two
// stays in use.
void THVLabeledEdit::SetHVLabel(THVLabel* value)
{
    if (value && HVIsOwnedPart(value))
        return; // a label that belongs to another control stays there
    FHVLabel = value;
    if (FOwnLabel && FOwnLabel != value)
        HVDeleteOwned(FOwnLabel);
}

// Turning the own label off keeps an external coupled label. FHVLabel is cleared only when it
// points at the own label.
void THVLabeledEdit::SetUseOwnLabel(bool value)
{
    if (value) {
        CreateOwnLabel();
        return;
    }
    if (FHVLabel == FOwnLabel)
        FHVLabel.clear();
    HVDeleteOwned(FOwnLabel);
}

// Creates the label once, on the edit's parent, captioned with the edit's objectName. It becomes
// the coupled label. BoundsAdjusted re-places it whenever the label changes its own size.
void THVLabeledEdit::CreateOwnLabel()
{
    if (FOwnLabel)
        return;
    auto label = new THVLabel(parentWidget());
    label->setObjectName(QStringLiteral("OwnLabel"));
    HVMarkOwnedPart(label, this);
    label->setBuddy(this);
    label->SetCaption(objectName());
    label->setEnabled(isEnabled());
    label->setVisible(!isHidden());
    label->SetTextAlignment(Qt::AlignRight);
    label->SetFontControl(true);
    label->SetTransparent(true);
    connect(label, &THVLabel::BoundsAdjusted, this, [this] { PlaceLabel(); });
    FOwnLabel = label;
    FHVLabel = label;
    PlaceLabel();
}

// Only the own label is moved; an external label stays where the window put it. Until Loaded has
// recorded a default size (both start at -1), this returns without moving anything.
void THVLabeledEdit::PlaceLabel()
{
    if (!FOwnLabel || FDefaultHeight < 0 || FDefaultWidth < 0)
        return;
    const int s = FHVLabelSpacing;
    const int lw = FOwnLabel->width();
    const int lh = FOwnLabel->height();
    const QRect r = geometry();
    // Coordinates are in the shared parent. For an edit at (100,50) sized 120x24 with a 40x16
    // label and spacing 5, spLeft gives x = 100-40-5 = 55 and y = 50+(24-16)/2 = 54.
    switch (FHVLabelPosition) {
    case spAbove: FOwnLabel->move(r.left(), r.top() - lh - s); break;
    case spBelow: FOwnLabel->move(r.left(), r.top() + r.height() + s); break;
    case spLeft: FOwnLabel->move(r.left() - lw - s, r.top() + (r.height() - lh) / 2); break;
    case spRight: FOwnLabel->move(r.left() + r.width() + s, r.top() + (r.height() - lh) / 2); break;
    }
}

void THVLabeledEdit::SetNormalColor(TColor value)
{
    FNormalColor = value;
    // While focused, the edit shows the active colours from DoEnter. The new normal colour takes
    // effect at the next DoExit.
    if (!hasFocus())
        ApplyColors(FNormalColor, FNormalFontColor);
}

void THVLabeledEdit::SetNormalFontColor(TColor value)
{
    FNormalFontColor = value;
    if (!hasFocus())
        ApplyColors(FNormalColor, FNormalFontColor);
}

// Only the Base (background) and Text roles change; the rest of the palette stays as it is.
void THVLabeledEdit::ApplyColors(TColor color, TColor fontColor)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, HVColor(color));
    p.setColor(QPalette::Text, HVColor(fontColor));
    setPalette(p);
}

void THVLabeledEdit::SetFocus()
{
    gloOrvelLib_SafeSetFocus(this);
}

void THVLabeledEdit::Invalidate()
{
    update();
}

// ---- Loading -----------------------------------------------------------------

void THVLabeledEdit::Loaded()
{
    // Guards against a second call, since both the window and showEvent can call this.
    if (FLoaded)
        return;
    FLoaded = true;
    FDefaultHeight = height();
    FDefaultWidth = width();
    if (FHintLabel)
        FHintLabel->setGeometry(geometry());
    PlaceLabel();
    // A hint set before loading turns auto hint off, so the auto text never overwrites it.
    if (!Hint().isEmpty())
        FAutoHint = false;
    // A password edit never puts its text into a hint.
    if (FAutoHint && !PasswordChar()) {
        SetHint(text());
        SetShowHint(true);
        if (FHintLabel) {
            FHintLabel->SetHint(text());
            FHintLabel->SetShowHint(true);
        }
    }
}

void THVLabeledEdit::showEvent(QShowEvent* event)
{
    // Loaded runs before the base show, so an edit that the window never loaded explicitly still
    // gets its default size and hint.
    Loaded();
    QLineEdit::showEvent(event);
}

// ---- Change ------------------------------------------------------------------

void THVLabeledEdit::Change()
{
    // Any text change clears the error state and its balloon.
    HideBalloon();
    SetShowHint(false);
    SetError(false);
    if (PasswordChar()) {
        SetHint(QString());
        SetShowHint(false);
        if (FHintLabel) {
            FHintLabel->SetHint(QString());
            FHintLabel->SetShowHint(false);
        }
    } else if (FAutoHint && FLoaded) {
        SetHint(text());
        SetShowHint(true);
        if (FHintLabel) {
            FHintLabel->SetHint(text());
            FHintLabel->SetShowHint(true);
        }
    }
    // OnChange fires last, after hint and error state are settled, and for password edits too.
    if (OnChange)
        OnChange(this);
}

// ---- Error frame -------------------------------------------------------------

void THVLabeledEdit::SetErrorHint(const QString& msg)
{
    // ShowBalloon splits this at the first and last "|". The fixed prefix becomes the bold title
    // and msg becomes the body; the trailing "0" field is never shown.
    SetHint(QStringLiteral("エラー|") + msg + QStringLiteral("|0"));
    SetError(true);
}

void THVLabeledEdit::SetError(bool value)
{
    // Repeated calls with the same value do nothing, so the saved margins are not overwritten by
    // the enlarged ones.
    if (value == FErrorShown)
        return;
    if (value) {
        // FErrorShown stays false here, so Error() reports false for a frameless edit.
        if (!hasFrame())
            return; // an edit without a border shows no error frame
        // The frame is painted by the edit over its own rectangle, so its
        // geometry never changes (also inside a layout and before the first show).
        FSavedMargins = textMargins();
        setFrame(false);
        // The extra 3 pixels on each side keep the text clear of the 2-pixel frame painted in
        // paintEvent. For example, margins of 0 become 3 on all sides.
        setTextMargins(FSavedMargins + QMargins(3, 3, 3, 3));
        FErrorShown = true;
        ShowBalloon();
        SetShowHint(true);
        update();
    } else {
        FErrorShown = false;
        HideBalloon();
        setFrame(true);
        setTextMargins(FSavedMargins);
        // If focused, moves the cursor to the end without selecting.
        if (hasFocus())
            end(false);
        SetShowHint(false);
        // Clearing the error also clears the hint, including one set by SetErrorHint.
        SetHint(QString());
        update();
    }
}

void THVLabeledEdit::ShowBalloon()
{
    const QString hint = Hint();
    if (hint.isEmpty())
        return;
    // Title: up to the first "|"; message: verbatim from there up to the last
    // "|" (with only one "|", all that follows it).
    const qsizetype first = hint.indexOf(u'|');
    QString title = first < 0 ? hint : hint.left(first);
    QString message;
    if (first >= 0) {
        const qsizetype last = hint.lastIndexOf(u'|');
        // For "T|a|b|0": first=1, last=5, so the message is "a|b". For "T|x" the message is "x".
        // With no "|", the whole hint is the title and the message is empty.
        message = last > first ? hint.mid(first + 1, last - first - 1) : hint.mid(first + 1);
    }
    if (!FBalloon) {
        // Qt::ToolTip makes the balloon a separate top-level popup. It is created once and reused
        // for later errors.
        FBalloon = new QLabel(this, Qt::ToolTip);
        FBalloon->setObjectName(QStringLiteral("ErrorBalloon"));
        FBalloon->setTextFormat(Qt::RichText);
        FBalloon->setMargin(6);
        FBalloon->setStyleSheet(QStringLiteral("QLabel { background: #FFFFE1; color: black; border: 1px solid #767676; }"));
    }
    // Escaping keeps the hint text from being read as markup in the rich-text label.
    auto html = [](const QString& s) { return s.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")); };
    FBalloon->setText(QStringLiteral("<b>") + html(title) + QStringLiteral("</b><br>") + html(message));
    FBalloon->adjustSize();
    // Places the balloon just right of the edit, converted to screen coordinates.
    FBalloon->move(mapToGlobal(QPoint(width() + 2, 2)));
    if (isVisible())
        FBalloon->show();
}

void THVLabeledEdit::HideBalloon()
{
    if (FBalloon)
        FBalloon->hide();
}

// Draws over what QLineEdit painted. The native frame is off while in error, so the white line and
// red frame take its place.
void THVLabeledEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (!FErrorShown)
        return;
    QPainter p(this);
    const QRect r = rect();
    p.setPen(QPen(Qt::white, 1));
    // For a 120x24 edit: the white rectangle runs (2,2)-(116,20). The red rect (1,1,118,22) drawn
    // with a 2-pixel pen covers the outer two pixels on each edge.
    p.drawRect(r.adjusted(2, 2, -3, -3));
    QPen red(Qt::red, 2);
    red.setJoinStyle(Qt::MiterJoin);
    p.setPen(red);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(r).adjusted(1, 1, -1, -1));
}

// ---- Focus and keys ----------------------------------------------------------

void THVLabeledEdit::DoEnter()
{
    ApplyColors(FActiveColor, FActiveFontColor);
    // The coupled label, own or external, turns blue while the edit has focus, and DoExit sets it
    // back to black.
    if (FHVLabel)
        FHVLabel->SetFontColor(clBlue);
    if (OnEnter)
        OnEnter(this);
}

void THVLabeledEdit::DoExit()
{
    ApplyColors(FNormalColor, FNormalFontColor);
    if (FHVLabel)
        FHVLabel->SetFontColor(clBlack);
    if (OnExit)
        OnExit(this);
}

void THVLabeledEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The base runs first so Qt's own focus handling is done. DoEnter runs only when FGate.Enter()
    // returns true.
    if (FGate.Enter())
        DoEnter();
}

void THVLabeledEdit::focusOutEvent(QFocusEvent* event)
{
    // The exit hooks run before the base handler. They run only when FGate.Exit(this) returns
    // true.
    if (FGate.Exit(this))
        DoExit();
    QLineEdit::focusOutEvent(event);
}

void THVLabeledEdit::KeyDown(int& key, Qt::KeyboardModifiers)
{
    switch (key) {
    // Up and Down are always swallowed, even without moUp/moDown, so the QLineEdit never sees
    // them.
    case Qt::Key_Up:
        if (FMoveOptions.Contains(moUp))
            HVMoveFocus(this, false);
        key = 0;
        return;
    case Qt::Key_Down:
        if (FMoveOptions.Contains(moDown))
            HVMoveFocus(this, true);
        key = 0;
        return;
    case Qt::Key_Left:
        // Left and Right leave the edit only from the edge with nothing selected. For example,
        // with text "abc" and the cursor at 3, Right moves focus forward; at 2, it moves the
        // cursor.
        if (FMoveOptions.Contains(moLeft) && !hasSelectedText() && cursorPosition() == 0) {
            HVMoveFocus(this, false);
            key = 0;
        }
        return;
    case Qt::Key_Right:
        if (FMoveOptions.Contains(moRight) && !hasSelectedText() && cursorPosition() >= text().size()) {
            HVMoveFocus(this, true);
            key = 0;
        }
        return;
    default: break;
    }
    // F1..F11 map to indexes 0..10, for example F3 goes to index 2. The key is swallowed only when
    // a handler is set.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F11) {
        TNotifyEvent& handler = FKeyEvents.at(key - Qt::Key_F1);
        if (handler) {
            handler(this);
            key = 0;
        }
    } else if (key == Qt::Key_F12 && FKeyEvents[11]) {
        if (!isReadOnly())
            FKeyEvents[11](this);
        key = 0;
    }
}

void THVLabeledEdit::KeyPress(QChar& key)
{
    FilterKeyPress(key);
}

void THVLabeledEdit::FilterKeyPress(QChar& key)
{
    // A null character tells keyPressEvent that the key was handled.
    if (FMoveOptions.Contains(moReturn) && key == u'\r') {
        HVMoveFocus(this, true);
        key = QChar();
    }
}

void THVLabeledEdit::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    KeyDown(key, event->modifiers());
    // KeyDown set the key to 0, so the key was handled and the QLineEdit does not get it.
    if (key == 0) {
        event->accept();
        return;
    }
    // The character the key produces; keys recognised by key or sequence,
    // never by their control character.
    QChar ch;
    // Paste is mapped to 0x16, copy to 0x03 and cut to 0x18. Filters see these as characters even
    // though the event carries a key code.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        ch = u'\r';
    else if (key == Qt::Key_Backspace)
        ch = u'\b';
    else if (event->matches(QKeySequence::Paste) ||
             (key == Qt::Key_Insert && (event->modifiers() & Qt::ShiftModifier)))
        ch = QChar(0x16);
    else if (event->matches(QKeySequence::Copy))
        ch = QChar(0x03);
    else if (event->matches(QKeySequence::Cut))
        ch = QChar(0x18);
    else if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        // Only printable text counts; control characters fall through to the base handler below.
        const QString t = event->text();
        if (!t.isEmpty() && t.at(0).isPrint())
            ch = t.at(0);
    }
    if (ch.isNull()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    KeyPress(ch);
    // A filter can only swallow the key. If ch is left non-null, the QLineEdit processes the
    // original event, so a changed character is not what gets typed.
    if (ch.isNull()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- Bounds and state --------------------------------------------------------

void THVLabeledEdit::BoundsChanged()
{
    // The default size follows the bounds only after loading, and not while the error frame is
    // shown.
    if (FLoaded && !FErrorShown) {
        FDefaultHeight = height();
        FDefaultWidth = width();
    }
    if (FHintLabel)
        FHintLabel->setGeometry(geometry());
    PlaceLabel();
}

void THVLabeledEdit::moveEvent(QMoveEvent* event)
{
    QLineEdit::moveEvent(event);
    BoundsChanged();
}

void THVLabeledEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    BoundsChanged();
}

void THVLabeledEdit::FollowState()
{
    if (!parentWidget())
        return;
    // An external coupled label keeps its own visibility and enabled state; only the own label
    // follows the edit.
    if (FOwnLabel && FHVLabel == FOwnLabel) {
        FOwnLabel->setVisible(!isHidden());
        FOwnLabel->setEnabled(isEnabled());
        FOwnLabel->setLayoutDirection(layoutDirection());
    }
    if (FHintLabel)
        FHintLabel->setVisible(!isHidden());
    if (isHidden())
        HideBalloon();
}

void THVLabeledEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::LayoutDirectionChange)
        FollowState();
}

bool THVLabeledEdit::event(QEvent* event)
{
    // The base handles the event first, so by the time FollowState runs, the edit's new state and
    // parent are in place.
    const bool result = QLineEdit::event(event);
    switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent: FollowState(); break;
    case QEvent::ParentChange:
        // The parts move with the edit to the new parent.
        if (FOwnLabel)
            FOwnLabel->setParent(parentWidget());
        if (FHintLabel)
            FHintLabel->setParent(parentWidget());
        CreateHintLabel();
        FollowState();
        break;
    default: break;
    }
    return result;
}
