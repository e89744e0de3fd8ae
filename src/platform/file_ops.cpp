#include "platform/file_ops.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace plat {

namespace {

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Threads of this process: flock is per open file description, so two threads
// of one process would not exclude each other through it alone.
std::mutex AppendMutex;

// ---- The seams for tests (see the header) ----

std::mutex SeamMutex;
std::function<void(TTakeAwayMoment)> TakeAwayHook;
std::atomic<bool> SmallDiskOn{false};
QByteArray SmallDiskFolder; // as realpath gives it
qint64 SmallDiskRoom = 0;
int SmallDiskError = ENOSPC; // what a write past the room fails with

void AtMoment(TTakeAwayMoment moment)
{
    std::function<void(TTakeAwayMoment)> hook;
    {
        std::lock_guard guard(SeamMutex);
        hook = TakeAwayHook;
    }
    if (hook)
        hook(moment);
}

QByteArray RealPath(const QByteArray& native)
{
    char* real = ::realpath(native.constData(), nullptr);
    if (!real)
        return native;
    QByteArray result(real);
    std::free(real);
    return result;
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

// Whether a file (by its path) lies in the folder taken for a small disk.
bool OnSmallDisk(const QByteArray& file)
{
    if (!SmallDiskOn)
        return false;
    const QByteArray folder = RealPath(FolderOf(file));
    std::lock_guard guard(SeamMutex);
    return SmallDiskOn && folder == SmallDiskFolder;
}

// Of `wanted` bytes to write, those the small disk still takes (reserved).
size_t TakeRoom(size_t wanted)
{
    std::lock_guard guard(SeamMutex);
    const auto taken = static_cast<size_t>(std::max<qint64>(0, std::min<qint64>(SmallDiskRoom, static_cast<qint64>(wanted))));
    SmallDiskRoom -= static_cast<qint64>(taken);
    return taken;
}

void GiveRoom(size_t bytes)
{
    std::lock_guard guard(SeamMutex);
    SmallDiskRoom += static_cast<qint64>(bytes);
}

// rename(2), failing as across file systems where the small disk says so.
int RenameFile(const QByteArray& from, const QByteArray& to)
{
    if (SmallDiskOn && OnSmallDisk(from) != OnSmallDisk(to)) {
        errno = EXDEV;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

// Writes every byte, or sets `failure` (a write that takes nothing is a
// full disk). `file` names the file written, for the small-disk seam.
bool WriteAll(int fd, const char* p, size_t left, int& failure, const QByteArray& file)
{
    const bool small = OnSmallDisk(file);
    while (left > 0) {
        size_t chunk = left;
        if (small && (chunk = TakeRoom(left)) == 0) {
            std::lock_guard guard(SeamMutex);
            failure = SmallDiskError;
            return false;
        }
        const ssize_t n = ::write(fd, p, chunk);
        if (small && static_cast<size_t>(std::max<ssize_t>(n, 0)) < chunk)
            GiveRoom(chunk - static_cast<size_t>(std::max<ssize_t>(n, 0)));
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

} // namespace

bool WriteAllToFile(int fd, const QByteArray& bytes, const QString& path, int* failure)
{
    int why = 0;
    const bool ok = WriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()), why, QFile::encodeName(path));
    if (failure)
        *failure = ok ? 0 : why;
    return ok;
}

void SetTakeAwayHookForTests(std::function<void(TTakeAwayMoment)> hook)
{
    std::lock_guard guard(SeamMutex);
    TakeAwayHook = std::move(hook);
}

void SimulateSmallDiskForTests(const QString& folder, qint64 room, int error)
{
    std::lock_guard guard(SeamMutex);
    SmallDiskFolder = folder.isEmpty() ? QByteArray() : RealPath(QFile::encodeName(folder));
    SmallDiskRoom = room;
    SmallDiskError = error != 0 ? error : ENOSPC;
    SmallDiskOn = !folder.isEmpty();
}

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
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Looked at under the lock, so that no other writer comes in between.
    struct stat before{};
    const bool sized = ::fstat(fd, &before) == 0;
    const QByteArray bytes = wholeLines ? LineBreakToComplete(fd) + data : data;
    int failure = 0;
    if (!WriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()), failure, native) && sized) {
        // Whatever part of the bytes went in is taken out again: a torn
        // entry would read as a whole one that says something else.
        while (::ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
        }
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

// Copies the open file `in` (from its start) to `target`: a temporary file
// beside the target gets every byte, is synced, closed and its size held
// against the source's, then is renamed over the target. While it is
// written, the temporary file is locked (flock, through a handle of its own
// that stays open until the rename), so that a copy whose writer was killed
// is known by its lock being free. Empty on success, else the reason.
// `firstBytes` (may be empty) is called once the copy holds its first bytes.
QString CopyOpenFile(int in, const QByteArray& target, const std::function<void()>& firstBytes = {})
{
    struct stat source{};
    if (::fstat(in, &source) != 0)
        return ErrnoText(errno);
    QByteArray temp = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
        return ErrnoText(errno);
    const int lock = ::open(temp.constData(), O_RDONLY | O_CLOEXEC);
    if (lock >= 0)
        LockNow(lock);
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
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n), failure, temp))
            break;
        if (copied == 0 && firstBytes)
            firstBytes();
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
    if (!reason.isEmpty())
        ::unlink(temp.constData());
    if (lock >= 0)
        ::close(lock);
    if (!reason.isEmpty())
        return reason;
    SyncFolder(FolderOf(target));
    return QString();
}

// The TContentDigest of an open file, read from its start; empty on a read
// error (`failure` gets it).
QByteArray DigestOfOpenFile(int fd, int& failure)
{
    TContentDigest digest;
    std::vector<char> buffer(1 << 16);
    qint64 offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            return QByteArray();
        }
        if (n == 0)
            return digest.Result();
        digest.Add(buffer.data(), n);
        offset += n;
    }
}

bool SameIdentity(const struct stat& info, const TFileIdentity& identity, bool withChangeTime)
{
    return static_cast<quint64>(info.st_dev) == identity.Device && static_cast<quint64>(info.st_ino) == identity.Inode &&
           static_cast<qint64>(info.st_size) == identity.Size && MtimeNs(info) == identity.ModifiedNs &&
           (!withChangeTime || CtimeNs(info) == identity.ChangedNs);
}

} // namespace

QByteArray DigestOfFile(const QString& path, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = ErrnoText(errno);
        return QByteArray();
    }
    int failure = 0;
    const QByteArray digest = DigestOfOpenFile(fd, failure);
    ::close(fd);
    if (failure != 0 && error)
        *error = ErrnoText(failure);
    return digest;
}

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
    const auto failed = [&](TTakeAwayStage stage, const QString& error) {
        result.Outcome = TTakeAwayOutcome::Failed;
        result.Stage = stage;
        result.Error = error;
        return result;
    };
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            result.Outcome = TTakeAwayOutcome::Missing;
            result.Error = ErrnoText(error);
            return result;
        }
        if (error == ELOOP && PathKindAt(path) == TPathKind::SymbolicLink)
            return failed(TTakeAwayStage::SymbolicLink, QString());
        return failed(TTakeAwayStage::Open, ErrnoText(error));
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
    if (identity.Known) {
        bool same = SameIdentity(held, identity, false);
        // Only the change time moved: the content read decides.
        if (same && CtimeNs(held) != identity.ChangedNs) {
            int failure = 0;
            same = !identity.Digest.isEmpty() && DigestOfOpenFile(fd, failure) == identity.Digest;
        }
        if (!same) {
            result.Outcome = TTakeAwayOutcome::Changed;
            return result;
        }
    }
    AtMoment(TTakeAwayMoment::Checked);
    // Taken aside under a name of its own: from here on nobody's new file at
    // the path can be the one acted on.
    const QByteArray aside =
        FolderOf(native) + "/." + NameOf(native) + ".taking-" + QByteArray::number(static_cast<qint64>(::getpid()));
    if (!RenameNoReplace(native, aside))
        return failed(TTakeAwayStage::SetAside, ErrnoText(errno));
    AtMoment(TTakeAwayMoment::SetAside);
    const auto putBack = [&](TTakeAwayOutcome outcome, TTakeAwayStage stage, const QString& error) {
        result.Outcome = outcome;
        result.Stage = stage;
        result.Error = error;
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
        return putBack(TTakeAwayOutcome::Changed, TTakeAwayStage::None, QString());
    if (target.isEmpty()) {
        AtMoment(TTakeAwayMoment::BeforeRemove);
        if (::unlink(aside.constData()) != 0)
            return putBack(TTakeAwayOutcome::Failed, TTakeAwayStage::Remove, ErrnoText(errno));
        SyncFolder(FolderOf(native));
        result.Outcome = TTakeAwayOutcome::Done;
        return result;
    }
    const QByteArray to = QFile::encodeName(target);
    if (RenameFile(aside, to) == 0) {
        SyncFolder(FolderOf(to));
        SyncFolder(FolderOf(native));
        result.Outcome = TTakeAwayOutcome::Done;
        return result;
    }
    if (errno != EXDEV)
        return putBack(TTakeAwayOutcome::Failed, TTakeAwayStage::Move, ErrnoText(errno));
    // Another file system: copied whole and on its disk before the file goes.
    const QString reason = CopyOpenFile(fd, to, [] { AtMoment(TTakeAwayMoment::Copying); });
    if (!reason.isEmpty())
        return putBack(TTakeAwayOutcome::Failed, TTakeAwayStage::Move, reason);
    AtMoment(TTakeAwayMoment::BeforeRemove);
    if (::unlink(aside.constData()) != 0)
        return putBack(TTakeAwayOutcome::Failed, TTakeAwayStage::Remove, ErrnoText(errno));
    SyncFolder(FolderOf(native));
    result.Outcome = TTakeAwayOutcome::Done;
    return result;
}

// ---- What a killed TakeFileAway left -------------------------------------------------------

namespace {

// The regular files of a folder (names as bytes); links are not followed.
std::vector<QByteArray> FilesIn(const QByteArray& folder)
{
    std::vector<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            continue; // what is looked for is hidden
        const QByteArray name(entry->d_name);
        struct stat info{};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Whether the process `pid` may still be moving the file (device, inode):
// true when it runs and holds the file open, or when that cannot be looked
// at; false when no process has the pid, or the one that has it does not
// hold the file (the pid was used again, or its move has ended).
bool MayStillHold(qint64 pid, const struct stat& file)
{
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR* dir = ::opendir(fds.constData());
    if (!dir)
        return errno != ENOENT;
    bool holds = false;
    while (const struct dirent* entry = ::readdir(dir)) {
        struct stat open{};
        if (entry->d_name[0] != '.' && ::fstatat(::dirfd(dir), entry->d_name, &open, 0) == 0 &&
            open.st_dev == file.st_dev && open.st_ino == file.st_ino) {
            holds = true;
            break;
        }
    }
    ::closedir(dir);
    return holds;
}

} // namespace

TSetAsideRecovery RecoverSetAsideFiles(const QString& folder, const QString& moveFolder)
{
    TSetAsideRecovery result;
    static const QRegularExpression asideName(QStringLiteral("^\\.(.+)\\.taking-([0-9]{1,10})$"));
    const QByteArray dir = QFile::encodeName(folder);
    for (const QByteArray& name : FilesIn(dir)) {
        const QRegularExpressionMatch match = asideName.match(QFile::decodeName(name));
        if (!match.hasMatch())
            continue;
        const QByteArray aside = dir + '/' + name;
        struct stat info{};
        if (::lstat(aside.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
            MayStillHold(match.captured(2).toLongLong(), info))
            continue;
        const QByteArray own = dir + '/' + QFile::encodeName(match.captured(1));
        if (RenameNoReplace(aside, own)) {
            SyncFolder(dir);
            result.PutBack << QFile::decodeName(own);
        } else {
            result.Stuck.push_back({QFile::decodeName(own), QFile::decodeName(aside), ErrnoText(errno)});
        }
    }
    if (moveFolder.isEmpty())
        return result;
    static const QRegularExpression copyName(QStringLiteral("^\\.[0-9]{14}-.+\\.[A-Za-z0-9]{6}$"));
    const QByteArray moveDir = QFile::encodeName(moveFolder);
    for (const QByteArray& name : FilesIn(moveDir)) {
        if (!copyName.match(QFile::decodeName(name)).hasMatch())
            continue;
        // A copy still being written is locked by its writer.
        const QByteArray copy = moveDir + '/' + name;
        const int fd = ::open(copy.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info{};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && LockNow(fd) && StillAtPath(fd, copy) &&
            ::unlink(copy.constData()) == 0)
            result.CopiesRemoved << QFile::decodeName(copy);
        ::close(fd);
    }
    return result;
}

} // namespace plat
