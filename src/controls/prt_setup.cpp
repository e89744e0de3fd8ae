/*
 * Keeps a per-printer snapshot of the colour setting, plus a backup copy. Selecting a printer by
 * name goes through the platform printer system, which has one current printer.
 * PrtSetUp_Initialize builds both lists by selecting each installed printer in turn and reading
 * its device mode, then puts back the printer that was current before. PrtSetUp_SetPrinterByName
 * selects a printer with retries. When asked, and the selection actually changed, it copies the
 * backed-up colour values back onto every other printer's entry. The raw global pointers are set
 * only between PrtSetUp_Initialize and PrtSetUp_Finalize, and are null outside that span.
 */
#include "controls/prt_setup.h"

#include <optional>

#include "util/orvel_numbers.h"
#include "platform/exception.h"
#include "platform/printers.h"

// Points at the list owned by GInfos; it is null before PrtSetUp_Initialize and after
// PrtSetUp_Finalize.
TPrtSetUp_PrinterInitInfoList* PrinterInitInfos = nullptr;
TPrtSetUp_PrinterInitInfoList* PrinterInitInfosBackup = nullptr;

namespace {

constexpr int kSelectRetries = 3;

std::unique_ptr<TPrtSetUp_PrinterInitInfoList> GInfos;
std::unique_ptr<TPrtSetUp_PrinterInitInfoList> GBackup;

// Device, driver, port and device mode of the current printer.
std::optional<plat::TPrinterDeviceMode> ReadDevice(TPrtSetUp_DeviceRec& Rec)
{
    std::optional<plat::TPrinterDeviceMode> mode;
    plat::PrinterSystem().GetPrinter(Rec.Device, Rec.Driver, Rec.Port, mode);
    // A printer without a device mode still fills device, driver and port; only HasDevMode records
    // the difference.
    Rec.HasDevMode = mode.has_value();
    return mode;
}

bool SelectOnce(const QString& Name, TPrtSetUp_DeviceRec& Rec)
{
    plat::IPrinterSystem& printers = plat::PrinterSystem();
    // Looks up the exact name in the installed printer list; an unknown name fails at once,
    // without touching the selection.
    const int found = static_cast<int>(printers.Printers().indexOf(Name));
    if (found < 0)
        return false;

    TPrtSetUp_DeviceRec current;
    const std::optional<plat::TPrinterDeviceMode> currentMode = ReadDevice(current);
    QString check = currentMode ? currentMode->DeviceName : QString();
    Rec = TPrtSetUp_DeviceRec();

    // Re-selects when the index differs, or when the current device mode's name is not part of
    // Name. For example, a current mode named "Lab" passes for "Lab Printer" and is left alone.
    if (printers.PrinterIndex() != found || (!check.isEmpty() && !Name.contains(check))) {
        printers.SetPrinterIndex(found);
        ReadDevice(Rec);
        // Set again without a device mode so that the printer's own default
        // mode is loaded.
        printers.SetPrinter(Rec.Device, Rec.Driver, Rec.Port);
    }
    const std::optional<plat::TPrinterDeviceMode> mode = ReadDevice(Rec);
    // Without a device mode, the device string stands in as the name to check.
    check = mode ? mode->DeviceName : Rec.Device;
    // The mode's device name may be cut short: it only has to begin the name.
    return Rec.Device == Name && !check.isEmpty() && Name.startsWith(check);
}

} // namespace

void TPrtSetUp_PrinterInitInfo::Assign(const TPrtSetUp_PrinterInitInfo* Source)
{
    // Only dmColor is copied, and only from an entry for the same printer. Null or an entry for
    // another printer changes nothing.
    if (Source && Source->PrinterName() == FPrinterName)
        dmColor = Source->dmColor;
}

TPrtSetUp_PrinterInitInfo* TPrtSetUp_PrinterInitInfoList::GetInfo(const QString& APrinterName) const
{
    // A name that is blank after gloOrvelLib_TrimZen never matches; other names must match
    // exactly.
    if (gloOrvelLib_TrimZen(APrinterName).isEmpty())
        return nullptr;
    for (const auto& item : FItems)
        if (item->PrinterName() == APrinterName)
            return item.get();
    return nullptr;
}

TPrtSetUp_PrinterInitInfo* TPrtSetUp_PrinterInitInfoList::AddInfo(const QString& APrinterName, bool FindFirst)
{
    if (FindFirst)
        if (TPrtSetUp_PrinterInitInfo* existing = GetInfo(APrinterName))
            return existing;
    // With FindFirst false, a name already in the list gets a second entry.
    FItems.push_back(std::make_unique<TPrtSetUp_PrinterInitInfo>(APrinterName));
    return FItems.back().get();
}

TPrtSetUp_PrinterInitInfo* TPrtSetUp_PrinterInitInfoList::GetInfo_Index(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FItems[Index].get();
}

void TPrtSetUp_PrinterInitInfoList::LoadInfo()
{
    TPrtSetUp_DeviceRec before;
    ReadDevice(before);
    const QString previous = before.Device;
    Clear();
    try {
        for (const QString& name : plat::PrinterSystem().Printers()) {
            TPrtSetUp_DeviceRec rec;
            // Printers that cannot be selected, or that have no device mode, are left out of the
            // list.
            if (PrtSetUp_SetPrinterByName(name, false, kSelectRetries) && PrtSetUp_ReadCurrentPrinter(rec))
                AddInfo(name, false)->dmColor = rec.Color;
        }
    } catch (...) {
        // The previous printer is selected again before the error is passed on, so a failure does
        // not leave some other printer current.
        PrtSetUp_SetPrinterByName(previous, false, kSelectRetries);
        throw;
    }
    PrtSetUp_SetPrinterByName(previous, false, kSelectRetries);
}

void TPrtSetUp_PrinterInitInfoList::Assign(const TPrtSetUp_PrinterInitInfoList* Source)
{
    if (!Source)
        return;
    Clear();
    for (const auto& item : Source->FItems)
        AddInfo(item->PrinterName(), false)->Assign(item.get());
}

bool PrtSetUp_ReadCurrentPrinter(TPrtSetUp_DeviceRec& Rec)
{
    // Reset first, so on a false return the paper, orientation and colour fields hold their
    // defaults.
    Rec = TPrtSetUp_DeviceRec();
    const std::optional<plat::TPrinterDeviceMode> mode = ReadDevice(Rec);
    if (!mode)
        return false;
    Rec.PaperSize = static_cast<std::int16_t>(mode->PaperSize);
    Rec.Orientation = static_cast<std::int16_t>(mode->Orientation);
    Rec.Color = static_cast<std::int16_t>(mode->Color);
    // Only the first 32 characters of the mode's device name are kept.
    Rec.DeviceName = mode->DeviceName.left(32);
    return true;
}

bool PrtSetUp_SelectPrinter(const QString& Name, TPrtSetUp_DeviceRec& Rec, int Retries)
{
    // Retries counts extra attempts: 3 gives up to 4 tries, and 0 or less gives exactly one.
    for (int left = Retries;; --left) {
        if (SelectOnce(Name, Rec))
            return true;
        if (left <= 0)
            return false;
    }
}

bool PrtSetUp_SetPrinterByName(const QString& Name, bool Restore, int Retries)
{
    const int before = plat::PrinterSystem().PrinterIndex();
    TPrtSetUp_DeviceRec rec;
    const bool selected = PrtSetUp_SelectPrinter(Name, rec, Retries);
    // Nothing is restored when the printer was already the current one, or when selection failed.
    if (selected && Restore && plat::PrinterSystem().PrinterIndex() != before)
        PrtSetUp_RestoreInfo(Name);
    return selected;
}

void PrtSetUp_RestoreInfo(const QString& PrinterName)
{
    if (!PrinterInitInfos || !PrinterInitInfosBackup)
        return;
    for (int i = 0; i < PrinterInitInfos->Count(); ++i) {
        TPrtSetUp_PrinterInitInfo* item = PrinterInitInfos->GetInfo_Index(i);
        // Entries missing from the backup give GetInfo a null result, which Assign ignores.
        if (item->PrinterName() != PrinterName)
            item->Assign(PrinterInitInfosBackup->GetInfo(item->PrinterName()));
    }
}

void PrtSetUp_Initialize()
{
    GInfos = std::make_unique<TPrtSetUp_PrinterInitInfoList>();
    PrinterInitInfos = GInfos.get();
    GBackup = std::make_unique<TPrtSetUp_PrinterInitInfoList>();
    PrinterInitInfosBackup = GBackup.get();
    try {
        // A failure leaves GInfos partly filled, and the backup below copies exactly that.
        GInfos->LoadInfo();
    } catch (...) {
        // Nothing of this program reads the snapshot back; a printer system
        // that fails must not stop the start.
    }
    GBackup->Assign(GInfos.get());
}

void PrtSetUp_Finalize()
{
    // The raw pointers are cleared before the lists are freed, so PrtSetUp_RestoreInfo sees null
    // rather than freed lists.
    PrinterInitInfos = nullptr;
    PrinterInitInfosBackup = nullptr;
    GInfos.reset();
    GBackup.reset();
}
