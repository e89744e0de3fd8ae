/*
 * Tests the machine-identity seam and its formatting helpers. A fixed identity can replace the
 * system one through SetMachineIdentity and be put back. FormatMacAddress and FourPartVersion are
 * checked on fixed inputs. The system identity's values depend on the host, so they are checked
 * for their form rather than their content.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>

#include "platform/machine_identity.h"

namespace {

TEST(MachineIdentity, TheSeamCanBeReplacedAndPutBack)
{
    auto fixed = std::make_unique<plat::FixedMachineIdentity>();
    fixed->FComputerName = QStringLiteral("PC-0815");
    auto previous = plat::SetMachineIdentity(std::move(fixed));
    EXPECT_EQ(plat::MachineIdentity().ComputerName(), QStringLiteral("PC-0815"));
    // No MAC address is assigned to the fixed identity above, so this checks the value it has
    // without one.
    EXPECT_EQ(plat::MachineIdentity().MacAddress(), QStringLiteral("00-11-22-33-44-55"));
    plat::SetMachineIdentity(std::move(previous));
    // After the restore, the seam hands out the system implementation again.
    EXPECT_EQ(dynamic_cast<plat::SystemMachineIdentity*>(&plat::MachineIdentity()) != nullptr, true);
}

TEST(MachineIdentity, FormatsMacAddressesAndVersions)
{
    const unsigned char mac[6] = {0x00, 0x1a, 0x2B, 0xc3, 0x04, 0xFF};
    EXPECT_EQ(plat::FormatMacAddress(mac, 6), QStringLiteral("00-1A-2B-C3-04-FF"));
    // Fewer than six bytes, or a null buffer, gives an empty string rather than a partial address.
    EXPECT_EQ(plat::FormatMacAddress(mac, 5), QString());
    EXPECT_EQ(plat::FormatMacAddress(nullptr, 6), QString());

    const std::pair<const char*, const char*> versions[] = {
        {"1.0.0", "1.0.0.0"}, {"2.3.4.5", "2.3.4.5"}, {"7", "7.0.0.0"}, {"1.2.3.4.5", "1.2.3.4"},
        {"1.x.3", "1.0.3.0"}, {"", "0.0.0.0"},
    };
    for (const auto& [given, expected] : versions)
        EXPECT_EQ(plat::FourPartVersion(QString::fromLatin1(given)), QString::fromLatin1(expected)) << given;
}

TEST(MachineIdentity, TheSystemValuesHaveTheirShapes)
{
    const plat::SystemMachineIdentity system;
    const QString host = system.HostName();
    EXPECT_FALSE(host.isEmpty());
    // The expected computer name is the host name up to its first dot, upper-cased.
    EXPECT_EQ(system.ComputerName(), host.section(u'.', 0, 0).toUpper());
    EXPECT_EQ(system.ExeVersion(), plat::FourPartVersion(QStringLiteral(QTX_VERSION)));
    EXPECT_EQ(system.ExeFilePath(), QCoreApplication::applicationFilePath());
    EXPECT_EQ(system.ExeFileName(), QStringLiteral("test_platform"));
    EXPECT_FALSE(system.UserName().isEmpty());
    EXPECT_LE(system.UserName().size(), 128);

    const QString mac = system.MacAddress();
    // An empty MAC or IPv4 value is accepted; only a non-empty one must match the dashed
    // upper-case hex or dotted-quad pattern.
    if (!mac.isEmpty()) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{2}-){5}[0-9A-F]{2}$")).match(mac).hasMatch()) << mac.toStdString();
    }
    const QString ip = system.IPv4Address();
    if (!ip.isEmpty()) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$")).match(ip).hasMatch()) << ip.toStdString();
    }
}

} // namespace
