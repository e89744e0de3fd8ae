#pragma once

#include <cstdint>

#include <QPointer>

#include "controls/hv_labeled_edit.h"

class THVCombobox;

enum TNumOption : std::uint8_t
{
    noComma,  // thousands separators
    noZeroSP, // zero shows as an empty text
    noMinus,  // the sign keys work
};

class TNumOptions
{
public:
    constexpr TNumOptions() = default;
    constexpr TNumOptions(std::initializer_list<TNumOption> options)
    {
        for (TNumOption o : options)
            FBits |= static_cast<std::uint8_t>(1u << o);
    }
    constexpr bool Contains(TNumOption o) const { return (FBits & (1u << o)) != 0; }
    constexpr bool operator==(const TNumOptions&) const = default;

private:
    std::uint8_t FBits = 0;
};

enum TDecimalType
{
    dcType1,
    dcType2,
    dcType3,
};

enum TEditNumInputKind
{
    nikNone,
    nikSuryo,
};

// "1234567.5" -> "1,234,567.5": the part before the first "." regrouped by
// threes (existing commas dropped, a leading "-" gets none), the rest as it is.
QString AddComma(const QString& s);
QString DelComma(const QString& s);

// The kit's number edit: the text stays a formatted number while the user
// types (digits appended at the end, separators inserted as they arrive, sign
// and point by their own keys, integer and fraction digits bounded by
// MaxLength and Decimal) and is normalised on leaving. Conversions use the
// program's fixed format settings, never the C locale. Every way text can be
// inserted (typing, Ctrl+V, Shift+Insert, the context menu, middle click,
// dropping) is checked: the result must be a number that fits MaxLength once
// formatted, else the text stays as it was. A number edit can be coupled to a
// THVCombobox whose item index it shows and sets.
class THVEditNum : public THVLabeledEdit
{
    Q_OBJECT

public:
    explicit THVEditNum(QWidget* parent = nullptr);

    TNumOptions NumOptions() const { return FNumOptions; }
    void SetNumOptions(TNumOptions value) { FNumOptions = value; }
    TDecimalType DecimalType() const { return dcType1; }
    void SetDecimalType(TDecimalType) {}
    // The number of the text; 0 for an empty text, "-" or a text that does
    // not convert (reading never changes the text).
    double Value() const;
    void SetValue(double value);
    // The number cut to a whole one, saturated to the int range.
    int IntValue() const;
    std::int64_t IntValue64() const;
    void SetIntValue(int value);
    int Decimal() const { return FDecimal; }
    void SetDecimal(int value) { FDecimal = value < 0 ? 0 : value; }
    double Min = 0;
    double Max = 0;
    THVCombobox* ComboBox() const;
    void SetComboBox(THVCombobox* value);
    TEditNumInputKind InputKind() const { return FInputKind; }
    void SetInputKind(TEditNumInputKind value);
    bool ClickSelText() const { return FClickSelText; }
    void SetClickSelText(bool value) { FClickSelText = value; }

    // Inserts text as a paste does (replacing the selection); false when the
    // result would not be a number that fits, in which case nothing changes.
    bool PasteText(const QString& pasted);
    // The text the value writer would give for x.
    QString FormatValue(double x) const;

    void FilterKeyPress(QChar& key) override;

protected:
    void Change() override;
    void DoEnter() override;
    void DoExit() override;
    void KeyPress(QChar& key) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool ValidIndex(std::int64_t index) const;
    bool TryValue(const QString& text, double& value) const;

    QString FEnterText;
    TEditNumInputKind FInputKind = nikNone;
    bool FClickSelText = true;
    TNumOptions FNumOptions{noComma, noZeroSP, noMinus};
    int FDecimal = 0;
    QPointer<THVCombobox> FComboBox;
};
