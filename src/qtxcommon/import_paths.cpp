/*
 * A yes or no form of plat::CheckEntryName that catches any Exception it throws.
 */
#include "qtxcommon/import_paths.h"

#include "platform/folders.h"

bool IsPlainImportName(const QString& Name)
{
    try {
        plat::CheckEntryName(Name);
        return true;
    } catch (const Exception&) {
        return false;
    }
}
