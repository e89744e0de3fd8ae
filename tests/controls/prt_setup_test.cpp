/*
 * Google Test cases for the printer set-up start-up. It runs against FakePrinterSystem, a scripted
 * IPrinterSystem installed through plat::SetPrinterSystem. The fake keeps a current index that can
 * refuse switches a set number of times and can throw on reads. This lets the tests drive the
 * loader through retries, missing device modes, exceptions and restoring the previously selected
 * printer. Snapshot renders a list as "name=colour" pairs. TearDown finalizes the module before
 * uninstalling the fake.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "controls/prt_setup.h"
#include "platform/exception.h"
#include "platform/printers.h"

namespace {

struct FakePrinter
{
    QString Name;
    int Color = 2;
    bool HasMode = true;
    // Each ignored switch uses one count, so 2 means the third switch succeeds.
    int IgnoredSwitches = 0; // switches to it that the printer object ignores
    // Each throw uses one count, so 1 means only the next read raises.
    int Throws = 0;          // the next reads of it that raise
};

// A scripted printing system: switching to a printer may be ignored a number
// of times, reading a printer may raise.
class FakePrinterSystem : public plat::IPrinterSystem
{
public:
    explicit FakePrinterSystem(std::vector<FakePrinter> printers, int current)
        : FPrinters(std::move(printers)), FCurrent(current)
    {
    }

    QStringList Printers() override
    {
        QStringList names;
        for (const FakePrinter& p : FPrinters)
            names << p.Name;
        return names;
    }
    int PrinterIndex() override { return FCurrent; }
    void SetPrinterIndex(int Index) override { Switch(Index); }
    void GetPrinter(QString& Device, QString& Driver, QString& Port,
                    std::optional<plat::TPrinterDeviceMode>& Mode) override
    {
        // Outputs are cleared first, so that with no current printer, or with a throw, the caller
        // sees empty values.
        Mode.reset();
        Device = Driver = Port = QString();
        if (FCurrent < 0)
            return;
        FakePrinter& p = FPrinters[FCurrent];
        if (p.Throws > 0) {
            --p.Throws;
            // The count drops before throwing, so a later read of the same printer succeeds.
            throw std::runtime_error("printer gone");
        }
        Device = p.Name;
        Driver = QStringLiteral("driver");
        if (p.HasMode)
            Mode = plat::TPrinterDeviceMode{plat::DeviceModeName(p.Name), p.Color, 9, 1};
    }
    void SetPrinter(const QString& Device, const QString&, const QString&) override
    {
        ++SetPrinterCalls;
        // Looks up by name with indexOf, which finds the first match. With two printers named "A",
        // switching to either selects index 0.
        Switch(static_cast<int>(Printers().indexOf(Device)));
    }

    int SetPrinterCalls = 0;

private:
    void Switch(int index)
    {
        // Out-of-range indices, including -1 from an unknown name, leave the current printer as it
        // is.
        if (index < 0 || index >= static_cast<int>(FPrinters.size()))
            return;
        if (FPrinters[index].IgnoredSwitches > 0) {
            --FPrinters[index].IgnoredSwitches;
            return;
        }
        FCurrent = index;
    }

    std::vector<FakePrinter> FPrinters;
    int FCurrent;
};

class PrtSetUpTest : public ::testing::Test
{
protected:
    FakePrinterSystem& Install(std::vector<FakePrinter> printers, int current)
    {
        auto fake = std::make_unique<FakePrinterSystem>(std::move(printers), current);
        // The reference stays valid only while the fake is installed, since ownership moves into
        // the printer system.
        FakePrinterSystem& ref = *fake;
        plat::SetPrinterSystem(std::move(fake));
        return ref;
    }
    void TearDown() override
    {
        PrtSetUp_Finalize();
        plat::SetPrinterSystem(nullptr);
    }

    static QString Snapshot(const TPrtSetUp_PrinterInitInfoList& list)
    {
        QStringList items;
        for (int i = 0; i < list.Count(); ++i)
            items << QStringLiteral("%1=%2").arg(list.GetInfo_Index(i)->PrinterName()).arg(list.GetInfo_Index(i)->dmColor);
        return items.join(u',');
    }
};

TEST_F(PrtSetUpTest, SnapshotTableOnScriptedPrinters)
{
    const QString longName = QStringLiteral("Printer with a name of forty characters");
    // Checks the 39-character base, so that adding '!' gives exactly 40 characters.
    ASSERT_EQ(longName.size(), 39);
    const QString fortyName = longName + u'!';
    struct Case
    {
        const char* Title;
        std::vector<FakePrinter> Printers;
        int Current;
        QString Expected;
        int CurrentAfter;
    };
    const Case cases[] = {
        {"no printers", {}, -1, QString(), -1},
        {"a repeated name", {{QStringLiteral("A"), 2}, {QStringLiteral("A"), 1}}, 1, QStringLiteral("A=2,A=2"), 0},
        {"a 40-character name", {{fortyName, 1}, {QStringLiteral("B"), 2}}, 1, fortyName + QStringLiteral("=1,B=2"), 1},
        {"a switch that takes three tries",
         {{QStringLiteral("A"), 2}, {QStringLiteral("B"), 1, true, 2}}, 0, QStringLiteral("A=2,B=1"), 0},
        {"a switch that never happens",
         {{QStringLiteral("A"), 2}, {QStringLiteral("B"), 1, true, 1000}}, 0, QStringLiteral("A=2"), 0},
        {"no device mode", {{QStringLiteral("A"), 2, false}, {QStringLiteral("B"), 1}}, 1, QStringLiteral("B=1"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        FakePrinterSystem& fake = Install(c.Printers, c.Current);
        PrtSetUp_Initialize();
        ASSERT_NE(PrinterInitInfos, nullptr);
        EXPECT_EQ(Snapshot(*PrinterInitInfos), c.Expected);
        // The backup list starts as an identical copy of the working list.
        EXPECT_EQ(Snapshot(*PrinterInitInfosBackup), c.Expected);
        // The printer selected before is selected again.
        EXPECT_EQ(fake.PrinterIndex(), c.CurrentAfter);
        PrtSetUp_Finalize();
        EXPECT_EQ(PrinterInitInfos, nullptr);
    }
}

TEST_F(PrtSetUpTest, AnExceptionMidLoopStillSelectsThePreviousPrinter)
{
    const std::vector<FakePrinter> printers = {
        {QStringLiteral("A"), 2}, {QStringLiteral("B"), 1, true, 0, 1}, {QStringLiteral("C"), 1}};
    FakePrinterSystem& fake = Install(printers, 2);
    TPrtSetUp_PrinterInitInfoList list;
    EXPECT_THROW(list.LoadInfo(), std::runtime_error);
    EXPECT_EQ(fake.PrinterIndex(), 2);
    // The list keeps the items read before the exception: only A.
    EXPECT_EQ(Snapshot(list), QStringLiteral("A=2"));

    // The start-up goes on with what was read.
    FakePrinterSystem& again = Install(printers, 2);
    // A fresh fake with B throwing again. Initialize does not let the exception out and keeps what
    // was read before it.
    PrtSetUp_Initialize();
    EXPECT_EQ(Snapshot(*PrinterInitInfos), QStringLiteral("A=2"));
    EXPECT_EQ(Snapshot(*PrinterInitInfosBackup), QStringLiteral("A=2"));
    EXPECT_EQ(again.PrinterIndex(), 2);
}

TEST_F(PrtSetUpTest, ListLookupsAssignAndRestore)
{
    Install({{QStringLiteral("A"), 2}, {QStringLiteral("B"), 1}}, 0);
    PrtSetUp_Initialize();
    // A name made only of an ASCII blank and an ideographic space finds nothing, just like an
    // unknown name.
    EXPECT_EQ(PrinterInitInfos->GetInfo(QStringLiteral(" \u3000")), nullptr);
    EXPECT_EQ(PrinterInitInfos->GetInfo(QStringLiteral("C")), nullptr);
    // Adding a name already present returns the existing item, not a new one.
    EXPECT_EQ(PrinterInitInfos->AddInfo(QStringLiteral("A"), true), PrinterInitInfos->GetInfo_Index(0));
    // Index 2 is past the two items, and an out-of-range index raises EArgumentException rather
    // than returning null.
    EXPECT_THROW(PrinterInitInfos->GetInfo_Index(2), EArgumentException);

    // Assign copies the colour only between items of one name.
    TPrtSetUp_PrinterInitInfo other(QStringLiteral("Z"));
    other.dmColor = 7;
    // Assign copies only between items of the same name, so A keeps colour 2.
    PrinterInitInfos->GetInfo_Index(0)->Assign(&other);
    EXPECT_EQ(PrinterInitInfos->GetInfo_Index(0)->dmColor, 2);

    PrinterInitInfos->GetInfo_Index(0)->dmColor = 5;
    PrinterInitInfos->GetInfo_Index(1)->dmColor = 5;
    // Switching with restore puts back every printer but the one selected.
    EXPECT_TRUE(PrtSetUp_SetPrinterByName(QStringLiteral("B"), true, 3));
    // With restore on, A is given back its read colour 2, while the selected B keeps 5.
    EXPECT_EQ(Snapshot(*PrinterInitInfos), QStringLiteral("A=2,B=5"));
    EXPECT_FALSE(PrtSetUp_SetPrinterByName(QStringLiteral("nowhere"), true, 3));
}

TEST_F(PrtSetUpTest, QtPrintersWithoutAnyPrinterGiveEmptyLists)
{
    // The test machine has no printer: Qt's side answers with empty lists.
    if (!plat::PrinterSystem().Printers().isEmpty())
        GTEST_SKIP() << "a printer is installed";
    PrtSetUp_Initialize();
    EXPECT_EQ(PrinterInitInfos->Count(), 0);
    EXPECT_EQ(PrinterInitInfosBackup->Count(), 0);
    TPrtSetUp_DeviceRec rec;
    EXPECT_FALSE(PrtSetUp_ReadCurrentPrinter(rec));
    // Releases the real printer system this test used, separately from TearDown.
    plat::ReleasePrinterSystem();
}

// The device-mode helpers need no printer: they run on every machine.
TEST_F(PrtSetUpTest, DeviceModeNameAndColourWithoutAPrinter)
{
    // Device-mode names are cut to 31 characters. Shorter names pass through unchanged.
    EXPECT_EQ(plat::DeviceModeName(QString(40, u'x')).size(), 31);
    EXPECT_EQ(plat::DeviceModeName(QStringLiteral("short")), QStringLiteral("short"));
    EXPECT_EQ(plat::DeviceModeColor(true), 2);
    EXPECT_EQ(plat::DeviceModeColor(false), 1);
}

} // namespace
