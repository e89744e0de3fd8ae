#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "component/hv_request.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/format_settings.h"
#include "platform/json.h"

class THVDataSet;
class THVField;
class THVFields;
class THVQuery;
class THVReqField;
class THVTableCell;
class THVTableRow;
class THVWorkerThread;
struct THVAsyncLoad;

enum THVColumnFieldType { dcftString, dcftInteger, dcftCurrency, dcftDate, dcftKosu };

enum THVLoadingStatus {
    dlstNotLoading,
    dlstBeforeFetching,
    dlstNowLoading,
    dlstAfterLoad,
    dlstBeforeCrossTab,
    dlstCrossingTab,
    dlstLoadAbort,
    dlstLoadException,
};

enum THVLocateOption : unsigned {
    dloCaseInsensitive = 1,
    dloPartialKey = 2,
    dloNotMove = 4,
};
using THVLocateOptions = unsigned;

// ---- Cell values ---------------------------------------------------------------------

// The value of a cell: a text, an integer, a fixed-point amount or a
// date-time, like the variant the original kept.
class THVCellValue
{
public:
    enum TKind { vkString, vkInteger, vkCurrency, vkDateTime };

    THVCellValue() = default;
    static THVCellValue FromString(const QString& Value);
    static THVCellValue FromInteger(qint64 Value);
    static THVCellValue FromCurrency(plat::Currency Value);
    static THVCellValue FromDateTime(plat::TDateTime Value);

    TKind Kind() const { return FKind; }
    // Conversions; a text that is not a number or a date raises EConvertError.
    QString ToString() const;
    qint64 ToInteger() const;
    plat::Currency ToCurrency() const;
    plat::TDateTime ToDateTime() const;
    double ToDouble() const;

    // The variant comparison: numbers by value, a text against a number
    // through the text's number (a text that is none is unequal), texts
    // exactly.
    friend bool operator==(const THVCellValue& A, const THVCellValue& B);

private:
    TKind FKind = vkString;
    QString FText;
    qint64 FInt = 0;
    plat::Currency FCurr;
    double FDate = 0;
};

// ---- Events --------------------------------------------------------------------------

using THVNotifyEvent = std::function<void(void* Sender)>;
using TAfterExecuteEvent = std::function<void(void* Sender, bool Result)>;
using THVConvertQueryFieldEvent =
    std::function<void(const plat::Json& DataSource, THVTableCell* TgtField, THVCellValue& AFieldValue)>;
using THVDataSetValueChangedEvent =
    std::function<void(THVField* AField, THVTableRow* RowData, const THVCellValue& BeforeChange)>;
using THVDataSetLoadingEvent =
    std::function<void(const plat::Json& DataSource, THVTableRow* Current, THVLoadingStatus LoadStatus)>;

// The process-wide master-row lookup: the row of master MasterName whose key
// is Key, or nullptr. The master-data module registers it; the row must stay
// valid until the caller has copied from it.
using THVRefMasterEvent = std::function<THVTableRow*(const QString& MasterName, const QString& Key)>;
// Registers the lookup (an empty function switches looked-up fields off).
void SetRefMasterEvent(THVRefMasterEvent Event);

// ---- Fields --------------------------------------------------------------------------

// A column of a row table.
class THVField
{
public:
    explicit THVField(THVFields* ACollection = nullptr) : FCollection(ACollection) {}
    virtual ~THVField() = default;

    const QString& FieldName() const { return FFieldName; }
    void SetFieldName(const QString& Value) { FFieldName = Value; }
    THVColumnFieldType FieldType() const { return FFieldType; }
    virtual void SetFieldType(THVColumnFieldType Value) { FFieldType = Value; }
    THVFields* Collection() const { return FCollection; }

    // The field name, or the collection item's default text when it is empty.
    QString GetDisplayName() const;
    // Called once per update field after a cross-tab merge.
    virtual void EmptyHook() {}
    virtual bool TrueHook() { return true; }

    // During a fill from a source query: the source's field bound to this one.
    THVReqField* Tag = nullptr;
    bool DescSort = false;
    QString AltSortKey;
    quint16 MaxLength = 0;
    // A looked-up field: the master RefMaster's field RefField of the row
    // whose key is this row's member BindField.
    QString RefMaster;
    QString RefField;
    QString BindField;

private:
    THVFields* FCollection;
    QString FFieldName;
    THVColumnFieldType FFieldType = dcftString;
};

using THVFieldClass = std::function<std::unique_ptr<THVField>(THVFields* Collection)>;

// The field definitions of a row table, in order.
class THVFields
{
public:
    explicit THVFields(THVFieldClass AFieldClass = {}) : FFieldClass(std::move(AFieldClass)) {}

    // A new field with the defaults, appended.
    THVField* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    THVField* GetField(int Index) const;
    int IndexOf(const THVField* Field) const;

private:
    THVFieldClass FFieldClass;
    std::vector<std::unique_ptr<THVField>> FItems;
};

// ---- Rows and cells --------------------------------------------------------------------

// One value of a row. Readers and writers convert by the field's type and
// never raise: a conversion error gives the empty text or 0.
class THVTableCell
{
public:
    THVTableCell(THVTableRow* ATableRow, THVField* AField);
    virtual ~THVTableCell() = default;

    THVField* Field() const { return FField; }
    THVTableRow* Row() const { return FParent; }

    virtual QString AsString() const;
    virtual void SetAsString(const QString& Value);
    virtual int AsInteger() const;
    void SetAsInteger(qint64 Value);
    plat::Currency AsCurrency() const;
    void SetAsCurrency(plat::Currency Value);
    plat::TDateTime AsDateTime() const;
    void SetAsDateTime(plat::TDateTime Value);

    // True while the value differs from the value at the last reset.
    bool Changed() const;
    // False makes the current value the initial one; True does nothing.
    void SetChanged(bool Value);

    const THVCellValue& Value() const { return FVariValue; }
    const THVCellValue& IniValue() const { return FIniValue; }

private:
    // Stores a value written to a non-string field and reports the change.
    void Store(const THVCellValue& Value);

    THVField* FField;
    THVTableRow* FParent;
    THVCellValue FIniValue;
    THVCellValue FVariValue;
};

// Null-safe readers for a cell that may not exist (a name that was not found).
QString HVCellAsString(const THVTableCell* Cell);
int HVCellAsInteger(const THVTableCell* Cell);
plat::Currency HVCellAsCurrency(const THVTableCell* Cell);
plat::TDateTime HVCellAsDateTime(const THVTableCell* Cell);

// A row: one cell per named field of the table's collection, in its order.
class THVTableRow
{
public:
    THVTableRow(THVDataSet* AParent, THVFields* Columns);
    ~THVTableRow();
    THVTableRow(const THVTableRow&) = delete;
    THVTableRow& operator=(const THVTableRow&) = delete;

    THVDataSet* Table() const { return FParent; }
    int Count() const { return static_cast<int>(FCells.size()); }
    THVTableCell* Items(int Index) const;
    // The first cell whose field name equals FieldName exactly; nullptr when none.
    THVTableCell* GetColumns(const QString& FieldName) const;
    THVTableCell* CellOf(const THVField* Field) const;

    bool Selected() const { return FSelected; }
    // Ignored while the row is not enabled.
    void SetSelected(bool Value);
    bool Enabled = true;
    void* Tag = nullptr;

    bool Changed() const;
    void SetChanged(bool Value);

    // Appends the row's values to AJson as lower-case pairs, in field order.
    void WriteJson(plat::Json& AJson) const;

private:
    THVDataSet* FParent;
    bool FSelected = false;
    std::vector<std::unique_ptr<THVTableCell>> FCells;
};

// ---- Table -------------------------------------------------------------------------------

// An in-memory table of typed rows, filled from a JSON array with a type
// header or from an opened query. The cursor moves over the display list,
// which CurAssign makes the whole table.
class THVDataSet
{
public:
    THVDataSet();
    ~THVDataSet();
    THVDataSet(const THVDataSet&) = delete;
    THVDataSet& operator=(const THVDataSet&) = delete;

    // ---- Rows
    int Count() const { return static_cast<int>(FTable.size()); }
    THVTableRow* Items(int Index) const;
    int CurCount() const { return static_cast<int>(FDispTable.size()); }
    THVTableRow* CurItems(int Index) const;

    // ---- Fields
    THVFields* Fields() const { return FFields; }
    THVField* Fields(int Index) const;
    int FieldCount() const { return FFields ? FFields->Count() : 0; }
    // Uses the given collection; the caller keeps ownership.
    void SetFields(THVFields* Value);
    // The first field named exactly AFieldName; nullptr when none.
    THVField* FindField(const QString& AFieldName) const;
    // The cell UpperCase(FieldName) of the current row (past the last row:
    // of the last row); nullptr when none.
    THVTableCell* FieldByName(const QString& FieldName) const;

    // ---- Settings
    bool AutoField = false;
    bool AsyncLoad = false;
    int SortOrder = 0;
    void* FieldsOwner = nullptr;
    // The table's SELECT text, kept for its owner.
    QStringList SQL;

    // ---- State and cursor
    bool Active() const { return FActive; }
    THVLoadingStatus LoadingStatus() const { return FNowLoading; }
    void SetLoadingStatus(THVLoadingStatus Value) { FNowLoading = Value; }
    bool NowLoading() const { return FNowLoading == dlstBeforeFetching || FNowLoading == dlstNowLoading; }
    // Reading clamps to the display list; writing stores the value as given.
    int CurIndex() const;
    void SetCurIndex(int Value) { FCurIndex = Value; }
    THVTableRow* Current() const;
    bool Eof() const;
    bool Bof() const;
    bool IsLast() const;
    void First() { FCurIndex = 0; }
    void Last();
    void Next() { ++FCurIndex; }
    void Prior();

    void Clear(bool Draw);
    void Close(bool Draw);

    // ---- Display list
    void CurAssign();
    void CurClear() { FDispTable.clear(); }
    void AddCurItem(THVTableRow* ARecord) { FDispTable.push_back(ARecord); }
    int IndexOfCurItem(const THVTableRow* ARecord) const;
    void CurSort(const std::function<int(THVTableRow* A, THVTableRow* B)>& SortCompare);
    // With ReleaseObj the row also leaves the table, which frees it.
    void RemoveCurItem(THVTableRow* ARecord, bool ReleaseObj);
    QList<THVTableRow*> CloneAllTable() const;
    // Does nothing: rows come only from the fills.
    void InsertRow(const QString&, const QVariant&) {}

    // ---- Sort list (kept for the owner; nothing here sorts by it)
    void SortFieldClear() { FSortFieldList.clear(); }
    void AddSort(THVField* Field) { FSortFieldList.append(Field); }
    void RemoveSort(THVField* Field) { FSortFieldList.removeAll(Field); }
    void InsertSort(int Index, THVField* Field) { FSortFieldList.insert(Index, Field); }
    THVField* Sorts(int Index) const { return FSortFieldList.value(Index); }
    int SortCount() const { return static_cast<int>(FSortFieldList.size()); }

    // ---- Filling from JSON
    void JsonToRecord(const plat::Json& JsonArray, bool AAutoField, const QStringList& ManualFields);
    void JsonToRecord(const plat::Json& JsonArray, bool AAutoField);
    void JsonToRecord(const plat::Json& JsonArray, bool AAutoField,
                      const std::function<void(const plat::Json& Element, THVTableRow* Row)>& Proc);
    // A new row for the table's fields, appended; with AAutoField and a JSON
    // object its cells are filled from the object's members (every one must be
    // there).
    THVTableRow* AddRecord(const plat::Json* JsonObj, bool AAutoField);

    // ---- Filling from a query
    THVQuery* Source() const { return FSource; }
    // Hooks the table to the query's open: after each open the table holds its rows.
    void SetSource(THVQuery* Value);
    void CreateFields(THVQuery& AQuery);
    bool Load(THVQuery& Query);

    // ---- Search and row utilities
    // Binary search on one field over the display list, which must be in
    // ascending order of it: the display position of a row whose cell equals
    // KeyValue, or -1. Moves the cursor (to -1 when not found) unless dloNotMove.
    int LocateBST(THVField* Field, const QVariant& KeyValue, THVLocateOptions Options);
    // Linear search from the cursor over the fields named in FieldNames
    // (";" or blanks between names), one key per name.
    int Locate(const QString& FieldNames, const QVariantList& KeyValues, THVLocateOptions Options);
    // Refills the table with the rows of Source that Func accepts: copies
    // (owned) with NewObjects, else the rows themselves (shared, not owned).
    void Clone(THVDataSet& Source, const std::function<bool(THVTableRow* Row)>& Func, bool NewObjects);
    // Overwrites the row's cells from the query's current row.
    void DataUpdate(THVTableRow* RowData, THVQuery& Query);
    // Removes and frees the row.
    void DataDelete(THVTableRow* RowData);

    // ---- Background load and cross-tab merge (hv_async_load.cpp)
    // Loads Source on a pool task and hands the results to the main thread:
    // OnBeforeOpen (here), the rows, the OnAfterSourceOpen handlers and
    // OnAfterLoad, then, with OnCrossTab, the merge on the task and
    // OnAfterCrossTab. Returns at once. Each call supersedes the load before
    // it: that load is aborted, its request cancelled, and the new one
    // starts once its task has ended; a superseded load fires nothing more
    // and touches no rows. A failed load fires OnAfterLoad (with
    // OnAfterLoad set) and OnAfterCrossTab once each, with the failure.
    // The query runs on a client of the load's own, never on the session's
    // general client.
    void Open(void* Sender);
    // Asks a running load to stop and waits up to 3 s for it; on the main
    // thread the load's hand-overs run meanwhile.
    void AbortLoading();
    // Merges the rows of Query into the rows with the same key: strings
    // overwritten, amounts and integers added to, dates replaced. Both sides
    // must be in ascending key order. Runs only while a load is in progress.
    void ExecCrossTab(THVQuery& Query, const QStringList& KeyFields, const QStringList& UpdateFields);
    // Sorts the table by the keys, then lets UpdateFields update each row a
    // JSON element matches.
    void ExecCrossTab(const plat::Json& JsonArray, const QStringList& KeyFields,
                      const std::function<void(THVTableRow* Row, const plat::Json& Element)>& UpdateFields);
    // Whether the row at Index has the keys of JsonObject; when not, Beyond
    // tells that the row's key tuple sorts after the object's.
    bool CompareKeys(int Index, const std::vector<THVField*>& KeyFields, const plat::Json& JsonObject,
                     bool& Beyond) const;
    void DoCrossTab();
    void DoAfterCrossTab();

    // ---- Events
    THVDataSetValueChangedEvent OnValueChanged;
    THVDataSetLoadingEvent OnLoading;
    THVNotifyEvent OnCrossTab;
    THVHttpResponseEvent OnAfterCrossTab;
    THVNotifyEvent OnBeforeOpen;
    THVNotifyEvent OnAfterLoad;
    void* OpenSender = nullptr;
    THVNotifyEvent OnSelectionChanged() const { return FOnSelectionChanged; }
    // An empty handler is ignored.
    void SetOnSelectionChanged(THVNotifyEvent Value);

    // Handler lists: a handler is added unless one with the same non-null
    // Identity is there already; an empty handler is ignored; none is removed.
    void SetOnAfterSourceOpen(THVNotifyEvent Handler, const void* Identity = nullptr);
    void SetOnConvertQueryField(THVConvertQueryFieldEvent Handler, const void* Identity = nullptr);
    void SetOnBeforeClear(TAfterExecuteEvent Handler, const void* Identity = nullptr);
    void SetOnAfterRecordChanged(THVNotifyEvent Handler, const void* Identity = nullptr);
    bool HasOnConvertQueryField() const { return static_cast<bool>(FConvertQueryFieldLast); }
    bool HasOnAfterSourceOpen() const { return static_cast<bool>(FAfterSourceOpenLast); }

private:
    friend class THVTableCell;
    friend class THVTableRow;

    template <class T>
    struct THandler
    {
        const void* Identity;
        T Handler;
    };

    void InternalJsonToRecord(const plat::Json& JsonArray, bool AAutoField, const QStringList& ManualFields,
                              const std::function<void(const plat::Json&, THVTableRow*)>& Proc);
    void CreateFieldsFromJson(const plat::Json& Header);
    void FreeRows();
    void FreeAutoFields();
    void SourceBeforeOpen(THVQuery* DataSet);
    void SourceAfterOpen(THVQuery* DataSet);
    bool LoadRow(const plat::Json& RowObj, bool Convert);
    void DoAfterLoad();
    // Looks a cell's value up in its master; false when no lookup applies.
    bool FillFromMaster(THVTableCell* Cell, const plat::Json& Element);
    void RunConvertHandlers(const plat::Json& Element, THVTableCell* Cell, THVCellValue& Value);
    void RemoveRow(THVTableRow* Row);

    std::vector<THVTableRow*> FTable;
    bool FOwnsRows = true;
    std::vector<THVTableRow*> FDispTable;
    THVFields* FFields = nullptr;
    std::unique_ptr<THVFields> FOwnFields;
    QList<THVField*> FSortFieldList;
    THVQuery* FSource = nullptr;
    // Written by the load's task and the main thread; a step that moves it
    // on never overwrites an abort (compare-and-set).
    std::atomic<THVLoadingStatus> FNowLoading{dlstNotLoading};
    friend struct THVAsyncLoad;
    // Moves the status from From to To unless it changed meanwhile.
    bool AdvanceLoadingStatus(THVLoadingStatus From, THVLoadingStatus To);
    // Aborts the load and the merge thread and waits until both have ended.
    void StopBackgroundWork();
    // The merge that OnCrossTab asks for after a load from the source.
    void RunCrossTabAfterLoad();
    std::shared_ptr<THVAsyncLoad> FAsync;
    // The number of the latest Open, shared with its load so that a load that
    // outlives a table's interest can still tell that it is superseded.
    std::shared_ptr<std::atomic<int>> FGeneration = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<THVWorkerThread> FCrossTabThread;
    bool FActive = false;
    int FCurIndex = 0;

    std::vector<THandler<THVNotifyEvent>> FAfterSourceOpen;
    THVNotifyEvent FAfterSourceOpenLast;
    std::vector<THandler<THVConvertQueryFieldEvent>> FConvertQueryField;
    THVConvertQueryFieldEvent FConvertQueryFieldLast;
    std::vector<THandler<TAfterExecuteEvent>> FBeforeClear;
    std::vector<THandler<THVNotifyEvent>> FAfterRecordChanged;
    THVNotifyEvent FOnSelectionChanged;
};

// ---- Conversion helpers ------------------------------------------------------------------

QString RemoveCommas(const QString& S);
double StrToFloatNoComma(const QString& S);
// Reads S with the separator pairs "/" ":", "/" ".", "-" ":", "-" "." in turn.
bool TryStrToDateTimeAnySep(const plat::TFormatSettings& Settings, const QString& S, plat::TDateTime& Value);
QString JsonValueToStr(const plat::Json& Value);
qint64 JsonValueToInt(const plat::Json& Value);
double JsonValueToFloat(const plat::Json& Value);
plat::TDateTime JsonValueToDateTime(const plat::TFormatSettings& Settings, const plat::Json& Value);
// The settings JSON dates are read with: the start-up settings with the
// short date format "YYYY-MM-DD".
const plat::TFormatSettings& HVDataSetDateSettings();

// ---- Row order ------------------------------------------------------------------------------

// The field names the row order compares by, first to last. Each thread has
// its own list, so that two threads can sort at once.
QStringList& HVSortNameList();
// The list-sort comparison of two rows over HVSortNameList (-1, 0, 1).
int CompareRowsBySortFields(THVTableRow* Row1, THVTableRow* Row2);
