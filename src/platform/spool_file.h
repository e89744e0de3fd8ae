#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <string_view>

#include "platform/exception.h"

class QIODevice;
class QTemporaryFile;

namespace plat {

// A temporary file that could not be made or written: the folder it lies in
// and the system's error number (0 when none is known), so that a caller can
// tell a full disk from other reasons.
class ESpoolFileError : public Exception
{
public:
    ESpoolFileError(QString message, QString folder, int error)
        : Exception(std::move(message)), FFolder(std::move(folder)), FError(error)
    {
    }
    const QString& Folder() const { return FFolder; }
    int Error() const { return FError; }
    // No room left on the folder's disk, or the user's quota there used up.
    bool DiskFull() const;

private:
    QString FFolder;
    int FError;
};

// A system error number as a person reads it: a full disk or a used-up quota
// says so (and that room is to be made), any other the system's own text.
QString FileErrorText(int error);

// A text too large to hold in memory, written to a file as it is made and
// read back from there: a temporary file in the user's temp folder, readable
// and writable by its owner only, removed when the object goes (also when an
// exception unwinds past it).
class TSpoolFile
{
public:
    // Raises ESpoolFileError naming the folder when the file cannot be made.
    explicit TSpoolFile(const QString& Prefix);
    ~TSpoolFile();
    TSpoolFile(const TSpoolFile&) = delete;
    TSpoolFile& operator=(const TSpoolFile&) = delete;

    // Appends the bytes (gathered into pieces of 64 KiB before they go to
    // the file); raises ESpoolFileError with the system's reason (a full
    // disk) when they do not all reach the file.
    void Write(std::string_view Bytes);
    // Ends the writing: what is still gathered reaches the file, or
    // ESpoolFileError. Nothing may be written after it.
    void Finish();

    qint64 Size() const;
    // The file, open for reading; a reader seeks to its start first.
    QIODevice& Device();

private:
    void WritePending();
    [[noreturn]] void RaiseWriteError(int Error) const;

    std::unique_ptr<QTemporaryFile> FFile;
    QString FFolder;
    QByteArray FPending;
};

} // namespace plat
