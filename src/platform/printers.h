#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

// The printing system as the program sees it: the installed printers by name,
// one process-wide "printer object" with a current printer, and the device
// mode (the printer's default settings) of the current printer. Everything
// that touches printers goes through the installed seam, so that tests script
// printers without any on the machine.
namespace plat {

// What a device mode tells of the current printer. Numbers follow the
// device-mode constants: Color 1 monochrome, 2 colour; PaperSize the paper
// number (9 = A4); Orientation 1 portrait, 2 landscape.
struct TPrinterDeviceMode
{
    QString DeviceName; // the mode's own device name, at most 31 characters
    int Color = 0;
    int PaperSize = 9;
    int Orientation = 2;
};

class IPrinterSystem
{
public:
    virtual ~IPrinterSystem() = default;

    // The installed printers' names in the system's order.
    virtual QStringList Printers() = 0;
    // The position of the current printer in Printers(); -1 for none.
    virtual int PrinterIndex() = 0;
    // Makes the printer at Index current; an index outside the list changes
    // nothing.
    virtual void SetPrinterIndex(int Index) = 0;
    // Device, driver and port of the current printer, and its device mode
    // when it has one.
    virtual void GetPrinter(QString& Device, QString& Driver, QString& Port,
                            std::optional<TPrinterDeviceMode>& Mode) = 0;
    // Makes the printer of that device current with its default device mode.
    // A device the system does not know may be ignored silently: callers check
    // what became current.
    virtual void SetPrinter(const QString& Device, const QString& Driver, const QString& Port) = 0;
};

// The installed printing system (Qt's print support unless a test installed
// another).
IPrinterSystem& PrinterSystem();
// Installs a printing system; nullptr restores Qt's. Returns the one in force
// before (nullptr when that was Qt's).
std::unique_ptr<IPrinterSystem> SetPrinterSystem(std::unique_ptr<IPrinterSystem> System);

// Frees Qt's printer object (the program's shutdown does it while the
// application still exists).
void ReleasePrinterSystem();

// The mapping of Qt's printer description to the device-mode view, kept
// apart so that it can be checked without a printer.
QString DeviceModeName(const QString& PrinterName);
// 2 for a printer whose default is colour, else 1.
int DeviceModeColor(bool DefaultIsColor);

} // namespace plat
