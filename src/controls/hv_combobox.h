#pragma once

#include <QComboBox>
#include <QPointer>

#include "controls/hv_kit.h"
#include "controls/hv_edit_num.h"
#include "controls/hv_labeled_edit.h"

class THVLabel;

// The kit's combo box: items from one resource text split at ";", a default
// item chosen at loading (HVIndex), a drop-down list as wide as its widest
// item, a caption label on its left and a coupled number edit through which
// the user selects an item by typing its index.
//
// Change fires on the user's actions only (picking, arrow keys, typing), never
// when code selects an item, so the link with the number edit cannot feed
// back. Pick-only combo boxes have no selection after their items are loaded
// (Qt would select item 0), so HVIndex applies at loading.
class THVCombobox : public QComboBox, public THVKitControl
{
    Q_OBJECT

public:
    explicit THVCombobox(QWidget* parent = nullptr);
    ~THVCombobox() override;

    QString HVResourceKey() const { return FHVResourceKey; }
    void SetHVResourceKey(const QString& value);
    int HVIndex() const { return FHVIndex; }
    // An index beyond the items (or below -1) is refused: nothing is
    // selected and a debug warning is logged.
    void SetHVIndex(int value);
    int HVLabelSpacing() const { return FHVLabelSpacing; }
    void SetHVLabelSpacing(int value);
    QString HVLabelResourceKey() const;
    void SetHVLabelResourceKey(const QString& value);
    QString HVLabelCaption() const;
    void SetHVLabelCaption(const QString& value);
    THVLabel* HVLabel() const { return FHVLabel; }
    void SetHVLabel(THVLabel* value);
    TMoveOptions MoveOptions() const { return FMoveOptions; }
    void SetMoveOptions(TMoveOptions value) { FMoveOptions = value; }
    TCaptionType CaptionType() const { return FCaptionType; }
    void SetCaptionType(TCaptionType value);
    bool FontControl() const { return FFontControl; }
    void SetFontControl(bool value);
    bool Omit() const { return FOmit; }
    void SetOmit(bool value);
    int HVEditNumSpacing() const { return FHVEditNumSpacing; }
    void SetHVEditNumSpacing(int value);
    int HVEditNumWidth() const;
    void SetHVEditNumWidth(int value);
    THVEditNum* HVEditNum() const { return FHVEditNum; }
    void SetHVEditNum(THVEditNum* value);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int value) { FMaxLength = value < 0 ? 0 : value; }
    TNotifyEvent OnChange;

    THVLabel* OwnLabel() const { return FOwnLabel; }
    THVEditNum* OwnEditNum() const { return FOwnEditNum; }
    void SetUseOwnLabel(bool value);
    void SetUseOwnEditNum(bool value);

    // The text shown in the box (shortened with "..." when Omit is on).
    QString ShownText() const { return FShownText.isNull() ? currentText() : FShownText; }
    // The width the dropped list gets.
    int DropDownWidth() const;

    // The window's loading step: the default item, the list style (with the
    // height final), label placement.
    void Loaded();
    bool IsLoaded() const { return FLoaded; }
    void Invalidate() override;
    // Items from the key are loaded again in the new language; the selection stays.
    void LanguageChanged() override;
    void SetBounds(int left, int top, int width, int height)
    {
        setGeometry(left, top, width, height);
        PlaceEditNum();
        PlaceLabel();
    }

    void showPopup() override;

protected:
    virtual void Change();
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CreateOwnLabel();
    void CreateOwnEditNum();
    void PlaceLabel();
    void PlaceEditNum();
    void FitText();
    void FollowState();
    void ConnectEditor();

    QString FHVResourceKey;
    int FHVIndex = -1;
    TMoveOptions FMoveOptions{moReturn, moLeft, moRight};
    QPointer<THVLabel> FHVLabel;
    QPointer<THVLabel> FOwnLabel;
    int FHVLabelSpacing = 5;
    QPointer<THVEditNum> FHVEditNum;
    QPointer<THVEditNum> FOwnEditNum;
    int FHVEditNumSpacing = 0;
    bool FFontControl = false;
    TCaptionType FCaptionType = ctInput;
    bool FOmit = false;
    int FMaxLength = 0;
    bool FLoaded = false;
    QString FShownText;
    QPointer<QLineEdit> FConnectedEditor;
    THVFocusGate FGate;
};
