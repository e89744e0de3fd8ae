#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include <QString>
#include <QStringList>

#include "util/hv_resource.h"
#include "util/orvel_excepted.h"
#include "platform/dialogs.h"
#include "platform/exception.h"

class QComboBox;
class QObject;
class QWidget;
class THelvinDM;
class THVNoConnection;
class THVQuery;
class TCalendarTbl;

// The user-facing text path of the utility library: captions and messages are
// resource keys turned into display text and filled with arguments, shown in
// the program's own message box whose title and button captions are resource
// texts too. Also the server's error page, the plain text window, the
// throttled message pump of the start-up and the registration of the central
// data module. The exception flag that stops ini files from being written
// back after an error comes with orvel_excepted.h.

// The error page could not be written.
class EOrvelLibFileError : public Exception
{
public:
    using Exception::Exception;
};

// ---- Texts --------------------------------------------------------------------

// The text of Key with "<BR>" as CR LF; "#text" is text itself; a missing key
// gives "*KEY".
QString gloOrvelLib_GetCaption(const QString& Key);
// The caption of Key with every "<MES>" replaced by Text.
QString gloOrvelLib_GetMessage(const QString& Key, const QString& Text);
// The caption of Key with "<0>", "<1>", ... replaced by the arguments in
// turn; placeholders without an argument stay.
QString gloOrvelLib_GetMessageArgs(const QString& Key, const QStringList& Args);
// The key of a text that counts Count things: Key followed by "1", its
// wording for one (as KEN1 is KEN's), when Count is 1 and the texts hold
// it; else Key.
QString gloOrvelLib_CountKey(const QString& Key, qint64 Count);
// "&&" becomes "&"; then, with DoubleAmp, every "&" becomes "&&" (for
// controls that read "&" as an accelerator mark).
QString gloOrvelLib_AmpText(const QString& S, bool DoubleAmp);

// Menu items are designed with their resource keys as texts: every menu
// action below Form gets the caption of its text (one leading "&" removed).
void gloOrvelLib_SetMenuCaptions(QObject* Form);
// Applies gloOrvelLib_SetComboListStyleCtl when Component is a combo box.
void gloOrvelLib_SetComboListStyle(QObject* Component);
// A pick-only combo box gets the button-face background and items of a fixed
// height (its height minus 6); editable ones are left alone.
void gloOrvelLib_SetComboListStyleCtl(QComboBox* Control);

// ---- Dialogs ------------------------------------------------------------------

using TMsgDlgType = plat::TMsgDlgType;
inline constexpr TMsgDlgType mtWarning = TMsgDlgType::mtWarning;
inline constexpr TMsgDlgType mtError = TMsgDlgType::mtError;
inline constexpr TMsgDlgType mtInformation = TMsgDlgType::mtInformation;
inline constexpr TMsgDlgType mtConfirmation = TMsgDlgType::mtConfirmation;
inline constexpr TMsgDlgType mtCustom = TMsgDlgType::mtCustom;

// The buttons of a message box; they are always shown in this order.
enum TMsgDlgBtn
{
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose,
};

// A set of buttons: gloOrvelLib_MessageDlg(text, mtConfirmation, {mbYes, mbNo}, 1).
class TMsgDlgButtons
{
public:
    TMsgDlgButtons() = default;
    TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            FBits |= Bit(b);
    }
    bool Contains(TMsgDlgBtn b) const { return (FBits & Bit(b)) != 0; }
    void Include(TMsgDlgBtn b) { FBits |= Bit(b); }
    bool Empty() const { return FBits == 0; }

private:
    static std::uint16_t Bit(TMsgDlgBtn b) { return static_cast<std::uint16_t>(1u << static_cast<unsigned>(b)); }
    std::uint16_t FBits = 0;
};

// The program's message box; returns the modal result of the pressed button
// (plat::mr values; 0 when closed without one). DefaultButton is the index,
// from 0, of the shown button that has the focus. Asked for from a worker
// thread, the box is shown on the main thread and the worker waits for it.
int gloOrvelLib_MessageDlg(const QString& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int DefaultButton);

// Writes the server's error page to ERRHTML/<program>.html (UTF-8 with BOM)
// and shows that file in the program's own viewer, which runs no scripts and
// loads nothing remote. Never waits for the user; asked for from a worker it
// only hands the showing to the main thread. A failure to write raises
// (EFolderError, EOrvelLibFileError). A program that ends right after showing
// one waits for plat::WaitForErrorPagesClosed() first.
void gloOrvelLib_ShowErrorHtml(const QString& Html);

// Text in a modal plain-text window.
void gloOrvelLib_ShowTextWindow(const QString& Text);

// ---- Pump ---------------------------------------------------------------------

void ResetPumpTimer();
// Lets pending window messages run, at most once per Interval milliseconds
// (125 for Interval <= 0); true when they were run. Reset starts the clock
// again, so a call with Reset pumps at once for intervals up to 1000 ms.
bool gloOrvelLib_PumpMessages(bool Reset, int Interval);

// ---- Registration -------------------------------------------------------------

using TProcFormFontSetValue = std::function<void(QWidget* Frm)>;

// What the central data module tells the library about itself.
struct TOrvelLib_UseDM_Params
{
    THelvinDM* SrcDM = nullptr;
    THVNoConnection* Database = nullptr;
    TCalendarTbl* CalendarTbl = nullptr;
    THVQuery* qCheck = nullptr;
    THVQuery* queGetSysDate = nullptr;
    TCaptionTypeRec ViewFont;
    TProcFormFontSetValue FormFontSetValue;
};

// Replaces the registration record by a copy of Params.
void gloOrvelLib_UseDM(const TOrvelLib_UseDM_Params& Params);
