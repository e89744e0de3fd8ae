#pragma once

#include <memory>

#include <QString>

// Who is working where: the values the program sends to the server at login
// and writes into audit columns. Every value is asked of the system anew on
// each call; a value that cannot be determined is an empty text.
namespace plat {

class IMachineIdentity
{
public:
    virtual ~IMachineIdentity() = default;

    // The computer's name as the office network knows it: the host name up to
    // its first dot, in upper case ("pc-0815.example.local" -> "PC-0815").
    // Not cut to any length; callers apply their own limits.
    virtual QString ComputerName() const = 0;
    // The host name as the system reports it (case kept, domain kept if set).
    virtual QString HostName() const = 0;
    // This host's IPv4 address in dotted form: the first address of a
    // network interface other than the loopback; when there is none, the
    // loopback address; empty without any IPv4 address.
    virtual QString IPv4Address() const = 0;
    // The hardware address of the network adapter as six two-digit upper-case
    // hexadecimal numbers joined by "-" ("00-1A-2B-3C-4D-5E"): the first
    // interface (in the system's order) that is not the loopback, has a
    // non-zero hardware address and an IPv4 address other than 0.0.0.0;
    // failing that, the first such interface without an address; else empty.
    virtual QString MacAddress() const = 0;
    // The name of the user running the program (at most 128 characters).
    virtual QString UserName() const = 0;
    // The running executable: full path, and file name with extension
    // (on this platform usually none: "qtx4400").
    virtual QString ExeFilePath() const = 0;
    virtual QString ExeFileName() const = 0;
    // The program's version as four numbers "major.minor.release.build",
    // from the build's project version (missing parts are 0: "1.0.0" gives
    // "1.0.0.0").
    virtual QString ExeVersion() const = 0;
    // The id the system gives this computer at its installation
    // (/etc/machine-id, else /var/lib/dbus/machine-id): 32 lower-case
    // hexadecimal digits, read strictly (a regular file of that line alone);
    // empty when neither holds one. Unlike the host name, another computer
    // given the same name keeps its own.
    virtual QString SystemMachineId() const = 0;
};

// The installed identity (the system one unless another was installed).
IMachineIdentity& MachineIdentity();
// Installs `identity` process-wide (nullptr: back to the system one);
// returns the one it replaces.
std::unique_ptr<IMachineIdentity> SetMachineIdentity(std::unique_ptr<IMachineIdentity> identity);

// Reads the system.
class SystemMachineIdentity : public IMachineIdentity
{
public:
    QString ComputerName() const override;
    QString HostName() const override;
    QString IPv4Address() const override;
    QString MacAddress() const override;
    QString UserName() const override;
    QString ExeFilePath() const override;
    QString ExeFileName() const override;
    QString ExeVersion() const override;
    QString SystemMachineId() const override;
};

// Fixed values for tests: public fields returned as they stand.
class FixedMachineIdentity : public IMachineIdentity
{
public:
    QString FComputerName = QStringLiteral("TESTPC");
    QString FHostName = QStringLiteral("testpc");
    QString FIPv4Address = QStringLiteral("192.168.10.20");
    QString FMacAddress = QStringLiteral("00-11-22-33-44-55");
    QString FUserName = QStringLiteral("tester");
    QString FExeFilePath = QStringLiteral("/opt/qtx/qtx4400");
    QString FExeFileName = QStringLiteral("qtx4400");
    QString FExeVersion = QStringLiteral("1.0.0.0");
    QString FSystemMachineId = QStringLiteral("0123456789abcdef0123456789abcdef");

    QString ComputerName() const override { return FComputerName; }
    QString HostName() const override { return FHostName; }
    QString IPv4Address() const override { return FIPv4Address; }
    QString MacAddress() const override { return FMacAddress; }
    QString UserName() const override { return FUserName; }
    QString ExeFilePath() const override { return FExeFilePath; }
    QString ExeFileName() const override { return FExeFileName; }
    QString ExeVersion() const override { return FExeVersion; }
    QString SystemMachineId() const override { return FSystemMachineId; }
};

// Helpers the system identity is built from, open for tests.

// Six bytes as "AA-BB-CC-DD-EE-FF"; empty unless exactly six bytes are given.
QString FormatMacAddress(const unsigned char* bytes, int length);
// "1.0.0" -> "1.0.0.0"; parts that are not numbers count as 0, more than
// four parts are dropped.
QString FourPartVersion(const QString& version);
// The machine id in the file at Path: its content must be 32 lower-case
// hexadecimal digits and a line break (a regular file of at most 64 bytes,
// no link); else empty.
QString ReadMachineIdFile(const QString& Path);

} // namespace plat
