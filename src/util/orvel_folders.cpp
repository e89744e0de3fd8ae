#include "util/orvel_folders.h"

#include <QDir>
#include <QFileInfo>

#include "util/orvel_identity.h"
#include "platform/folders.h"

namespace {

QString WithSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The runtime's ChangeFileExt: the extension after the last "." of the name
// is replaced, or the new one appended when there is none.
QString ChangeFileExt(const QString& fileName, const QString& extension)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const qsizetype slash = fileName.lastIndexOf(u'/');
    if (dot < 0 || dot < slash)
        return fileName + extension;
    return fileName.left(dot) + extension;
}

} // namespace

QString gloOrvelLib_GetExeFolder()
{
    return WithSlash(plat::AppDir());
}

bool gloOrvelLib_IsMetaFrame()
{
    return QFileInfo(plat::ResolveEntry(plat::AppDir(), QStringLiteral("METAFRAME"))).isFile();
}

QString gloOrvelLib_GetUserFolder(const QString& Sub)
{
    const QString exeFolder = plat::AppDir();
    if (!gloOrvelLib_IsMetaFrame())
        return WithSlash(plat::EnsureFolder(exeFolder, Sub));

    // The user name becomes a folder name: one that could leave USERS raises
    // here. An unknown (empty) user adds no level, as an empty path element would.
    const QString users = plat::ResolveEntry(exeFolder, QStringLiteral("USERS"));
    const QString userName = gloOrvelLib_GetWindowsUserName();
    const QString base = userName.isEmpty() ? users : plat::ResolveEntry(users, userName);
    const QString result = plat::ResolvePath(base, Sub);
    if (!QFileInfo(result).isDir()) {
        QDir dir;
        dir.mkdir(users);
        dir.mkdir(base);
        dir.mkdir(result);
    }
    return WithSlash(result);
}

QString gloOrvelLib_GetGRDFolder()
{
    return gloOrvelLib_GetUserFolder(QStringLiteral("GRD"));
}

QString gloOrvelLib_GetFormIniFileName()
{
    const QString name = ChangeFileExt(gloOrvelLib_GetExeFileName(), QStringLiteral(".ini"));
    return plat::ResolveEntry(gloOrvelLib_GetGRDFolder(), name);
}
