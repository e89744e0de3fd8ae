#pragma once

#include <QString>
#include <QWidget>

#include "platform/exception.h"

class QLabel;
class QTimer;
class QWindow;

// A failed assertion of the program's own checks.
class EAssertionFailed : public Exception
{
public:
    using Exception::Exception;
};

// The start-up splash: a small borderless, half-transparent window with a
// busy indicator, shown while the central data module is created and the
// login runs. It closes itself as soon as another window of the program
// becomes active (a message box, the main window).
class TFrmSplash : public QWidget
{
public:
    explicit TFrmSplash(QWidget* parent = nullptr);
    ~TFrmSplash() override;

    // Releases the form (deferred deletion; FrmSplash is cleared at once).
    void FormDeactivate(QObject* Sender);
    // Lets pending window messages run. Timer1 is never enabled.
    void Timer1Timer(QObject* Sender);

    QTimer* Timer1 = nullptr;

    // A line under the busy indicator (empty: none).
    void SetNote(const QString& Text);
    QString Note() const;

protected:
    bool event(QEvent* e) override;

private:
    void FocusWindowChanged(QWindow* Window);
    bool FReleased = false;
    QLabel* FNote = nullptr;
};

// The splash while it is shown; nullptr otherwise.
extern TFrmSplash* FrmSplash;

// Shows the splash (not modally) and paints it at once. Under a debugger the
// environment variable HVVERSION must equal Version, else EAssertionFailed is
// raised; outside a debugger the variable is not read.
void ShowSplash(const QString& Version);

// Shows Text on the splash while it is shown (the login waiting for a busy
// server); an empty text clears it. Does nothing without a splash.
void SplashNote(const QString& Text);

// Whether a debugger is attached to the process (tests may override).
bool SplashDebuggerPresent();
void SetSplashDebuggerPresentForTest(int Value); // -1 real check, 0 no, 1 yes
