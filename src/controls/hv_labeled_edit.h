#pragma once

#include <array>
#include <functional>

#include <QLineEdit>
#include <QPointer>

#include "controls/hv_kit.h"
#include "controls/hv_label.h"

class QLabel;
class THVLabel;

using TNotifyEvent = std::function<void(QObject* Sender)>;

// The base of the kit's edits: a coupled caption label (its own, created on
// demand, or a label of the window), colours that follow the focus, focus
// moves by Enter and arrows, twelve function-key events, the auto hint, the
// font by caption type, the red error frame with its balloon, and a key
// filter (FilterKeyPress) that each edit overrides.
//
// Qt's QLineEdit does both key-down and character handling in one
// keyPressEvent; the edit splits it: KeyDown sees the key first, then
// KeyPress sees the character it produces (Enter as "\r", Backspace as "\b",
// paste as Ctrl+V "\x16", copy as "\x03"), and only a key that both leave
// standing reaches the QLineEdit.
//
// MaxLength is the kit's own limit (0 = unlimited); the QLineEdit's limit
// stays at its maximum so that no text is cut before the edit's rules run.
//
// Own label, hint label and balloon belong to the edit and are deleted once,
// whichever of edit and window goes first.
class THVLabeledEdit : public QLineEdit, public THVKitControl
{
    Q_OBJECT

public:
    explicit THVLabeledEdit(QWidget* parent = nullptr);
    ~THVLabeledEdit() override;

    // ---- Properties --------------------------------------------------------
    bool FontControl() const { return FFontControl; }
    void SetFontControl(bool value);
    TCaptionType CaptionType() const { return FCaptionType; }
    void SetCaptionType(TCaptionType value);
    QString HVLabelCaption() const;
    void SetHVLabelCaption(const QString& value);
    TSubComponentPosition HVLabelPosition() const { return FHVLabelPosition; }
    void SetHVLabelPosition(TSubComponentPosition value);
    int HVLabelSpacing() const { return FHVLabelSpacing; }
    void SetHVLabelSpacing(int value);
    THVLabel* HVLabel() const { return FHVLabel; }
    void SetHVLabel(THVLabel* value);
    // The label of the combo box that owns this edit (no ownership check).
    void SetHVLabelFromOwner(THVLabel* value) { FHVLabel = value; }
    QString HVResourceKey() const;
    void SetHVResourceKey(const QString& value);
    TMoveOptions MoveOptions() const { return FMoveOptions; }
    void SetMoveOptions(TMoveOptions value) { FMoveOptions = value; }
    TColor NormalColor() const { return FNormalColor; }
    void SetNormalColor(TColor value);
    TColor ActiveColor() const { return FActiveColor; }
    void SetActiveColor(TColor value) { FActiveColor = value; }
    TColor NormalFontColor() const { return FNormalFontColor; }
    void SetNormalFontColor(TColor value);
    TColor ActiveFontColor() const { return FActiveFontColor; }
    void SetActiveFontColor(TColor value) { FActiveFontColor = value; }
    bool AutoHint() const { return FAutoHint; }
    void SetAutoHint(bool value) { FAutoHint = value; }
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int value) { FMaxLength = value < 0 ? 0 : value; }
    // F1 .. F12 (index 0 .. 11).
    TNotifyEvent& OnFKeyEvent(int n) { return FKeyEvents.at(n - 1); }
    TNotifyEvent OnChange;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    THVLabel* OwnLabel() const { return FOwnLabel; }
    THVLabel* HintLabel() const { return FHintLabel; }
    QLabel* Balloon() const { return FBalloon; }
    bool Error() const { return FErrorShown; }
    virtual void SetError(bool value);
    void SetErrorHint(const QString& msg);
    void SetUseOwnLabel(bool value);
    bool IsLoaded() const { return FLoaded; }

    // Focus only when the edit and every parent are visible and enabled.
    void SetFocus();
    // Qt delivers move and resize events of a hidden widget only when it is
    // shown; SetBounds places the parts at once.
    void SetBounds(int left, int top, int width, int height)
    {
        setGeometry(left, top, width, height);
        BoundsChanged();
    }
    // The window's loading step: default size, label placement, auto hint.
    virtual void Loaded();
    void Invalidate() override;

    // The key filter; Key "\0" means handled.
    virtual void FilterKeyPress(QChar& key);

protected:
    // Hooks in the order of the original control's events.
    virtual void Change();
    virtual void DoEnter();
    virtual void DoExit();
    virtual void KeyDown(int& key, Qt::KeyboardModifiers modifiers);
    virtual void KeyPress(QChar& key);
    // Every move or resize (the edit's SetBounds).
    virtual void BoundsChanged();
    // The edit was shown, hidden, enabled, disabled, re-parented.
    virtual void FollowState();

    void PlaceLabel();
    void CreateOwnLabel();

    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

    bool PasswordChar() const { return echoMode() != QLineEdit::Normal; }
    void ApplyColors(TColor color, TColor fontColor);
    void HideBalloon();

    THVFocusGate FGate;

private:
    void ShowBalloon();
    void CreateHintLabel();

    TMoveOptions FMoveOptions{moReturn, moUp, moDown};
    TColor FNormalColor = clWindow;
    TColor FActiveColor = 0xD0FFFF;
    TColor FNormalFontColor = clWindowText;
    TColor FActiveFontColor = clWindowText;
    bool FFontControl = false;
    TCaptionType FCaptionType = ctInput;
    QPointer<THVLabel> FHVLabel;
    QPointer<THVLabel> FOwnLabel;
    TSubComponentPosition FHVLabelPosition = spLeft;
    int FHVLabelSpacing = 5;
    QPointer<THVLabel> FHintLabel;
    QPointer<QLabel> FBalloon;
    bool FAutoHint = false;
    bool FLoaded = false;
    std::array<TNotifyEvent, 12> FKeyEvents;
    bool FErrorShown = false;
    QMargins FSavedMargins;
    int FDefaultHeight = -1;
    int FDefaultWidth = -1;
    int FMaxLength = 0;
};

// Whether a label or control is part of another kit control (an own label,
// hint label, result label, browse button or number edit), which may not be
// coupled to a second one.
bool HVIsOwnedPart(const QObject* object);
void HVMarkOwnedPart(QObject* object, QObject* owner);

// Writes a label's caption the kit's way (a THVLabel keeps its key rules).
void HVSetLabelText(QLabel* label, const QString& text);
