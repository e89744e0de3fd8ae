#pragma once

#include <QString>

// True when Name is a single entry name of a folder (no path separator, no
// "." or "..", no drive, no NUL): the only kind of file name or lock suffix
// the import joins to its folder.
bool IsPlainImportName(const QString& Name);
