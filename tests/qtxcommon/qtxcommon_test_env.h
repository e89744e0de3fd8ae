#pragma once

// The state the import tests put in order: a temporary executable folder
// named "qtx4400" with the shipped resource texts, the CP932 code page,
// recorded message boxes, fixed format settings and the settings' date
// layout, all restored afterwards.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/format_settings.h"
#include "platform/machine_identity.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"

class TImportTestEnv
{
public:
    TImportTestEnv() : FCodePage(QStringLiteral("CP932"))
    {
        plat::SetAppDirOverride(FDir.path());
        QDir().mkpath(FDir.filePath(QStringLiteral("Setup")));
        QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"),
                    FDir.filePath(QStringLiteral("Setup/Resource.txt")));
        FreeHVResource();
        auto identity = std::make_unique<plat::FixedMachineIdentity>();
        FPreviousIdentity = plat::SetMachineIdentity(std::move(identity));
        FYMD = HVSetUp().YMD;
        plat::ResetFormatSettings();
    }
    ~TImportTestEnv()
    {
        HVSetUp().YMD = FYMD;
        plat::ResetFormatSettings();
        plat::SetMachineIdentity(std::move(FPreviousIdentity));
        FreeHVResource();
        plat::SetAppDirOverride(QString());
    }
    TImportTestEnv(const TImportTestEnv&) = delete;
    TImportTestEnv& operator=(const TImportTestEnv&) = delete;

    QString Dir() const { return FDir.path(); }
    QString Sub(const QString& name) const { return FDir.filePath(name); }
    plat::RecordingDialogs& Dialogs() { return *FDialogs; }

    // Writes bytes to a file below the temporary folder; answers its path.
    QString WriteFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = FDir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
        return path;
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir FDir;
    plat::TCodePageScope FCodePage;
    plat::ScopedRecordingDialogs FDialogs;
    std::unique_ptr<plat::IMachineIdentity> FPreviousIdentity;
    QString FYMD;
};
