#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

// The seam's entries for choosing a folder or a file to open (implemented
// with the rest of the seam in dialogs.cpp): the Qt implementation shows the
// platform's dialogs; the recording one answers from a script of paths, so
// that tests and a headless run never wait for a person.
namespace plat {

// The folder chooser: Title over the tree, StartFolder shown first (empty:
// the platform's choice).
struct FolderRequest
{
    QString Title;
    QString StartFolder;
};

// The file-open dialog: it starts in StartFolder with FileName proposed;
// Filters are "Caption(*.ext)" entries, the first one chosen. A typed name
// without an extension gets DefaultExt (without its period) when not empty.
struct FileOpenRequest
{
    QString Title;
    QString StartFolder;
    QString FileName;
    std::vector<QString> Filters;
    QString DefaultExt;
};

class IPathDialogs
{
public:
    virtual ~IPathDialogs() = default;
    // The folder chooser; false when cancelled. Folder gets the chosen folder.
    virtual bool SelectFolder(const FolderRequest& request, QString& Folder) = 0;
    // The file-open dialog; false when cancelled. Path gets the chosen file.
    virtual bool OpenFileName(const FileOpenRequest& request, QString& Path) = 0;
};

// The installed entries (the Qt implementation unless one was installed).
IPathDialogs& PathDialogs();
// Installs `dialogs` process-wide (nullptr: back to Qt) and returns the one
// it replaces. Main thread; not while a dialog is open.
std::unique_ptr<IPathDialogs> SetPathDialogs(std::unique_ptr<IPathDialogs> dialogs);

// Thread-safe entry points: shown on the main thread, the caller waits.
bool ShowSelectFolder(const FolderRequest& request, QString& Folder);
bool ShowOpenFileName(const FileOpenRequest& request, QString& Path);

class QtPathDialogs : public IPathDialogs
{
public:
    bool SelectFolder(const FolderRequest& request, QString& Folder) override;
    bool OpenFileName(const FileOpenRequest& request, QString& Path) override;
};

// Writes down every call and never blocks: each answer of the script is a
// path, or an empty text for Cancel; with the script empty both dialogs are
// cancelled.
class RecordingPathDialogs : public IPathDialogs
{
public:
    enum class Kind { SelectFolder, OpenFile };
    struct Call
    {
        Kind What = Kind::SelectFolder;
        QString Title;
        QString StartFolder;
        FileOpenRequest File; // OpenFile
        QString Answer;       // empty: cancelled
    };

    bool SelectFolder(const FolderRequest& request, QString& Folder) override;
    bool OpenFileName(const FileOpenRequest& request, QString& Path) override;

    // Answers for the next dialogs of either kind, in order.
    void PushAnswer(const QString& path);
    std::vector<Call> Calls() const;
    void Clear();

private:
    QString NextAnswer();

    mutable std::mutex FLock;
    std::vector<Call> FCalls;
    std::deque<QString> FAnswers;
};

// Installs a RecordingPathDialogs for the lifetime of the object (tests).
class ScopedRecordingPathDialogs
{
public:
    ScopedRecordingPathDialogs();
    ~ScopedRecordingPathDialogs();
    ScopedRecordingPathDialogs(const ScopedRecordingPathDialogs&) = delete;
    ScopedRecordingPathDialogs& operator=(const ScopedRecordingPathDialogs&) = delete;

    RecordingPathDialogs& operator*() { return *FRecorder; }
    RecordingPathDialogs* operator->() { return FRecorder; }

private:
    RecordingPathDialogs* FRecorder = nullptr;
    std::unique_ptr<IPathDialogs> FPrevious;
};

} // namespace plat
