#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include <QColor>
#include <QPointer>
#include <QString>

#include "util/hv_resource.h"

class QFontMetrics;
class QWidget;

// What every control of the kit shares: the focus-move keys, colours in the
// settings' notation, the Tag, the font by caption type, the caption fitting
// with "..." and the re-captioning of every kit control when the resource
// store changes its language.

enum TMoveOption : std::uint8_t
{
    moReturn,
    moUp,
    moDown,
    moLeft,
    moRight,
};

// A set of TMoveOption in one byte (bits 1, 2, 4, 8, 16).
class TMoveOptions
{
public:
    constexpr TMoveOptions() = default;
    constexpr TMoveOptions(std::initializer_list<TMoveOption> options)
    {
        for (TMoveOption o : options)
            FBits |= static_cast<std::uint8_t>(1u << o);
    }
    constexpr bool Contains(TMoveOption o) const { return (FBits & (1u << o)) != 0; }
    constexpr std::uint8_t Bits() const { return FBits; }
    static constexpr TMoveOptions FromBits(std::uint8_t bits)
    {
        TMoveOptions result;
        result.FBits = bits & 0x1F;
        return result;
    }
    constexpr bool operator==(const TMoveOptions&) const = default;

private:
    std::uint8_t FBits = 0;
};

enum THVLabelStyle
{
    hvbsNone,
    hvbsSingle,
    hvbsLowered,
    hvbsRaised,
    hvbsEdit,
    hvbsUnderLine,
};

enum TPanelColorType
{
    pctLight,
    pctDark,
    pctCustom,
};

enum TSubComponentPosition
{
    spAbove,
    spBelow,
    spLeft,
    spRight,
};

// Colours as the settings files write them: blue-green-red in the low three
// bytes ($FEAC98 is red 152, green 172, blue 254), or a system colour
// (high byte $FF, low byte the index of the system colour).
using TColor = std::int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWindow = static_cast<TColor>(0xFF000005);
inline constexpr TColor clWindowFrame = static_cast<TColor>(0xFF000006);
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
inline constexpr TColor clHighlight = static_cast<TColor>(0xFF00000D);
inline constexpr TColor clHighlightText = static_cast<TColor>(0xFF00000E);
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
inline constexpr TColor clBtnShadow = static_cast<TColor>(0xFF000010);
inline constexpr TColor clBtnText = static_cast<TColor>(0xFF000012);
inline constexpr TColor clBtnHighlight = static_cast<TColor>(0xFF000014);
inline constexpr TColor cl3DDkShadow = static_cast<TColor>(0xFF000015);
inline constexpr TColor cl3DLight = static_cast<TColor>(0xFF000016);

// The one converter from a settings colour to a Qt colour; system colours come
// from the application palette.
QColor HVColor(TColor color);

// The base every kit control carries beside its Qt widget class. Not a
// QObject: the widget is reached through Widget().
class THVKitControl
{
public:
    explicit THVKitControl(QWidget* self);
    virtual ~THVKitControl();
    THVKitControl(const THVKitControl&) = delete;
    THVKitControl& operator=(const THVKitControl&) = delete;

    // Applies the resource caption again (a language switch calls it on every
    // kit control) and repaints.
    virtual void Invalidate();
    // The resource store switched its language: captions and items that come
    // from keys are applied again (by default through Invalidate).
    virtual void LanguageChanged() { Invalidate(); }

    int Tag = 0;

    // The hint (tool tip): "short|long" texts show their short part; the tool
    // tip shows only while ShowHint is on.
    QString Hint() const { return FHint; }
    void SetHint(const QString& value);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value);

    QWidget* Widget() const { return FSelf; }

private:
    void UpdateToolTip();

    QWidget* FSelf;
    QString FHint;
    bool FShowHint = true;
};

// The Tag of any widget: a kit control's own, else the dynamic property
// "Tag" (0 when unset).
int HVTagOf(const QWidget* widget);

// Moves the focus to the next (or previous) control of the widget's window in
// tab order, as the dialog-focus message does.
void HVMoveFocus(QWidget* from, bool next);

// Focus events that belong to moves inside the window. Qt also sends focus-out
// when the window deactivates or a pop-up or message box opens; the kit's
// enter and exit steps (colours, checks, normalising) run only for moves
// between controls of one window.
class THVFocusGate
{
public:
    // True when the enter steps should run now.
    bool Enter();
    // True when the exit steps should run now (the focus went to another
    // control of the same window).
    bool Exit(const QWidget* self);
    bool Entered() const { return FEntered; }

private:
    bool FEntered = false;
};

// The font of the caption type from the resource store (size + SizeDelta).
void HVApplyFont(QWidget* widget, TCaptionType captionType, int sizeDelta = 0);

// The text of a resource key as the captioned controls use it.
QString HVResourceText(const QString& key);

// The caption fitting of the kit. ExactLabel: the control is a THVLabel
// itself (only then is MaxLength, in code-page bytes, the limit). Returns the
// caption and the full text for the hint (empty when nothing was cut).
std::pair<QString, QString> HVFitCaption(bool exactLabel, const QString& text, int maxLength, int availableWidth,
                                         bool autoSize, bool omit, const QFontMetrics& metrics);

// Sets the resource store's language again from the command line before a
// message is put together: the last LANG=NORM, LANG=LANG1, LANG=LANG2 or
// LANG=LANG3 parameter decides; the store is switched only when the language
// differs (a switch reloads it and re-captions every window).
void HVResetLangFromCommandLine();

// Installs, once per resource store, the handler that re-captions every kit
// control when the language changes; an earlier handler keeps running first.
void HVInstallLanguageHook();

// Guarded pointer to a kit control that lives in the parent but belongs to
// another control: deleted once, whichever of the two goes first.
template <class T>
void HVDeleteOwned(QPointer<T>& p)
{
    if (p) {
        T* widget = p.data();
        p.clear();
        delete widget;
    }
}
