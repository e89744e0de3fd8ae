/*
 * Resolves and creates paths below a base folder, matching each name without regard to case so
 * that differently spelled names land on one existing entry. AppDir picks the base from an
 * override, then the environment, then the executable's folder. ResolvePath splits a relative
 * path, checks each name with CheckEntryName and walks it with ResolveEntry, listing at each step
 * the folder found by the step before. EnsureFolder does the same walk under a process-wide lock
 * and creates each missing folder as it goes. The override string and the creation lock are the
 * only state shared between calls.
 */
#include "platform/folders.h"

#include <algorithm>
#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace plat {

namespace {

std::mutex& OverrideLock()
{
    static std::mutex lock;
    return lock;
}

// Empty means no override; it is read and written only under OverrideLock.
QString& Override()
{
    static QString folder;
    return folder;
}

// Creation is serialized so that two threads asking for "Setup" and "SETUP"
// at the same moment still end up with one folder.
std::mutex& CreateLock()
{
    static std::mutex lock;
    return lock;
}

// Strips trailing '/' but keeps a lone root: "a//" gives "a", and "/" stays "/". Backslashes are
// left alone.
QString WithoutTrailingSeparator(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// An ASCII letter followed by a colon, as in "C:" or "c:x"; a non-ASCII letter before the colon
// does not count.
bool StartsWithDrive(const QString& text)
{
    return text.size() >= 2 && text[1] == u':' && text[0].isLetter() && text[0].unicode() < 128;
}

// Absolute forms are refused before splitting. Empty parts vanish, so "Setup//a\\b" gives Setup,
// a, b, and an empty text gives no parts at all. Each part is then checked, so "a/../b" raises on
// "..".
QStringList SplitRelative(const QString& relative)
{
    if (relative.startsWith(u'/') || relative.startsWith(u'\\') || StartsWithDrive(relative))
        throw EFolderError(QStringLiteral("Path \"%1\" is not relative to its base folder").arg(relative));
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = relative.split(separators, Qt::SkipEmptyParts);
    for (const auto& part : parts)
        CheckEntryName(part);
    return parts;
}

} // namespace

QString AppDir()
{
    {
        // The braces release the lock before the environment and the file system are read.
        std::lock_guard guard(OverrideLock());
        if (!Override().isEmpty())
            return Override();
    }
    const QString fromEnvironment = qEnvironmentVariable("QTX_APP_DIR");
    if (!fromEnvironment.isEmpty())
        return WithoutTrailingSeparator(QDir::cleanPath(fromEnvironment));
    if (QCoreApplication::instance())
        return WithoutTrailingSeparator(QCoreApplication::applicationDirPath());
    // Without an application object, this is the canonical path of the running executable minus
    // its last section: "/opt/app/bin/prog" gives "/opt/app/bin".
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

void SetAppDirOverride(const QString& folder)
{
    std::lock_guard guard(OverrideLock());
    Override() = folder.isEmpty() ? QString() : WithoutTrailingSeparator(QDir::cleanPath(folder));
}

QString JoinPath(const QString& base, const QString& name)
{
    if (base.isEmpty())
        return name;
    if (name.isEmpty())
        return base;
    // Leading slashes of the name are dropped so that it cannot restart at the root: "a/" and "/b"
    // give "a/b".
    QString tail = name;
    while (tail.startsWith(u'/'))
        tail.remove(0, 1);
    const QString head = WithoutTrailingSeparator(base);
    // The head keeps a trailing '/' only when it is the root itself, so "/" and "b" give "/b".
    return head.endsWith(u'/') ? head + tail : head + u'/' + tail;
}

void CheckEntryName(const QString& name)
{
    const bool bad = name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
                     || name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0))
                     || StartsWithDrive(name);
    if (bad)
        throw EFolderError(QStringLiteral("\"%1\" is not a valid folder or file name").arg(name));
}

QString ResolveEntry(const QString& base, const QString& name)
{
    CheckEntryName(name);
    // An empty base lists the current folder, yet the returned path stays relative because
    // JoinPath then returns the name alone.
    const QDir folder(base.isEmpty() ? QStringLiteral(".") : base);
    QStringList matches;
    // Hidden and system entries count too, so a dot-file or special file of the same name is
    // found. A base that does not exist lists nothing, and the name comes back as asked.
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const auto& entry : entries) {
        // An exact spelling wins at once, whatever order the listing has.
        if (entry == name)
            return JoinPath(base, entry);
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            matches << entry;
    }
    if (matches.isEmpty())
        return JoinPath(base, name);
    // Code-unit order makes the choice independent of listing order, and capitals sort first:
    // entries "Setup" and "SETUP", asked for as "setup", give "SETUP".
    std::sort(matches.begin(), matches.end());
    return JoinPath(base, matches.first());
}

QString ResolvePath(const QString& base, const QString& relative)
{
    QString current = base;
    for (const auto& part : SplitRelative(relative))
        current = ResolveEntry(current, part);
    return current;
}

QString EnsureFolder(const QString& base, const QString& relative)
{
    // Bad names raise before the lock is taken.
    const QStringList parts = SplitRelative(relative);
    // The lock spans both lookup and creation, so two threads of this process cannot each miss the
    // other's new folder and end up creating two spellings.
    std::lock_guard guard(CreateLock());
    // The base itself is made with all its parents and spelled as given; it is not looked up by
    // case.
    if (!base.isEmpty() && !QFileInfo(base).isDir() && !QDir().mkpath(base))
        throw EFolderError(QStringLiteral("Cannot create folder \"%1\"").arg(base));
    QString current = base;
    for (const auto& part : parts) {
        current = ResolveEntry(current, part);
        const QFileInfo info(current);
        if (info.isDir())
            continue;
        // isSymLink catches a dangling link, for which exists() is false.
        if (info.exists() || info.isSymLink())
            throw EFolderError(QStringLiteral("Cannot create folder \"%1\": a file of that name is in the way").arg(current));
        // A mkdir that fails because the folder appeared in the meantime still counts as success.
        if (!QDir().mkdir(current) && !QFileInfo(current).isDir())
            throw EFolderError(QStringLiteral("Cannot create folder \"%1\"").arg(current));
    }
    return current;
}

QString EnsureAppFolder(const QString& relative)
{
    // AppDir is read on each call, so an override set later moves the folders of later calls.
    return EnsureFolder(AppDir(), relative);
}

} // namespace plat
