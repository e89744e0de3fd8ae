#pragma once

#include <QStringList>

#include <functional>
#include <optional>

// The program body: start-up in its fixed order, the login, the start-up
// callback that creates the modules and the main window and runs the message
// loop, and the shutdown order. main() only makes the application object and
// calls ProgramMain; tests call it in-process with their hooks.
//
// Exit codes: 0 after the main window closed (or when the application was
// asked to end before the login); 1 when the login was refused; 2 when the
// program folder lacks the text file of the language in use (a box names the
// folder and the text files it lacks, before any login); 217 when an
// error escaped the program body (it is shown first, like the runtime's
// report of an unhandled error).
//
// Ending the desktop session ends the program like closing its main window:
// SIGTERM and SIGINT are turned into a close of the main window on the main
// thread (before it exists, into the request to end), so the logout and the
// shutdown order run.

inline constexpr int ExitLoginRefused = 1;
inline constexpr int ExitTextFilesMissing = 2;
inline constexpr int ExitUnhandledError = 217;

struct TProgramStartHooks
{
    // In place of the command line's parameters.
    std::optional<QStringList> Params;
    // Runs once inside the message loop after the main window is shown.
    std::function<void()> OnMainWindowShown;
};

// Expects the application object (THVApplication) to exist; main thread.
int ProgramMain(const TProgramStartHooks& Hooks = {});

// Test switches read from the environment by main():
//  - QTX_DIALOGS=record: no dialog is shown; every message box, error page,
//    text window and beep is written to stderr as one line and answered with
//    the box's default button, so that a run without a screen never waits.
//  - QTX_TEST_TRACE=1: the milestones of the start-up ("main window shown")
//    and the exit code are written to stderr.
// Neither is meant for production use; no secret is ever written.
void InstallTestSwitchesFromEnvironment();
