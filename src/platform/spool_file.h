#pragma once

#include <QString>

#include <memory>
#include <string_view>

class QIODevice;
class QTemporaryFile;

namespace plat {

// A text too large to hold in memory, written to a file as it is made and
// read back from there: a temporary file in the user's temp folder, readable
// and writable by its owner only, removed when the object goes (also when an
// exception unwinds past it).
class TSpoolFile
{
public:
    // Raises Exception naming the folder when the file cannot be made.
    explicit TSpoolFile(const QString& Prefix);
    ~TSpoolFile();
    TSpoolFile(const TSpoolFile&) = delete;
    TSpoolFile& operator=(const TSpoolFile&) = delete;

    // Appends the bytes; raises Exception with the system's reason (a full
    // disk) when they do not all reach the file.
    void Write(std::string_view Bytes);
    // Ends the writing: what is still buffered reaches the file, or
    // Exception. Nothing may be written after it.
    void Finish();

    qint64 Size() const;
    // The file, open for reading; a reader seeks to its start first.
    QIODevice& Device();

private:
    [[noreturn]] void RaiseWriteError() const;

    std::unique_ptr<QTemporaryFile> FFile;
};

} // namespace plat
