#include "util/orvel_identity.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/hv_setup.h"
#include "util/orvel_folders.h"
#include "util/orvel_fields.h"
#include "platform/folders.h"
#include "platform/machine_identity.h"
#include "platform/text.h"

QString gloOrvelLib_GetComputerName()
{
    return plat::MachineIdentity().ComputerName();
}

QString gloOrvelLib_GetMacAddress()
{
    return plat::MachineIdentity().MacAddress();
}

QString gloOrvelLib_GetWindowsUserName()
{
    return plat::MachineIdentity().UserName();
}

QString gloOrvelLib_GetExeFileName()
{
    return plat::MachineIdentity().ExeFileName();
}

QString gloOrvelLib_GetExeVersion()
{
    return plat::MachineIdentity().ExeVersion();
}

namespace {

// The id this installation made at its first start, in Folder; made now
// when there is none. Written whole under a hidden name and linked to its
// name: of two first starts at once, the one linked first gives both the id.
QString InstallId(const QString& Folder)
{
    const QString path = Folder + QStringLiteral(".qtxinstallid");
    if (const QString id = plat::ReadMachineIdFile(path); !id.isEmpty())
        return id;
    const QByteArray name = QFile::encodeName(path);
    struct stat st{};
    if (::lstat(name.constData(), &st) == 0)
        return QString(); // there, but no id: never replaced
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray content =
        QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex() + '\n';
    const QByteArray hidden = name + '.' + QByteArray::number(::getpid()) + ".part";
    ::unlink(hidden.constData());
    const int fd = ::open(hidden.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return QString();
    const bool written = ::write(fd, content.constData(), static_cast<size_t>(content.size())) == content.size() &&
                         ::fsync(fd) == 0;
    if (::close(fd) == 0 && written)
        ::link(hidden.constData(), name.constData());
    ::unlink(hidden.constData());
    return plat::ReadMachineIdFile(path);
}

} // namespace

QString gloOrvelLib_GetMachineId()
{
    const QString system = plat::MachineIdentity().SystemMachineId();
    QString install;
    try {
        install = InstallId(gloOrvelLib_GetUserFolder(QStringLiteral("SetUp")));
    } catch (const EFolderError&) {
        // No folder to keep it in: the system's id alone.
    }
    if (system.isEmpty() && install.isEmpty())
        return QString();
    return QString::fromLatin1(
        QCryptographicHash::hash((system + u'\n' + install).toLatin1(), QCryptographicHash::Sha256).toHex().left(32));
}

quint64 gloOrvelLib_NextRunNumber()
{
    QString folder;
    try {
        folder = gloOrvelLib_GetUserFolder(QStringLiteral("SetUp"));
    } catch (const EFolderError&) {
        return 0;
    }
    const QByteArray name = QFile::encodeName(folder + QStringLiteral(".qtxrunno"));
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    struct stat st{};
    quint64 next = 0;
    // Two programs of this installation at once count on from each other's
    // number: the file is read and written under its lock.
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 32) {
        char text[33] = {};
        const ssize_t got = ::pread(fd, text, 32, 0);
        const QByteArray kept = got > 0 ? QByteArray(text, static_cast<qsizetype>(got)).trimmed() : QByteArray();
        bool ok = kept.isEmpty();
        const quint64 last = kept.isEmpty() ? 0 : kept.toULongLong(&ok);
        // A count that does not read as one is not guessed at (a number
        // given before could come again): the run is named without one.
        next = ok && last < 0x7fffffff ? last + 1 : 0;
        if (next > 0) {
            const QByteArray content = QByteArray::number(next) + '\n';
            if (::ftruncate(fd, 0) != 0 ||
                ::pwrite(fd, content.constData(), static_cast<size_t>(content.size()), 0) != content.size() ||
                ::fsync(fd) != 0)
                next = 0;
        }
    }
    ::close(fd);
    return next;
}

QStringList gloOrvelLib_CommandLineParams()
{
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::arguments().mid(1);
}

QString gloOrvelLib_GetLoginTantoCD()
{
    return gloOrvelLib_GetLoginTantoCD(gloOrvelLib_CommandLineParams());
}

QString gloOrvelLib_GetLoginTantoCD(const QStringList& Params)
{
    return gloOrvelLib_FormatTantoCD(Params.value(0));
}

QString gloOrvelLib_FormatTantoCD(const QString& Code)
{
    if (plat::Trim(Code).isEmpty())
        return QString();

    const THVSetUp& setup = HVSetUp();
    const int length = std::max(setup.TantoCDLength, 6);
    const QChar fill = setup.TantoCDBlock == 1 ? u'0' : u' ';
    const int justify = setup.TantoCDJustify;

    if (justify == 1)
        return plat::Copy(Code, 1, length);
    if (justify != 0 && justify != 2)
        return QString();

    const QString t = plat::Trim(plat::Copy(Code, 1, length));
    int number = 0;
    // Only a number written the way it would be printed (no sign but "-", no
    // leading zeros) is filled with the block character; codes such as 00123
    // or A12 keep their own form.
    if (plat::TryStrToInt(t, number) && plat::IntToStr(number) == t)
        return t.rightJustified(length, fill);
    if (justify == 2)
        return t.rightJustified(length, u' ');
    return t;
}

void gloOrvelLib_SetAuditParams(IOrvelDataSet* DataSet)
{
    if (!DataSet)
        return;
    const std::pair<const char*, std::function<QString()>> values[] = {
        {"PCNAME", gloOrvelLib_GetComputerName},
        {"MACADDRESS", gloOrvelLib_GetMacAddress},
        {"USERNAME", gloOrvelLib_GetWindowsUserName},
        {"EXENAME", gloOrvelLib_GetExeFileName},
        {"VERSION", gloOrvelLib_GetExeVersion},
        {"TANTOCD", [] { return gloOrvelLib_GetLoginTantoCD(); }},
    };
    for (const char* prefix : {"INP", "UPD"}) {
        for (const auto& [name, value] : values) {
            if (IOrvelParam* param = gloOrvelLib_FindParam(DataSet, QString::fromLatin1(prefix) + QString::fromLatin1(name)))
                param->SetAsString(value());
        }
    }
}

bool gloOrvelLib_HasParam(const QString& Switch, bool IgnoreCase)
{
    return gloOrvelLib_HasParam(Switch, IgnoreCase, gloOrvelLib_CommandLineParams());
}

bool gloOrvelLib_HasParam(const QString& Switch, bool IgnoreCase, const QStringList& Params)
{
    const QString wanted = IgnoreCase ? plat::UpperCase(Switch) : Switch;
    for (const QString& param : Params) {
        if ((IgnoreCase ? plat::UpperCase(param) : param) == wanted)
            return true;
    }
    return false;
}
