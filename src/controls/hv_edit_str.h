#pragma once

#include <functional>

#include <QPointer>
#include <QToolButton>

#include "controls/hv_labeled_edit.h"

class QLabel;
class THVEditStr;

// The check a text edit runs when the focus leaves it: the handler reads
// KeyCD, may rewrite it, fills ResultNM (the name of the code) or sets
// ErrorFlag with ErrorMes.
using TErrorCheckEvent =
    std::function<void(QObject* Sender, QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag)>;
using TBrowseEvent = std::function<void(QObject* Sender, QString& KeyCD, QString& ResultNM)>;
using TBrowseEventEX = std::function<void(QObject* Sender, QString& KeyCD, QString& ResultNM, bool& NextDlgCtl)>;

enum TInputKind
{
    ikNone,
    ikTantocd,
};

// The browse button beside a text edit: opens a look-up and writes its
// answer into the edit and the result label.
class THVRefBtn : public QToolButton, public THVKitControl
{
    Q_OBJECT

public:
    explicit THVRefBtn(QWidget* parent = nullptr);

    THVEditStr* KeyEdit() const { return FKeyEdit; }
    void SetKeyEdit(THVEditStr* value) { FKeyEdit = value; }
    QLabel* ResultLabel() const { return FResultLabel; }
    void SetResultLabel(QLabel* value) { FResultLabel = value; }
    TBrowseEvent OnBrowse;
    // The button's own click handler (Sender: the button, or the edit for F12).
    TNotifyEvent OnClick;

    void Click();

private:
    QPointer<THVEditStr> FKeyEdit;
    QPointer<QLabel> FResultLabel;
};

// The kit's edit for codes and texts: a result label showing the name of the
// entered code, a browse button and F12 for look-ups, the check on leaving
// with its message box, a numeric-only mode, operator codes, and the cut of
// an over-long text to MaxLength bytes of the system code page.
class THVEditStr : public THVLabeledEdit
{
    Q_OBJECT

public:
    explicit THVEditStr(QWidget* parent = nullptr);
    ~THVEditStr() override;

    bool Numeric() const { return FNumeric; }
    void SetNumeric(bool value);
    TInputKind InputKind() const { return FInputKind; }
    void SetInputKind(TInputKind value);
    TErrorCheckEvent OnErrorCheck;
    TSubComponentPosition ResultLabelPosition() const { return FResultLabelPosition; }
    void SetResultLabelPosition(TSubComponentPosition value);
    int ResultLabelSpacing() const { return FResultLabelSpacing; }
    void SetResultLabelSpacing(int value);
    QString ResultLabelCaption() const;
    void SetResultLabelCaption(const QString& value);
    int ResultLabelWidth() const;
    void SetResultLabelWidth(int value);
    QLabel* ResultLabel() const { return FResultLabel; }
    void SetResultLabel(QLabel* value);
    bool UseOwnRefBtn() const { return FUseOwnRefBtn; }
    void SetUseOwnRefBtn(bool value);
    THVRefBtn* RefBtn() const { return FRefBtn; }
    void SetRefBtn(THVRefBtn* value);
    TBrowseEventEX OnBrowse;
    TNotifyEvent OnClickRefBtn() const { return FOnClickRefBtn; }
    void SetOnClickRefBtn(TNotifyEvent value);

    QLabel* OwnResultLabel() const;
    THVRefBtn* OwnRefBtn() const { return FOwnRefBtn; }

    // The check of the text; true when it reported an error.
    bool ErrorCheck(QObject* Sender);
    bool ErrorCheck() { return ErrorCheck(this); }
    void ResultDisp();
    void Clear();
    void SetUseOwnResultLabel(bool value);

    void FilterKeyPress(QChar& key) override;

protected:
    void Change() override;
    void DoExit() override;
    void KeyDown(int& key, Qt::KeyboardModifiers modifiers) override;
    void BoundsChanged() override;
    void FollowState() override;
    bool event(QEvent* event) override;

private:
    void CreateOwnResultLabel();
    void PlaceResultLabel();
    void PlaceRefBtn();
    void ShowErrorMessage(const QString& msg);

    TInputKind FInputKind = ikNone;
    QPointer<QLabel> FResultLabel;
    QPointer<THVRefBtn> FRefBtn;
    QPointer<QLabel> FOwnResultLabel;
    QPointer<THVRefBtn> FOwnRefBtn;
    bool FUseOwnRefBtn = false;
    TNotifyEvent FOnClickRefBtn;
    bool FNumeric = false;
    TSubComponentPosition FResultLabelPosition = spRight;
    int FResultLabelSpacing = 0;
    bool FInDoExit = false;
};
