/*
 * Implements a code-entry edit with an optional browse button and a result label that shows the
 * name found for the code. A check handler set on the edit receives the code and fills in the
 * name, an error text and an error flag. It runs when the edit is left, deferring any message and
 * focus return while the focus is still moving, and when the focus goes back to an earlier control
 * it only refreshes the label. The button and label are either borrowed from the form or created
 * and owned by the edit; owned ones are positioned and re-parented along with it. Browse handlers,
 * reached through the button or F12, may rewrite both the code and the name.
 */
#include "controls/hv_edit_str.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "controls/hv_label.h"
#include "platform/codepage.h"
#include "util/form_position.h"
#include "util/hv_setup.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"

// ---- THVRefBtn -----------------------------------------------------------------

THVRefBtn::THVRefBtn(QWidget* parent) : QToolButton(parent), THVKitControl(this)
{
    resize(25, 20);
    setText(QStringLiteral("..."));
    // The button never takes the focus, so clicking it does not start the edit's exit check.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] { Click(); });
}

void THVRefBtn::Click()
{
    // Three handlers are tried in order: the edit's four-argument browse, the button's own
    // three-argument browse, then OnClick; only the first one present runs.
    QPointer<THVEditStr> edit = FKeyEdit;
    if (edit && edit->OnBrowse) {
        edit->SetFocus();
        bool next = false;
        QString keyCD = edit->text();
        QString resultNM = FResultLabel ? FResultLabel->text() : QString();
        edit->OnBrowse(this, keyCD, resultNM, next);
        // The guarded pointer lets the code stop here if the handler has destroyed the edit.
        if (!edit)
            return;
        edit->setText(keyCD);
        HVSetLabelText(FResultLabel, resultNM);
        if (next)
            HVMoveFocus(edit, true);
        return;
    }
    if (OnBrowse) {
        // Without a key edit, the handler starts from an empty code.
        QString keyCD = edit ? edit->text() : QString();
        QString resultNM = FResultLabel ? FResultLabel->text() : QString();
        OnBrowse(this, keyCD, resultNM);
        if (edit) {
            edit->setText(keyCD);
            edit->SetFocus();
        }
        HVSetLabelText(FResultLabel, resultNM);
        return;
    }
    if (OnClick)
        OnClick(this);
}

// ---- THVEditStr ------------------------------------------------------------------

THVEditStr::THVEditStr(QWidget* parent) : THVLabeledEdit(parent)
{
    SetAutoHint(true);
}

THVEditStr::~THVEditStr()
{
    // Borrowed parts are left alone; only the label and button this edit created are deleted.
    HVDeleteOwned(FOwnRefBtn);
    HVDeleteOwned(FOwnResultLabel);
}

void THVEditStr::SetNumeric(bool value)
{
    FNumeric = value;
    setAlignment(value ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    // Digits only: no input-method text can bypass the key filter.
    setAttribute(Qt::WA_InputMethodEnabled, !value);
}

void THVEditStr::SetInputKind(TInputKind value)
{
    FInputKind = value;
    if (value != ikTantocd)
        return;
    // The code length defaults to 6 and is taken from the setup with a minimum of 6; a setup
    // failure falls back to 6.
    SetMaxLength(6);
    try {
        SetMaxLength(HVSetUp().TantoCDLength);
        if (MaxLength() < 6)
            SetMaxLength(6);
    } catch (...) {
        SetMaxLength(6);
    }
}

void THVEditStr::FilterKeyPress(QChar& key)
{
    THVLabeledEdit::FilterKeyPress(key);
    // Only numeric edits are rebuilt here: Backspace drops the last character and digits are
    // appended at the end whatever the caret position, then every key is cleared.
    if (!FNumeric || key.isNull())
        return;
    if (key == u'\b') {
        if (hasSelectedText())
            setText(QString());
        else if (!text().isEmpty())
            setText(text().left(text().size() - 1));
        end(false);
    } else if (key >= u'0' && key <= u'9') {
        if (hasSelectedText())
            setText(QString(key));
        else
            setText(text() + key);
        end(false);
    }
    key = QChar();
}

void THVEditStr::Change()
{
    THVLabeledEdit::Change();
    // Kit limit: MaxLength, or the system maximum when it is 0.
    const int limit = MaxLength() > 0 ? MaxLength() : 0x7FFFFFFE;
    // Any edit of the code clears the name, so an old name does not stay beside a changed code.
    HVSetLabelText(FResultLabel, QString());
    // The cut runs only when the character count exceeds the limit.
    if (text().size() > limit) {
        // Whole characters within the limit in bytes; a character the code
        // page cannot hold (an emoji) counts one byte and never raises here.
        const QString cut = plat::CutToSystemBytesLossy(text(), limit);
        setText(cut);
        deselect();
        end(false);
    }
}

// ---- Check ------------------------------------------------------------------------

bool THVEditStr::ErrorCheck(QObject* Sender)
{
    if (!OnErrorCheck)
        return false;
    // The control receiving the focus in this window: leaving backwards in
    // the Tag order only refreshes the result label.
    QWidget* active = QApplication::focusWidget();
    // If the focus already sits in another window, the focus widget of this edit's own window is
    // used instead.
    if (!active || active->window() != window())
        active = window()->focusWidget();
    // A move to a control whose Tag is not higher, such as from Tag 5 to Tag 3 or to another Tag
    // 5, only refreshes the name and reports no error. A call without a Sender skips this test.
    if (active && Sender && Tag >= HVTagOf(active)) {
        ResultDisp();
        return false;
    }
    QString keyCD = text();
    QString resultNM;
    QString errorMes;
    bool errorFlag = false;
    // The handler may rewrite keyCD, and it fills in the name, the error message and the flag.
    OnErrorCheck(Sender, keyCD, resultNM, errorMes, errorFlag);
    if (errorFlag) {
        if (FInDoExit) {
            // The focus change is still under way: the box and the return of
            // the focus come after it has finished. The edit keeps the typed text.
            QPointer<THVEditStr> self(this);
            if (!errorMes.isEmpty())
                setText(keyCD);
            HVSetLabelText(FResultLabel, QString());
            QTimer::singleShot(0, this, [self, errorMes] {
                if (!self)
                    return;
                if (!errorMes.isEmpty())
                    self->ShowErrorMessage(errorMes);
                // The message box runs its own event loop, so the edit is checked again before it
                // takes the focus.
                if (self)
                    gloOrvelLib_SafeSetFocus(self);
            });
        } else {
            // Outside an exit, the message shows at once, then the code is written back and the
            // focus returned.
            if (!errorMes.isEmpty()) {
                ShowErrorMessage(errorMes);
                setText(keyCD);
            }
            HVSetLabelText(FResultLabel, QString());
            gloOrvelLib_SafeSetFocus(this);
        }
    } else {
        // The text first: its change empties the result label.
        setText(keyCD);
        HVSetLabelText(FResultLabel, resultNM);
    }
    // True means the check failed; DoExit ignores the result and lets the exit steps run.
    return errorFlag;
}

void THVEditStr::ResultDisp()
{
    if (!OnErrorCheck)
        return;
    QString keyCD = text();
    QString resultNM;
    QString errorMes;
    bool errorFlag = false;
    OnErrorCheck(this, keyCD, resultNM, errorMes, errorFlag);
    // An empty edit stays empty even if the handler returns a code, yet it still gets the
    // handler's name.
    if (!text().isEmpty())
        setText(keyCD);
    HVSetLabelText(FResultLabel, resultNM);
}

void THVEditStr::ShowErrorMessage(const QString& msg)
{
    HVResetLangFromCommandLine();
    gloOrvelLib_MessageDlg(msg, mtError, {mbOK}, 0);
}

void THVEditStr::Clear()
{
    setText(QString());
    HVSetLabelText(FResultLabel, QString());
}

void THVEditStr::DoExit()
{
    // The flag makes ErrorCheck defer its message and focus return until the focus change has
    // finished.
    FInDoExit = true;
    ErrorCheck(this);
    FInDoExit = false;
    // The code is formatted after the check, so the handler sees the text as typed.
    if (FInputKind == ikTantocd)
        setText(gloOrvelLib_FormatTantoCD(text()));
    // Unlike the date edit, the base exit steps run even when the check failed.
    THVLabeledEdit::DoExit();
}

void THVEditStr::KeyDown(int& key, Qt::KeyboardModifiers modifiers)
{
    THVLabeledEdit::KeyDown(key, modifiers);
    if (key != Qt::Key_F12)
        return;
    // F12 in a read-only edit is swallowed without browsing.
    if (isReadOnly()) {
        key = 0;
        return;
    }
    // The button's OnClick, called with this edit as sender, comes first, then the edit's browse,
    // then the stored click handler.
    if (FRefBtn && FRefBtn->OnClick) {
        key = 0;
        FRefBtn->OnClick(this);
    } else if (OnBrowse) {
        key = 0;
        QPointer<THVEditStr> self(this);
        SetFocus();
        bool next = false;
        QString keyCD = text();
        QString resultNM;
        OnBrowse(this, keyCD, resultNM, next);
        if (!self)
            return;
        setText(keyCD);
        HVSetLabelText(FResultLabel, resultNM);
        if (next)
            HVMoveFocus(this, true);
    } else if (FOnClickRefBtn) {
        key = 0;
        FOnClickRefBtn(this);
    }
}

// ---- Result label and browse button -------------------------------------------

QLabel* THVEditStr::OwnResultLabel() const
{
    return FOwnResultLabel;
}

void THVEditStr::SetResultLabel(QLabel* value)
{
    // A label owned by another kit control is refused, though the edit's own label may be set
    // back.
    if (value && HVIsOwnedPart(value) && value != FOwnResultLabel)
        return;
    FResultLabel = value;
    // Replacing the own label deletes it, so after a borrowed label is set, that label is the only
    // one left.
    if (FOwnResultLabel && FOwnResultLabel != value)
        HVDeleteOwned(FOwnResultLabel);
    if (FRefBtn)
        FRefBtn->SetResultLabel(value);
}

QString THVEditStr::ResultLabelCaption() const
{
    return FResultLabel ? FResultLabel->text() : QString();
}

void THVEditStr::SetResultLabelCaption(const QString& value)
{
    // Setting a caption or width when there is no label first creates the edit's own label.
    if (!FResultLabel)
        SetUseOwnResultLabel(true);
    HVSetLabelText(FResultLabel, value);
}

int THVEditStr::ResultLabelWidth() const
{
    return FResultLabel ? FResultLabel->width() : 0;
}

void THVEditStr::SetResultLabelWidth(int value)
{
    if (!FResultLabel)
        SetUseOwnResultLabel(true);
    FResultLabel->resize(value, FResultLabel->height());
    PlaceResultLabel();
}

void THVEditStr::SetUseOwnResultLabel(bool value)
{
    if (value) {
        CreateOwnResultLabel();
        return;
    }
    // Dropping the own label also clears FResultLabel if it pointed there; a borrowed label is
    // kept.
    if (FResultLabel == FOwnResultLabel)
        FResultLabel.clear();
    HVDeleteOwned(FOwnResultLabel);
    if (FRefBtn)
        FRefBtn->SetResultLabel(FResultLabel);
}

void THVEditStr::CreateOwnResultLabel()
{
    if (FOwnResultLabel)
        return;
    auto label = new THVLabel(parentWidget());
    label->setObjectName(QStringLiteral("OwnResultLabel"));
    HVMarkOwnedPart(label, this);
    label->setBuddy(this);
    label->SetAutoSize(false);
    label->SetCaption(QString());
    label->setEnabled(isEnabled());
    label->setVisible(!isHidden());
    // The label starts 160 wide and as tall as the edit, in the edit's parent so it can sit beside
    // it.
    label->resize(160, height());
    label->SetBorderStyle(hvbsLowered);
    label->SetTransparent(false);
    FOwnResultLabel = label;
    FResultLabel = label;
    if (FRefBtn)
        FRefBtn->SetResultLabel(label);
    PlaceResultLabel();
}

void THVEditStr::SetResultLabelPosition(TSubComponentPosition value)
{
    FResultLabelPosition = value;
    PlaceResultLabel();
}

void THVEditStr::SetResultLabelSpacing(int value)
{
    FResultLabelSpacing = value;
    PlaceResultLabel();
}

void THVEditStr::PlaceResultLabel()
{
    // Only the own label is moved; a borrowed one keeps the form's placement.
    if (!FOwnResultLabel)
        return;
    const int s = FResultLabelSpacing;
    const int w = FOwnResultLabel->width();
    const int h = FOwnResultLabel->height();
    const QRect r = geometry();
    switch (FResultLabelPosition) {
    case spAbove: FOwnResultLabel->move(r.left(), r.top() - h - s); break;
    case spBelow: FOwnResultLabel->move(r.left(), r.top() + r.height() + s); break;
    case spLeft: FOwnResultLabel->move(r.left() - w - s, r.top() + (r.height() - h) / 2); break;
    case spRight:
        // On the right, the label goes past the button when there is one: a button at x 200 that
        // is 25 wide, with spacing 4, puts the label at x 229, centred on the button's height.
        if (FRefBtn) {
            const QRect b = FRefBtn->geometry();
            FOwnResultLabel->move(b.left() + b.width() + s, b.top() + (b.height() - h) / 2);
        } else {
            FOwnResultLabel->move(r.left() + r.width() + s, r.top() + (r.height() - h) / 2);
        }
        break;
    }
}

void THVEditStr::SetRefBtn(THVRefBtn* value)
{
    // A button owned by another control is refused, as with the result label.
    if (value && HVIsOwnedPart(value) && value != FOwnRefBtn)
        return;
    FRefBtn = value;
    if (FOwnRefBtn && FOwnRefBtn != value) {
        HVDeleteOwned(FOwnRefBtn);
        // Replacing the own button deletes it and clears the own-button flag.
        FUseOwnRefBtn = false;
    }
    if (value) {
        value->SetKeyEdit(this);
        // The new button learns its key edit and shares the current result label.
        if (FResultLabel)
            value->SetResultLabel(FResultLabel);
    }
}

void THVEditStr::SetUseOwnRefBtn(bool value)
{
    FUseOwnRefBtn = value;
    if (value) {
        if (FOwnRefBtn)
            return;
        auto button = new THVRefBtn(parentWidget());
        button->setObjectName(QStringLiteral("OwnRefBtn"));
        HVMarkOwnedPart(button, this);
        button->setEnabled(isEnabled());
        button->setVisible(!isHidden());
        // The own button is square, as tall as the edit, placed 1 pixel right of it and centred
        // vertically; it takes over the stored click handler.
        button->resize(height(), height());
        if (FOnClickRefBtn)
            button->OnClick = FOnClickRefBtn;
        FOwnRefBtn = button;
        FRefBtn = button;
        button->SetKeyEdit(this);
        button->SetResultLabel(FResultLabel);
        PlaceRefBtn();
    } else {
        if (FRefBtn == FOwnRefBtn)
            FRefBtn.clear();
        HVDeleteOwned(FOwnRefBtn);
    }
    // The label is placed again in both cases, since its right-hand position depends on the
    // button.
    PlaceResultLabel();
}

void THVEditStr::PlaceRefBtn()
{
    if (!FOwnRefBtn)
        return;
    const QRect r = geometry();
    FOwnRefBtn->move(r.left() + r.width() + 1, r.top() + (r.height() - FOwnRefBtn->height()) / 2);
}

void THVEditStr::SetOnClickRefBtn(TNotifyEvent value)
{
    FOnClickRefBtn = value;
    // The own button always takes the new handler; a borrowed one takes it only when it has none.
    if (FOwnRefBtn)
        FOwnRefBtn->OnClick = value;
    else if (FRefBtn && !FRefBtn->OnClick)
        FRefBtn->OnClick = value;
}

void THVEditStr::BoundsChanged()
{
    THVLabeledEdit::BoundsChanged();
    // The button is placed before the label, because the label's right-hand position reads the
    // button's geometry.
    PlaceRefBtn();
    PlaceResultLabel();
}

void THVEditStr::FollowState()
{
    THVLabeledEdit::FollowState();
    // Without a parent, the parts are not updated.
    if (!parentWidget())
        return;
    for (QWidget* w : {static_cast<QWidget*>(FResultLabel.data()), static_cast<QWidget*>(FRefBtn.data())}) {
        if (!w)
            continue;
        w->setVisible(!isHidden());
        w->setEnabled(isEnabled());
        w->setLayoutDirection(layoutDirection());
    }
}

bool THVEditStr::event(QEvent* event)
{
    // Owned parts are siblings positioned in the parent's coordinates, so they follow the edit to
    // a new parent before the base class handles the event.
    if (event->type() == QEvent::ParentChange) {
        if (FOwnResultLabel)
            FOwnResultLabel->setParent(parentWidget());
        if (FOwnRefBtn)
            FOwnRefBtn->setParent(parentWidget());
    }
    return THVLabeledEdit::event(event);
}
