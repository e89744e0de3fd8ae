#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "util/orvel_fields.h"
#include "component/hv_request.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/json.h"

namespace plat {
class THttpClient;
}

class THVQuery;

// A dataset operation that cannot be carried out: a field or parameter name
// that does not exist, a dataset that must be open.
class EHVDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// The connection is an external database this program has no settings for.
class EHVNotConfigured : public EHVDatabaseError
{
public:
    using EHVDatabaseError::EHVDatabaseError;
};

// Data types of fields and parameters, named as the dataset layer of the
// original names them. Only the ones the program meets are listed.
enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftLargeint,
    ftTimeStamp,
    ftOraTimeStamp,
};

enum TLocateOption : unsigned {
    loCaseInsensitive = 1,
    loPartialKey = 2,
};
using TLocateOptions = unsigned;

// ---- Parameters ------------------------------------------------------------------

// A named parameter of a statement (":NAME" in the SQL text). A setter gives
// the parameter its value and its data type.
class THVParam : public IOrvelParam
{
public:
    explicit THVParam(const QString& AName) : FName(AName) {}

    // The name without the colon, as written in the SQL text.
    const QString& Name() const { return FName; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType Value) { FDataType = Value; }
    bool IsNull() const { return FKind == pkNull; }

    void SetAsString(const QString& value) override;
    void SetAsInteger(int value) override;
    void SetAsDateTime(plat::TDateTime value) override;
    void SetAsDate(plat::TDateTime value);
    void SetAsTime(plat::TDateTime value);
    void SetAsFloat(double value);
    void SetAsCurrency(plat::Currency value);
    void SetAsBoolean(bool value);
    // Null; the data type stays.
    void Clear() override;

    // The value as text: empty for null, numbers with the process settings,
    // dates and times with the process settings.
    QString AsString() const;
    plat::TDateTime AsDateTime() const;

    // The text sent to the server: dates as "YYYY-MM-DD h:nn:ss" (no date:
    // 18 blanks), everything else as AsString.
    QString RequestText() const;

private:
    enum TKind { pkNull, pkText, pkInteger, pkFloat, pkCurrency, pkDateTime, pkBoolean };

    QString FName;
    TFieldType FDataType = ftUnknown;
    TKind FKind = pkNull;
    QString FText;
    qint64 FInt = 0;
    double FFloat = 0;
    plat::Currency FCurr;
};

// The parameters of a statement, in the order of their first appearance.
// Names compare without regard to letter case.
class THVParams
{
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    THVParam* Items(int Index) const;
    THVParam* FindParam(const QString& Name) const;
    // Raises EHVDatabaseError when there is no such parameter.
    THVParam* ParamByName(const QString& Name) const;

    // Rebuilds the list from the names of a new statement; a parameter whose
    // name is still there keeps its value.
    void Rebuild(const QStringList& Names);

private:
    std::vector<std::unique_ptr<THVParam>> FItems;
};

// The names of the parameters of a statement: a colon followed by a name,
// outside string literals, quoted names and comments. "::" is no parameter.
// Each name once, in order of first appearance.
QStringList HVParseParamNames(const QString& SQL);

// Whether the statement reads: its first word, after blanks, comments and
// opening brackets, is SELECT or WITH (any case). Only such statements are
// ever sent.
bool HVIsReadingStatement(const QString& SQL);

// ---- SQL text ----------------------------------------------------------------------

// The statement's lines. Every change re-reads the parameters of the query.
class THVSQLStrings
{
public:
    explicit THVSQLStrings(std::function<void()> AOnChange) : FOnChange(std::move(AOnChange)) {}

    void Clear();
    void Add(const QString& Line);
    void SetLines(const QStringList& Lines);
    // Splits at line ends.
    void SetText(const QString& Text);
    // Every line followed by CR LF.
    QString Text() const;
    const QStringList& Lines() const { return FLines; }
    int Count() const { return static_cast<int>(FLines.size()); }

private:
    QStringList FLines;
    std::function<void()> FOnChange;
};

// ---- Fields --------------------------------------------------------------------------

// A field of a query. Its value always comes from the current JSON row of the
// query: the member named like the field in lower case. A query closed or
// without a current row (or an answer without the member) reads as the empty
// text and 0.
class THVReqField : public IOrvelField
{
public:
    THVReqField(THVQuery* AParent, const QString& AFieldName, TFieldType ADataType, int AIndex)
        : FParent(AParent), FFieldName(AFieldName), FDataType(ADataType), FIndex(AIndex)
    {
    }

    const QString& FieldName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }
    // Position in the query's field list, from 0.
    int Index() const { return FIndex; }
    THVQuery* Parent() const { return FParent; }
    // Declared fields (THVQuery::AddField) only: the component name the
    // owner finds it by, the declared size (0 when none) and the mark.
    const QString& Name() const { return FName; }
    int Size() const { return FSize; }
    bool Declared() const { return FDeclared; }

    QString AsString() const override;
    QVariant AsVariant() const;
    int AsInteger() const override;
    // The value as a number, read strictly: NULL or no such member reads 0;
    // a number or a numeric text is taken; anything else raises EJsonError
    // naming the column.
    double AsStrictFloat() const;
    plat::Currency AsCurrency() const;
    double AsFloat() const;
    plat::TDateTime AsDateTime() const override;

    QString FJsonValue;

private:
    // The member of the current row, nullptr when the query reads nothing.
    const plat::Json* Member() const;

    friend class THVQuery;

    THVQuery* FParent;
    QString FFieldName;
    TFieldType FDataType;
    int FIndex;
    QString FName;
    int FSize = 0;
    bool FDeclared = false;
};

// ---- Connection ------------------------------------------------------------------------

// The connection every query names. No database stands behind it, so its
// transactions change nothing on the server; the connection only remembers
// whether one was started, for the callers that test InTransaction.
//
// An external database that the program has no settings for (a customer's
// own database) is a connection marked not configured: connecting it
// (hv_connect.h) and opening a query on it raise EHVNotConfigured, before
// any request.
class THVNoConnection
{
public:
    bool NotConfigured() const { return FNotConfigured; }
    void SetNotConfigured(bool Value) { FNotConfigured = Value; }
    // Raises EHVNotConfigured on a connection marked not configured.
    void CheckConfigured() const;

    QString Username() const { return FUsername; }
    void SetUsername(const QString& Value) { FUsername = Value; }

    void StartTransaction() { FInTransaction = true; }
    void Commit() { FInTransaction = false; }
    void Rollback() { FInTransaction = false; }
    bool InTransaction() const { return FInTransaction; }

private:
    QString FUsername;
    bool FInTransaction = false;
    bool FNotConfigured = false;
};

// ---- Query -------------------------------------------------------------------------------

// A read-only dataset whose SELECT the application server executes: the SQL
// text and its parameters are posted to the server's SQL endpoint and the
// rows come back as JSON. Statements other than SELECT are never sent.
class THVQuery : public IOrvelDataSet
{
public:
    THVQuery();
    ~THVQuery() override;
    THVQuery(const THVQuery&) = delete;
    THVQuery& operator=(const THVQuery&) = delete;

    // ---- Statement
    THVSQLStrings& SQL() { return FSQL; }
    const THVSQLStrings& SQL() const { return FSQL; }
    THVParams& Params() { return FParams; }
    THVParam* ParamByName(const QString& Name) const { return FParams.ParamByName(Name); }
    THVParam* FindParam(const QString& name) override { return FParams.FindParam(name); }

    // Stored for the forms; none of them is sent to the server.
    QStringList SQLComment, FieldName, FieldValue, KeyName, KeyValue;
    QString TableName;
    bool OpenFecthAll = true;
    bool Debug = false;
    THVNoConnection* Connection = nullptr;

    // The client to use; nullptr uses the session's general client.
    plat::THttpClient* Http() const { return FHttp; }
    void SetHttp(plat::THttpClient* Value) { FHttp = Value; }

    // ---- State
    bool Active() const { return FActive; }
    // True opens (sends the statement), False closes. A statement that does
    // not read raises EHVDatabaseError without a request.
    void SetActive(bool Value);
    void Open() { SetActive(true); }
    // Opens through the multi-statement endpoint; AFillParams fills the
    // "params" array of the request.
    void Open(const std::function<void(plat::Json& Params)>& AFillParams);
    void Close() { SetActive(false); }
    // Writing statements are never sent.
    void ExecSQL() {}

    bool Reading() const { return FReading; }
    bool ThreadErrorFlg() const { return FThreadErrorFlg; }
    QString ThreadErrorMsg() const { return FThreadErrorMsg; }
    // The raw text of the last answer of the SQL endpoint.
    const QByteArray& LastResponse() const { return FutfStr; }

    // ---- Fields
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    THVReqField* Fields(int Index) const;
    // Names compare without regard to letter case; nullptr when there is none.
    THVReqField* FindField(const QString& name) override;
    THVReqField* FindField(const QString& name) const;
    // Raises EHVDatabaseError when there is no such field.
    THVReqField* FieldByName(const QString& Name) const;

    // ---- Declared fields
    // Without declared fields every open makes the fields from the answer's
    // columns and every close drops them. Once a field is declared, the field
    // list is the declared list: it survives open and close, each field reads
    // the answer's column of its name, and the answer's other columns make no
    // fields. AddField raises EHVDatabaseError on an open query or a name
    // already declared; the query owns the field until RemoveField frees it.
    THVReqField* AddField(const QString& AFieldName, TFieldType ADataType, int ASize = 0,
                          const QString& AName = QString());
    // Frees a declared field of this query (nothing for any other pointer).
    void RemoveField(THVReqField* Field);
    bool HasDeclaredFields() const { return FDeclaredCount > 0; }

    // ---- Cursor
    int RecordCount() const;
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    // The 0-based index of the current row.
    int CurIndex() const { return FCurIndex; }
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Only the distances 1 and -1 move; the result is the distance moved.
    int MoveBy(int Distance);

    // ---- Rows as JSON
    // Calls AFunc with each row object in order until it returns false; the
    // cursor does not move.
    void AllNext(const std::function<bool(const plat::Json& Row)>& AFunc) const;
    // The current row's object; an index outside the rows raises.
    const plat::Json& CurrentJson() const;
    // The row object at Index; an index outside the rows raises.
    const plat::Json& RowJson(int Index) const;
    // One member per field: currency as a number, dates as received (null
    // for no date), texts (null for empty).
    void WriteJson(plat::Json& AJson) const;
    // {"NAME": "value as text", ...} for every parameter.
    plat::Json ParamsToJson() const;

    // ---- Search
    // KeyFields separated by ";"; KeyValues a single value for one field, a
    // QVariantList for several. Searches from the cursor to the end, then
    // from the first row; a match becomes the current row.
    bool Locate(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options);
    // Locate with the key preceded by 9 blanks, then 8, ... down to none.
    bool RefLocate(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options);

    // ---- Events
    std::function<void(THVQuery* DataSet)> BeforeOpen;
    std::function<void(THVQuery* DataSet)> AfterOpen;

private:
    friend class TSQLThread;

    void SQLChanged();
    void DoBeforeOpen();
    void DoAfterOpen();
    // Sends the statement; on success the answer is read into fields and rows.
    THVResponseRec OpenRequest(bool Multi);
    void ReadAnswer();
    void ClearAnswer();
    int RowCount() const;
    bool MatchRow(int Row, const std::vector<THVReqField*>& Fields, const QVariantList& Keys,
                  TLocateOptions Options) const;

    THVSQLStrings FSQL;
    THVParams FParams;
    std::vector<std::unique_ptr<THVReqField>> FFields;
    int FDeclaredCount = 0;
    bool FActive = false;
    std::atomic<bool> FReading{false};
    bool FThreadErrorFlg = false;
    QString FThreadErrorMsg;
    int FCurIndex = 0;
    bool FEof = true;
    bool FBof = true;
    QByteArray FutfStr;
    plat::THttpClient* FHttp = nullptr;
    std::function<void(plat::Json&)> FOnMultiOpen;
    std::unique_ptr<plat::Json> FOpenObj;
    const plat::Json* FOpenArray = nullptr;
};

// The operator code sent with every statement ("TANTOCD"). The central data
// module registers the login's operator code; empty until then.
void SetHVQueryOperatorCode(std::function<QString()> AProvider);

// ---- Background open -----------------------------------------------------------------------

// Opens a query on a thread of its own. The thread starts at once and frees
// itself when it ends; the outcome is left in the query's ThreadErrorFlg and
// ThreadErrorMsg. The query must not be touched until Reading() is false.
class TSQLThread
{
public:
    static void Create(THVQuery* Query);

    // Called on the background thread when an open fails, so that the
    // application-wide error display can clear its mark of shown errors.
    static void SetOnOpenError(std::function<void()> AHandler);

private:
    explicit TSQLThread(THVQuery* Query) : FQuery(Query) {}
    void Execute();

    THVQuery* FQuery;
};
