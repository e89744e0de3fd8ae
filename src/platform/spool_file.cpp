#include "platform/spool_file.h"

#include <QDir>
#include <QTemporaryFile>

#include "platform/exception.h"

namespace plat {

TSpoolFile::TSpoolFile(const QString& Prefix)
    : FFile(std::make_unique<QTemporaryFile>(QDir::tempPath() + QLatin1Char('/') + Prefix + QStringLiteral("-XXXXXX")))
{
    // QTemporaryFile makes the file for its owner only (0600).
    if (!FFile->open())
        throw Exception(QStringLiteral("Cannot make a temporary file in %1: %2")
                            .arg(QDir::toNativeSeparators(QDir::tempPath()), FFile->errorString()));
}

TSpoolFile::~TSpoolFile() = default;

void TSpoolFile::Write(std::string_view Bytes)
{
    if (Bytes.empty())
        return;
    if (FFile->write(Bytes.data(), static_cast<qint64>(Bytes.size())) != static_cast<qint64>(Bytes.size()))
        RaiseWriteError();
}

void TSpoolFile::Finish()
{
    if (!FFile->flush())
        RaiseWriteError();
}

void TSpoolFile::RaiseWriteError() const
{
    throw Exception(QStringLiteral("Cannot write the temporary file %1: %2")
                        .arg(QDir::toNativeSeparators(FFile->fileName()), FFile->errorString()));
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
