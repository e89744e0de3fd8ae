#pragma once

#include <atomic>
#include <exception>
#include <functional>

#include <QApplication>
#include <QObject>
#include <QString>

#include "util/orvel_excepted.h"

// The application-wide error display: every exception that the program's
// event handling does not handle itself ends here and is shown in the form
// that suits it. A server's HTTP error answer opens as an HTML error page; a
// failed query (EHVReqException) shows its JSON answer in the text window or
// its other answer as an HTML page; everything else goes to the program's
// message box. Without resource texts (no "DLG_ERROR" caption) every
// exception is shown in the platform's plain message box.
//
// It must exist before anything else of the program runs, so that errors of
// the central data module's creation are shown as well:
//
//   int main(int argc, char** argv)
//   {
//       THVApplication app(argc, argv);   // not a plain QApplication
//       CreateDamEvents();                // first thing after the application
//       ...
//       FreeDamEvents();                  // last of the program's modules
//   }
//
// THVApplication routes exceptions that escape Qt event handlers (slots,
// timers, event overrides); TdamEvents installs the display as the handler of
// exceptions escaping queued main-thread calls (plat::Queue) and as the
// notification of failed background query opens.

// ErrorShownFlag, which the display reads and sets back, is declared in
// util/orvel_excepted.h.

// The data module of the error display.
class TdamEvents : public QObject
{
public:
    // Installs the display (DataModuleCreate) and registers as damEvents.
    TdamEvents();
    // Removes the handlers it installed and clears damEvents.
    ~TdamEvents() override;
    TdamEvents(const TdamEvents&) = delete;
    TdamEvents& operator=(const TdamEvents&) = delete;

    // Shows E (see ShowApplicationException).
    void ApplicationEventsException(QObject* Sender, std::exception_ptr E);

private:
    std::function<void(std::exception_ptr)> FPreviousHandler;
};

// The one error display; nullptr before CreateDamEvents and after FreeDamEvents.
extern TdamEvents* damEvents;

// Creates the error display unless it exists; returns it. Main thread, after
// the application object exists.
TdamEvents& CreateDamEvents();
// Destroys it (end of the program, after every other module).
void FreeDamEvents();

// The display itself. Main thread; the message boxes and the text window are
// modal, an HTML page opens without waiting. Works with or without damEvents.
// Never raises: a display that fails falls back to the platform's plain
// message box.
void ShowApplicationException(std::exception_ptr E);

// The message of the last exception shown (empty before the first).
QString LastShownExceptionMessage();

// The message of an exception as the display shows it: Exception's message,
// a standard exception's what() (UTF-8), "Unknown exception" otherwise.
QString ExceptionMessage(std::exception_ptr E);

// The application class of the program: an exception that escapes the
// handling of an event goes to the error display instead of ending the
// program, and the event counts as handled.
class THVApplication : public QApplication
{
public:
    THVApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Runs Deliver (one event delivery) and answers its result; an exception
    // it raises is shown by the error display and the answer is true.
    static bool DeliverGuarded(const std::function<bool()>& Deliver);
};
