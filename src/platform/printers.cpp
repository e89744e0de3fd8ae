/*
 * Implements the printer seam. PrinterSystem hands out the IPrinterSystem installed with
 * SetPrinterSystem, else a Qt-backed one made on first use; both sit behind one mutex. The Qt
 * implementation keeps one QPrinter, made lazily or replaced by SetPrinter, and answers index and
 * device-mode queries by matching that printer's name against QPrinterInfo's list. GetPrinter
 * builds its device-mode view through DeviceModeName and DeviceModeColor. ReleasePrinterSystem
 * drops only the Qt instance and leaves an installed one alone.
 */
#include "platform/printers.h"

#include <mutex>

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

namespace plat {

namespace {

// Qt's side: the printer list of QPrinterInfo and one process-wide QPrinter
// as the printer object. QPrinter ignores a name it does not know, which is
// why the callers check the switch.
class TQtPrinterSystem final : public IPrinterSystem
{
public:
    QStringList Printers() override { return QPrinterInfo::availablePrinterNames(); }

    int PrinterIndex() override
    {
        const QString current = Printer().printerName();
        // indexOf gives -1 when the name is not in the current list, so a printer that has left
        // the list since it was set also reads as -1.
        return current.isEmpty() ? -1 : static_cast<int>(Printers().indexOf(current));
    }

    void SetPrinterIndex(int Index) override
    {
        const QStringList names = Printers();
        // Negative and too large indexes both fall outside this test and leave the current printer
        // unchanged.
        if (Index >= 0 && Index < names.size())
            Printer().setPrinterName(names.at(Index));
    }

    void GetPrinter(QString& Device, QString& Driver, QString& Port, std::optional<TPrinterDeviceMode>& Mode) override
    {
        Device = Printer().printerName();
        Port.clear();
        Mode.reset();
        const QPrinterInfo info = QPrinterInfo::printerInfo(Device);
        Driver = info.isNull() ? QString() : info.makeAndModel();
        // An empty or unknown name yields a null QPrinterInfo, so Driver stays empty and Mode
        // stays reset: the caller sees no device mode.
        if (Device.isEmpty() || info.isNull())
            return;
        TPrinterDeviceMode mode;
        mode.DeviceName = DeviceModeName(Device);
        mode.Color = DeviceModeColor(info.defaultColorMode() == QPrinter::Color);
        // windowsId maps Qt's page size to the paper number, e.g. A4 to 9.
        mode.PaperSize = info.defaultPageSize().windowsId();
        // Orientation comes from the QPrinter's current page layout, not from the printer's
        // defaults.
        mode.Orientation = Printer().pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1;
        Mode = mode;
    }

    // Only the device name is used; driver and port are ignored.
    void SetPrinter(const QString& Device, const QString&, const QString&) override
    {
        // A fresh QPrinter loads the printer's defaults, as a switch without a
        // device mode does.
        FPrinter = std::make_unique<QPrinter>();
        FPrinter->setPrinterName(Device);
    }

private:
    QPrinter& Printer()
    {
        if (!FPrinter)
            FPrinter = std::make_unique<QPrinter>();
        return *FPrinter;
    }

    std::unique_ptr<QPrinter> FPrinter;
};

std::mutex GLock;
std::unique_ptr<IPrinterSystem> GInstalled;
std::unique_ptr<IPrinterSystem> GQt;

} // namespace

IPrinterSystem& PrinterSystem()
{
    // An installed system wins; GQt survives meanwhile, so SetPrinterSystem(nullptr) brings back
    // the same Qt object with its current printer.
    std::lock_guard lock(GLock);
    if (GInstalled)
        return *GInstalled;
    if (!GQt)
        GQt = std::make_unique<TQtPrinterSystem>();
    return *GQt;
}

std::unique_ptr<IPrinterSystem> SetPrinterSystem(std::unique_ptr<IPrinterSystem> System)
{
    std::lock_guard lock(GLock);
    std::unique_ptr<IPrinterSystem> previous = std::move(GInstalled);
    GInstalled = std::move(System);
    return previous;
}

void ReleasePrinterSystem()
{
    std::lock_guard lock(GLock);
    // A later PrinterSystem() call without an installed system makes a new Qt instance with a
    // fresh QPrinter.
    GQt.reset();
}

QString DeviceModeName(const QString& PrinterName)
{
    // A 40-character name keeps its first 31 characters; shorter names come back unchanged.
    return PrinterName.left(31);
}

int DeviceModeColor(bool DefaultIsColor)
{
    return DefaultIsColor ? 2 : 1;
}

} // namespace plat
