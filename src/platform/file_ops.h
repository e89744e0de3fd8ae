#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "platform/exception.h"

// A file that cannot be opened, read or written (the runtime's I/O error).
// The message names the file and the reason.
class EInOutError : public Exception
{
public:
    using Exception::Exception;
};

// File operations the import needs beyond plain reading and writing, each
// safe against a second program doing the same thing at the same moment.
namespace plat {

// Creates an empty file that must not exist yet, in one atomic step: of two
// callers racing for the same path exactly one succeeds. False when the file
// exists already or cannot be created; `error` (when given) gets the reason.
bool CreateFileExclusive(const QString& path, QString* error = nullptr);

// What is at a path, a symbolic link not followed (a dangling one is a link).
enum class TPathKind { Missing, RegularFile, Directory, SymbolicLink, Other };
TPathKind PathKindAt(const QString& path);

// A lock file that dies with its program: the file is created in one atomic
// step and an advisory lock (flock) is held on it for as long as the handle
// is open. A file whose lock nobody holds was left by a program that ended
// without removing it (killed): AcquireLockFile takes it over.
//
// Returns the open handle (0 or more) when this caller now holds the lock
// file, -1 when a live holder has it (`held`, when given, is set true) or it
// cannot be created or taken (`error`, when given, gets the reason, e.g. the
// system's text for a read-only file system). Two callers never both hold it, in one process or
// in two. Only a regular file is ever taken over, and links are never
// followed: a directory, a symbolic link (dangling or not) or anything else
// at the path gives -1 and is left as it is (PathKindAt tells what it is).
int AcquireLockFile(const QString& path, QString* error = nullptr, bool* held = nullptr);
// Removes the lock file this handle holds, then lets the lock go.
void ReleaseLockFile(const QString& path, int handle);
// Lets the lock go and leaves the file (the next AcquireLockFile takes it).
void CloseLockFile(int handle);

// Appends bytes at the end of a file (created when missing) in one write,
// holding an exclusive lock on the file meanwhile, so that lines appended by
// several threads or programs never mix or overwrite each other. The bytes
// go in whole or not at all: when a write fails (a full disk may take a
// part of them first), the file is cut back to its length before the
// append, still under the lock. Raises EInOutError when the file cannot be
// opened or written.
void AppendToFileLocked(const QString& path, const QByteArray& bytes);
// The same for bytes that are whole lines: when the file does not end with a
// line break (it was cut short, or another tool wrote it), the line break is
// completed first so that the bytes start on a line of their own.
void AppendLinesToFileLocked(const QString& path, const QByteArray& bytes);

// Writes every byte to the open file `fd`, whose path is `path` (for the
// small-disk seam below). False when a write fails, with the system's error
// number in `failure` (ENOSPC for a write that takes nothing); a part of the
// bytes may be written then.
bool WriteAllToFile(int fd, const QByteArray& bytes, const QString& path, int* failure = nullptr);

// Copies `source` to `target`, replacing a file of that name only once the
// copy is complete and on the disk: the bytes go to a temporary file in the
// target's folder (every write, the sync and the close checked, its size
// compared with the source's), which is then renamed over the target and the
// folder synced. On failure the target is as it was, no temporary file is
// left and `error` (when given) gets the reason.
bool CopyFileReplacing(const QString& source, const QString& target, QString* error = nullptr);

// The digest of a file's content (SHA-256), taken in pieces as the bytes are
// read.
class TContentDigest
{
public:
    void Add(const char* Bytes, qsizetype Length) { FHash.addData(QByteArrayView(Bytes, Length)); }
    QByteArray Result() const { return FHash.result(); }
    void Reset() { FHash.reset(); }

private:
    QCryptographicHash FHash{QCryptographicHash::Sha256};
};

// The TContentDigest of the file at `path` as it is now; empty when it
// cannot be read (`error`, when given, gets the reason).
QByteArray DigestOfFile(const QString& path, QString* error = nullptr);

// What identifies a file as it was read: where it lives (device and inode),
// its size and its modification and status-change times (ns), and the
// TContentDigest of the bytes read (empty when not taken). Known is false
// when it was not taken.
//
// The change time alone also moves when nothing in the file changed (a hard
// link, a chmod, a backup tool putting the access time back): where only it
// differs, the content decides.
struct TFileIdentity
{
    bool Known = false;
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = -1;
    qint64 ModifiedNs = -1;
    qint64 ChangedNs = -1;
    QByteArray Digest;
};

// What TakeFileAway did.
enum class TTakeAwayOutcome
{
    Done,    // moved to the target, or deleted
    Missing, // nothing at the path
    Changed, // the path holds another file, or the file was written since: kept
    Failed,  // the move or delete failed: kept (Error says why)
};
// Where a Failed TakeFileAway stopped.
enum class TTakeAwayStage
{
    None,
    Open,         // the file could not be opened
    SymbolicLink, // a symbolic link is at the path (never followed)
    SetAside,     // the rename aside in the file's own folder failed
    Move,         // the rename or the copy to the target failed
    Remove,       // the file could not be removed (deleted, or once copied)
};
struct TTakeAwayResult
{
    TTakeAwayOutcome Outcome = TTakeAwayOutcome::Failed;
    TTakeAwayStage Stage = TTakeAwayStage::None;
    QString Error;
};

// Moves the file at `path` to `target` (an empty target deletes it), only
// when it still is the file `identity` describes (not checked when that is
// not Known). The file is first renamed aside in its own folder, and the
// file so taken is compared with the identity, so that nothing put in its
// place at any moment is moved or deleted unread. It is moved by renaming
// where both folders are on one file system, else copied as
// CopyFileReplacing does and removed only once its copy is complete and on
// the disk. Whenever it is not Done, the file is back at `path` (or, when
// another file took that name meanwhile, the Error names where it is).
//
// The file set aside is named ".<name>.taking-<pid>", and a copy in the
// making ".<target name>.XXXXXX" (locked with flock while it is written):
// a program killed in the middle leaves them, and RecoverSetAsideFiles
// undoes that.
TTakeAwayResult TakeFileAway(const QString& path, const TFileIdentity& identity, const QString& target);

// What RecoverSetAsideFiles did.
struct TSetAsideRecovery
{
    // The files put back under their own names (full paths).
    QStringList PutBack;
    // Files set aside whose name another file has taken meanwhile (or that
    // could not be renamed): each as {own path, path set aside, reason}.
    struct TStuck
    {
        QString Path;
        QString Aside;
        QString Reason;
    };
    std::vector<TStuck> Stuck;
    // Temporary copies removed from the move folder (full paths).
    QStringList CopiesRemoved;
};

// Undoes what a TakeFileAway that did not end (its program killed) left:
// every ".<name>.taking-<pid>" in `folder` whose process is gone is renamed
// back to <name> when that name is free, and every temporary copy
// ".<14 digits>-<name>.XXXXXX" in `moveFolder` (may be empty) that no
// writer holds is removed. A process counts as gone when no process has that
// pid, or when the one that has it (the pid was used again) does not hold the
// file open: TakeFileAway holds it open from its start to its end. Where that
// cannot be looked at (another user's process), the file is left alone.
TSetAsideRecovery RecoverSetAsideFiles(const QString& folder, const QString& moveFolder);

// ---- Seams for tests ---------------------------------------------------------------------
// Neither is set by the program; both are inert until a test sets them.

// The moments of TakeFileAway, in order; the hook is called at each.
enum class TTakeAwayMoment
{
    Checked,      // the file held was compared with the identity; not set aside yet
    SetAside,     // renamed aside, not yet compared again
    Copying,      // (another file system) the temporary copy holds its first bytes
    BeforeRemove, // moved or copied (or to be deleted); the file set aside is still there
};
void SetTakeAwayHookForTests(std::function<void(TTakeAwayMoment)> hook);

// Makes `folder` behave as a small disk of its own: a rename into or out of
// it fails as one across file systems (EXDEV), and the writes of the
// routines above into files in it take `room` bytes in all, then fail with
// ENOSPC (the last one short), as a full disk does, or with `error` when
// given (EDQUOT: a user's quota used up). An empty folder ends it.
void SimulateSmallDiskForTests(const QString& folder, qint64 room, int error = 0);

} // namespace plat
