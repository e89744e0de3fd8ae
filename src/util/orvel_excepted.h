#pragma once

#include <atomic>

// The process-wide "an unhandled exception has been shown" flag of the utility
// library. Once set, ini files are no longer written back by their ordinary
// write-back, so that settings taken from a run that went wrong never replace
// good ones. It goes from False to True at most once per run.

// Holds the flag; one instance lives for the whole process.
class TCvExceptedFlg
{
public:
    TCvExceptedFlg() = default;
    virtual ~TCvExceptedFlg() = default;
    TCvExceptedFlg(const TCvExceptedFlg&) = delete;
    TCvExceptedFlg& operator=(const TCvExceptedFlg&) = delete;

    virtual bool GetExcepted() const;
    virtual void SetExcepted(bool value);

private:
    std::atomic<bool> FExcepted{false};
};

// The flag; answers from a plain mirror while no flag object exists (before
// the library is set up or after it is torn down).
bool gloOrvelLib_GetExcepted();

// Sets the mirror and, when it exists, the flag object. The application-wide
// error display sets it to True when it shows an unhandled exception.
void gloOrvelLib_SetExcepted(bool Value);

// False while a handler that has dealt with an error itself (a control that
// has already put its message together, a request that has reported its
// failure) passes it on; the application-wide error display then does not
// count it as an unexpected error and sets it back to True every time.
// Initially True. It lives here, below the controls and the error display,
// so that any layer can clear it.
extern std::atomic<bool> ErrorShownFlag;
