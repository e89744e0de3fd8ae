#include "platform/file_ops.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

namespace plat {

namespace {

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Threads of this process: flock is per open file description, so two threads
// of one process would not exclude each other through it alone.
std::mutex AppendMutex;

} // namespace

bool CreateFileExclusive(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = ErrnoText(errno);
        return false;
    }
    ::close(fd);
    return true;
}

namespace {

// True when the open handle still is the file at the path (not one that its
// holder removed meanwhile).
bool StillAtPath(int fd, const QByteArray& native)
{
    struct stat held{}, named{};
    return ::fstat(fd, &held) == 0 && ::stat(native.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

bool LockNow(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

TPathKind PathKindAt(const QString& path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return TPathKind::Missing;
    if (S_ISREG(info.st_mode))
        return TPathKind::RegularFile;
    if (S_ISDIR(info.st_mode))
        return TPathKind::Directory;
    if (S_ISLNK(info.st_mode))
        return TPathKind::SymbolicLink;
    return TPathKind::Other;
}

int AcquireLockFile(const QString& path, QString* error, bool* held)
{
    if (held)
        *held = false;
    const QByteArray native = QFile::encodeName(path);
    const auto notRegular = [&] {
        if (error)
            *error = QStringLiteral("Something other than a regular file is at the lock file's place");
        return -1;
    };
    // The file appears under its name with the lock already held: it is made
    // under a name of its own, locked, then linked (link refuses an existing
    // name, so the step stays exclusive). Where a file system cannot link,
    // it is created in place and locked at once.
    static std::atomic<unsigned> serial{0};
    const QByteArray temp =
        native + ".tmp" + QByteArray::number(::getpid()) + '-' + QByteArray::number(serial.fetch_add(1));
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            LockNow(fd);
            const int linked = ::link(temp.constData(), native.constData());
            const int linkError = errno;
            ::unlink(temp.constData());
            if (linked == 0)
                return fd;
            ::close(fd);
            if (linkError != EEXIST) {
                fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    LockNow(fd);
                    return fd;
                }
                if (errno != EEXIST) {
                    if (error)
                        *error = ErrnoText(errno);
                    return -1;
                }
            }
        } else if (errno != EEXIST) {
            if (error)
                *error = ErrnoText(errno);
            return -1;
        }
        // The name exists: taken over only when it is a regular file that no
        // live holder locks. A link is not followed (ELOOP), a directory
        // not opened (EISDIR), and what was opened is checked once more.
        const TPathKind kind = PathKindAt(path);
        if (kind != TPathKind::RegularFile && kind != TPathKind::Missing)
            return notRegular();
        fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT)
                continue; // removed meanwhile: try to create it again
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
                return notRegular();
            if (error)
                *error = ErrnoText(errno);
            return -1;
        }
        struct stat opened{};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return notRegular();
        }
        if (!LockNow(fd)) {
            ::close(fd);
            if (error)
                *error = QStringLiteral("The file is held by another program");
            if (held)
                *held = true;
            return -1;
        }
        if (StillAtPath(fd, native))
            return fd;
        // Its holder removed it between our open and our lock.
        ::close(fd);
    }
    if (error)
        *error = QStringLiteral("The file changed too often to be taken");
    return -1;
}

void ReleaseLockFile(const QString& path, int handle)
{
    if (handle < 0)
        return;
    const QByteArray native = QFile::encodeName(path);
    // Removed while still locked, so nobody takes the name over in between.
    if (StillAtPath(handle, native))
        ::unlink(native.constData());
    ::close(handle);
}

void CloseLockFile(int handle)
{
    if (handle >= 0)
        ::close(handle);
}


namespace {

// The bytes that complete the file's last line: none when the file is empty
// or ends with LF, LF after a lone CR, CR LF otherwise.
QByteArray LineBreakToComplete(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size == 0)
        return QByteArray();
    char last = 0;
    if (::pread(fd, &last, 1, st.st_size - 1) != 1 || last == '\n')
        return QByteArray();
    return last == '\r' ? QByteArrayLiteral("\n") : QByteArrayLiteral("\r\n");
}

void AppendLocked(const QString& path, const QByteArray& data, bool wholeLines)
{
    std::lock_guard guard(AppendMutex);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), (wholeLines ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | O_CLOEXEC,
                          0644);
    if (fd < 0)
        throw EInOutError(QStringLiteral("Cannot open the file \"%1\": %2").arg(path, ErrnoText(errno)));
    ::flock(fd, LOCK_EX);
    // Looked at under the lock, so that no other writer comes in between.
    const QByteArray bytes = wholeLines ? LineBreakToComplete(fd) + data : data;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    int failure = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            break;
        }
        p += n;
        left -= n;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    if (failure != 0)
        throw EInOutError(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, ErrnoText(failure)));
}

} // namespace

void AppendToFileLocked(const QString& path, const QByteArray& bytes)
{
    AppendLocked(path, bytes, false);
}

void AppendLinesToFileLocked(const QString& path, const QByteArray& bytes)
{
    AppendLocked(path, bytes, true);
}

namespace {

qint64 MtimeNs(const struct stat& info)
{
    return static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

qint64 CtimeNs(const struct stat& info)
{
    return static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

QByteArray FolderOf(const QByteArray& native)
{
    const qsizetype slash = native.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : native.left(slash);
}

QByteArray NameOf(const QByteArray& native)
{
    return native.mid(native.lastIndexOf('/') + 1);
}

// A rename that never replaces what is at the new name.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
}

// Makes a rename or a new entry in a folder durable; failures are of no
// consequence for what was renamed (the rename is done either way).
void SyncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool WriteAll(int fd, const char* p, size_t left, int& failure)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            return false;
        }
        if (n == 0) {
            failure = ENOSPC;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the open file `in` (from its start) to `target`: a temporary file
// beside the target gets every byte, is synced, closed and its size held
// against the source's, then is renamed over the target. Empty on success,
// else the reason.
QString CopyOpenFile(int in, const QByteArray& target)
{
    struct stat source{};
    if (::fstat(in, &source) != 0)
        return ErrnoText(errno);
    QByteArray temp = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
        return ErrnoText(errno);
    int failure = 0;
    QString reason;
    qint64 copied = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::pread(in, buffer.data(), buffer.size(), copied);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n), failure))
            break;
        copied += n;
    }
    if (failure == 0 && ::fsync(out) != 0)
        failure = errno;
    struct stat written{};
    if (failure == 0 && ::fstat(out, &written) != 0)
        failure = errno;
    if (::close(out) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        reason = ErrnoText(failure);
    else if (copied != static_cast<qint64>(source.st_size) || static_cast<qint64>(written.st_size) != copied)
        reason = QStringLiteral("the copy holds %1 of %2 bytes")
                     .arg(static_cast<qint64>(written.st_size))
                     .arg(static_cast<qint64>(source.st_size));
    else if (::rename(temp.constData(), target.constData()) != 0)
        reason = ErrnoText(errno);
    if (!reason.isEmpty()) {
        ::unlink(temp.constData());
        return reason;
    }
    SyncFolder(FolderOf(target));
    return QString();
}

bool SameIdentity(const struct stat& info, const TFileIdentity& identity, bool withChangeTime)
{
    return static_cast<quint64>(info.st_dev) == identity.Device && static_cast<quint64>(info.st_ino) == identity.Inode &&
           static_cast<qint64>(info.st_size) == identity.Size && MtimeNs(info) == identity.ModifiedNs &&
           (!withChangeTime || CtimeNs(info) == identity.ChangedNs);
}

} // namespace

bool CopyFileReplacing(const QString& source, const QString& target, QString* error)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (error)
            *error = ErrnoText(errno);
        return false;
    }
    const QString reason = CopyOpenFile(in, QFile::encodeName(target));
    ::close(in);
    if (!reason.isEmpty() && error)
        *error = reason;
    return reason.isEmpty();
}

TTakeAwayResult TakeFileAway(const QString& path, const TFileIdentity& identity, const QString& target)
{
    TTakeAwayResult result;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        result.Outcome = errno == ENOENT ? TTakeAwayOutcome::Missing : TTakeAwayOutcome::Failed;
        result.Error = ErrnoText(errno);
        return result;
    }
    struct FdCloser
    {
        int Fd;
        ~FdCloser() { ::close(Fd); }
    } closer{fd};
    struct stat held{};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        result.Outcome = TTakeAwayOutcome::Changed;
        return result;
    }
    if (identity.Known && !SameIdentity(held, identity, true)) {
        result.Outcome = TTakeAwayOutcome::Changed;
        return result;
    }
    // Taken aside under a name of its own: from here on nobody's new file at
    // the path can be the one acted on.
    const QByteArray aside =
        FolderOf(native) + "/." + NameOf(native) + ".taking-" + QByteArray::number(static_cast<qint64>(::getpid()));
    if (!RenameNoReplace(native, aside)) {
        result.Outcome = TTakeAwayOutcome::Failed;
        result.Error = ErrnoText(errno);
        return result;
    }
    const auto putBack = [&](TTakeAwayOutcome Outcome, const QString& Error) {
        result.Outcome = Outcome;
        result.Error = Error;
        if (!RenameNoReplace(aside, native)) {
            const QString where = QFile::decodeName(aside);
            result.Error += (result.Error.isEmpty() ? QString() : QStringLiteral("; ")) +
                            QStringLiteral("the file is now %1, as another file took its name").arg(where);
        }
        return result;
    };
    // What was renamed is the file that was checked, unwritten since.
    struct stat taken{}, now{};
    if (::lstat(aside.constData(), &taken) != 0 || taken.st_dev != held.st_dev || taken.st_ino != held.st_ino ||
        ::fstat(fd, &now) != 0 || now.st_size != held.st_size || MtimeNs(now) != MtimeNs(held))
        return putBack(TTakeAwayOutcome::Changed, QString());
    if (target.isEmpty()) {
        if (::unlink(aside.constData()) != 0)
            return putBack(TTakeAwayOutcome::Failed, ErrnoText(errno));
        SyncFolder(FolderOf(native));
        result.Outcome = TTakeAwayOutcome::Done;
        return result;
    }
    const QByteArray to = QFile::encodeName(target);
    if (::rename(aside.constData(), to.constData()) == 0) {
        SyncFolder(FolderOf(to));
        SyncFolder(FolderOf(native));
        result.Outcome = TTakeAwayOutcome::Done;
        return result;
    }
    if (errno != EXDEV)
        return putBack(TTakeAwayOutcome::Failed, ErrnoText(errno));
    // Another file system: copied whole and on its disk before the file goes.
    const QString reason = CopyOpenFile(fd, to);
    if (!reason.isEmpty())
        return putBack(TTakeAwayOutcome::Failed, reason);
    if (::unlink(aside.constData()) != 0)
        return putBack(TTakeAwayOutcome::Failed, ErrnoText(errno));
    SyncFolder(FolderOf(native));
    result.Outcome = TTakeAwayOutcome::Done;
    return result;
}

} // namespace plat
