#pragma once

#include <QStringList>

#include "platform/datetime.h"
#include "qtxcommon/frm_base_import.h"

class THVLabel;

// The program's import window: turns the rows of a parts file into parts of
// existing production orders. Created last by the start-up callback; it is
// the main window, and the program ends when it closes.
//
// Its columns (DefineColumns) and its column dialog with the part-number
// options (TFrmQTX4420) are here; the import run comes with the import's
// worker.
class TFrmQtx4410 : public TFrmBaseImport
{
    Q_OBJECT

public:
    explicit TFrmQtx4410(QWidget* parent = nullptr);
    ~TFrmQtx4410() override;
    TFrmQtx4410(const TFrmQtx4410&) = delete;
    TFrmQtx4410& operator=(const TFrmQtx4410&) = delete;

    bool Checked_UniqueBuban() const { return FChecked_UniqueBuban; }
    bool Checked_SameBubanNG() const { return FChecked_SameBubanNG; }
    bool Checked_BubanLengthCut() const { return FChecked_BubanLengthCut; }
    plat::TDateTime ImpDate() const { return FImpDate; }

    THVLabel* labCsvFile = nullptr;
    THVLabel* labLastDate = nullptr;
    THVLabel* HVLabel2 = nullptr;
    THVLabel* HVLabel3 = nullptr;

protected:
    void DefineColumns() override;
    std::unique_ptr<TFrmQtxColSelect> CreateColSelectForm() override;
    void SetGridColumns(int Mode) override;
    std::unique_ptr<TCsvFile> CreateCsvFile(const QString& Path) override;
    void ReadGridIni(TCvMemIniFile& Ini) override;
    void WriteGridIni(TCvMemIniFile& Ini) override;
    bool IsAutoParam() override { return false; }
    // The parts import into production orders is not built yet, and the base
    // run alone would report rows as imported and then delete or move the
    // file without anything reaching the server: the commands stay off.
    void SetImportEnabled(bool Value) override;
    void showEvent(QShowEvent* event) override;

private:
    plat::TDateTime FImpDate = 0;
    bool FChecked_UniqueBuban = false;
    bool FChecked_SameBubanNG = false;
    bool FChecked_BubanLengthCut = false;
    QStringList FSeizoNoList;
    QStringList FKoteiPtnList;
    TFrmQtxColSelect* FColSelect = nullptr; // the dialog of the running column command
};

// The one instance, set by the constructor and cleared by the destructor.
extern TFrmQtx4410* FrmQtx4410;
