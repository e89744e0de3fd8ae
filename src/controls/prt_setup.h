#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

// The printer colour snapshot: the colour setting (colour or monochrome) of
// every installed printer's default device mode as it was when the program
// started, plus a second copy of it, and selecting a printer by name with a
// check that the printer object really switched. The program takes the
// snapshot at start-up (PrtSetUp_Initialize) and frees it at shutdown; it
// reaches the printers only through plat::PrinterSystem().

// One printer's remembered settings.
class TPrtSetUp_PrinterInitInfo
{
public:
    TPrtSetUp_PrinterInitInfo() { Init(); }
    explicit TPrtSetUp_PrinterInitInfo(const QString& APrinterName) : FPrinterName(APrinterName) { Init(); }
    virtual ~TPrtSetUp_PrinterInitInfo() = default;

    virtual void Init() { dmColor = 0; }
    // Copies dmColor from Source when Source is the same printer by name.
    virtual void Assign(const TPrtSetUp_PrinterInitInfo* Source);

    const QString& PrinterName() const { return FPrinterName; }
    // The device mode's colour value: 1 monochrome, 2 colour, 0 not read.
    std::int16_t dmColor = 0;

private:
    QString FPrinterName;
};

// The remembered printers; owns its items.
class TPrtSetUp_PrinterInitInfoList
{
public:
    virtual ~TPrtSetUp_PrinterInitInfoList() = default;

    // The first item of exactly that name; nullptr for a blank name (blanks
    // and ideographic spaces) or none.
    virtual TPrtSetUp_PrinterInitInfo* GetInfo(const QString& APrinterName) const;
    // With FindFirst an existing item of that name; otherwise a new item
    // appended.
    virtual TPrtSetUp_PrinterInitInfo* AddInfo(const QString& APrinterName, bool FindFirst);
    // The item at a 0-based position; raises EListError outside the list.
    virtual TPrtSetUp_PrinterInitInfo* GetInfo_Index(int Index) const;
    // Rebuilds the list from the installed printers; the printer selected
    // before is selected again on every path, an exception included.
    virtual void LoadInfo();
    // A copy of Source's items, in order.
    virtual void Assign(const TPrtSetUp_PrinterInitInfoList* Source);

    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TPrtSetUp_PrinterInitInfo>> FItems;
};

// The current printer as the printer object gives it.
struct TPrtSetUp_DeviceRec
{
    QString Device;
    QString Driver;
    QString Port;
    bool HasDevMode = false;
    std::int16_t PaperSize = 9;
    std::int16_t Orientation = 2;
    std::int16_t Color = 0;
    QString DeviceName; // at most 32 characters
};

// The snapshot and its copy; nullptr outside start-up and shutdown.
extern TPrtSetUp_PrinterInitInfoList* PrinterInitInfos;
extern TPrtSetUp_PrinterInitInfoList* PrinterInitInfosBackup;

// Fills Rec from the current printer; true when it has a device mode.
bool PrtSetUp_ReadCurrentPrinter(TPrtSetUp_DeviceRec& Rec);
// Selects the printer Name and checks that it became current, trying again
// up to Retries more times; Rec holds the printer read last.
bool PrtSetUp_SelectPrinter(const QString& Name, TPrtSetUp_DeviceRec& Rec, int Retries);
// Selects Name; with Restore, when the current printer changed, the
// remembered settings are put back (PrtSetUp_RestoreInfo).
bool PrtSetUp_SetPrinterByName(const QString& Name, bool Restore, int Retries);
// Copies the backup's colour back into every remembered printer except
// PrinterName. The printers themselves are not changed.
void PrtSetUp_RestoreInfo(const QString& PrinterName);

// Takes the snapshot (and its copy). A failure while reading the printers
// keeps what was read so far; the program goes on.
void PrtSetUp_Initialize();
// Frees both lists.
void PrtSetUp_Finalize();
