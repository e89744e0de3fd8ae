#include "platform/spool_file.h"

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QTemporaryFile>

#include "platform/file_ops.h"

namespace plat {

namespace {

// What is gathered before a write to the file.
constexpr qsizetype kPieceBytes = 64 * 1024;

} // namespace

bool ESpoolFileError::DiskFull() const
{
    return FError == ENOSPC || FError == EDQUOT;
}

QString FileErrorText(int error)
{
    switch (error) {
    case 0:
        return QStringLiteral("the reason is not known");
    case ENOSPC:
        return QStringLiteral("the disk is full: make room there");
    case EDQUOT:
        return QStringLiteral("the user's disk quota there is used up: make room there");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

TSpoolFile::TSpoolFile(const QString& Prefix)
    : FFile(std::make_unique<QTemporaryFile>(QDir::tempPath() + QLatin1Char('/') + Prefix + QStringLiteral("-XXXXXX"))),
      FFolder(QDir::toNativeSeparators(QDir::tempPath()))
{
    // QTemporaryFile makes the file for its owner only (0600). Its reason
    // is taken at once, before anything else can change errno.
    if (!FFile->open()) {
        const int error = errno;
        throw ESpoolFileError(QStringLiteral("Cannot make a temporary file in the folder %1: %2")
                                  .arg(FFolder, error != 0 ? FileErrorText(error) : FFile->errorString()),
                              FFolder, error);
    }
}

TSpoolFile::~TSpoolFile() = default;

void TSpoolFile::Write(std::string_view Bytes)
{
    FPending.append(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
    if (FPending.size() >= kPieceBytes)
        WritePending();
}

void TSpoolFile::Finish()
{
    WritePending();
}

void TSpoolFile::WritePending()
{
    if (FPending.isEmpty())
        return;
    // Written past the file object's own buffer, so that the system's reason
    // of a failure (a full disk) is what the message says.
    int error = 0;
    if (!WriteAllToFile(FFile->handle(), FPending, FFile->fileName(), &error))
        RaiseWriteError(error);
    FPending.clear();
}

void TSpoolFile::RaiseWriteError(int Error) const
{
    throw ESpoolFileError(QStringLiteral("Cannot write the temporary file %1 in the folder %2: %3")
                              .arg(QDir::toNativeSeparators(FFile->fileName()), FFolder, FileErrorText(Error)),
                          FFolder, Error);
}

qint64 TSpoolFile::Size() const
{
    return FFile->size();
}

QIODevice& TSpoolFile::Device()
{
    return *FFile;
}

} // namespace plat
