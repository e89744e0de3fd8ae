#pragma once

// The note of rows stored kept by age (see import_stored_rows.h), the purge
// a run makes at its first note (import_stored_rows_purge.cpp).

#include <QString>

#include "qtxcommon/import_stored_rows.h"

namespace storedrows {

bool DropExpired(const QString& Folder, TStoredRowsClock& Clock, QString& Error);

} // namespace storedrows
