#pragma once

#include <QString>

#include "platform/exception.h"

// A folder or file name that would leave its base folder, or a folder that
// cannot be created.
class EFolderError : public Exception
{
public:
    using Exception::Exception;
};

// Folders and file names of the program. The program was written for a file
// system that ignores letter case and names the same folder "Setup", "SetUp"
// and "SETUP" in different places; here those must stay one folder, so names
// below a base folder are looked up without regard to case. Paths use "/".
namespace plat {

// The folder of the running executable, without a trailing separator.
// Overridden, in this order, by SetAppDirOverride and by the environment
// variable QTX_APP_DIR (tests and side-by-side installations use them).
QString AppDir();
// A non-empty folder replaces the executable's folder in AppDir(); an empty
// one removes the override.
void SetAppDirOverride(const QString& folder);

// `base` and `name` joined with one "/" between them ("a/" + "b" = "a/b");
// either may be empty.
QString JoinPath(const QString& base, const QString& name);

// Checks that `name` is a single entry name: not empty, not "." or "..", no
// "/" or "\", no drive ("C:"), no NUL. Raises EFolderError otherwise.
void CheckEntryName(const QString& name);

// The path of the entry `name` directly below `base`: an existing entry whose
// name equals `name` ignoring case (the exact spelling first; among several
// others, the first in ordinal order), else base + "/" + name as asked.
// Nothing is created. `name` must pass CheckEntryName.
QString ResolveEntry(const QString& base, const QString& name);

// The same for a relative path of several names ("Setup/setup.ini";
// "/" and "\" both separate, empty names are skipped). Each name is resolved
// in the folder found for the one before it. A leading separator, a drive, or
// a "." or ".." name raises EFolderError.
QString ResolvePath(const QString& base, const QString& relative);

// ResolvePath, then creates every missing folder of the result with the
// spelling asked for. Returns the folder's path (no trailing separator).
// A folder that cannot be created (or a file in the way) raises EFolderError.
// Safe when several threads ask for the same folder.
QString EnsureFolder(const QString& base, const QString& relative);

// EnsureFolder below AppDir().
QString EnsureAppFolder(const QString& relative);

} // namespace plat
