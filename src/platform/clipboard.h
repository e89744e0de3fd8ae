#pragma once

#include <QString>

#include "platform/exception.h"

namespace plat {

// A clipboard call from a thread other than the main thread, or a system
// clipboard asked for without a GUI application.
class EClipboardError : public Exception
{
public:
    using Exception::Exception;
};

// The text clipboard the program reads and writes.
class IClipboard
{
public:
    virtual ~IClipboard() = default;
    virtual QString Text() const = 0;
    virtual void SetText(const QString& Value) = 0;
};

// The system clipboard (QClipboard, plain text).
class QtClipboard : public IClipboard
{
public:
    QString Text() const override;
    void SetText(const QString& Value) override;
};

// A clipboard that keeps its text in memory (tests).
class MemoryClipboard : public IClipboard
{
public:
    QString Text() const override { return FText; }
    void SetText(const QString& Value) override { FText = Value; }

private:
    QString FText;
};

// The clipboard in use: the system's unless one was set. Main thread only:
// any other thread raises EClipboardError.
QString ClipboardText();
void SetClipboardText(const QString& Value);
// Puts Clipboard in place of the system's (nullptr: the system's again);
// answers the one that was in place (nullptr for the system's).
IClipboard* SetClipboard(IClipboard* Clipboard);

// An in-memory clipboard in place for the scope.
class ScopedMemoryClipboard
{
public:
    ScopedMemoryClipboard() : FPrevious(SetClipboard(&FClipboard)) {}
    ~ScopedMemoryClipboard() { SetClipboard(FPrevious); }
    ScopedMemoryClipboard(const ScopedMemoryClipboard&) = delete;
    ScopedMemoryClipboard& operator=(const ScopedMemoryClipboard&) = delete;
    MemoryClipboard& Clipboard() { return FClipboard; }

private:
    MemoryClipboard FClipboard;
    IClipboard* FPrevious;
};

} // namespace plat
