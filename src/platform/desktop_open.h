#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <QUrl>

// The seam's entry for handing a document to the desktop: the file opens in
// the application the desktop associates with its type, outside the program,
// which neither waits for it nor sees it afterwards. The Qt implementation
// asks QDesktopServices and hands over local files only; the recording one
// writes the URLs down and starts nothing (tests, a headless run).
namespace plat {

class IDesktopOpen
{
public:
    virtual ~IDesktopOpen() = default;
    // Hands Url to the desktop; false when it was not handed over.
    virtual bool OpenUrl(const QUrl& Url) = 0;
};

// The installed entry (the Qt implementation unless one was installed).
IDesktopOpen& DesktopOpen();
// Installs `open` process-wide (nullptr: back to Qt) and returns the one it
// replaces. Main thread.
std::unique_ptr<IDesktopOpen> SetDesktopOpen(std::unique_ptr<IDesktopOpen> open);

// Thread-safe entry point: handed over on the main thread, the caller waits.
bool OpenWithDesktop(const QUrl& Url);

// QDesktopServices::openUrl for a local-file URL; any other URL is refused
// (false) without being handed over.
class QtDesktopOpen : public IDesktopOpen
{
public:
    bool OpenUrl(const QUrl& Url) override;
};

// Writes down every URL and starts nothing; answers SetResult's value
// (true by default).
class RecordingDesktopOpen : public IDesktopOpen
{
public:
    bool OpenUrl(const QUrl& Url) override;

    void SetResult(bool Handed);
    std::vector<QUrl> Calls() const;
    void Clear();

private:
    mutable std::mutex FLock;
    std::vector<QUrl> FCalls;
    bool FResult = true;
};

// Installs a RecordingDesktopOpen for the lifetime of the object (tests).
class ScopedRecordingDesktopOpen
{
public:
    ScopedRecordingDesktopOpen();
    ~ScopedRecordingDesktopOpen();
    ScopedRecordingDesktopOpen(const ScopedRecordingDesktopOpen&) = delete;
    ScopedRecordingDesktopOpen& operator=(const ScopedRecordingDesktopOpen&) = delete;

    RecordingDesktopOpen& operator*() { return *FRecorder; }
    RecordingDesktopOpen* operator->() { return FRecorder; }

private:
    RecordingDesktopOpen* FRecorder = nullptr; // owned by the installed entry
    std::unique_ptr<IDesktopOpen> FPrevious;
};

} // namespace plat
