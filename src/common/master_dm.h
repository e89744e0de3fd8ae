#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "common/kotei_lib.h"
#include "component/hv_dataset.h"
#include "component/hv_query.h"
#include "platform/json.h"

namespace plat {
class THttpClient;
}

enum TMstLocateOption
{
    mloNoReload,
};
using TMstLocateOptions = TKoteiSet<TMstLocateOption, mloNoReload + 1>;

// The master-data module: the suite's master tables, each loaded whole from
// the server on its first use and kept for the run, looked up by kind and
// code. Four masters come from the server's master endpoint as JSON, the save
// tags from their own endpoint, the rest from SELECT statements the server
// executes. While a table loads, six row caches fill from its value-changed
// events, so that GetRecord answers a reference with one dictionary lookup;
// every row table of the program resolves its looked-up columns through it.
//
// Created once by the start-up callback, after the central data module and
// before the plan data module.
//
// Threads: the import's worker reaches the module as well as the main thread.
// Every table has its own recursive lock, which Locate, Open and GetRecord
// hold while they load or search it, so that no thread ever sees a table half
// filled; the query and the HTTP client of the module are used by one load at
// a time. Locate leaves the table's one cursor on the row it found: a caller
// that reads that row while another thread may look up the same kind holds
// LockTable around the Locate and the reading. A row from GetRecord stays
// valid until its table is reloaded (a miss of Locate on a later call) or
// closed; a thread that keeps it while that may happen holds LockTable too.
class TMasterDM
{
public:
    TMasterDM();
    ~TMasterDM();
    TMasterDM(const TMasterDM&) = delete;
    TMasterDM& operator=(const TMasterDM&) = delete;

    // ---- Lookups -----------------------------------------------------------
    // The kind's table, loaded if needed, its cursor on the row whose key
    // column is KeyCD, or at Eof. A miss on a table this call did not load
    // reloads it once (whole-table mode, non-empty code, no mloNoReload).
    // A kind without a table raises EArgumentException.
    THVDataSet* Locate(THVMasterType MasterType, const QString& KeyCD, TMstLocateOptions Options = {});
    THVDataSet* LocateKouteiK(const QString& KeyCD) { return Locate(hvmstKouteiK, KeyCD, {}); }
    THVDataSet* LocateTanto(const QString& KeyCD) { return Locate(hvmstTantoMst, KeyCD, {}); }
    THVDataSet* DataSetLocate(THVMasterType MasterType, const QString& KeyCD) { return Locate(MasterType, KeyCD, {}); }
    // The kind's table, loaded whole when it was not active, on its first row.
    THVDataSet* Open(THVMasterType MasterType);
    // The cached row of the master table MstTable (upper-case name) whose key
    // is KeyCode; nullptr when there is none. Loads the table when it is not
    // active, never reloads on a miss and never moves a cursor.
    THVTableRow* GetRecord(const QString& MstTable, const QString& KeyCode);
    // True when GetRecord of MstTable answers without loading the table
    // (it is active, or it has no cache to answer from).
    bool Loaded(const QString& MstTable);

    // The lock of the kind's table (see the class comment). Recursive: the
    // holder may call Locate, Open and GetRecord. A kind without a table
    // raises EArgumentException.
    std::unique_lock<std::recursive_mutex> LockTable(THVMasterType MasterType);

    // ---- Modes ---------------------------------------------------------------
    // Whole-table mode (every table closed, each loads whole on its first
    // use); without ForceMode only when the settings' MstCacheMode is on.
    void Prepare(bool ForceMode);
    // Key-only mode: every Locate loads just the row of its code.
    void UnPrepare();
    bool Prepared() const { return FPrepared; }
    // A lookup round (an import run): while one is open, a code a table
    // lacks reloads that table at most once in the round, so a code that is
    // missing from the master costs one load, not one per lookup. Outside a
    // round every miss reloads (a code may have been added meanwhile).
    void BeginLookupRound();
    void EndLookupRound();

    // ---- Events of the module ---------------------------------------------------
    void DataModuleCreate();
    void DataModuleDestroy();

    // Cache fills of the row tables.
    void dasBSyubetuValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasBuhinValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasBumonValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasFuryoValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasGHimokuValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasHinsyuValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasJiguValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasKataClassAValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasKataClassBValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasKataClassCValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasKikaiGRValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasKikaiValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasKouteiCValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasKouteiDValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasKouteiGValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasKouteiKValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasMakerValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasRateValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasSagyoValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasSeizoKbnValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasSiireValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasTaniValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasTantoGRValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    // Also numbers the persons: SORTNO := the table's row count.
    void dasTantoValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasTokuiValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);
    void dasZaisituValueChanged(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange);

    // The hand-over of a master answer's "calendar" array to the calendar
    // store. Unset, it goes to the central data module's CalendarRead; tests
    // and tools without a central data module set their own.
    using TCalendarReader = std::function<void(const plat::Json& CalArray)>;
    void SetCalendarReader(TCalendarReader Reader) { FCalendarReader = std::move(Reader); }

    // ---- Components ------------------------------------------------------------
    THVQuery queServer;
    THVDataSet dasKouteiK;
    THVDataSet dasTanto;
    THVDataSet dasBumon;
    THVDataSet dasFuryo;
    THVDataSet dasBuhin;
    THVDataSet dasBSyubetu;
    THVDataSet dasKikai;
    THVDataSet dasSiire;
    THVDataSet dasMaker;
    THVDataSet dasSagyo;
    THVDataSet dasKouteiG;
    THVDataSet dasGHimoku;
    THVDataSet dasTani;
    THVDataSet dasZeiritu;
    THVDataSet dasZaisitu;
    THVDataSet dasJigu;
    THVDataSet dasTokui;
    THVDataSet dasSeizoKbn;
    THVDataSet dasRate;
    THVDataSet dasKKamoku;
    THVDataSet dasHinsyu;
    // The module's own client of the master endpoint.
    plat::THttpClient* IdHTTP() const { return FIdHTTP.get(); }
    THVDataSet dasTantoGR;
    THVDataSet dasKouteiC;
    THVDataSet dasKikaiGR;
    THVDataSet dasKouteiD;
    THVDataSet dasKataClassA;
    THVDataSet dasKataClassB;
    THVDataSet dasKataClassC;
    THVDataSet dasSaveTag;

private:
    using TRowCache = QHash<QString, THVTableRow*>;

    // One row table with what the module knows of it.
    struct TMasterTable
    {
        THVDataSet* DataSet = nullptr;
        THVMasterType Kind = hvmstNone; // hvmstNone: never loaded
        QString TableName;              // cache key prefix
        QString KeyColumn;
        TRowCache* Cache = nullptr;     // nullptr: not cached
        std::recursive_mutex Lock;
        QSet<QString> RoundMisses;      // codes that reloaded it in this round (under Lock)
    };

    void SetUpTables();
    TMasterTable* TableOf(THVMasterType MasterType);
    TMasterTable& RequireTable(THVMasterType MasterType);
    THVDataSet* DataSetOf(THVMasterType MasterType);
    void LoadDataSet(TMasterTable& Table, const QString& KeyCD);
    void LoadFromServer(TMasterTable& Table, const QString& Name, const QStringList& ManualFields);
    void LoadSaveTag(TMasterTable& Table);
    void LoadBySQL(TMasterTable& Table, const QString& KeyCD);
    // Positions the cursor on KeyCD by the first column, or at Eof.
    static void SearchKey(THVDataSet& DataSet, const QString& KeyCD);
    // Drops the table's cache entries, then closes it (rows released).
    void CloseTable(TMasterTable& Table);
    void CloseAllDataSets();
    void ClearCaches();
    void CacheRow(TMasterTable& Table, THVField* AField, THVTableRow* RowData);
    void HandCalendar(const plat::Json& CalArray);

    std::atomic<bool> FPrepared{false};
    std::atomic<bool> FLookupRound{false};
    TRowCache FResourceDict;
    TRowCache FMoldPartDict;
    TRowCache FProcessDict;
    TRowCache FProductDict;
    TRowCache FPurchaseDict;
    TRowCache FOtherDict;
    std::mutex FCacheLock;            // the six caches
    std::recursive_mutex FLoadLock;   // queServer, IdHTTP and the calendar hand-over
    std::unique_ptr<plat::THttpClient> FIdHTTP;
    std::array<TMasterTable, 29> FTables;
    TCalendarReader FCalendarReader;
};

// The one instance, set by the constructor and cleared by the destructor.
extern TMasterDM* MasterDM;
