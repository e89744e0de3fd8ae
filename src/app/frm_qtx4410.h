#pragma once

#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

#include "plan/datatype2.h"
#include "platform/datetime.h"
#include "qtxcommon/frm_base_import.h"

class THVLabel;
class TKeikaku;
struct THVResponseRec;

// The program's import window: turns the rows of a parts file into parts of
// existing production orders. Created last by the start-up callback; it is
// the main window, and the program ends when it closes.
//
// The import run (on the base window's worker): every row names its order
// (SEIZONO). When the order number changes, the order held so far is
// rescheduled, saved and released, and the new order is looked up, locked
// and read into the plan data module's order. A row becomes a new part (or,
// with UniqueBuban, updates the part with its part number); a new part gets
// the steps of its process pattern (KOTEIPTNCD). Orders are marked while a
// run goes on: NOTFOUND (not in the order master), LOCK (another session
// holds it) and ERROR (a row failed, or the order could not be read or
// saved); a marked order is never saved and sends no further request.
//
// Whatever fails, no order is left locked by this session: the lock of the
// order held is released when the rows move on, after its save or a failed
// save, when the order is marked ERROR, and when the run ends in any way.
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
    // The mark of an order during and after a run ("NOTFOUND", "LOCK",
    // "ERROR"), empty when it has none. Safe from any thread.
    QString SeizoNoMark(const QString& SeizoNo) const;

    // The process-pattern rows (steps 1 and up of a pattern).
    std::unique_ptr<THVQuery> quePtn;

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
    void showEvent(QShowEvent* event) override;

    bool OpenCsv(int& ColCount) override;
    bool CanStartImport(QString& ErrMsg) override;
    bool BeforeImport() override;
    bool ColumnValueSet(TColumnInfo* Column, const TFieldData& Field, QString& ErrMsg, QString& ErrID) override;
    void ImportRows(QStringList& LeftList, QStringList& DelList) override;
    bool CsvImport(int RowIndex, QString& ErrMsg, TLogKbn& LogKbn) override;
    void ThreadStep(const QString& Step) override;
    bool CanDeleteCsv(int LeftCount) override;

public:
    QString GetCellText(int ACol, int ARow) const override;

private:
    // The row of one line once its check passed.
    bool ImportLine(const QString& SeizoNo, QString& ErrMsg, TLogKbn& LogKbn);
    // Looks the order up, locks and reads it; False with the row's result
    // when the order cannot be imported (it is marked then).
    bool SwitchOrder(TKeikaku& Plan, const QString& SeizoNo, QString& ErrMsg, TLogKbn& LogKbn);
    // Leaves the order the plan holds: saves it when it is unmarked and in
    // edit, then releases the lock whatever happened.
    void LeaveOrder(TKeikaku& Plan);
    // Reschedules and saves the order; False (order marked, log written)
    // when the server did not take it.
    bool SaveOrder(TKeikaku& Plan);
    // Releases the session's lock when the plan holds one; a failed release
    // only adds a log line.
    void ReleaseLock(TKeikaku& Plan);
    // After an exception inside a row of SeizoNo: the order is marked and,
    // when the plan holds it or was switching to it, released and dropped.
    void AbandonOrder(TKeikaku& Plan, const QString& SeizoNo);
    // The order number of the current line, read from its own field.
    QString LineSeizoNo() const;
    // The order number in a grid row's SEIZONO cell.
    QString RowSeizoNo(int ARow) const;
    void SetMark(const QString& SeizoNo, const QString& Mark);
    bool HasMark(const QString& SeizoNo) const { return !SeizoNoMark(SeizoNo).isEmpty(); }
    // The steps of a process pattern, read once per run.
    const TKPtnMstRecArray& PatternRows(const QString& KoteiPtnCd);
    void ReadKoteiPtnList();
    // An order-level line of the error log (no CSV line under it).
    void LogOrderLine(const QString& Msg);
    static QString ServerText(const THVResponseRec& Response);

private:
    plat::TDateTime FImpDate = 0;
    bool FChecked_UniqueBuban = false;
    bool FChecked_SameBubanNG = false;
    bool FChecked_BubanLengthCut = false;
    // The order marks, keyed by the exact order number. The worker writes
    // them while the grid draws from them.
    std::map<QString, QString> FSeizoNoList;
    mutable std::mutex FSeizoNoMutex;
    QStringList FKoteiPtnList;
    bool FKoteiPtnListRead = false;
    // One run's pattern rows by pattern code.
    std::map<QString, TKPtnMstRecArray> FPatternRows;
    // An order of this run could not be saved: the file stays.
    bool FOrderFailed = false;
    TFrmQtxColSelect* FColSelect = nullptr; // the dialog of the running column command
};

// The one instance, set by the constructor and cleared by the destructor.
extern TFrmQtx4410* FrmQtx4410;
