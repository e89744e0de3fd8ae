/*
 * Implements the kit's captioned widgets: a label, a title bar, a group box, a panel, a tab page
 * and buttons that share THVCaptionedButton. A keyed control reads its caption from
 * HVResourceText, turns ';' into line breaks (speed and tool buttons excepted) and fits it with
 * HVFitCaption to the available width, putting the full text into the hint under Omit. THVLabel
 * sends every text write through WriteText and TextChanged, which reapply the resource caption
 * under the FApplying guard, size the label in AdjustBounds and emit BoundsAdjusted. Focus moves
 * go through HVToggleKeyDown or a button's own arrow rule, and the focus gates colour the caption
 * blue on entry and black on exit.
 */
#include "controls/hv_label.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>
#include <QStyle>
#include <QTabWidget>

#include "util/hv_setup.h"
#include "util/orvel_messages.h"

namespace {

// The main Return key and the keypad Enter both count as Enter.
bool IsEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Field points at a THVSetUp member, so this one helper reads any colour setting, e.g.
// &THVSetUp::ColTitle.
TColor SettingColour(TColor THVSetUp::*field, TColor fallback)
{
    // A paint must not fail on the settings: their default when unreadable.
    try {
        return HVSetUp().*field;
    } catch (...) {
        return fallback;
    }
}

// Lays Text out in lines of Width pixels, between words where it can and
// anywhere in a word longer than a line; the height the lines take.
qreal LayOutLines(QTextLayout& Layout, qreal Width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Layout.setTextOption(option);
    Layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = Layout.createLine(); line.isValid(); line = Layout.createLine()) {
        // A width under one pixel is raised to 1, so a label narrower than its two frame sides
        // still gets lines of positive width.
        line.setLineWidth(std::max<qreal>(1, Width));
        // Lines stack from y=0, each starting where the previous one's height ended; the sum is
        // the returned height.
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    Layout.endLayout();
    return height;
}

void SetWidgetFontColor(QWidget* w, QPalette::ColorRole role, TColor value)
{
    // The palette is copied, changed and set back so that Qt applies the new colour.
    QPalette p = w->palette();
    p.setColor(role, HVColor(value));
    w->setPalette(p);
}

} // namespace

// ---- THVLabel -------------------------------------------------------------

THVLabel::THVLabel(QWidget* parent) : QLabel(parent), THVKitControl(this)
{
    setAutoFillBackground(false);
    // The height starts at 20 pixels and the width is kept; the text is left aligned and
    // vertically centred.
    resize(width(), 20);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

THVLabel::~THVLabel() = default;

void THVLabel::WriteText(const QString& value)
{
    // Equal text returns early, so TextChanged and its resource reapply run only on a real change;
    // this also ends the loop once the resource caption is shown.
    if (value == text())
        return;
    // QLabel::setText is named explicitly because this class hides setText with its own, which
    // leads back to SetCaption.
    QLabel::setText(value);
    TextChanged();
}

void THVLabel::SetCaption(const QString& value)
{
    WriteText(value);
}

void THVLabel::TextChanged()
{
    // A keyed label shows its key's text again; the guard stops the write of
    // the resource caption from coming back here.
    if (!FApplying) {
        FApplying = true;
        SetResourceCaption();
        FApplying = false;
    }
    update();
    AdjustBounds();
    // The auto hint copies the text only after Loaded and only for the lowered border style.
    if (FLoaded && FAutoHint && FBorderStyle == hvbsLowered) {
        SetHint(text());
        SetShowHint(true);
    }
}

void THVLabel::SetHVResourceKey(const QString& value)
{
    // An empty key is stored but applies nothing, so the current caption stays.
    FHVResourceKey = value;
    if (!value.isEmpty())
        Invalidate();
}

void THVLabel::Invalidate()
{
    // The same guard as in TextChanged: a reapply already under way is not restarted, but the
    // repaint still happens.
    if (!FApplying) {
        FApplying = true;
        SetResourceCaption();
        FApplying = false;
    }
    update();
}

void THVLabel::SetResourceCaption()
{
    if (FHVResourceKey.isEmpty())
        return;
    QString text = HVResourceText(FHVResourceKey);
    // ';' in resource text marks a line break; it becomes '\r' here and '\n' in SetFitCaption,
    // which fits against the full width.
    text.replace(u';', u'\r');
    SetFitCaption(text, width());
}

void THVLabel::SetFitCaption(const QString& text, int availableWidth)
{
    // Empty text is never written, so this path cannot blank a shown caption.
    if (text.isEmpty())
        return;
    QString shown = text;
    shown.replace(u'\r', u'\n');
    // HVFitCaption returns the caption to show and the full text; the label passes true where the
    // buttons pass false, and it passes its own MaxLength and AutoSize.
    const auto [caption, full] = HVFitCaption(true, shown, FMaxLength, availableWidth, FAutoSize, FOmit, fontMetrics());
    // The written caption is remembered so paintEvent can spot a text set past the kit.
    FAppliedCaption = caption;
    WriteText(caption);
    if (FOmit)
        SetHint(full);
}

void THVLabel::OmitCaptionSet()
{
    const QString full = text();
    const bool applying = FApplying;
    FApplying = true;
    // Twenty pixels are reserved, e.g. a 120-pixel label fits into 100. Setting the guard keeps
    // the resource caption from replacing the fitted text, and the old value is restored rather
    // than cleared, so a call made during a reapply leaves the guard set.
    SetFitCaption(full, width() - 20);
    FApplying = applying;
}

void THVLabel::SetOmit(bool value)
{
    FOmit = value;
    const bool applying = FApplying;
    FApplying = true;
    // The current text is refitted first, then a keyed label refits its resource text; the guard
    // stops TextChanged from reapplying in between.
    SetFitCaption(text(), width());
    SetResourceCaption();
    FApplying = applying;
}

void THVLabel::SetBorderStyle(THVLabelStyle value)
{
    // The frame width follows the style: 2 for single, lowered and raised, 3 for edit and 0
    // otherwise; it pads the text in paintEvent and the size in AdjustBounds.
    switch (value) {
    case hvbsSingle:
    case hvbsLowered:
    case hvbsRaised: FFrameWidth = 2; break;
    case hvbsEdit: FFrameWidth = 3; break;
    default: FFrameWidth = 0; break;
    }
    FBorderStyle = value;
    AdjustBounds();
    update();
}

void THVLabel::SetCaptionType(TCaptionType value)
{
    FCaptionType = value;
    if (FFontControl)
        HVApplyFont(this, FCaptionType);
}

void THVLabel::SetFontControl(bool value)
{
    FFontControl = value;
    if (FFontControl)
        HVApplyFont(this, FCaptionType);
}

void THVLabel::SetAutoSize(bool value)
{
    // Auto size stays off while lines wrap, because a wrapping label takes its height from
    // heightForWidth.
    FAutoSize = value && !FWrapLines;
    AdjustBounds();
}

void THVLabel::SetWrapLines(bool value)
{
    FWrapLines = value;
    // Turning wrapping off does not bring auto size back; SetAutoSize has to be called again.
    if (value)
        FAutoSize = false;
    // A Minimum vertical policy with height-for-width lets layouts grow the label to its wrapped
    // height.
    QSizePolicy policy(QSizePolicy::Preferred, value ? QSizePolicy::Minimum : QSizePolicy::Preferred);
    policy.setHeightForWidth(value);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

bool THVLabel::hasHeightForWidth() const
{
    return FWrapLines || QLabel::hasHeightForWidth();
}

int THVLabel::heightForWidth(int width) const
{
    if (!FWrapLines)
        return QLabel::heightForWidth(width);
    QTextLayout layout(text(), font());
    // The layout width excludes both frame sides. Example: width 200 and frame 2 lay out at 196;
    // three 15-pixel lines give 45, plus 4 makes 49, and the result is never below one font line.
    const qreal height = LayOutLines(layout, width - 2 * FFrameWidth);
    return std::max(fontMetrics().height(), static_cast<int>(std::ceil(height))) + 2 * FFrameWidth;
}

QSize THVLabel::sizeHint() const
{
    if (!FWrapLines)
        return QLabel::sizeHint();
    // The current width is used, but at least 100, so a new or narrow label still asks for a
    // usable height.
    const int w = std::max(width(), 100);
    return {w, heightForWidth(w)};
}

QSize THVLabel::minimumSizeHint() const
{
    if (!FWrapLines)
        return QLabel::minimumSizeHint();
    // Four average characters wide and one line tall plus the frames, so layouts may shrink a
    // wrapping label a long way.
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().height() + 2 * FFrameWidth};
}

void THVLabel::SetTransparent(bool value)
{
    FTransparent = value;
    update();
}

void THVLabel::SetColor(TColor value)
{
    FColor = value;
    update();
}

void THVLabel::SetFontColor(TColor value)
{
    SetWidgetFontColor(this, QPalette::WindowText, value);
}

void THVLabel::SetTextAlignment(Qt::Alignment value)
{
    // The vertical part of the current alignment is kept and only the horizontal bits come from
    // value.
    setAlignment((alignment() & Qt::AlignVertical_Mask) | (value & Qt::AlignHorizontal_Mask));
    update();
}

void THVLabel::AdjustBounds()
{
    if (FAutoSize) {
        const QFontMetrics metrics = fontMetrics();
        // The text is measured in a 10000-pixel square so it is not clipped; empty text is
        // measured as one blank so the label keeps a line's height.
        const QRect r = metrics.boundingRect(QRect(0, 0, 10000, 10000), Qt::TextShowMnemonic, text().isEmpty() ? QStringLiteral(" ") : text());
        resize(r.width() + 2 * FFrameWidth, std::max(r.height(), metrics.height()) + 2 * FFrameWidth);
    }
    if (FWrapLines)
        updateGeometry();
    // The signal goes out on every call, whether or not the label resized.
    emit BoundsAdjusted();
}

void THVLabel::Loaded()
{
    // Runs only once; a hint set before loading turns the auto hint off for good, so that hint is
    // not replaced by the caption.
    if (FLoaded)
        return;
    FLoaded = true;
    if (!Hint().isEmpty())
        FAutoHint = false;
    if (FAutoHint && FBorderStyle == hvbsLowered) {
        SetHint(text());
        SetShowHint(true);
    }
}

void THVLabel::showEvent(QShowEvent* event)
{
    // The first show stands in for Loaded when the window did not call it.
    Loaded();
    QLabel::showEvent(event);
}

void THVLabel::paintEvent(QPaintEvent*)
{
    // A caption written past the kit (through a plain QLabel pointer) goes
    // back to the key's text, as every other write does.
    if (!FHVResourceKey.isEmpty() && !FApplying && text() != FAppliedCaption)
        QMetaObject::invokeMethod(this, [this] { Invalidate(); }, Qt::QueuedConnection);
    QPainter p(this);
    // A transparent label paints no background, so its parent shows through.
    if (!FTransparent)
        p.fillRect(rect(), HVColor(FColor));
    // r and b are the last pixel column and row, so every border is drawn inside the widget.
    const int l = 0, t = 0, r = width() - 1, b = height() - 1;
    // Draws one colour along the points; each point joins the previous one, and the first only
    // starts the line.
    auto line = [&p](TColor c, std::initializer_list<QPoint> points) {
        p.setPen(HVColor(c));
        const QPoint* prev = nullptr;
        for (const QPoint& pt : points) {
            if (prev)
                p.drawLine(*prev, pt);
            prev = &pt;
        }
    };
    switch (FBorderStyle) {
    case hvbsSingle:
        line(clBtnText, {{l, b}, {l, t}, {r, t}, {r, b}, {l, b}});
        break;
    // Shadow on the left and top with highlight on the right and bottom looks sunken; raised swaps
    // them, and edit adds a darker ring one pixel further in.
    case hvbsLowered:
        line(clBtnShadow, {{l, b}, {l, t}, {r, t}});
        line(clBtnHighlight, {{r, t}, {r, b}, {l, b}});
        break;
    case hvbsRaised:
        line(clBtnHighlight, {{l, b}, {l, t}, {r, t}});
        line(clBtnShadow, {{r, t}, {r, b}, {l, b}});
        break;
    case hvbsEdit:
        line(clBtnShadow, {{l, b}, {l, t}, {r, t}});
        line(clBtnHighlight, {{r, t}, {r, b}, {l, b}});
        line(cl3DDkShadow, {{l + 1, b - 1}, {l + 1, t + 1}, {r - 1, t + 1}});
        line(cl3DLight, {{r - 1, t + 1}, {r - 1, b - 1}, {l + 1, b - 1}});
        break;
    case hvbsUnderLine:
        line(clBtnShadow, {{l, b}, {r, b}});
        line(clBtnHighlight, {{r, b + 1}, {l, b + 1}});
        break;
    case hvbsNone: break;
    }
    // The frame insets the text only on its aligned side and the top: right-aligned text loses the
    // right strip, left-aligned the left strip, and centred text keeps the full rect.
    QRect area = rect();
    const Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignRight)
        area.adjust(0, FFrameWidth, -FFrameWidth, 0);
    else if (!(h & Qt::AlignHCenter))
        area.adjust(FFrameWidth, FFrameWidth, 0, 0);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // Wrapped text is drawn from the area's top-left corner, without the vertical centring of
    // one-line text.
    if (FWrapLines) {
        p.setFont(font());
        QTextLayout layout(text(), font());
        LayOutLines(layout, area.width() - FFrameWidth);
        layout.draw(&p, area.topLeft());
        return;
    }
    // TextShowMnemonic draws '&x' as an underlined x; QLabel's own wordWrap setting adds word
    // wrapping.
    int flags = static_cast<int>(alignment()) | Qt::TextShowMnemonic | Qt::TextExpandTabs;
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.setFont(font());
    p.drawText(area, flags, text());
}

// ---- THVTitle -------------------------------------------------------------

THVTitle::THVTitle(QWidget* parent) : QWidget(parent), THVKitControl(this)
{
    // The title defaults to a bold 16-pixel font at 185x22.
    QFont f = font();
    f.setPixelSize(16);
    f.setBold(true);
    setFont(f);
    resize(185, 22);
}

void THVTitle::SetCaption(const QString& value)
{
    FCaption = value;
    update();
}

void THVTitle::SetHVResourceKey(const QString& value)
{
    FHVResourceKey = value;
    // An empty key leaves the caption as it is; LanguageChanged writes the same key again to
    // refresh the text.
    if (!value.isEmpty())
        SetCaption(gloOrvelLib_AmpText(QStringLiteral("     ") + HVResourceText(value), true));
}

void THVTitle::SetCaptionType(TCaptionType value)
{
    FCaptionType = value;
    if (FFontControl)
        HVApplyFont(this, FCaptionType, 3);
}

void THVTitle::SetFontControl(bool value)
{
    FFontControl = value;
    if (FFontControl)
        HVApplyFont(this, FCaptionType, 3);
}

void THVTitle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The background is the title colour setting, with this fixed colour when the settings cannot
    // be read.
    p.fillRect(rect(), HVColor(SettingColour(&THVSetUp::ColTitle, 0xFEAC98)));
    p.setPen(Qt::white);
    p.setFont(font());
    // The doubled ampersands paint as one, with no accelerator.
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, FCaption);
}

// ---- THVGroupBox ----------------------------------------------------------

THVGroupBox::THVGroupBox(QWidget* parent) : QGroupBox(parent), THVKitControl(this) {}

void THVGroupBox::SetHVCaptionKey(const QString& value)
{
    FHVCaptionKey = value;
    // The title is set only for a non-empty key, so clearing the key keeps the last title.
    if (!value.isEmpty())
        setTitle(HVResourceText(value));
}

void THVGroupBox::SetCaptionType(TCaptionType value)
{
    FCaptionType = value;
    if (FFontControl)
        HVApplyFont(this, FCaptionType);
}

void THVGroupBox::SetFontControl(bool value)
{
    FFontControl = value;
    if (FFontControl)
        HVApplyFont(this, FCaptionType);
}

void THVGroupBox::keyPressEvent(QKeyEvent* event)
{
    // Keys of its children bubble up here; the group box acts on its own keys only.
    if (QApplication::focusWidget() != this) {
        QGroupBox::keyPressEvent(event);
        return;
    }
    // Only keys the rule consumed are accepted; the rest go on to QGroupBox.
    if (HVToggleKeyDown(this, FMoveOptions, event->key())) {
        event->accept();
        return;
    }
    QGroupBox::keyPressEvent(event);
}

bool HVToggleKeyDown(QWidget* self, TMoveOptions options, int key)
{
    if (IsEnter(key)) {
        if (!options.Contains(moReturn))
            return false;
        HVMoveFocus(self, true);
        return true;
    }
    // Left and Right are always consumed and move the focus only when their option is set, so they
    // never reach Qt's handling; Enter, Up and Down return false when their option is missing.
    switch (key) {
    case Qt::Key_Left:
        if (options.Contains(moLeft))
            HVMoveFocus(self, false);
        return true;
    case Qt::Key_Right:
        if (options.Contains(moRight))
            HVMoveFocus(self, true);
        return true;
    case Qt::Key_Up:
        if (!options.Contains(moUp))
            return false;
        HVMoveFocus(self, false);
        return true;
    case Qt::Key_Down:
        if (!options.Contains(moDown))
            return false;
        HVMoveFocus(self, true);
        return true;
    default: return false;
    }
}

// ---- THVPanel -------------------------------------------------------------

THVPanel::THVPanel(QWidget* parent) : QWidget(parent), THVKitControl(this) {}

void THVPanel::SetColorType(TPanelColorType value)
{
    FColorType = value;
    update();
}

void THVPanel::SetColor(TColor value)
{
    FColor = value;
    update();
}

void THVPanel::SetParentColor(bool value)
{
    FParentColor = value;
    update();
}

void THVPanel::paintEvent(QPaintEvent*)
{
    // With parent colour on, nothing is painted and the parent's background shows.
    if (FParentColor)
        return;
    // Light and dark types overwrite FColor from the settings on every paint, so SetColor lasts
    // only for other colour types.
    if (FColorType == pctLight)
        FColor = SettingColour(&THVSetUp::ColPanelLight, 0xFEE9E2);
    else if (FColorType == pctDark)
        FColor = SettingColour(&THVSetUp::ColPanelDark, 0xFED1C2);
    QPainter p(this);
    p.fillRect(rect(), HVColor(FColor));
}

// ---- Captioned buttons ----------------------------------------------------

THVCaptionedButton::THVCaptionedButton(QAbstractButton* self, int widthReserve)
    : THVKitControl(self), FButton(self), FWidthReserve(widthReserve)
{
}

void THVCaptionedButton::SetHVResourceKey(const QString& value)
{
    FHVResourceKey = value;
    if (!value.isEmpty())
        ApplyResourceCaption();
}

void THVCaptionedButton::ApplyResourceCaption()
{
    if (FHVResourceKey.isEmpty())
        return;
    QString text = HVResourceText(FHVResourceKey);
    // Buttons turn ';' straight into '\n', with no '\r' step as in the label.
    text.replace(u';', u'\n');
    SetFitCaption(text);
}

void THVCaptionedButton::Invalidate()
{
    if (!FHVResourceKey.isEmpty())
        ApplyResourceCaption();
    FButton->update();
}

int THVCaptionedButton::AvailableWidth() const
{
    // The button width less the reserve given at construction: 20 for check boxes and radio
    // buttons, 4 for speed buttons and 0 otherwise.
    return FButton->width() - FWidthReserve;
}

void THVCaptionedButton::SetFitCaption(const QString& text)
{
    if (text.isEmpty())
        return;
    const auto [caption, full] =
        HVFitCaption(false, text, FMaxLength, AvailableWidth(), false, FOmit, FButton->fontMetrics());
    FButton->setText(caption);
    // The hint is cleared first, so a caption that now fits loses an old full-text hint.
    SetHint(QString());
    if (FOmit)
        SetHint(full);
}

void THVCaptionedButton::SetOmit(bool value)
{
    FOmit = value;
    // The current text is refitted, then a keyed button overwrites it with its refitted resource
    // text.
    SetFitCaption(FButton->text());
    ApplyResourceCaption();
}

void THVCaptionedButton::SetCaptionType(TCaptionType value)
{
    FCaptionType = value;
    if (FFontControl)
        HVApplyFont(FButton, FCaptionType);
}

void THVCaptionedButton::SetFontControl(bool value)
{
    FFontControl = value;
    if (FFontControl)
        HVApplyFont(FButton, FCaptionType);
}

void THVCaptionedButton::SetFontColor(TColor value)
{
    // Both roles are set, so the colour holds whichever role the style draws the text with.
    SetWidgetFontColor(FButton, QPalette::ButtonText, value);
    SetWidgetFontColor(FButton, QPalette::WindowText, value);
}

// THVBitBtn

THVBitBtn::THVBitBtn(QWidget* parent) : QPushButton(parent), THVCaptionedButton(this, 0)
{
    // Input-method composition stays possible; Latin input is only preferred.
    setInputMethodHints(Qt::ImhPreferLatin);
}

int THVBitBtn::AvailableWidth() const
{
    // The icon plus 10 pixels, or 10 without an icon, and a further 4 come off. Example: width 100
    // with a 16-pixel icon gives 100 - 26 - 4 = 70.
    const int glyph = icon().isNull() ? 10 : iconSize().width() + 10;
    return width() - glyph - 4;
}

void THVBitBtn::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Up and Down are always consumed and move the focus only with their option, so the push
    // button never passes arrows on.
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        if (key == Qt::Key_Up && FMoveOptions.Contains(moUp))
            HVMoveFocus(this, false);
        else if (key == Qt::Key_Down && FMoveOptions.Contains(moDown))
            HVMoveFocus(this, true);
        event->accept();
        return;
    }
    // Enter moves the focus only with moReturn; otherwise it goes to QPushButton.
    if (IsEnter(key) && FMoveOptions.Contains(moReturn)) {
        HVMoveFocus(this, true);
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void THVBitBtn::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    // The caption turns blue on focus and black on leaving, each only when the gate agrees.
    if (FGate.Enter())
        SetFontColor(clBlue);
}

void THVBitBtn::focusOutEvent(QFocusEvent* event)
{
    if (FGate.Exit(this))
        SetFontColor(clBlack);
    QPushButton::focusOutEvent(event);
}

// THVSpeedButton

THVSpeedButton::THVSpeedButton(QWidget* parent) : QToolButton(parent), THVCaptionedButton(this, 4)
{
    // Auto-raised and never focused, so it has no key handling or focus colouring.
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
}

void THVSpeedButton::ApplyResourceCaption()
{
    // No ";" rule and no fitting on speed buttons.
    if (!FHVResourceKey.isEmpty())
        setText(HVResourceText(FHVResourceKey));
}

// THVCheckBox and THVRadioButton

THVCheckBox::THVCheckBox(QWidget* parent) : QCheckBox(parent), THVCaptionedButton(this, 20) {}

void THVCheckBox::keyPressEvent(QKeyEvent* event)
{
    if (HVToggleKeyDown(this, FMoveOptions, event->key())) {
        event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

void THVCheckBox::focusInEvent(QFocusEvent* event)
{
    QCheckBox::focusInEvent(event);
    // The same gated blue and black focus colouring as the bit button.
    if (FGate.Enter())
        SetFontColor(clBlue);
}

void THVCheckBox::focusOutEvent(QFocusEvent* event)
{
    if (FGate.Exit(this))
        SetFontColor(clBlack);
    QCheckBox::focusOutEvent(event);
}

THVRadioButton::THVRadioButton(QWidget* parent) : QRadioButton(parent), THVCaptionedButton(this, 20) {}

void THVRadioButton::keyPressEvent(QKeyEvent* event)
{
    // Up and Down without moUp/moDown keep Qt's own move inside the group.
    if (HVToggleKeyDown(this, FMoveOptions, event->key())) {
        event->accept();
        return;
    }
    QRadioButton::keyPressEvent(event);
}

void THVRadioButton::focusInEvent(QFocusEvent* event)
{
    QRadioButton::focusInEvent(event);
    if (FGate.Enter())
        SetFontColor(clBlue);
}

void THVRadioButton::focusOutEvent(QFocusEvent* event)
{
    if (FGate.Exit(this))
        SetFontColor(clBlack);
    QRadioButton::focusOutEvent(event);
}

// THVToolButton

THVToolButton::THVToolButton(QWidget* parent) : QToolButton(parent), THVCaptionedButton(this, 0)
{
    // Text sits under the icon; like the speed button it shows the resource text unfitted.
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

void THVToolButton::ApplyResourceCaption()
{
    if (!FHVResourceKey.isEmpty())
        setText(HVResourceText(FHVResourceKey));
}

// THVTabSheet

THVTabSheet::THVTabSheet(QWidget* parent) : QWidget(parent), THVKitControl(this) {}

void THVTabSheet::paintEvent(QPaintEvent*)
{
    QWidget* p = parentWidget();
    QTabWidget* pages = nullptr;
    // Climbs the ancestors to the nearest QTabWidget, since a page sits inside the tab widget's
    // stacked widget rather than directly under it; nothing is painted when none is found.
    while (p && !pages) {
        pages = qobject_cast<QTabWidget*>(p);
        p = p->parentWidget();
    }
    if (!pages)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), pages->palette().color(pages->backgroundRole()));
}
