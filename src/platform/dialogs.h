#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

// Everything the program shows that waits for the user or opens a window of
// its own goes through one seam, so that a run without a screen (tests, an
// unattended import) never blocks on it. The Qt implementation shows real
// windows; the recording implementation writes down what would have been
// shown and answers message boxes from a script.
namespace plat {

// The icon and default title of a message box.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Modal results of the message box buttons.
namespace mr {
inline constexpr int None = 0;
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
inline constexpr int Close = 8;
inline constexpr int Help = 9;
inline constexpr int All = 12;
inline constexpr int NoToAll = 13;
inline constexpr int YesToAll = 14;
} // namespace mr

struct MessageButton
{
    int ModalResult = mr::None; // what the box returns when this button is pressed
    QString Caption;            // "&" marks the accelerator key, "&&" is an ampersand
};

struct MessageBoxRequest
{
    TMsgDlgType Type = TMsgDlgType::mtInformation;
    QString Title;                       // empty: the application's title
    QString Text;                        // plain text, never read as HTML
    std::vector<MessageButton> Buttons;  // shown left to right in this order
    int DefaultButton = 0;               // index into Buttons that has the focus; -1 none
    int EscapeButton = -1;               // index pressed by Escape; -1: Escape/close gives mr::None
};

// An error page: either HTML text, or the path of an HTML file to show.
struct ErrorPageRequest
{
    QString Html;
    QString FilePath; // used when Html is empty
};

// The seam. Every method is called on the main thread (the free functions
// below hand calls over); implementations need no locking of their own for
// the Qt side, the recording one locks because tests read it from anywhere.
class IDialogs
{
public:
    virtual ~IDialogs() = default;

    // A modal message box; returns the modal result of the pressed button.
    virtual int MessageBox(const MessageBoxRequest& request) = 0;
    // The platform's plain message box with an OK button only, used when the
    // resource texts that the program's own box needs do not exist.
    virtual void SystemMessageBox(TMsgDlgType type, const QString& title, const QString& text) = 0;
    // Opens an error page without waiting for the user; false when it cannot
    // be shown (an unreadable file).
    virtual bool ShowErrorPage(const ErrorPageRequest& request) = 0;
    // Returns when no error page opened by ShowErrorPage is open any more.
    virtual void WaitForErrorPagesClosed() = 0;
    // A modal window that shows plain text.
    virtual void ShowTextWindow(const QString& caption, const QString& text) = 0;
    virtual void Beep() = 0;
};

// The installed seam (the Qt implementation unless one was installed). Use
// the free functions below rather than calling it directly: they move the
// call to the main thread.
IDialogs& Dialogs();
// Installs `dialogs` process-wide (nullptr: back to the Qt implementation)
// and returns the one it replaces. Main thread; not while a dialog is open.
std::unique_ptr<IDialogs> SetDialogs(std::unique_ptr<IDialogs> dialogs);

// Thread-safe entry points: shown on the main thread whichever thread asks;
// the caller waits for the answer (Synchronize).
int ShowMessageBox(const MessageBoxRequest& request);
void ShowSystemMessageBox(TMsgDlgType type, const QString& title, const QString& text);
bool ShowErrorPage(const ErrorPageRequest& request);
void WaitForErrorPagesClosed();
void ShowTextWindow(const QString& caption, const QString& text);
void Beep();

// A window that sets this property to true closes by itself when another
// window turns active (the start-up's splash): no dialog is made its child.
inline constexpr const char* TransientWindowProperty = "qtxTransientWindow";

// Closes every modal dialog and message box that is open, the innermost
// first, each as if its window were closed without a button (a message box
// then answers mr::None), so that their event loops return: the end of the
// program waits for no answer. Returns how many were closed. Main thread.
int CloseModalDialogs();

// --- Implementations ---------------------------------------------------------

// Real windows. Message boxes are QMessageBox; error pages open in a viewer
// inside the program (QTextBrowser) that runs no scripts, follows no links and
// loads nothing but local files, so that a page sent by the server cannot
// reach out; the text window is a 640x480 dialog with a plain text editor.
class QtDialogs : public IDialogs
{
public:
    QtDialogs();
    ~QtDialogs() override;

    int MessageBox(const MessageBoxRequest& request) override;
    void SystemMessageBox(TMsgDlgType type, const QString& title, const QString& text) override;
    bool ShowErrorPage(const ErrorPageRequest& request) override;
    void WaitForErrorPagesClosed() override;
    void ShowTextWindow(const QString& caption, const QString& text) override;
    void Beep() override;

    // Number of error page viewers still open (tests).
    int OpenErrorPages() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Writes down every call and never blocks. Message boxes are answered from a
// script of results in order; when the script is empty, with the modal result
// of the default button (mr::None when there is none).
class RecordingDialogs : public IDialogs
{
public:
    enum class Kind { MessageBox, SystemMessageBox, ErrorPage, TextWindow, Beep };

    struct Call
    {
        Kind What = Kind::MessageBox;
        MessageBoxRequest Box;      // MessageBox and SystemMessageBox (Buttons: one OK)
        ErrorPageRequest Page;      // ErrorPage
        QString Caption;            // TextWindow
        QString Text;               // TextWindow
        int Result = mr::None;      // what a MessageBox answered
        bool OnMainThread = false;  // where the seam was called
    };

    int MessageBox(const MessageBoxRequest& request) override;
    void SystemMessageBox(TMsgDlgType type, const QString& title, const QString& text) override;
    bool ShowErrorPage(const ErrorPageRequest& request) override;
    void WaitForErrorPagesClosed() override;
    void ShowTextWindow(const QString& caption, const QString& text) override;
    void Beep() override;

    // Answers for the next message boxes, in order.
    void PushAnswer(int modalResult);
    // Whether ShowErrorPage reports success (default true).
    void SetErrorPageResult(bool shown);

    std::vector<Call> Calls() const;
    std::vector<Call> CallsOf(Kind kind) const;
    void Clear();

private:
    mutable std::mutex FLock;
    std::vector<Call> FCalls;
    std::deque<int> FAnswers;
    bool FErrorPageResult = true;
};

// Installs a RecordingDialogs for the lifetime of the object and puts the
// previous seam back afterwards (tests).
class ScopedRecordingDialogs
{
public:
    ScopedRecordingDialogs();
    ~ScopedRecordingDialogs();
    ScopedRecordingDialogs(const ScopedRecordingDialogs&) = delete;
    ScopedRecordingDialogs& operator=(const ScopedRecordingDialogs&) = delete;

    RecordingDialogs& operator*() { return *FRecorder; }
    RecordingDialogs* operator->() { return FRecorder; }

private:
    RecordingDialogs* FRecorder = nullptr; // owned by the installed seam
    std::unique_ptr<IDialogs> FPrevious;
};

} // namespace plat
