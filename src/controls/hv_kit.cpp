/*
 * Converts settings colours, keeps kit tool tips and Tags, moves focus in tab order, gates focus
 * events, applies resource fonts and texts, and cuts captions to fit with trailing dots. Each
 * THVKitControl constructor installs the language hook, at most once per resource store. The hook
 * calls LanguageChanged on every kit widget, and HVResetLangFromCommandLine can set it off by
 * switching the store's language.
 */
#include "controls/hv_kit.h"

#include <optional>

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QWidget>

#include "util/orvel_identity.h"
#include "platform/codepage.h"

QColor HVColor(TColor color)
{
    const auto value = static_cast<std::uint32_t>(color);
    // A high byte of 0xFF marks a system colour, and the low byte picks the palette role:
    // clBtnFace (0xFF00000F) maps to QPalette::Button. Any index not listed falls back to Window.
    if ((value & 0xFF000000u) == 0xFF000000u) {
        const QPalette palette = QApplication::palette();
        switch (value & 0xFFu) {
        case 0x05: return palette.color(QPalette::Base);
        case 0x06: return palette.color(QPalette::Shadow);
        case 0x08: return palette.color(QPalette::Text);
        case 0x0D: return palette.color(QPalette::Highlight);
        case 0x0E: return palette.color(QPalette::HighlightedText);
        case 0x0F: return palette.color(QPalette::Button);
        case 0x10: return palette.color(QPalette::Dark);
        case 0x12: return palette.color(QPalette::ButtonText);
        case 0x14: return palette.color(QPalette::Light);
        case 0x15: return palette.color(QPalette::Shadow);
        case 0x16: return palette.color(QPalette::Midlight);
        default: return palette.color(QPalette::Window);
        }
    }
    // The low byte is red and the third byte is blue, so clRed (0x0000FF) gives QColor(255, 0, 0).
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

THVKitControl::THVKitControl(QWidget* self) : FSelf(self)
{
    HVInstallLanguageHook();
}

THVKitControl::~THVKitControl() = default;

void THVKitControl::Invalidate()
{
    FSelf->update();
}

void THVKitControl::SetHint(const QString& value)
{
    FHint = value;
    UpdateToolTip();
}

void THVKitControl::SetShowHint(bool value)
{
    FShowHint = value;
    UpdateToolTip();
}

void THVKitControl::UpdateToolTip()
{
    const qsizetype bar = FHint.indexOf(u'|');
    // "Save|Saves the file" shows "Save"; with ShowHint off, the tool tip is cleared.
    FSelf->setToolTip(FShowHint ? (bar < 0 ? FHint : FHint.left(bar)) : QString());
}

int HVTagOf(const QWidget* widget)
{
    if (!widget)
        return 0;
    // Kit controls read their Tag member; any other widget falls back to the dynamic property,
    // which toInt turns into 0 when it is missing.
    if (auto kit = dynamic_cast<const THVKitControl*>(widget))
        return kit->Tag;
    return widget->property("Tag").toInt();
}

namespace {

bool TakesTabFocus(QWidget* w, QWidget* window)
{
    // Widgets with a focus proxy are skipped, so the walk stops only on a widget that takes the
    // focus itself.
    return w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled() &&
           !w->focusProxy();
}

} // namespace

void HVMoveFocus(QWidget* from, bool next)
{
    if (!from)
        return;
    QWidget* window = from->window();
    QWidget* start = QApplication::focusWidget();
    // The move starts from the real focus widget when it is in the same window, and from the
    // caller only otherwise.
    if (!start || start->window() != window)
        start = from;
    QWidget* w = start;
    // The focus chain is a ring over the window's widgets.
    for (int guard = 0; guard < 100000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        // When the walk wraps back to its start, so that no other widget takes tab focus, the
        // focus stays where it is.
        if (!w || w == start)
            return;
        if (TakesTabFocus(w, window)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

bool THVFocusGate::Enter()
{
    // A second focus-in without a matching exit does not run the enter steps again.
    if (FEntered)
        return false;
    FEntered = true;
    return true;
}

bool THVFocusGate::Exit(const QWidget* self)
{
    if (!FEntered)
        return false;
    // Qt has already made the receiving widget the focus widget.
    const QWidget* to = QApplication::focusWidget();
    // If the focus went nowhere or to another window, the gate stays entered: the exit steps wait
    // for a real move, and the next Enter returns false.
    if (!to || to->window() != self->window())
        return false;
    FEntered = false;
    return true;
}

void HVApplyFont(QWidget* widget, TCaptionType captionType, int sizeDelta)
{
    THVResource& store = HVResource();
    store.getFontValue(captionType);
    const TCaptionTypeRec& rec = store.FontValue();
    QFont font = widget->font();
    if (!rec.Name.isEmpty())
        font.setFamily(rec.Name);
    // When the delta would make the size zero or negative, the widget keeps its current point
    // size.
    if (rec.Size + sizeDelta > 0)
        font.setPointSize(rec.Size + sizeDelta);
    widget->setFont(font);
}

QString HVResourceText(const QString& key)
{
    return HVResource().getResource(key);
}

std::pair<QString, QString> HVFitCaption(bool exactLabel, const QString& text, int maxLength, int availableWidth,
                                         bool autoSize, bool omit, const QFontMetrics& metrics)
{
    if (!omit)
        return {text, QString()};
    qsizetype n = text.size();
    if (exactLabel) {
        // A pasted emoji must not stop a caption: the lossy count.
        const int bytes = plat::SystemByteLengthLossy(text);
        if (maxLength <= 0 || bytes <= maxLength)
            return {text, QString()};
        // Only when the text is over MaxLength in bytes does n, the length kept in auto-size mode,
        // drop from the character count to maxLength.
        n = maxLength;
    }
    // A negative width gives an empty caption and puts the whole text in the hint.
    if (availableWidth < 0)
        return {QString(), text};
    if (metrics.horizontalAdvance(text) <= availableWidth)
        return {text, QString()};
    const QString dots = QStringLiteral("...");
    QString w = dots;
    if (autoSize) {
        // Keeps n characters of dots followed by text: with n 6 and "ABCDEFGH", w is "...ABC",
        // which is later shown as "ABC...".
        w = (dots + text).left(n);
    } else {
        qsizetype next = 0;
        // Adds one character at a time until the width is reached, then trims back until w fits.
        while (next < text.size() && metrics.horizontalAdvance(w) < availableWidth)
            w.append(text.at(next++));
        // If the whole text was added without reaching the width, the text fits uncut.
        if (next >= text.size() && metrics.horizontalAdvance(w) < availableWidth)
            return {text, QString()};
        while (!w.isEmpty() && metrics.horizontalAdvance(w) > availableWidth)
            w.chop(1);
    }
    // Drops a lone high surrogate left by the cut, so half a surrogate pair is never shown.
    if (!w.isEmpty() && w.back().isHighSurrogate())
        w.chop(1);
    // The dots move to the end; when W ended up shorter than the dots, only
    // the dots it still holds are shown.
    const qsizetype dotCount = std::min<qsizetype>(w.size(), 3);
    // With w "...ABC", the caption is "ABC..." and the hint is the full text.
    return {w.mid(3) + QString(dotCount, u'.'), text};
}

namespace {

// The installed handler; recognised by its type, so a new store (after the
// old one was freed) gets one again and no store gets two.
struct THVLanguageHook
{
    THVResource::TNotifyEvent Earlier;

    void operator()(THVResource* sender) const
    {
        if (Earlier)
            Earlier(sender);
        // Walks every widget in the application, so kit controls in all windows, hidden ones
        // included, get LanguageChanged.
        const QWidgetList widgets = QApplication::allWidgets();
        for (QWidget* w : widgets) {
            if (auto kit = dynamic_cast<THVKitControl*>(w))
                kit->LanguageChanged();
        }
    }
};

} // namespace

void HVInstallLanguageHook()
{
    THVResource& store = HVResource();
    // target<THVLanguageHook>() is non-null only when the stored function already holds this hook,
    // so the call made from every control's constructor installs it just once.
    if (store.OnLanguageChanged.target<THVLanguageHook>())
        return;
    store.OnLanguageChanged = THVLanguageHook{store.OnLanguageChanged};
}

void HVResetLangFromCommandLine()
{
    static const std::pair<const char*, TLangType> kParams[] = {
        {"LANG=NORM", ltNormal}, {"LANG=LANG1", ltLang1}, {"LANG=LANG2", ltLang2}, {"LANG=LANG3", ltLang3}};
    std::optional<TLangType> lang;
    for (const QString& p : gloOrvelLib_CommandLineParams())
        for (const auto& [text, type] : kParams)
            if (p == QLatin1String(text))
                lang = type;
    if (lang && HVResource().LangType() != *lang)
        HVResource().SetLangType(*lang);
}
