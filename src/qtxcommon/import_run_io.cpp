#include "qtxcommon/import_run_io.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using importfiles::SystemError;

bool WriteAll(int Fd, const char* Data, qsizetype Size, QString* Error)
{
    while (Size > 0) {
        const ssize_t n = ::write(Fd, Data, static_cast<size_t>(Size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (Error)
                *Error = SystemError(n < 0 ? errno : ENOSPC);
            return false;
        }
        Data += n;
        Size -= n;
    }
    return true;
}

} // namespace

namespace importfiles {

QByteArray Encoded(const QString& Text)
{
    return QUrl::toPercentEncoding(Text);
}

QString Decoded(const QByteArray& Text)
{
    return QUrl::fromPercentEncoding(Text);
}

QString SystemError(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

void SyncFolder(const QString& Folder)
{
    const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Opens Path when it is a regular file (a link, a FIFO, a device or a socket
// is never opened, and no open waits), with St its status.
int OpenRegular(const QString& Path, int Flags, struct stat& St)
{
    const QByteArray name = QFile::encodeName(Path);
    struct stat before{};
    if (::lstat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return -1;
    const int fd = ::open(name.constData(), Flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &St) != 0 || !S_ISREG(St.st_mode) || St.st_dev != before.st_dev || St.st_ino != before.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads an open regular file of Size bytes from its start; false when it
// holds another number of bytes now.
bool ReadOpen(int Fd, qint64 Size, QByteArray& Bytes)
{
    Bytes.resize(static_cast<qsizetype>(Size));
    qsizetype got = 0;
    while (got < Bytes.size()) {
        const ssize_t n = ::pread(Fd, Bytes.data() + got, static_cast<size_t>(Bytes.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    char extra = 0;
    return got == Bytes.size() && ::pread(Fd, &extra, 1, got) == 0;
}

// Appends after the record's last whole line (a torn line is cut away first).
bool AppendSynced(int Fd, const QByteArray& Bytes, const QByteArray& Line)
{
    const off_t whole = static_cast<off_t>(Bytes.lastIndexOf('\n') + 1);
    if ((whole < Bytes.size() && ::ftruncate(Fd, whole) != 0) || ::lseek(Fd, whole, SEEK_SET) < 0)
        return false;
    const QByteArray bytes = Line + '\n';
    return WriteAll(Fd, bytes.constData(), bytes.size(), nullptr) && ::fdatasync(Fd) == 0;
}

// The file Name of Folder (created when missing; a regular file only)
// opened for appending, locked exclusively and read whole into Bytes (at
// most MaxBytes): -1, with Error naming it and why, when it cannot be.
int OpenLockedWhole(const QString& Folder, const QString& Name, qint64 MaxBytes, QByteArray& Bytes, QString& Error)
{
    QDir().mkpath(Folder);
    const QString path = QDir(Folder).filePath(Name);
    const int made =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (made >= 0) {
        ::close(made);
        SyncFolder(Folder);
    }
    struct stat st{};
    errno = 0;
    const int fd = OpenRegular(path, O_RDWR, st);
    if (fd < 0) {
        Error = path + QStringLiteral(": ") + (errno != 0 ? SystemError(errno) : QStringLiteral("not a regular file"));
        return -1;
    }
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_size > MaxBytes ||
        !ReadOpen(fd, st.st_size, Bytes)) {
        Error = path + (st.st_size > MaxBytes ? QStringLiteral(": larger than %1 bytes").arg(MaxBytes)
                                              : QStringLiteral(": cannot be read"));
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace importfiles
