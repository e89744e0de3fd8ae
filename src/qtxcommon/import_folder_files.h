#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// The small file routines that the files an import keeps in its error log's
// folder share (run records, the register of rest files imported, the rows
// stored): regular files only, read within bounds, appended whole and synced.
namespace importfiles {

// The system's text for an error number.
QString SystemError(int Error);
// Opens Path when it is a regular file (a link, a FIFO, a device or a socket
// is never opened, and no open waits), with St its status; -1 otherwise.
int OpenRegular(const QString& Path, int Flags, struct stat& St);
// Reads an open regular file of Size bytes from its start; false when it
// holds another number of bytes now.
bool ReadOpen(int Fd, qint64 Size, QByteArray& Bytes);
// Appends Line and its line break after the last whole line of the file
// whose bytes are Bytes (a torn line is cut away first), synced.
bool AppendSynced(int Fd, const QByteArray& Bytes, const QByteArray& Line);

} // namespace importfiles
