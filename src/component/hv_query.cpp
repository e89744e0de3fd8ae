/*
 * Runs read-only SQL through an HTTP application server and exposes the JSON answer as a
 * cursor-based dataset. Every change to the query's SQL text goes through the THVSQLStrings change
 * callback, which rescans the text for ":NAME" parameters and rebuilds THVParams. Names that
 * remain keep their values. SetActive(true) checks the connection, calls BeforeOpen, rejects
 * statements that do not read, and lets OpenRequest post the Base64 text plus parameters;
 * ReadAnswer then keeps the parsed answer and, when no fields are declared, builds fields from its
 * "metadata". Fields read lazily from the current row, so First, Next and Locate only move an
 * index; TSQLThread runs Open on a detached thread.
 */
#include "component/hv_query.h"

#include <QThread>

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <mutex>
#include <thread>

#include "util/orvel_dates.h"
#include "util/orvel_messages.h"
#include "platform/date_format.h"
#include "platform/float_format.h"
#include "platform/http_client.h"
#include "platform/text.h"

namespace {

// Process-wide provider of the operator code, written by SetHVQueryOperatorCode and read by
// OperatorCode under the same lock.
std::mutex GOperatorLock;
std::function<QString()> GOperatorCode;

// Guards the open-error handler that TSQLThread::Execute copies on a background thread while the
// main thread may replace it.
std::mutex GThreadErrorLock;
std::function<void()> GThreadErrorHandler;

// Empty until a provider is registered. The provider runs while GOperatorLock is held, so it must
// not itself call SetHVQueryOperatorCode: the mutex is not recursive.
QString OperatorCode()
{
    std::lock_guard<std::mutex> guard(GOperatorLock);
    return GOperatorCode ? GOperatorCode() : QString();
}

// Characters allowed after the colon of a parameter; in ":CUST_NO1 = 1" the name is "CUST_NO1" and
// the blank ends it.
bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

// The types whose parameter values RequestText sends as formatted dates; ftTime is not among them,
// so a time goes out through AsString.
bool IsDateType(TFieldType t)
{
    return t == ftDate || t == ftDateTime || t == ftTimeStamp || t == ftOraTimeStamp;
}

// Shared by Items, Fields and RowJson, so every out-of-range access raises the same exception
// carrying the index.
[[noreturn]] void RaiseIndex(int Index)
{
    throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

// The key of a numeric comparison: a number, or a text with a number.
plat::Currency KeyToCurrency(const QVariant& Key)
{
    bool ok = false;
    // Integer variants convert exactly and doubles go through FromDouble; anything else, such as
    // the text "12.5", is parsed. Text that is not a number raises EConvertError instead of
    // returning false, so a Locate on a numeric field stops with that exception.
    switch (Key.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return plat::Currency::FromInt64(Key.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plat::Currency::FromDouble(Key.toDouble(&ok));
    default:
        break;
    }
    plat::Currency value;
    if (!plat::TryStrToCurr(Key.toString(), value))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(Key.toString()));
    return value;
}

// A QDateTime or QDate key is converted, a number is taken directly as the serial date value, and
// anything else is parsed as date text.
plat::TDateTime KeyToDateTime(const QVariant& Key)
{
    switch (Key.typeId()) {
    case QMetaType::QDateTime:
        return plat::FromQDateTime(Key.toDateTime());
    case QMetaType::QDate:
        return plat::FromQDate(Key.toDate());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return Key.toDouble();
    default:
        return plat::StrToDateTime(Key.toString());
    }
}

} // namespace

// Replaces the provider under the lock; an empty function makes requests send an empty operator
// code again.
void SetHVQueryOperatorCode(std::function<QString()> AProvider)
{
    std::lock_guard<std::mutex> guard(GOperatorLock);
    GOperatorCode = std::move(AProvider);
}

// ---- THVParam -------------------------------------------------------------------

void THVParam::SetAsString(const QString& value)
{
    // Each setter sets the kind, one storage slot and the data type together. Readers look only at
    // the slot the kind names, so after SetAsInteger a stale FText is ignored.
    FKind = pkText;
    FText = value;
    FDataType = ftString;
}

void THVParam::SetAsInteger(int value)
{
    FKind = pkInteger;
    FInt = value;
    FDataType = ftInteger;
}

void THVParam::SetAsDateTime(plat::TDateTime value)
{
    FKind = pkDateTime;
    FFloat = value;
    FDataType = ftDateTime;
}

// SetAsDate and SetAsTime share pkDateTime storage with SetAsDateTime; only FDataType tells them
// apart, and it picks the formatting in AsString and RequestText.
void THVParam::SetAsDate(plat::TDateTime value)
{
    FKind = pkDateTime;
    FFloat = value;
    FDataType = ftDate;
}

void THVParam::SetAsTime(plat::TDateTime value)
{
    FKind = pkDateTime;
    FFloat = value;
    FDataType = ftTime;
}

void THVParam::SetAsFloat(double value)
{
    FKind = pkFloat;
    FFloat = value;
    FDataType = ftFloat;
}

void THVParam::SetAsCurrency(plat::Currency value)
{
    FKind = pkCurrency;
    FCurr = value;
    FDataType = ftCurrency;
}

void THVParam::SetAsBoolean(bool value)
{
    FKind = pkBoolean;
    // Booleans are kept as 0 or 1 in FInt; AsString turns them into "True" or "False".
    FInt = value ? 1 : 0;
    FDataType = ftBoolean;
}

// FDataType is left as it is, so a cleared parameter of a date type is still sent through the date
// pattern in RequestText, with 0 as its value.
void THVParam::Clear()
{
    FKind = pkNull;
    FText.clear();
    FInt = 0;
    FFloat = 0;
    FCurr = plat::Currency();
}

QString THVParam::AsString() const
{
    switch (FKind) {
    case pkNull:
        return QString();
    case pkText:
        return FText;
    case pkInteger:
        return plat::IntToStr(FInt);
    case pkFloat:
        return plat::FloatToStr(FFloat);
    case pkCurrency:
        return plat::CurrToStr(FCurr);
    case pkDateTime:
        // A time-only parameter prints just the time; ftDate and ftDateTime both print the full
        // date-time text.
        return FDataType == ftTime ? plat::TimeToStr(FFloat) : plat::DateTimeToStr(FFloat);
    case pkBoolean:
        return FInt ? QStringLiteral("True") : QStringLiteral("False");
    }
    return QString();
}

// Currency and boolean values read as 0, and so does an empty text; any other text is parsed by
// StrToDateTime.
plat::TDateTime THVParam::AsDateTime() const
{
    switch (FKind) {
    case pkDateTime:
    case pkFloat:
        return FFloat;
    case pkInteger:
        return static_cast<double>(FInt);
    case pkText:
        return FText.isEmpty() ? 0 : plat::StrToDateTime(FText);
    default:
        return 0;
    }
}

QString THVParam::RequestText() const
{
    // The data type, not the kind, chooses this path, so a date parameter set with SetAsString is
    // parsed through AsDateTime and re-formatted with the fixed pattern.
    if (IsDateType(FDataType))
        return gloOrvelLib_FormatDate(QStringLiteral("YYYY-MM-DD h:nn:ss"), IsNull() ? 0 : AsDateTime());
    return AsString();
}

// ---- THVParams ------------------------------------------------------------------

THVParam* THVParams::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseIndex(Index);
    return FItems[static_cast<size_t>(Index)].get();
}

// Linear and case-insensitive; the first match wins.
THVParam* THVParams::FindParam(const QString& Name) const
{
    for (const auto& p : FItems)
        if (plat::SameText(p->Name(), Name))
            return p.get();
    return nullptr;
}

THVParam* THVParams::ParamByName(const QString& Name) const
{
    THVParam* p = FindParam(Name);
    if (!p)
        throw EHVDatabaseError(QStringLiteral("Parameter '%1' not found").arg(Name));
    return p;
}

// For each new name, the existing parameter of that name is moved out of FItems, keeping its
// value, type and spelling; the emptied slot is skipped by the null check on later names. Example:
// old [A, B] and new names [B, C] give B with its value, a fresh C, and A destroyed, so pointers
// to A from Items or FindParam dangle afterwards.
void THVParams::Rebuild(const QStringList& Names)
{
    std::vector<std::unique_ptr<THVParam>> items;
    for (const QString& name : Names) {
        std::unique_ptr<THVParam> kept;
        for (auto& p : FItems)
            if (p && plat::SameText(p->Name(), name)) {
                kept = std::move(p);
                break;
            }
        items.push_back(kept ? std::move(kept) : std::make_unique<THVParam>(name));
    }
    FItems = std::move(items);
}

bool HVIsReadingStatement(const QString& SQL)
{
    qsizetype i = 0;
    const qsizetype n = SQL.size();
    while (i < n) {
        const QChar c = SQL[i];
        if (c.isSpace() || c == u'(') {
            ++i;
        } else if (c == u'-' && i + 1 < n && SQL[i + 1] == u'-') {
            // Stops on the line feed itself, which the blank branch then consumes.
            while (i < n && SQL[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && SQL[i + 1] == u'*') {
            const qsizetype end = SQL.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                return false;
            i = end + 2;
        } else {
            break;
        }
    }
    qsizetype j = i;
    while (j < n && (SQL[j].isLetter() || SQL[j] == u'_'))
        ++j;
    const QString word = SQL.mid(i, j - i).toUpper();
    return word == u"SELECT" || word == u"WITH";
}

// One pass that skips quoted sections and comments, takes ":" followed by name characters as a
// parameter and steps over "::". Example: "a = :Id and b = :ID and c::int" gives ["Id"]. A colon
// followed by no name character yields nothing.
QStringList HVParseParamNames(const QString& SQL)
{
    QStringList names;
    const qsizetype n = SQL.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = SQL[i];
        if (c == u'\'' || c == u'"') {
            // A literal or a quoted name; a doubled quote stays inside it.
            ++i;
            while (i < n) {
                if (SQL[i] == c) {
                    if (i + 1 < n && SQL[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // Steps past the closing quote; in an unterminated quote i ends at n + 1, which still
            // ends the outer loop.
            ++i;
        } else if (c == u'-' && i + 1 < n && SQL[i + 1] == u'-') {
            while (i < n && SQL[i] != u'\n' && SQL[i] != u'\r')
                ++i;
        } else if (c == u'/' && i + 1 < n && SQL[i + 1] == u'*') {
            const qsizetype end = SQL.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u':') {
            if (i + 1 < n && SQL[i + 1] == u':') {
                i += 2;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && IsNameChar(SQL[j]))
                ++j;
            if (j > i + 1) {
                const QString name = SQL.mid(i + 1, j - i - 1);
                // Duplicates compare case-insensitively, so the first spelling is the one kept.
                bool seen = false;
                for (const QString& s : names)
                    seen = seen || plat::SameText(s, name);
                if (!seen)
                    names.append(name);
            }
            i = j;
        } else {
            ++i;
        }
    }
    return names;
}

// ---- THVSQLStrings --------------------------------------------------------------

void THVSQLStrings::Clear()
{
    // Every mutation calls FOnChange unconditionally, so the callback must be set; for THVQuery
    // each call re-parses the parameters, once per Add.
    FLines.clear();
    FOnChange();
}

void THVSQLStrings::Add(const QString& Line)
{
    FLines.append(Line);
    FOnChange();
}

void THVSQLStrings::SetLines(const QStringList& Lines)
{
    FLines = Lines;
    FOnChange();
}

// CR LF and lone CR become LF, and one trailing line end is dropped. Example: "a\nb\n" gives ["a",
// "b"], not three lines, while "\n" gives one empty line and "" gives none.
void THVSQLStrings::SetText(const QString& Text)
{
    QString t = Text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    if (t.endsWith(u'\n'))
        t.chop(1);
    FLines = t.isEmpty() && Text.isEmpty() ? QStringList() : t.split(u'\n');
    FOnChange();
}

// Every line, the last included, ends with CR LF, so SetText(Text()) gives back the same lines:
// ["a","b"] becomes "a\r\nb\r\n" and then ["a","b"].
QString THVSQLStrings::Text() const
{
    QString text;
    for (const QString& line : FLines)
        text += line + QStringLiteral("\r\n");
    return text;
}

// ---- THVReqField ----------------------------------------------------------------

const plat::Json* THVReqField::Member() const
{
    // There is no row when the parent is missing, closed or at Eof. The member name is the field
    // name lower-cased, so "CUST_NO" reads the row member "cust_no".
    if (!FParent || !FParent->Active() || FParent->Eof())
        return nullptr;
    const plat::Json& row = FParent->CurrentJson();
    return plat::JsonMember(row, plat::ToUtf8(plat::LowerCase(FFieldName)));
}

QString THVReqField::AsString() const
{
    const plat::Json* m = Member();
    return m ? gloOrvelLib_JsonToStr(*m) : QString();
}

QVariant THVReqField::AsVariant() const
{
    // Always a text variant, whatever DataType says.
    return QVariant(AsString());
}

// Goes through the text, so a value that does not parse as currency (the empty text included)
// yields a zero currency instead of raising; AsFloat inherits the currency conversion.
plat::Currency THVReqField::AsCurrency() const
{
    plat::Currency value;
    return plat::TryStrToCurr(AsString(), value) ? value : plat::Currency();
}

double THVReqField::AsFloat() const
{
    return AsCurrency().ToDouble();
}

double THVReqField::AsStrictFloat() const
{
    const plat::Json* m = Member();
    if (!m || m->is_null())
        return 0;
    if (m->is_number())
        return m->get<double>();
    double value = 0;
    // A string is trimmed before parsing, so " 12.5 " reads as 12.5; booleans, arrays and objects
    // fall through to the exception.
    if (m->is_string() && plat::TryStrToFloat(QString::fromStdString(m->get<std::string>()).trimmed(), value))
        return value;
    throw EJsonError(QStringLiteral("The column %1 of the answer is not a number.").arg(FFieldName));
}

// Truncates toward zero and returns 0 outside the int range: "3.9" gives 3, "-3.9" gives -3,
// "3e10" gives 0, and a non-number gives 0.
int THVReqField::AsInteger() const
{
    double value = 0;
    if (!plat::TryStrToFloat(AsString(), value))
        return 0;
    value = std::trunc(value);
    if (value > 2147483647.0 || value < -2147483648.0)
        return 0;
    return static_cast<int>(value);
}

plat::TDateTime THVReqField::AsDateTime() const
{
    plat::TDateTime value = 0;
    // Parsed with the server's date-time format; empty or unparseable text gives 0, which
    // WriteJson treats as no date.
    return gloOrvelLib_TryStrToServerDateTime(AsString(), value) ? value : 0;
}

// ---- THVQuery -------------------------------------------------------------------

THVQuery::THVQuery() : FSQL([this] { SQLChanged(); }) {}

THVQuery::~THVQuery()
{
    // Close is SetActive(false), a no-op when the query is not open.
    Close();
}

void THVQuery::SQLChanged()
{
    // Runs on every SQL change, open or not; the parameter list follows the text at once.
    FParams.Rebuild(HVParseParamNames(FSQL.Text()));
}

THVReqField* THVQuery::Fields(int Index) const
{
    if (Index < 0 || Index >= FieldCount())
        RaiseIndex(Index);
    return FFields[static_cast<size_t>(Index)].get();
}

THVReqField* THVQuery::FindField(const QString& name) const
{
    for (const auto& f : FFields)
        if (plat::SameText(f->FieldName(), name))
            return f.get();
    return nullptr;
}

THVReqField* THVQuery::FindField(const QString& name)
{
    // Delegates to the const overload, which already returns a mutable field pointer.
    return static_cast<const THVQuery*>(this)->FindField(name);
}

THVReqField* THVQuery::FieldByName(const QString& Name) const
{
    THVReqField* f = FindField(Name);
    if (!f)
        throw EHVDatabaseError(QStringLiteral("Field '%1' not found").arg(Name));
    return f;
}

// The name is stored upper-cased and the index is the current field count. Because answers make
// fields only when none are declared, declared fields are never mixed with answer fields.
THVReqField* THVQuery::AddField(const QString& AFieldName, TFieldType ADataType, int ASize, const QString& AName)
{
    if (FActive)
        throw EHVDatabaseError(QStringLiteral("Cannot add field '%1' to an open dataset").arg(AFieldName));
    if (FindField(AFieldName))
        throw EHVDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(AFieldName));
    auto field = std::make_unique<THVReqField>(this, plat::UpperCase(AFieldName), ADataType,
                                               static_cast<int>(FFields.size()));
    field->FName = AName;
    field->FSize = ASize;
    field->FDeclared = true;
    FFields.push_back(std::move(field));
    ++FDeclaredCount;
    return FFields.back().get();
}

void THVQuery::RemoveField(THVReqField* Field)
{
    // Only a declared field of this query matches. Erasing frees it, so the caller's pointer
    // dangles; the loop below renumbers the rest so that Index equals position.
    const auto it = std::find_if(FFields.begin(), FFields.end(),
                                 [Field](const auto& f) { return f.get() == Field && f->Declared(); });
    if (it == FFields.end())
        return;
    FFields.erase(it);
    --FDeclaredCount;
    for (size_t i = 0; i < FFields.size(); ++i)
        FFields[i]->FIndex = static_cast<int>(i);
}

int THVQuery::RowCount() const
{
    return FOpenArray ? static_cast<int>(FOpenArray->size()) : 0;
}

int THVQuery::RecordCount() const
{
    if (!FActive)
        throw EHVDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    return std::max(0, RowCount());
}

// Raised before BeforeOpen and before any request.
void THVNoConnection::CheckConfigured() const
{
    if (FNotConfigured)
        throw EHVNotConfigured(gloOrvelLib_GetCaption(QStringLiteral("MES_EXTDB_NOTCONFIGURED")));
}

// The order matters: the configuration check, then BeforeOpen (which may still change SQL or
// parameters), then the reading check, then the request. FActive is set only after a 200, so any
// exception on the way leaves the query closed. Closing clears FActive before dropping the answer.
void THVQuery::SetActive(bool Value)
{
    if (Value == FActive)
        return;
    if (!Value) {
        FActive = false;
        ClearAnswer();
        return;
    }
    if (Connection)
        Connection->CheckConfigured();
    DoBeforeOpen();
    // Writing statements are declared texts that no request carries.
    if (!HVIsReadingStatement(FSQL.Text()))
        throw EHVDatabaseError(QStringLiteral("Only a SELECT statement can be opened"));
    const THVResponseRec rec = OpenRequest(static_cast<bool>(FOnMultiOpen));
    // Also raised when the answer could not be read, since OpenRequest turns that into status 500.
    if (rec.StatusCode != 200)
        throw EHVReqException(rec.ResultText, rec);
    FActive = true;
    DoAfterOpen();
}

// The filler is installed only for this call and reset on both the normal and the exception path,
// so a later plain Open uses the single-statement endpoint again.
void THVQuery::Open(const std::function<void(plat::Json& Params)>& AFillParams)
{
    FOnMultiOpen = AFillParams;
    try {
        Open();
    } catch (...) {
        FOnMultiOpen = nullptr;
        throw;
    }
    FOnMultiOpen = nullptr;
}

void THVQuery::DoBeforeOpen()
{
    if (BeforeOpen)
        BeforeOpen(this);
}

// Clears FReading for a waiting caller; Last then First leaves the cursor on row 0, with Eof true
// only when there are no rows.
void THVQuery::DoAfterOpen()
{
    FReading = false;
    Last();
    First();
    if (AfterOpen)
        AfterOpen(this);
}

// FOpenArray points into FOpenObj, so the two are reset together; the cursor goes back to the
// empty state, with both Eof and Bof true.
void THVQuery::ClearAnswer()
{
    // Fields made from an answer go with it; declared ones stay.
    std::erase_if(FFields, [](const auto& f) { return !f->Declared(); });
    FOpenArray = nullptr;
    FOpenObj.reset();
    FCurIndex = 0;
    FEof = true;
    FBof = true;
}

THVResponseRec THVQuery::OpenRequest(bool Multi)
{
    IHVSession* session = HVSession();
    if (!session)
        throw Exception(QStringLiteral("No session to send the statement with"));
    // A client set with SetHttp takes precedence over the session's client.
    plat::THttpClient* http = FHttp ? FHttp : session->IdHTTP();
    if (!http)
        throw Exception(QStringLiteral("No HTTP client to send the statement with"));

    // The statement travels as one unbroken Base64 text; parameter values keep
    // the encoder's line breaks, which the server ignores.
    QString sqlData = gloOrvelLib_EncodeBase64UTF8(FSQL.Text());
    sqlData.remove(QStringLiteral("\r\n"));

    plat::Json body;
    // Multi sends an object: the text, the count of parsed parameters and the array built by
    // FOnMultiOpen, while the parsed parameters' values are not sent. The single form sends an
    // array of key/value1/value2 entries: SQLDATA, TANTOCD, then PARAM1..PARAMn with the name and
    // the Base64 of RequestText, in parse order.
    if (Multi) {
        body = plat::Json::object();
        body["sql"] = plat::ToUtf8(sqlData);
        body["paramcount"] = FParams.Count();
        plat::Json params = plat::Json::array();
        FOnMultiOpen(params);
        body["params"] = std::move(params);
    } else {
        body = plat::Json::array();
        const auto entry = [](const std::string& key, const plat::Json& value1, const plat::Json& value2) {
            plat::Json e = plat::Json::object();
            e["key"] = key;
            e["value1"] = value1;
            e["value2"] = value2;
            return e;
        };
        body.push_back(entry("SQLDATA", plat::ToUtf8(sqlData), nullptr));
        body.push_back(entry("TANTOCD", plat::ToUtf8(OperatorCode()), nullptr));
        for (int i = 0; i < FParams.Count(); ++i) {
            const THVParam* p = FParams.Items(i);
            body.push_back(entry("PARAM" + std::to_string(i + 1), plat::ToUtf8(p->Name()),
                                 plat::ToUtf8(gloOrvelLib_EncodeBase64UTF8(p->RequestText()))));
        }
    }
    const QByteArray content = plat::JsonDumpBytes(body);

    // Headers stay on a shared client, so tagid is removed when the session has no tag, keeping an
    // earlier request's tag off this one.
    http->SetHeader(QStringLiteral("Cache-Control"), QStringLiteral("no-store"));
    PrepareSessionHeaders(*http, session->SessionID(), session->TokenType());
    if (session->SaveTagID() >= 1)
        http->SetHeader(QStringLiteral("tagid"), QString::number(session->SaveTagID()));
    else
        http->RemoveHeader(QStringLiteral("tagid"));
    const QString url = session->RestURL() + QStringLiteral("/api") + session->RestURL2() +
                        (Multi ? QStringLiteral("/sql/sqltool/open/multi") : QStringLiteral("/sql/sqltool/open"));

    THVResponseRec rec;
    // A 500 on the first attempt waits one second on the calling thread and posts once more; any
    // other error status, or a second 500, returns the record without reading an answer. Status
    // and flag are reset on each attempt.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        rec.StatusCode = 200;
        rec.RaiseException = false;
        // A failure without an answer is passed on: the query stays closed.
        const plat::THttpResponse response = http->Post(url, content);
        // Kept even for an error status, so LastResponse shows the server's error text.
        FutfStr = response.Body;
        if (response.IsErrorStatus()) {
            rec.RaiseException = true;
            rec.StatusCode = response.StatusCode;
            rec.ResultText = QString::fromUtf8(response.Body);
            rec.ContentType = response.MediaType;
            if (response.StatusCode == 500 && attempt == 1) {
                QThread::msleep(1000);
                continue;
            }
            return rec;
        }
        rec.ResultText = QString::fromUtf8(response.Body);
        rec.ContentType = response.MediaType;
        break;
    }

    // A malformed answer becomes a status-500 record carrying the exception text, so SetActive
    // raises EHVReqException and the query stays closed.
    try {
        ReadAnswer();
    } catch (const std::exception& e) {
        ClearAnswer();
        rec.StatusCode = 500;
        rec.RaiseException = true;
        rec.ResultText = QString::fromUtf8(e.what());
    }
    return rec;
}

// The answer must be an object whose "data" is an array. Metadata is read only when there are rows
// and no declared fields, so an empty result has no fields and FieldByName raises. "timestamp"
// maps to ftDateTime, "numeric" to ftCurrency and any other type to ftString. New fields collect
// locally and are appended only after all metadata is parsed, so a bad entry leaves no partial
// field list.
void THVQuery::ReadAnswer()
{
    ClearAnswer();
    auto obj = std::make_unique<plat::Json>(plat::JsonParse(FutfStr));
    if (!obj->is_object())
        throw EJsonError(QStringLiteral("The answer is not a JSON object"));
    const plat::Json& data = plat::JsonRequire(*obj, "data");
    if (!data.is_array())
        throw EJsonError(QStringLiteral("The member \"data\" is not an array"));
    std::vector<std::unique_ptr<THVReqField>> fields;
    if (!data.empty() && !HasDeclaredFields()) {
        const plat::Json& metadata = plat::JsonRequire(*obj, "metadata");
        if (!metadata.is_array())
            throw EJsonError(QStringLiteral("The member \"metadata\" is not an array"));
        for (const plat::Json& m : metadata) {
            const QString name = plat::UpperCase(plat::JsonText(plat::JsonRequire(m, "name")));
            const QString type = plat::JsonText(plat::JsonRequire(m, "type"));
            const TFieldType ft = type == u"timestamp" ? ftDateTime : type == u"numeric" ? ftCurrency : ftString;
            fields.push_back(std::make_unique<THVReqField>(this, name, ft, static_cast<int>(fields.size())));
        }
    }
    FOpenObj = std::move(obj);
    FOpenArray = &(*FOpenObj)["data"];
    for (auto& f : fields)
        FFields.push_back(std::move(f));
}

// Bof is always true here, and Eof only when there are no rows.
void THVQuery::First()
{
    FCurIndex = 0;
    FBof = true;
    FEof = RowCount() == 0;
}

// Eof is true even with rows; DoAfterOpen calls this before First.
void THVQuery::Last()
{
    const int count = RowCount();
    FCurIndex = count > 0 ? count - 1 : 0;
    FEof = true;
    FBof = count == 0;
}

int THVQuery::MoveBy(int Distance)
{
    // Stepping past the last row leaves FCurIndex equal to the row count with both flags true, so
    // CurrentJson raises until First or Locate; the result is 1 even then. Distances other than 1
    // and -1 leave the cursor alone and return 0.
    if (Distance == 1) {
        ++FCurIndex;
        if (FCurIndex >= RowCount()) {
            FEof = true;
            FBof = true;
        }
        return 1;
    }
    if (Distance == -1) {
        // From the first row there is nothing before: the cursor stays on it
        // (stepping to -1 would leave a position where every read fails).
        if (FCurIndex <= 0) {
            FCurIndex = 0;
            FBof = true;
            return 0;
        }
        --FCurIndex;
        return -1;
    }
    return 0;
}

const plat::Json& THVQuery::RowJson(int Index) const
{
    // Raises through RaiseIndex also when there is no answer at all.
    if (!FOpenArray || Index < 0 || Index >= RowCount())
        RaiseIndex(Index);
    return (*FOpenArray)[static_cast<size_t>(Index)];
}

const plat::Json& THVQuery::CurrentJson() const
{
    return RowJson(FCurIndex);
}

// Without an answer the count is 0 and AFunc is never called.
void THVQuery::AllNext(const std::function<bool(const plat::Json& Row)>& AFunc) const
{
    const int count = RowCount();
    for (int i = 0; i < count; ++i)
        if (!AFunc((*FOpenArray)[static_cast<size_t>(i)]))
            break;
}

// Keys are lower-cased field names. Currency and float values are written through JsonFixed4 of
// the raw currency, dates as their text (null when AsDateTime is 0), and every other type as text,
// null when empty, so an integer field "7" is written as the text "7".
void THVQuery::WriteJson(plat::Json& AJson) const
{
    for (const auto& f : FFields) {
        const std::string key = plat::ToUtf8(plat::LowerCase(f->FieldName()));
        if (f->DataType() == ftCurrency || f->DataType() == ftFloat) {
            AJson[key] = plat::JsonFixed4(f->AsCurrency().Raw());
        } else if (f->DataType() == ftDateTime) {
            if (f->AsDateTime() != 0)
                AJson[key] = plat::ToUtf8(f->AsString());
            else
                AJson[key] = nullptr;
        } else {
            const QString text = f->AsString();
            if (text.isEmpty())
                AJson[key] = nullptr;
            else
                AJson[key] = plat::ToUtf8(text);
        }
    }
}

// Names keep their spelling from the SQL text; null values are written as empty text.
plat::Json THVQuery::ParamsToJson() const
{
    plat::Json result = plat::Json::object();
    for (int i = 0; i < FParams.Count(); ++i) {
        const THVParam* p = FParams.Items(i);
        result[plat::ToUtf8(p->Name())] = plat::ToUtf8(p->AsString());
    }
    return result;
}

// Every key field must match. A string key that is empty never matches; the row's text is trimmed,
// both sides are upper-cased with loCaseInsensitive, and loPartialKey tests a prefix, so "AB"
// matches "ABC ". Numbers compare as currency values on both sides, dates as converted date-times,
// and fields of other types always match.
bool THVQuery::MatchRow(int Row, const std::vector<THVReqField*>& Fields, const QVariantList& Keys,
                        TLocateOptions Options) const
{
    const plat::Json& row = RowJson(Row);
    for (size_t k = 0; k < Fields.size(); ++k) {
        const THVReqField* f = Fields[k];
        const QVariant& key = Keys[static_cast<qsizetype>(k)];
        const plat::Json* m = plat::JsonMember(row, plat::ToUtf8(plat::LowerCase(f->FieldName())));
        // A missing member compares as JSON null.
        const plat::Json null;
        const plat::Json& value = m ? *m : null;
        switch (f->DataType()) {
        case ftString: {
            QString keyText = key.toString();
            if (keyText.isEmpty())
                return false;
            QString text = plat::Trim(gloOrvelLib_JsonToStr(value));
            if (Options & loCaseInsensitive) {
                keyText = plat::AnsiUpperCase(keyText);
                text = plat::AnsiUpperCase(text);
            }
            if (Options & loPartialKey) {
                if (!text.startsWith(keyText))
                    return false;
            } else if (text != keyText) {
                return false;
            }
            break;
        }
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
            if (plat::Currency::FromDouble(gloOrvelLib_JsonToFloat(value)) != KeyToCurrency(key))
                return false;
            break;
        case ftDateTime:
            if (gloOrvelLib_JsonToDateTime(value, false) != KeyToDateTime(key))
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// An unknown field name or a closed query returns false without raising, while a wrong number of
// key values raises. For a single field, a one-element list is unwrapped.
bool THVQuery::Locate(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options)
{
    std::vector<THVReqField*> fields;
    for (const QString& name : KeyFields.split(u';')) {
        THVReqField* f = FindField(name);
        if (!f)
            return false;
        fields.push_back(f);
    }
    if (fields.empty() || !FActive)
        return false;
    QVariantList keys;
    if (fields.size() == 1)
        keys.append(KeyValues.typeId() == QMetaType::QVariantList && KeyValues.toList().size() == 1
                        ? KeyValues.toList().first()
                        : KeyValues);
    else
        keys = KeyValues.toList();
    if (keys.size() != static_cast<qsizetype>(fields.size()))
        throw EArgumentException(QStringLiteral("Locate needs one key value per key field"));

    const int count = RowCount();
    if (count == 0)
        return false;
    // Clamped because the cursor may sit at the row count after Next. Example: five rows with the
    // cursor at 3 try rows 3, 4, 0, 1, 2; a match clears both Eof and Bof.
    const int start = std::clamp(FCurIndex, 0, count - 1);
    for (int pass = 0; pass < 2; ++pass) {
        const int from = pass == 0 ? start : 0;
        const int to = pass == 0 ? count : start;
        for (int i = from; i < to; ++i) {
            if (MatchRow(i, fields, keys, Options)) {
                FCurIndex = i;
                FEof = false;
                FBof = false;
                return true;
            }
        }
    }
    return false;
}

// Only the first key is padded, after conversion to text; with the key "12" the tries run from
// nine blanks plus "12" down to "12" itself, and the first success wins. A list stays a list and a
// single value stays single.
bool THVQuery::RefLocate(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options)
{
    const bool isList = KeyValues.typeId() == QMetaType::QVariantList;
    QVariantList keys = isList ? KeyValues.toList() : QVariantList{KeyValues};
    const QString first = keys.isEmpty() ? QString() : keys.first().toString();
    for (int blanks = 9; blanks >= 0; --blanks) {
        QVariantList tryKeys = keys;
        if (!tryKeys.isEmpty())
            tryKeys[0] = QString(blanks, u' ') + first;
        if (Locate(KeyFields, isList ? QVariant(tryKeys) : tryKeys.value(0), Options))
            return true;
    }
    return false;
}

// ---- TSQLThread -----------------------------------------------------------------

void TSQLThread::SetOnOpenError(std::function<void()> AHandler)
{
    // Copied by Execute under the same lock, so the replacement is seen by the next failing open.
    std::lock_guard<std::mutex> guard(GThreadErrorLock);
    GThreadErrorHandler = std::move(AHandler);
}

// FReading is set before the thread starts, so a caller polling Reading() right after Create sees
// true. The thread owns the TSQLThread and deletes it when Execute returns; being detached, it
// requires the query to outlive the open.
void TSQLThread::Create(THVQuery* Query)
{
    Query->FReading = true;
    auto* thread = new TSQLThread(Query);
    std::thread([thread] {
        std::unique_ptr<TSQLThread> self(thread);
        self->Execute();
    }).detach();
}

// On success DoAfterOpen clears FReading; on failure the message and the flag are set before the
// handler runs. The handler is copied under the lock and called outside it, so it may call
// SetOnOpenError itself.
void TSQLThread::Execute()
{
    FQuery->FThreadErrorFlg = false;
    FQuery->FThreadErrorMsg.clear();
    try {
        FQuery->Open();
    } catch (const std::exception& e) {
        // The failure ends the thread; the query carries the message.
        FQuery->FThreadErrorMsg = QString::fromUtf8(e.what());
        FQuery->FThreadErrorFlg = true;
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> guard(GThreadErrorLock);
            handler = GThreadErrorHandler;
        }
        if (handler)
            handler();
        // Last: a caller waiting for the open reads the outcome after this.
        FQuery->FReading = false;
    }
}
