#include "platform/file_ops.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

bool CopyFileReplacing(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    // QSaveFile writes to a temporary file beside the target and renames it
    // over the target on commit; cancelled or failed, it removes the
    // temporary file and leaves the target alone.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            if (error)
                *error = in.errorString();
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            if (error)
                *error = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace plat
