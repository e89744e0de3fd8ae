#include "platform/runtime_dir.h"

#include <QByteArray>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// A folder (no link) owned by this user; made private when it is not yet.
bool UsablePrivateFolder(const QByteArray& Path)
{
    struct stat st {};
    if (lstat(Path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    if ((st.st_mode & 07777) != 0700 && chmod(Path.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

QString EnsurePrivateRuntimeDir()
{
    const QByteArray set = qgetenv("XDG_RUNTIME_DIR");
    if (!set.isEmpty())
        return QString::fromLocal8Bit(set);
    QByteArray tmp = qgetenv("TMPDIR");
    if (tmp.isEmpty())
        tmp = "/tmp";
    while (tmp.size() > 1 && tmp.endsWith('/'))
        tmp.chop(1);

    QByteArray path = tmp + "/qtx-runtime-" + QByteArray::number(static_cast<qulonglong>(getuid()));
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        path.clear();
    if (!path.isEmpty() && !UsablePrivateFolder(path)) {
        // Someone else's entry in a shared folder: never ours to use.
        QByteArray pattern = tmp + "/qtx-runtime-XXXXXX";
        path = mkdtemp(pattern.data()) ? pattern : QByteArray();
    }
    if (path.isEmpty())
        return QString();
    qputenv("XDG_RUNTIME_DIR", path);
    return QString::fromLocal8Bit(path);
}

} // namespace plat
