#include "platform/file_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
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

void AppendToFileLocked(const QString& path, const QByteArray& bytes)
{
    std::lock_guard guard(AppendMutex);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EInOutError(QStringLiteral("Cannot open the file \"%1\": %2").arg(path, ErrnoText(errno)));
    ::flock(fd, LOCK_EX);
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
