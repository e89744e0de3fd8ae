/*
 * Keeps one process-wide IDesktopOpen in a static slot behind a mutex: DesktopOpen creates the Qt
 * implementation on first use, and SetDesktopOpen swaps in another and hands back the old one.
 * OpenWithDesktop runs the call inside Synchronize. The Qt implementation refuses invalid or
 * non-local URLs before QDesktopServices sees them. The recorder logs URLs under its own lock and
 * answers a preset result. ScopedRecordingDesktopOpen installs a recorder while it lives and puts
 * the previous entry back when it goes.
 */
#include "platform/desktop_open.h"

#include <QDesktopServices>

#include "platform/threads.h"

namespace plat {

namespace {

std::mutex& EntryLock()
{
    static std::mutex lock;
    return lock;
}

std::unique_ptr<IDesktopOpen>& Installed()
{
    static std::unique_ptr<IDesktopOpen> installed;
    return installed;
}

} // namespace

IDesktopOpen& DesktopOpen()
{
    std::lock_guard guard(EntryLock());
    auto& installed = Installed();
    if (!installed)
        installed = std::make_unique<QtDesktopOpen>();
    // The reference outlives the lock. It stays valid only until SetDesktopOpen replaces the slot
    // and the caller drops the pointer it gets back.
    return *installed;
}

std::unique_ptr<IDesktopOpen> SetDesktopOpen(std::unique_ptr<IDesktopOpen> open)
{
    std::lock_guard guard(EntryLock());
    // The old entry is handed back rather than destroyed. With nullptr the slot is emptied, and
    // the next DesktopOpen builds a fresh QtDesktopOpen.
    std::swap(Installed(), open);
    return open;
}

bool OpenWithDesktop(const QUrl& Url)
{
    bool handed = false;
    // handed is captured by reference and read only after Synchronize has run the lambda.
    Synchronize([&] { handed = DesktopOpen().OpenUrl(Url); });
    return handed;
}

bool QtDesktopOpen::OpenUrl(const QUrl& Url)
{
    if (!Url.isValid() || !Url.isLocalFile())
        return false;
    return QDesktopServices::openUrl(Url);
}

bool RecordingDesktopOpen::OpenUrl(const QUrl& Url)
{
    std::lock_guard guard(FLock);
    FCalls.push_back(Url);
    return FResult;
}

void RecordingDesktopOpen::SetResult(bool Handed)
{
    std::lock_guard guard(FLock);
    FResult = Handed;
}

std::vector<QUrl> RecordingDesktopOpen::Calls() const
{
    std::lock_guard guard(FLock);
    return FCalls;
}

void RecordingDesktopOpen::Clear()
{
    std::lock_guard guard(FLock);
    FCalls.clear();
}

ScopedRecordingDesktopOpen::ScopedRecordingDesktopOpen()
{
    auto recorder = std::make_unique<RecordingDesktopOpen>();
    // The raw pointer is taken before the move, because ownership passes to the installed slot.
    FRecorder = recorder.get();
    FPrevious = SetDesktopOpen(std::move(recorder));
}

ScopedRecordingDesktopOpen::~ScopedRecordingDesktopOpen()
{
    SetDesktopOpen(std::move(FPrevious));
}

} // namespace plat
