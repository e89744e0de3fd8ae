/*
 * Reads this computer's identity from the system every time a value is asked for.
 * MachineIdentity() creates a SystemMachineIdentity under a mutex the first time it is used, and
 * SetMachineIdentity() swaps it out. IPv4Address and MacAddress each call ReadInterfaces anew,
 * which merges the getifaddrs entries into one record per interface name, and then pick by
 * preference. Small helpers format a hardware address, pad the version to four numbers and read a
 * machine-id file strictly.
 */
#include "platform/machine_identity.h"

#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QSysInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <netpacket/packet.h>
#endif

#ifndef QTX_VERSION
#define QTX_VERSION "0.0.0"
#endif

namespace plat {

namespace {

std::mutex& SeamLock()
{
    static std::mutex lock;
    return lock;
}

std::unique_ptr<IMachineIdentity>& Installed()
{
    static std::unique_ptr<IMachineIdentity> identity;
    return identity;
}

struct Interface
{
    QString Name;
    bool Loopback = false;
    QString IPv4;         // first IPv4 address, empty without one
    QString HardwareText; // formatted MAC, empty without one
};

// The interfaces in the order the system lists them, each once.
std::vector<Interface> ReadInterfaces()
{
    std::vector<Interface> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    // Lookup is linear by name. The reference it returns is used only within one loop pass, before
    // the next push_back can move the elements.
    auto entryFor = [&result](const char* name) -> Interface& {
        const QString text = QString::fromLocal8Bit(name);
        for (auto& entry : result) {
            if (entry.Name == text)
                return entry;
        }
        Interface entry;
        entry.Name = text;
        result.push_back(entry);
        return result.back();
    };
    for (ifaddrs* item = list; item; item = item->ifa_next) {
        // An entry with no address is skipped. An interface that only ever appears that way is
        // never listed.
        if (!item->ifa_name || !item->ifa_addr)
            continue;
        Interface& entry = entryFor(item->ifa_name);
        // One entry with the loopback flag marks the whole interface as loopback.
        if (item->ifa_flags & IFF_LOOPBACK)
            entry.Loopback = true;
        const int family = item->ifa_addr->sa_family;
        // Only the interface's first IPv4 address is kept; later ones are ignored.
        if (family == AF_INET && entry.IPv4.isEmpty()) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
            char text[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
                entry.IPv4 = QString::fromLatin1(text);
        }
#ifdef __linux__
        // Hardware addresses come only from Linux packet entries. On other systems HardwareText
        // stays empty, so MacAddress returns empty.
        if (family == AF_PACKET && entry.HardwareText.isEmpty()) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
            entry.HardwareText = FormatMacAddress(link->sll_addr, link->sll_halen);
        }
#endif
    }
    // Everything taken from the list was copied into QStrings first, so freeing it here leaves
    // nothing dangling.
    freeifaddrs(list);
    return result;
}

bool IsUnset(const QString& address)
{
    return address.isEmpty() || address == QLatin1String("0.0.0.0");
}

bool IsZeroMac(const QString& mac)
{
    return mac.isEmpty() || mac == QLatin1String("00-00-00-00-00-00");
}

} // namespace

IMachineIdentity& MachineIdentity()
{
    std::lock_guard guard(SeamLock());
    auto& installed = Installed();
    if (!installed)
        installed = std::make_unique<SystemMachineIdentity>();
    return *installed;
}

std::unique_ptr<IMachineIdentity> SetMachineIdentity(std::unique_ptr<IMachineIdentity> identity)
{
    std::lock_guard guard(SeamLock());
    std::swap(Installed(), identity);
    return identity;
}

QString FormatMacAddress(const unsigned char* bytes, int length)
{
    if (!bytes || length != 6)
        return {};
    QStringList parts;
    for (int i = 0; i < length; ++i)
        parts << QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(u'-');
}

QString FourPartVersion(const QString& version)
{
    const QStringList given = version.trimmed().split(u'.');
    QStringList parts;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint number = i < given.size() ? given[i].trimmed().toUInt(&ok) : 0;
        parts << QString::number(ok ? number : 0);
    }
    return parts.join(u'.');
}

QString SystemMachineIdentity::ComputerName() const
{
    QString name = HostName();
    const auto dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name.toUpper();
}

QString SystemMachineIdentity::HostName() const
{
    return QSysInfo::machineHostName();
}

// A loopback address is only remembered as a fallback; the first non-loopback address wins.
QString SystemMachineIdentity::IPv4Address() const
{
    QString loopback;
    for (const auto& entry : ReadInterfaces()) {
        if (IsUnset(entry.IPv4))
            continue;
        if (!entry.Loopback)
            return entry.IPv4;
        if (loopback.isEmpty())
            loopback = entry.IPv4;
    }
    return loopback;
}

QString SystemMachineIdentity::MacAddress() const
{
    QString withoutAddress;
    for (const auto& entry : ReadInterfaces()) {
        // Loopback interfaces and all-zero or missing hardware addresses are never chosen.
        if (entry.Loopback || IsZeroMac(entry.HardwareText))
            continue;
        if (!IsUnset(entry.IPv4))
            return entry.HardwareText;
        if (withoutAddress.isEmpty())
            withoutAddress = entry.HardwareText;
    }
    return withoutAddress;
}

QString SystemMachineIdentity::UserName() const
{
    QString name;
    passwd record{};
    passwd* found = nullptr;
    // If the user record does not fit this buffer, or the lookup fails, the name falls back to
    // USER and then LOGNAME.
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &record, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        name = QString::fromLocal8Bit(found->pw_name);
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("LOGNAME");
    return name.left(128);
}

QString SystemMachineIdentity::ExeFilePath() const
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Without an application object, the /proc/self/exe link is resolved; the result is empty if
    // it cannot be.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString SystemMachineIdentity::ExeFileName() const
{
    return QFileInfo(ExeFilePath()).fileName();
}

QString SystemMachineIdentity::ExeVersion() const
{
    return FourPartVersion(QStringLiteral(QTX_VERSION));
}

QString ReadMachineIdFile(const QString& Path)
{
    const QByteArray name = QFile::encodeName(Path);
    // O_NOFOLLOW refuses a symbolic link. O_NONBLOCK keeps a FIFO from stalling the open, and the
    // S_ISREG check below refuses anything but a regular file.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st{};
    // One byte more than the 64 allowed is read, so content longer than the expected 33 bytes can
    // never pass the exact-length check.
    char buffer[65] = {};
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 64)
        got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got != 33 || buffer[32] != '\n')
        return {};
    // Upper-case digits are refused, as is any other character.
    for (int i = 0; i < 32; ++i)
        if (!((buffer[i] >= '0' && buffer[i] <= '9') || (buffer[i] >= 'a' && buffer[i] <= 'f')))
            return {};
    return QString::fromLatin1(buffer, 32);
}

QString SystemMachineIdentity::SystemMachineId() const
{
    const QString id = ReadMachineIdFile(QStringLiteral("/etc/machine-id"));
    return !id.isEmpty() ? id : ReadMachineIdFile(QStringLiteral("/var/lib/dbus/machine-id"));
}

} // namespace plat
