#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>

#include "controls/hv_kit.h"

// The captioned controls of the kit: each takes its caption from the resource
// store by key (HVResourceKey), its font from the caption type when
// FontControl is on, moves the focus with Enter and arrows as MoveOptions
// say, and, with Omit, shortens a caption that does not fit with "..." and
// puts the full text into the hint.
//
// Qt has no form loading: Loaded() is the one explicit step after a window
// is built (the window calls it, or the first show does).

// A caption label; keyed labels always show their key's text.
class THVLabel : public QLabel, public THVKitControl
{
    Q_OBJECT

public:
    explicit THVLabel(QWidget* parent = nullptr);
    ~THVLabel() override;

    QString Caption() const { return text(); }
    // Every caption write; a keyed label returns to its resource text.
    void SetCaption(const QString& value);
    void setText(const QString& value) { SetCaption(value); }
    void Clear() { SetCaption(QString()); }

    QString HVResourceKey() const { return FHVResourceKey; }
    void SetHVResourceKey(const QString& value);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int value) { FMaxLength = value; }
    bool Omit() const { return FOmit; }
    void SetOmit(bool value);
    THVLabelStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(THVLabelStyle value);
    TCaptionType CaptionType() const { return FCaptionType; }
    void SetCaptionType(TCaptionType value);
    bool FontControl() const { return FFontControl; }
    void SetFontControl(bool value);
    bool AutoHint() const { return FAutoHint; }
    void SetAutoHint(bool value) { FAutoHint = value; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    // Lines: the caption wraps at the label's width, between words or, for a
    // word longer than a line (a path), anywhere; the label then asks for
    // the height its lines take at a width (heightForWidth) and does not
    // size itself. Off: one line, as the kit's labels are.
    bool WrapLines() const { return FWrapLines; }
    void SetWrapLines(bool value);
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    void SetFontColor(TColor value);
    // Horizontal placement of the text (Qt::AlignLeft, AlignRight, AlignHCenter).
    void SetTextAlignment(Qt::Alignment value);
    int FrameWidth() const { return FFrameWidth; }
    bool IsLoaded() const { return FLoaded; }

    // Fits the caption into Width - 20 and, with Omit, puts the full text into the hint.
    void OmitCaptionSet();
    void Loaded();
    void Invalidate() override;
    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

signals:
    // The label sized itself to its text (an owning edit or combo box places it again).
    void BoundsAdjusted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void TextChanged();
    void SetResourceCaption();
    void SetFitCaption(const QString& text, int availableWidth);
    void AdjustBounds();
    void WriteText(const QString& value);

    int FMaxLength = 0;
    QString FHVResourceKey;
    THVLabelStyle FBorderStyle = hvbsNone;
    TCaptionType FCaptionType = ctInput;
    bool FFontControl = false;
    bool FOmit = false;
    bool FAutoHint = true;
    bool FAutoSize = true;
    bool FWrapLines = false;
    bool FTransparent = false;
    TColor FColor = clBtnFace;
    int FFrameWidth = 0;
    bool FLoaded = false;
    bool FApplying = false;
    QString FAppliedCaption;
};

// The coloured title bar of a window.
class THVTitle : public QWidget, public THVKitControl
{
    Q_OBJECT

public:
    explicit THVTitle(QWidget* parent = nullptr);

    // Five blanks, then the resource text with every "&" doubled (shown as one).
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& value);
    QString HVResourceKey() const { return FHVResourceKey; }
    void SetHVResourceKey(const QString& value);
    TCaptionType CaptionType() const { return FCaptionType; }
    void SetCaptionType(TCaptionType value);
    bool FontControl() const { return FFontControl; }
    void SetFontControl(bool value);
    void Loaded() {}
    void LanguageChanged() override { SetHVResourceKey(FHVResourceKey); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString FCaption;
    QString FHVResourceKey;
    TCaptionType FCaptionType = ctInput;
    bool FFontControl = false;
};

class THVGroupBox : public QGroupBox, public THVKitControl
{
    Q_OBJECT

public:
    explicit THVGroupBox(QWidget* parent = nullptr);

    QString HVCaptionKey() const { return FHVCaptionKey; }
    void SetHVCaptionKey(const QString& value);
    TMoveOptions MoveOptions() const { return FMoveOptions; }
    void SetMoveOptions(TMoveOptions value) { FMoveOptions = value; }
    TCaptionType CaptionType() const { return FCaptionType; }
    void SetCaptionType(TCaptionType value);
    bool FontControl() const { return FFontControl; }
    void SetFontControl(bool value);
    void LanguageChanged() override { SetHVCaptionKey(FHVCaptionKey); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString FHVCaptionKey;
    TMoveOptions FMoveOptions{moReturn, moLeft, moRight};
    TCaptionType FCaptionType = ctInput;
    bool FFontControl = false;
};

// A panel in the site's light or dark panel colour.
class THVPanel : public QWidget, public THVKitControl
{
    Q_OBJECT

public:
    explicit THVPanel(QWidget* parent = nullptr);

    TPanelColorType ColorType() const { return FColorType; }
    void SetColorType(TPanelColorType value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPanelColorType FColorType = pctDark;
    TColor FColor = 0xFED1C2;
    bool FParentColor = false;
};

// What the captioned buttons share: key, MaxLength (ignored by the fitting of
// non-labels) and Omit.
class THVCaptionedButton : public THVKitControl
{
public:
    THVCaptionedButton(QAbstractButton* self, int widthReserve);

    QString HVResourceKey() const { return FHVResourceKey; }
    void SetHVResourceKey(const QString& value);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int value) { FMaxLength = value; }
    bool Omit() const { return FOmit; }
    void SetOmit(bool value);
    TCaptionType CaptionType() const { return FCaptionType; }
    void SetCaptionType(TCaptionType value);
    bool FontControl() const { return FFontControl; }
    void SetFontControl(bool value);
    void Invalidate() override;

    void SetFitCaption(const QString& text);
    virtual int AvailableWidth() const;

protected:
    // The caption rule on writing the key: fitted with ";" as line breaks,
    // or (speed and tool buttons) the plain text.
    virtual void ApplyResourceCaption();
    void SetFontColor(TColor value);

    QAbstractButton* FButton;
    int FWidthReserve;
    QString FHVResourceKey;
    int FMaxLength = 0;
    bool FOmit = false;
    TCaptionType FCaptionType = ctInput;
    bool FFontControl = false;
};

class THVBitBtn : public QPushButton, public THVCaptionedButton
{
    Q_OBJECT

public:
    explicit THVBitBtn(QWidget* parent = nullptr);

    TMoveOptions MoveOptions() const { return FMoveOptions; }
    void SetMoveOptions(TMoveOptions value) { FMoveOptions = value; }
    int AvailableWidth() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TMoveOptions FMoveOptions{moReturn, moUp, moDown};
    THVFocusGate FGate;
};

class THVSpeedButton : public QToolButton, public THVCaptionedButton
{
    Q_OBJECT

public:
    explicit THVSpeedButton(QWidget* parent = nullptr);

protected:
    void ApplyResourceCaption() override;
};

class THVShineSpeedButton : public THVSpeedButton
{
    Q_OBJECT

public:
    using THVSpeedButton::THVSpeedButton;
};

class THVCheckBox : public QCheckBox, public THVCaptionedButton
{
    Q_OBJECT

public:
    explicit THVCheckBox(QWidget* parent = nullptr);

    TMoveOptions MoveOptions() const { return FMoveOptions; }
    void SetMoveOptions(TMoveOptions value) { FMoveOptions = value; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TMoveOptions FMoveOptions{moReturn, moLeft, moRight};
    THVFocusGate FGate;
};

class THVRadioButton : public QRadioButton, public THVCaptionedButton
{
    Q_OBJECT

public:
    explicit THVRadioButton(QWidget* parent = nullptr);

    TMoveOptions MoveOptions() const { return FMoveOptions; }
    void SetMoveOptions(TMoveOptions value) { FMoveOptions = value; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TMoveOptions FMoveOptions{moReturn, moLeft, moRight};
    THVFocusGate FGate;
};

class THVToolButton : public QToolButton, public THVCaptionedButton
{
    Q_OBJECT

public:
    explicit THVToolButton(QWidget* parent = nullptr);
    void SetVisible(bool value) { setVisible(value); }

protected:
    void ApplyResourceCaption() override;
};

// A page of a tab widget, painted in the tab widget's own background colour.
class THVTabSheet : public QWidget, public THVKitControl
{
    Q_OBJECT

public:
    explicit THVTabSheet(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The shared key rule of the check box, radio button and group box (Enter
// with moReturn, the arrows by their options): true when the key was
// consumed.
bool HVToggleKeyDown(QWidget* self, TMoveOptions options, int key);
