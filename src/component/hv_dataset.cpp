/*
 * Holds typed table cells in rows, converts loosely typed values into them, and fills rows from a
 * JSON array or a query before callers walk, search, sort, clone or delete them. A THVDataSet
 * keeps FTable, every row in load order (freed by it only when FOwnsRows is set), and FDispTable,
 * the pointers the cursor, Locate and CurSort work on; fills add to FTable only, and CurAssign
 * copies it into the display list. Each loaded value goes from member text through TextToValue,
 * the conversion handlers and StoreByType into the cell, and SetChanged(false) then makes it the
 * cell's baseline. Sort keys live in per-thread state read by CompareRowsBySortFields.
 */
#include "component/hv_dataset.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <iterator>
#include <mutex>

#include "util/orvel_dates.h"
#include "component/hv_query.h"
#include "platform/date_format.h"
#include "platform/float_format.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace {

// Guards GRefMaster, the process-wide master-row lookup written by SetRefMasterEvent and read by
// FillFromMaster, which may run on loading threads.
std::mutex GRefMasterLock;
THVRefMasterEvent GRefMaster;

// Returns a copy taken under the lock, so the lookup itself runs without holding the mutex and a
// later SetRefMasterEvent cannot swap the function during a call.
THVRefMasterEvent RefMasterEvent()
{
    std::lock_guard<std::mutex> guard(GRefMasterLock);
    return GRefMaster;
}

// Shared failure for the bounds checks of field lists, rows and both row lists.
[[noreturn]] void RaiseIndex(int Index)
{
    throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

// Variant to integer: numbers rounded (a tie to even), texts read as an
// integer or, failing that, as a number.
qint64 VariantToInt(const QVariant& V)
{
    // Numeric and bool kinds convert directly; a bool gives 0 or 1.
    switch (V.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return V.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        // With the default rounding mode nearbyint rounds a tie to even: 2.5 gives 2, 3.5 gives 4.
        return static_cast<qint64>(std::nearbyint(V.toDouble()));
    default:
        break;
    }
    // Every other kind goes through its text: "42" reads as 42, "2.5" fails the integer reader and
    // rounds to 2, and "abc" fails both and raises EConvertError.
    const QString text = V.toString();
    std::int64_t i = 0;
    if (plat::TryStrToInt64(text, i))
        return i;
    double d = 0;
    if (plat::TryStrToFloat(text, d))
        return static_cast<qint64>(std::nearbyint(d));
    throw EConvertError(QStringLiteral("Could not convert variant '%1' to an integer").arg(text));
}

// Numeric kinds and bool convert directly; any other kind is parsed from its text by
// plat::StrToFloat.
double VariantToDouble(const QVariant& V)
{
    switch (V.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return V.toDouble();
    default:
        return plat::StrToFloat(V.toString());
    }
}

// Integer kinds are taken exactly and floating kinds through FromDouble; bool and every other kind
// are read from their text.
plat::Currency VariantToCurrency(const QVariant& V)
{
    switch (V.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return plat::Currency::FromInt64(V.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plat::Currency::FromDouble(V.toDouble());
    default:
        return plat::StrToCurr(V.toString());
    }
}

// Int, LongLong, Double and Float are taken as the date-time number itself; unsigned kinds, like
// any other, are parsed from their text.
plat::TDateTime VariantToDateTime(const QVariant& V)
{
    switch (V.typeId()) {
    case QMetaType::QDateTime:
        return plat::FromQDateTime(V.toDateTime());
    case QMetaType::QDate:
        return plat::FromQDate(V.toDate());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return V.toDouble();
    default:
        return plat::StrToDateTime(V.toString());
    }
}

// The text of a member as the fills read it: empty for null.
QString MemberText(const plat::Json& V)
{
    // Empty for null, so a null member and an empty string fill a cell alike.
    return V.is_null() ? QString() : plat::JsonText(V);
}

// Text to value by field type; never raises.
THVCellValue TextToValue(THVColumnFieldType Type, const QString& Text)
{
    // Unreadable text never raises here: an integer or Kosu field that gets non-integer text
    // stores 0, a currency field the default currency, and a date field 0, which AsString later
    // shows as empty.
    switch (Type) {
    case dcftString:
        return THVCellValue::FromString(Text);
    case dcftInteger:
    case dcftKosu: {
        std::int64_t i = 0;
        return THVCellValue::FromInteger(plat::TryStrToInt64(Text, i) ? i : 0);
    }
    case dcftCurrency: {
        plat::Currency c;
        return THVCellValue::FromCurrency(plat::TryStrToCurr(Text, c) ? c : plat::Currency());
    }
    case dcftDate: {
        plat::TDateTime d = 0;
        if (Text.isEmpty() || !TryStrToDateTimeAnySep(HVDataSetDateSettings(), Text, d))
            d = 0;
        return THVCellValue::FromDateTime(d);
    }
    }
    // Reached only for a type value outside the enumerators; the result is a default cell value.
    return THVCellValue();
}

// Stores a value through the writer of the cell's field type. A value that a
// handler made unconvertible is stored as the empty value.
void StoreByType(THVTableCell* Cell, const THVCellValue& Value)
{
    // Each branch goes through the cell's typed setter, so non-string fields pass through Store
    // and can raise OnValueChanged.
    switch (Cell->Field()->FieldType()) {
    case dcftString: {
        QString text;
        try {
            // Only EConvertError is swallowed for string fields; other exceptions from ToString
            // leave the function.
            text = Value.ToString();
        } catch (const EConvertError&) {
        }
        Cell->SetAsString(text);
        break;
    }
    case dcftCurrency: {
        plat::Currency c;
        try {
            c = Value.ToCurrency();
        } catch (const Exception&) {
        }
        Cell->SetAsCurrency(c);
        break;
    }
    case dcftDate: {
        plat::TDateTime d = 0;
        try {
            d = Value.ToDateTime();
        } catch (const Exception&) {
        }
        Cell->SetAsDateTime(d);
        break;
    }
    case dcftInteger:
    case dcftKosu: {
        std::int64_t i = 0;
        try {
            i = Value.ToInteger();
        } catch (const Exception&) {
        }
        Cell->SetAsInteger(i);
        break;
    }
    }
}

// Gives -1, 0 or 1 for a difference, so LocateBST's numeric comparison matches the sign that
// CompareStr gives for texts.
int Sign(qint64 v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Per-thread sort key names, filled by callers through HVSortNameList; a sort on another thread
// sees its own list, not this one.
thread_local QStringList GSortNames;
// Index into GSortNames of the key being compared by the current recursion of
// CompareRowsBySortFields.
thread_local int GSortLevel = 0;

} // namespace

// An empty function turns master fills off: FillFromMaster then returns false for every cell.
void SetRefMasterEvent(THVRefMasterEvent Event)
{
    std::lock_guard<std::mutex> guard(GRefMasterLock);
    GRefMaster = std::move(Event);
}

// ---- THVCellValue ----------------------------------------------------------------

THVCellValue THVCellValue::FromString(const QString& Value)
{
    // Each factory sets the kind and only the member of that kind; the other members stay default.
    THVCellValue v;
    v.FKind = vkString;
    v.FText = Value;
    return v;
}

THVCellValue THVCellValue::FromInteger(qint64 Value)
{
    THVCellValue v;
    v.FKind = vkInteger;
    v.FInt = Value;
    return v;
}

THVCellValue THVCellValue::FromCurrency(plat::Currency Value)
{
    THVCellValue v;
    v.FKind = vkCurrency;
    v.FCurr = Value;
    return v;
}

THVCellValue THVCellValue::FromDateTime(plat::TDateTime Value)
{
    THVCellValue v;
    v.FKind = vkDateTime;
    v.FDate = Value;
    return v;
}

// Formats by the stored kind; the cells use AsString instead, which formats by the field type.
QString THVCellValue::ToString() const
{
    switch (FKind) {
    case vkString:
        return FText;
    case vkInteger:
        return plat::IntToStr(FInt);
    case vkCurrency:
        return plat::CurrToStr(FCurr);
    case vkDateTime:
        return plat::DateTimeToStr(FDate);
    }
    return QString();
}

// A text kind goes through VariantToInt, so "2.5" gives 2 and unreadable text raises
// EConvertError; a date-time rounds its number, 45000.6 giving 45001.
qint64 THVCellValue::ToInteger() const
{
    switch (FKind) {
    case vkString:
        return VariantToInt(QVariant(FText));
    case vkInteger:
        return FInt;
    case vkCurrency:
        return plat::Round(FCurr);
    case vkDateTime:
        return static_cast<qint64>(std::nearbyint(FDate));
    }
    return 0;
}

// A date-time becomes a currency amount equal to its number; text is parsed by plat::StrToCurr.
plat::Currency THVCellValue::ToCurrency() const
{
    switch (FKind) {
    case vkString:
        return plat::StrToCurr(FText);
    case vkInteger:
        return plat::Currency::FromInt64(FInt);
    case vkCurrency:
        return FCurr;
    case vkDateTime:
        return plat::Currency::FromDouble(FDate);
    }
    return plat::Currency();
}

// An integer or currency is taken as the date-time number itself.
plat::TDateTime THVCellValue::ToDateTime() const
{
    switch (FKind) {
    case vkString:
        return plat::StrToDateTime(FText);
    case vkInteger:
        return static_cast<double>(FInt);
    case vkCurrency:
        return FCurr.ToDouble();
    case vkDateTime:
        return FDate;
    }
    return 0;
}

double THVCellValue::ToDouble() const
{
    switch (FKind) {
    case vkString:
        return plat::StrToFloat(FText);
    case vkInteger:
        return static_cast<double>(FInt);
    case vkCurrency:
        return FCurr.ToDouble();
    case vkDateTime:
        return FDate;
    }
    return 0;
}

// Two texts compare exactly, so "3" and "3.0" differ; a text against a non-text is parsed as a
// number and compared as doubles, so "3.0" equals integer 3 and unreadable text equals nothing.
// Two integers compare exactly; other pairs without a date compare as currencies, and any pair
// with a date, or whose currency conversion raises, compares as doubles.
bool operator==(const THVCellValue& A, const THVCellValue& B)
{
    using K = THVCellValue;
    if (A.FKind == K::vkString && B.FKind == K::vkString)
        return A.FText == B.FText;
    if (A.FKind == K::vkString || B.FKind == K::vkString) {
        const THVCellValue& text = A.FKind == K::vkString ? A : B;
        const THVCellValue& number = A.FKind == K::vkString ? B : A;
        double d = 0;
        return plat::TryStrToFloat(text.FText, d) && d == number.ToDouble();
    }
    if (A.FKind == K::vkInteger && B.FKind == K::vkInteger)
        return A.FInt == B.FInt;
    if (A.FKind != K::vkDateTime && B.FKind != K::vkDateTime) {
        try {
            return A.ToCurrency() == B.ToCurrency();
        } catch (const Exception&) {
        }
    }
    return A.ToDouble() == B.ToDouble();
}

// ---- Fields ------------------------------------------------------------------------

QString THVField::GetDisplayName() const
{
    // A field without a name shows the class name instead.
    return FFieldName.isEmpty() ? QStringLiteral("THVField") : FFieldName;
}

// The optional FFieldClass factory lets the owner create a derived field; the list owns every
// field it adds.
THVField* THVFields::Add()
{
    FItems.push_back(FFieldClass ? FFieldClass(this) : std::make_unique<THVField>(this));
    return FItems.back().get();
}

THVField* THVFields::GetField(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseIndex(Index);
    return FItems[static_cast<size_t>(Index)].get();
}

// Compares by pointer identity; -1 when the field is not in this list.
int THVFields::IndexOf(const THVField* Field) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].get() == Field)
            return i;
    return -1;
}

// ---- THVTableCell --------------------------------------------------------------------

THVTableCell::THVTableCell(THVTableRow* ATableRow, THVField* AField) : FField(AField), FParent(ATableRow)
{
    // A new cell holds empty text for a string field and 0 otherwise, and copies it as its
    // baseline so it starts unchanged.
    FVariValue = AField->FieldType() == dcftString ? THVCellValue::FromString(QString()) : THVCellValue::FromInteger(0);
    FIniValue = FVariValue;
}

// Formats by the field's type rather than the stored kind; a date of 0 shows as empty text, and a
// failed conversion gives empty text.
QString THVTableCell::AsString() const
{
    try {
        switch (FField->FieldType()) {
        case dcftString:
            return FVariValue.ToString();
        case dcftCurrency:
            return plat::CurrToStr(FVariValue.ToCurrency());
        case dcftDate: {
            const plat::TDateTime d = FVariValue.ToDateTime();
            return d == 0 ? QString() : plat::DateTimeToStr(d);
        }
        case dcftInteger:
        case dcftKosu:
            return plat::IntToStr(FVariValue.ToInteger());
        }
    } catch (const Exception&) {
    }
    return QString();
}

// A string field accepts only integer text; a value outside the 32-bit range, such as 3000000000,
// gives 0 rather than a truncated number.
int THVTableCell::AsInteger() const
{
    std::int64_t value = 0;
    try {
        if (FField->FieldType() == dcftString) {
            if (!plat::TryStrToInt64(FVariValue.ToString(), value))
                value = 0;
        } else {
            value = FVariValue.ToInteger();
        }
    } catch (const Exception&) {
        value = 0;
    }
    if (value > 2147483647LL || value < -2147483648LL)
        return 0;
    return static_cast<int>(value);
}

// A string field drops its commas before parsing, so "1,234.5" gives 1234.5 and unreadable text 0.
plat::Currency THVTableCell::AsCurrency() const
{
    try {
        if (FField->FieldType() == dcftString)
            return plat::Currency::FromDouble(StrToFloatNoComma(FVariValue.ToString()));
        return FVariValue.ToCurrency();
    } catch (const Exception&) {
    }
    return plat::Currency();
}

// A string field that does not parse as a date-time gives 0, the value treated as no date
// elsewhere.
plat::TDateTime THVTableCell::AsDateTime() const
{
    try {
        if (FField->FieldType() == dcftString) {
            plat::TDateTime d = 0;
            return plat::TryStrToDateTime(FVariValue.ToString(), d) ? d : 0;
        }
        return FVariValue.ToDateTime();
    } catch (const Exception&) {
    }
    return 0;
}

// Fires OnValueChanged with the old value only when the new one differs by operator==, so storing
// integer 5 over currency 5 raises no event.
void THVTableCell::Store(const THVCellValue& Value)
{
    const THVCellValue before = FVariValue;
    FVariValue = Value;
    THVDataSet* table = FParent ? FParent->Table() : nullptr;
    if (table && table->OnValueChanged && !(before == Value))
        table->OnValueChanged(FField, FParent, before);
}

// A string field stores the formatted text directly, so this path bypasses Store and never raises
// OnValueChanged.
void THVTableCell::SetAsInteger(qint64 Value)
{
    if (FField->FieldType() == dcftString)
        FVariValue = THVCellValue::FromString(plat::IntToStr(Value));
    else
        Store(THVCellValue::FromInteger(Value));
}

void THVTableCell::SetAsCurrency(plat::Currency Value)
{
    if (FField->FieldType() == dcftString)
        FVariValue = THVCellValue::FromString(plat::CurrToStr(Value));
    else
        Store(THVCellValue::FromCurrency(Value));
}

void THVTableCell::SetAsDateTime(plat::TDateTime Value)
{
    if (FField->FieldType() == dcftString)
        FVariValue = THVCellValue::FromString(plat::DateTimeToStr(Value));
    else
        Store(THVCellValue::FromDateTime(Value));
}

// A non-string field accepts only text that reads as currency; other text stores an empty text
// value and returns without any event.
void THVTableCell::SetAsString(const QString& Value)
{
    const THVCellValue before = FVariValue;
    if (FField->FieldType() == dcftString) {
        FVariValue = THVCellValue::FromString(Value);
    } else {
        plat::Currency c;
        if (!plat::TryStrToCurr(Value, c)) {
            FVariValue = THVCellValue::FromString(QString());
            return;
        }
        FVariValue = THVCellValue::FromCurrency(c);
    }
    THVDataSet* table = FParent ? FParent->Table() : nullptr;
    // The old value is compared with the new text as a text value, not with the stored currency:
    // old currency 5 and new text "5.0" parse equal, so no event fires.
    if (table && table->OnValueChanged && !(before == THVCellValue::FromString(Value)))
        table->OnValueChanged(FField, FParent, before);
}

// True while the value differs by operator== from the baseline taken at the last
// SetChanged(false).
bool THVTableCell::Changed() const
{
    return !(FIniValue == FVariValue);
}

// Only false takes a new baseline; true changes nothing, so a cell reports changed only once its
// value really differs.
void THVTableCell::SetChanged(bool Value)
{
    if (!Value)
        FIniValue = FVariValue;
}

// These wrappers accept the null that CellOf and GetColumns return for a missing cell and give the
// type's empty value.
QString HVCellAsString(const THVTableCell* Cell)
{
    return Cell ? Cell->AsString() : QString();
}

int HVCellAsInteger(const THVTableCell* Cell)
{
    return Cell ? Cell->AsInteger() : 0;
}

plat::Currency HVCellAsCurrency(const THVTableCell* Cell)
{
    return Cell ? Cell->AsCurrency() : plat::Currency();
}

plat::TDateTime HVCellAsDateTime(const THVTableCell* Cell)
{
    return Cell ? Cell->AsDateTime() : 0;
}

// ---- THVTableRow -----------------------------------------------------------------------

THVTableRow::THVTableRow(THVDataSet* AParent, THVFields* Columns) : FParent(AParent)
{
    // Without a field list the row has no cells.
    if (!Columns)
        return;
    for (int i = 0; i < Columns->Count(); ++i) {
        THVField* f = Columns->GetField(i);
        // Fields with empty names get no cell, so a row's cell index can differ from the field
        // index; callers map through CellOf or GetColumns.
        if (!f->FieldName().isEmpty())
            FCells.push_back(std::make_unique<THVTableCell>(this, f));
    }
}

THVTableRow::~THVTableRow() = default;

THVTableCell* THVTableRow::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseIndex(Index);
    return FCells[static_cast<size_t>(Index)].get();
}

// Case-sensitive match; FieldByName upper-cases the name before calling this.
THVTableCell* THVTableRow::GetColumns(const QString& FieldName) const
{
    for (const auto& c : FCells)
        if (c->Field()->FieldName() == FieldName)
            return c.get();
    return nullptr;
}

THVTableCell* THVTableRow::CellOf(const THVField* Field) const
{
    for (const auto& c : FCells)
        if (c->Field() == Field)
            return c.get();
    return nullptr;
}

// A disabled row keeps its state; the selection handler runs only when the state really changes.
void THVTableRow::SetSelected(bool Value)
{
    if (!Enabled)
        return;
    const bool changed = FSelected != Value;
    FSelected = Value;
    if (changed && FParent && FParent->FOnSelectionChanged)
        FParent->FOnSelectionChanged(this);
}

bool THVTableRow::Changed() const
{
    return std::any_of(FCells.begin(), FCells.end(), [](const auto& c) { return c->Changed(); });
}

void THVTableRow::SetChanged(bool Value)
{
    for (const auto& c : FCells)
        c->SetChanged(Value);
}

void THVTableRow::WriteJson(plat::Json& AJson) const
{
    // Walks the table's field list rather than the row's cells, so a field without a cell still
    // writes its empty value: currency 0, date 0, text null.
    THVFields* fields = FParent ? FParent->Fields() : nullptr;
    if (!fields)
        return;
    for (int i = 0; i < fields->Count(); ++i) {
        THVField* f = fields->GetField(i);
        const THVTableCell* cell = CellOf(f);
        // Keys are the lower-cased field names.
        const std::string key = plat::ToUtf8(plat::LowerCase(f->FieldName()));
        plat::Json value;
        switch (f->FieldType()) {
        case dcftCurrency:
            value = plat::JsonFixed4(HVCellAsCurrency(cell).Raw());
            break;
        case dcftDate:
            value = gloOrvelLib_DateTimeToJson(HVCellAsDateTime(cell), false);
            break;
        default: {
            const QString text = HVCellAsString(cell);
            // Empty text becomes JSON null, so an empty string and a missing value read back
            // alike.
            value = text.isEmpty() ? plat::Json(nullptr) : plat::Json(plat::ToUtf8(text));
            break;
        }
        }
        // Pairs are added, never replaced: a second field of the same name
        // leaves the first pair.
        AJson.emplace(key, std::move(value));
    }
}

// ---- THVDataSet: life and cursor -----------------------------------------------------------

THVDataSet::THVDataSet() = default;

THVDataSet::~THVDataSet()
{
    // Background work stops first so nothing touches the rows while they go; the source is
    // detached so its callbacks no longer point here; the display list empties before the rows it
    // points to are freed.
    StopBackgroundWork();
    SetSource(nullptr);
    FDispTable.clear();
    FreeRows();
}

// Items indexes all rows in load order; CurItems indexes the display list.
THVTableRow* THVDataSet::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseIndex(Index);
    return FTable[static_cast<size_t>(Index)];
}

THVTableRow* THVDataSet::CurItems(int Index) const
{
    if (Index < 0 || Index >= CurCount())
        RaiseIndex(Index);
    return FDispTable[static_cast<size_t>(Index)];
}

THVField* THVDataSet::Fields(int Index) const
{
    // A set without fields reports an index error rather than dereferencing null.
    if (!FFields)
        RaiseIndex(Index);
    return FFields->GetField(Index);
}

// Drops any auto-created list; the caller keeps ownership of the list it passes.
void THVDataSet::SetFields(THVFields* Value)
{
    FOwnFields.reset();
    FFields = Value;
}

THVField* THVDataSet::FindField(const QString& AFieldName) const
{
    for (int i = 0; i < FieldCount(); ++i)
        if (FFields->GetField(i)->FieldName() == AFieldName)
            return FFields->GetField(i);
    return nullptr;
}

// Uses the current row, or, when the cursor sits past the end, the last displayed row: with 3 rows
// and FCurIndex 3 it reads row 2. Null when the list is empty or the index is negative.
THVTableCell* THVDataSet::FieldByName(const QString& FieldName) const
{
    const QString name = plat::UpperCase(FieldName);
    if (THVTableRow* row = Current())
        return row->GetColumns(name);
    if (FDispTable.empty() || FCurIndex < CurCount())
        return nullptr;
    return FDispTable.back()->GetColumns(name);
}

int THVDataSet::CurIndex() const
{
    // With rows present the index is clamped: -1 reads as 0, and 5 with 3 rows reads as 2.
    if (FDispTable.empty())
        return FCurIndex;
    return std::clamp(FCurIndex, 0, CurCount() - 1);
}

THVTableRow* THVDataSet::Current() const
{
    return Eof() ? nullptr : FDispTable[static_cast<size_t>(CurIndex())];
}

// Index -1 counts as both Eof and Bof.
bool THVDataSet::Eof() const
{
    return !FActive || FDispTable.empty() || FCurIndex < 0 || FCurIndex >= CurCount();
}

bool THVDataSet::Bof() const
{
    if (!FActive || FDispTable.empty())
        return true;
    return FCurIndex < 0;
}

// Uses the clamped index, so a cursor past the end also counts as on the last row.
bool THVDataSet::IsLast() const
{
    return FDispTable.empty() || CurIndex() == CurCount() - 1;
}

void THVDataSet::Last()
{
    if (!FDispTable.empty())
        FCurIndex = CurCount() - 1;
}

// Stops at -1, where Bof becomes true.
void THVDataSet::Prior()
{
    if (FCurIndex != -1)
        --FCurIndex;
}

// Only owned rows are deleted; a table sharing another's rows just drops its pointers.
void THVDataSet::FreeRows()
{
    if (FOwnsRows)
        for (THVTableRow* row : FTable)
            delete row;
    FTable.clear();
}

// Only when fields are automatic: the list is dropped so the next fill builds it anew from its
// source.
void THVDataSet::FreeAutoFields()
{
    if (!AutoField)
        return;
    FOwnFields.reset();
    FFields = nullptr;
}

// The display list is emptied before the BeforeClear handlers run, so they see no displayed rows.
void THVDataSet::Clear(bool Draw)
{
    FDispTable.clear();
    for (const auto& h : FBeforeClear)
        h.Handler(this, Draw);
    // A drawing clear, or one of rows not owned, finishes on the calling thread.
    if (Draw || !FOwnsRows) {
        FreeRows();
        return;
    }
    // A large table is freed off the calling thread; nothing refers to its
    // rows any more.
    auto rows = std::make_shared<std::vector<THVTableRow*>>(std::move(FTable));
    // A moved-from vector is valid but unspecified, so it is emptied explicitly.
    FTable.clear();
    plat::RunTask([rows] {
        for (THVTableRow* row : *rows)
            delete row;
    });
}

void THVDataSet::Close(bool Draw)
{
    // Background work stops before the rows are cleared and the automatic fields dropped.
    StopBackgroundWork();
    FNowLoading = dlstNotLoading;
    FActive = false;
    Clear(Draw);
    FreeAutoFields();
}

// ---- Display list ------------------------------------------------------------------------

void THVDataSet::CurAssign()
{
    // The display list becomes every row in load order with the cursor on the first, discarding
    // any earlier sort or removal from the display list.
    FDispTable = FTable;
    FCurIndex = 0;
    FActive = true;
}

int THVDataSet::IndexOfCurItem(const THVTableRow* ARecord) const
{
    const auto it = std::find(FDispTable.begin(), FDispTable.end(), ARecord);
    return it == FDispTable.end() ? -1 : static_cast<int>(it - FDispTable.begin());
}

// Only the display list is reordered; FTable keeps load order. The stable sort keeps rows that
// compare 0 in their previous order.
void THVDataSet::CurSort(const std::function<int(THVTableRow* A, THVTableRow* B)>& SortCompare)
{
    std::stable_sort(FDispTable.begin(), FDispTable.end(),
                     [&](THVTableRow* a, THVTableRow* b) { return SortCompare(a, b) < 0; });
}

// Removes from FTable only; a caller must take the row out of FDispTable first, as RemoveCurItem
// does. A row not in the table is neither removed nor deleted.
void THVDataSet::RemoveRow(THVTableRow* Row)
{
    const auto it = std::find(FTable.begin(), FTable.end(), Row);
    if (it == FTable.end())
        return;
    FTable.erase(it);
    if (FOwnsRows)
        delete Row;
}

// With ReleaseObj false the row is only hidden and stays in FTable.
void THVDataSet::RemoveCurItem(THVTableRow* ARecord, bool ReleaseObj)
{
    const auto it = std::find(FDispTable.begin(), FDispTable.end(), ARecord);
    if (it != FDispTable.end())
        FDispTable.erase(it);
    if (ReleaseObj)
        RemoveRow(ARecord);
}

// A copy of the pointers; the rows stay owned by this set.
QList<THVTableRow*> THVDataSet::CloneAllTable() const
{
    return QList<THVTableRow*>(FTable.begin(), FTable.end());
}

// ---- Events ----------------------------------------------------------------------------

namespace {

// A non-null Identity registers once: a second handler with the same identity is ignored. A null
// identity always appends.
template <class TList, class THandlerFn>
void AddHandler(TList& List, THandlerFn Handler, const void* Identity)
{
    if (Identity)
        for (const auto& h : List)
            if (h.Identity == Identity)
                return;
    List.push_back({Identity, std::move(Handler)});
}

} // namespace

// An empty function is ignored, so the handler cannot be cleared this way.
void THVDataSet::SetOnSelectionChanged(THVNotifyEvent Value)
{
    if (Value)
        FOnSelectionChanged = std::move(Value);
}

// The newest handler is kept in FAfterSourceOpenLast even when the list ignores it as a duplicate.
void THVDataSet::SetOnAfterSourceOpen(THVNotifyEvent Handler, const void* Identity)
{
    if (!Handler)
        return;
    FAfterSourceOpenLast = Handler;
    AddHandler(FAfterSourceOpen, std::move(Handler), Identity);
}

// AddRecord calls only FConvertQueryFieldLast, while row fills run the whole list through
// RunConvertHandlers.
void THVDataSet::SetOnConvertQueryField(THVConvertQueryFieldEvent Handler, const void* Identity)
{
    if (!Handler)
        return;
    FConvertQueryFieldLast = Handler;
    AddHandler(FConvertQueryField, std::move(Handler), Identity);
}

void THVDataSet::SetOnBeforeClear(TAfterExecuteEvent Handler, const void* Identity)
{
    if (Handler)
        AddHandler(FBeforeClear, std::move(Handler), Identity);
}

void THVDataSet::SetOnAfterRecordChanged(THVNotifyEvent Handler, const void* Identity)
{
    if (Handler)
        AddHandler(FAfterRecordChanged, std::move(Handler), Identity);
}

// Handlers run in registration order, each seeing the value as the one before left it.
void THVDataSet::RunConvertHandlers(const plat::Json& Element, THVTableCell* Cell, THVCellValue& Value)
{
    for (const auto& h : FConvertQueryField)
        h.Handler(Element, Cell, Value);
}

// ---- Filling from JSON -------------------------------------------------------------------

void THVDataSet::JsonToRecord(const plat::Json& JsonArray, bool AAutoField, const QStringList& ManualFields)
{
    // All three overloads share one fill; only the manual fields and the per-row callback differ.
    InternalJsonToRecord(JsonArray, AAutoField, ManualFields, {});
}

void THVDataSet::JsonToRecord(const plat::Json& JsonArray, bool AAutoField)
{
    InternalJsonToRecord(JsonArray, AAutoField, {}, {});
}

void THVDataSet::JsonToRecord(const plat::Json& JsonArray, bool AAutoField,
                              const std::function<void(const plat::Json& Element, THVTableRow* Row)>& Proc)
{
    InternalJsonToRecord(JsonArray, AAutoField, {}, Proc);
}

// Appends the row and marks the set active even when there is no JSON; the row reaches the display
// list only through CurAssign.
THVTableRow* THVDataSet::AddRecord(const plat::Json* JsonObj, bool AAutoField)
{
    if (!FFields)
        throw EHVDatabaseError(QStringLiteral("The table has no fields"));
    auto owned = std::make_unique<THVTableRow>(this, FFields);
    THVTableRow* row = owned.get();
    // FTable holds raw pointers; FreeRows deletes them when the set owns its rows.
    FTable.push_back(owned.release());
    FActive = true;
    if (!AAutoField || !JsonObj || !JsonObj->is_object())
        return row;
    for (int i = 0; i < row->Count(); ++i) {
        THVTableCell* cell = row->Items(i);
        // Member names are the lower-cased field names.
        const plat::Json& member = plat::JsonRequire(*JsonObj, plat::ToUtf8(plat::LowerCase(cell->Field()->FieldName())));
        THVCellValue value;
        switch (cell->Field()->FieldType()) {
        case dcftInteger:
        case dcftKosu:
            value = THVCellValue::FromInteger(JsonValueToInt(member));
            break;
        case dcftCurrency:
            value = THVCellValue::FromCurrency(plat::Currency::FromDouble(JsonValueToFloat(member)));
            break;
        case dcftDate:
            value = THVCellValue::FromDateTime(JsonValueToDateTime(HVDataSetDateSettings(), member));
            break;
        case dcftString:
            value = THVCellValue::FromString(JsonValueToStr(member));
            break;
        }
        if (FConvertQueryFieldLast)
            FConvertQueryFieldLast(*JsonObj, cell, value);
        StoreByType(cell, value);
    }
    return row;
}

// Runs only when the set has no fields. Each header key becomes an upper-cased field name, typed
// by the first character of its member's text.
void THVDataSet::CreateFieldsFromJson(const plat::Json& Header)
{
    if (FFields)
        return;
    FOwnFields = std::make_unique<THVFields>();
    FFields = FOwnFields.get();
    for (auto it = Header.begin(); it != Header.end(); ++it) {
        // A null member reads as "null"; empty text adds no field.
        const QString text = it.value().is_null() ? QStringLiteral("null") : plat::JsonText(it.value());
        if (text.isEmpty())
            continue;
        THVField* f = FFields->Add();
        f->SetFieldName(plat::UpperCase(plat::FromUtf8(it.key())));
        const QChar c = text[0];
        // 'd' gives a date, 'i' an integer, 'n' a currency, anything else a string:
        // {"amt":"n","name":"s"} gives AMT currency and NAME string, and a null member, read as
        // "null", gives currency.
        f->SetFieldType(c == u'd' ? dcftDate : c == u'i' ? dcftInteger : c == u'n' ? dcftCurrency : dcftString);
    }
}

// True means the cell was handled, even when left empty; false lets the caller fill it normally.
bool THVDataSet::FillFromMaster(THVTableCell* Cell, const plat::Json& Element)
{
    const THVField* field = Cell->Field();
    if (field->RefMaster.isEmpty())
        return false;
    const THVRefMasterEvent lookup = RefMasterEvent();
    if (!lookup)
        return false;
    // Without the member that carries the key there is nothing to look up:
    // the cell stays empty.
    const plat::Json* bind = plat::JsonMember(Element, plat::ToUtf8(plat::LowerCase(field->BindField)));
    if (!bind)
        return true;
    // A null key member is passed as the text "null".
    const QString key = bind->is_null() ? QStringLiteral("null") : plat::JsonText(*bind);
    // When the lookup finds no master row the cell keeps its value.
    if (THVTableRow* master = lookup(field->RefMaster, key))
        Cell->SetAsString(HVCellAsString(master->GetColumns(field->RefField)));
    return true;
}

void THVDataSet::InternalJsonToRecord(const plat::Json& JsonArray, bool AAutoField, const QStringList& ManualFields,
                                      const std::function<void(const plat::Json&, THVTableRow*)>& Proc)
{
    FNowLoading = dlstNowLoading;
    // The rows must be a JSON array of objects; either error raises EJsonError.
    if (!JsonArray.is_array())
        throw EJsonError(QStringLiteral("Invalid class typecast: the rows are not a JSON array"));
    int i = 0;
    for (const plat::Json& element : JsonArray) {
        if (!element.is_object())
            throw EJsonError(QStringLiteral("Invalid class typecast: element %1 is not a JSON object").arg(i));
        // With automatic fields the first element is a header that defines the fields and adds no
        // row; without them every element is a row and fields must already exist.
        if (AAutoField && i == 0) {
            CreateFieldsFromJson(element);
            for (const QString& name : ManualFields) {
                // A second fill over the same fields finds them there already.
                if (FindField(plat::UpperCase(name)))
                    continue;
                THVField* f = FFields->Add();
                f->SetFieldName(plat::UpperCase(name));
                // Manual fields are integer fields; in the rows they keep their initial value when
                // the element lacks them.
                f->SetFieldType(dcftInteger);
            }
            ++i;
            continue;
        }
        // AAutoField false skips AddRecord's own member reading; cells are filled below.
        THVTableRow* row = AddRecord(&element, false);
        for (int k = 0; k < FFields->Count(); ++k) {
            THVField* field = FFields->GetField(k);
            THVTableCell* cell = row->CellOf(field);
            if (!cell)
                continue;
            const plat::Json* member = plat::JsonMember(element, plat::ToUtf8(plat::LowerCase(field->FieldName())));
            QString text;
            // A member present is always taken, even when null; a missing one falls to a master
            // fill or, failing that, to empty text, which gives 0 or empty.
            if (member) {
                text = MemberText(*member);
            } else if (ManualFields.contains(field->FieldName())) {
                continue;
            } else if (FillFromMaster(cell, element)) {
                continue;
            }
            THVCellValue value = TextToValue(field->FieldType(), text);
            if (HasOnConvertQueryField())
                RunConvertHandlers(element, cell, value);
            StoreByType(cell, value);
            // The loaded value becomes the baseline, so a fresh row reports no change.
            cell->SetChanged(false);
        }
        if (Proc)
            Proc(element, row);
        ++i;
    }
    // Reached only when every element was read.
    FNowLoading = dlstNotLoading;
}

// ---- Filling from a query ------------------------------------------------------------------

void THVDataSet::SetSource(THVQuery* Value)
{
    // The first attach hooks the query's open callbacks; with AsyncLoad they are cleared again, so
    // the set only records the query.
    if (Value && !FSource) {
        Value->BeforeOpen = [this](THVQuery* d) { SourceBeforeOpen(d); };
        Value->AfterOpen = [this](THVQuery* d) { SourceAfterOpen(d); };
        if (AsyncLoad) {
            Value->BeforeOpen = nullptr;
            Value->AfterOpen = nullptr;
        }
        FSource = Value;
    } else if (!Value && FSource) {
        // Detaching clears the callbacks so the query no longer calls into this set.
        FSource->BeforeOpen = nullptr;
        FSource->AfterOpen = nullptr;
        FSource = nullptr;
    } else {
        FSource = Value;
    }
}

void THVDataSet::SourceBeforeOpen(THVQuery*)
{
    if (OnBeforeOpen)
        OnBeforeOpen(this);
    // Only the asynchronous path clears here; the synchronous one clears in SourceAfterOpen.
    if (AsyncLoad)
        Clear(true);
}

void THVDataSet::SourceAfterOpen(THVQuery* DataSet)
{
    if (AsyncLoad) {
        FreeAutoFields();
        return;
    }
    // Draw true frees the old rows on this thread; dropping automatic fields lets Load rebuild
    // them from the query.
    Clear(true);
    FreeAutoFields();
    FNowLoading = dlstNowLoading;
    Load(*DataSet);
    FActive = true;
    First();
    DoAfterLoad();
    FNowLoading = dlstNotLoading;
}

// Runs only without fields. Integer kinds map to integer, float and currency to currency, date and
// time kinds to date, and all other kinds to string.
void THVDataSet::CreateFields(THVQuery& AQuery)
{
    if (FFields)
        return;
    FOwnFields = std::make_unique<THVFields>();
    FFields = FOwnFields.get();
    for (int i = 0; i < AQuery.FieldCount(); ++i) {
        const THVReqField* source = AQuery.Fields(i);
        THVField* f = FFields->Add();
        f->SetFieldName(source->FieldName());
        switch (source->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftBytes:
        case ftLargeint:
            f->SetFieldType(dcftInteger);
            break;
        case ftFloat:
        case ftCurrency:
            f->SetFieldType(dcftCurrency);
            break;
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp:
        case ftOraTimeStamp:
            f->SetFieldType(dcftDate);
            break;
        default:
            f->SetFieldType(dcftString);
            break;
        }
    }
}

bool THVDataSet::Load(THVQuery& Query)
{
    // Refuses unless a load is under way, so callers set FNowLoading to dlstNowLoading before
    // calling.
    if (FNowLoading == dlstNotLoading || FNowLoading == dlstLoadAbort)
        return false;
    if (AutoField && !FFields)
        CreateFields(Query);
    if (!FFields)
        throw EHVDatabaseError(QStringLiteral("The table has no fields"));
    // Frees rows only; callers such as SourceAfterOpen empty the display list first through Clear.
    FreeRows();
    for (int i = 0; i < FFields->Count(); ++i) {
        THVField* f = FFields->GetField(i);
        // Tag links each field to the query field of its name; a field with no query field is
        // filled from a master row instead.
        f->Tag = f->FieldName().isEmpty() ? nullptr : Query.FindField(f->FieldName());
    }
    const bool convert = HasOnConvertQueryField();
    int added = 0;
    bool stopped = false;
    Query.AllNext([&](const plat::Json& rowObj) {
        if (!LoadRow(rowObj, convert)) {
            stopped = true;
            return false;
        }
        ++added;
        return true;
    });
    // True only when at least one row was added and none was refused.
    return added > 0 && !stopped;
}

bool THVDataSet::LoadRow(const plat::Json& RowObj, bool Convert)
{
    // The state is checked per row, so setting dlstLoadAbort stops the load at the next row.
    if (FNowLoading == dlstNotLoading || FNowLoading == dlstLoadAbort)
        return false;
    auto row = std::make_unique<THVTableRow>(this, FFields);
    for (int i = 0; i < row->Count(); ++i) {
        THVTableCell* cell = row->Items(i);
        THVField* field = cell->Field();
        if (!field->Tag) {
            FillFromMaster(cell, RowObj);
            continue;
        }
        // The source delivers its row members in the order of its fields.
        const int position = field->Tag->Index();
        // Tag index 2, say, reads the third member of the row object; a missing position raises.
        if (!RowObj.is_object() || position < 0 || position >= static_cast<int>(RowObj.size()))
            throw EArgumentException(QStringLiteral("Argument out of range: the row has no member %1").arg(position));
        const plat::Json& member = std::next(RowObj.begin(), position).value();
        THVCellValue value = TextToValue(field->FieldType(), MemberText(member));
        if (Convert)
            RunConvertHandlers(RowObj, cell, value);
        StoreByType(cell, value);
        cell->SetChanged(false);
    }
    // The row enters FTable only once every cell is filled; an exception before this frees it
    // through the unique_ptr.
    THVTableRow* added = row.release();
    FTable.push_back(added);
    if (OnLoading)
        OnLoading(RowObj, added, dlstNowLoading);
    return true;
}

void THVDataSet::DoAfterLoad()
{
    // An aborted or idle load just returns to not loading without running handlers.
    if (FNowLoading == dlstNotLoading || FNowLoading == dlstLoadAbort) {
        FNowLoading = dlstNotLoading;
        return;
    }
    FNowLoading = dlstAfterLoad;
    // The cross-tab merge that OnCrossTab asks for belongs to the background
    // loader, which takes the table over from here.
    if (HasOnAfterSourceOpen())
        for (const auto& h : FAfterSourceOpen)
            h.Handler(this);
    // Every after-open handler runs first, then OnAfterLoad with OpenSender.
    if (OnAfterLoad)
        OnAfterLoad(OpenSender);
    if (!OnCrossTab) {
        FNowLoading = dlstNotLoading;
        return;
    }
    // With a cross-tab handler the state stays dlstAfterLoad for RunCrossTabAfterLoad.
    RunCrossTabAfterLoad();
}

// ---- Search and row utilities ----------------------------------------------------------------

int THVDataSet::LocateBST(THVField* Field, const QVariant& KeyValue, THVLocateOptions Options)
{
    // Binary search over the display list, which must be sorted ascending by Field. Date and Kosu
    // fields return -1 without moving the cursor; a currency key is truncated, 2.7 giving 2, while
    // cells are read through AsInteger.
    int result = -1;
    const THVColumnFieldType type = Field->FieldType();
    if (type == dcftDate || type == dcftKosu)
        return -1;
    const bool isText = type == dcftString;
    QString keyText;
    qint64 keyNum = 0;
    if (isText) {
        keyText = KeyValue.toString();
    } else {
        keyNum = type == dcftInteger ? VariantToInt(KeyValue) : static_cast<qint64>(std::trunc(VariantToDouble(KeyValue)));
        keyText = plat::IntToStr(keyNum);
    }

    const auto text = [&](int i) { return HVCellAsString(FDispTable[static_cast<size_t>(i)]->CellOf(Field)); };
    const auto number = [&](int i) { return HVCellAsInteger(FDispTable[static_cast<size_t>(i)]->CellOf(Field)); };
    // Sign of (row i's value - key).
    const auto compare = [&](int i) { return isText ? plat::CompareStr(text(i), keyText) : Sign(number(i) - keyNum); };
    const auto equal = [&](int i) { return isText ? text(i) == keyText : number(i) == keyNum; };

    int lo = 0;
    int hi = CurCount() - 1;
    // The loop needs lo < mid < hi, so with fewer than three rows it never runs and only the scan
    // below applies.
    int mid = lo + (hi - lo) / 2;
    // It looks for a pair with row mid-1 <= key <= row mid. Rows 10,20,30,40,50 and key 30: mid 2
    // brackets at once and equal(2) gives 2. Key 45: lo moves to 2, then 3, the loop ends, and the
    // scan of rows 3..4 finds nothing.
    while (lo < mid && mid < hi) {
        const int p = compare(mid - 1);
        const int m = compare(mid);
        if (p <= 0 && m >= 0) {
            if (equal(mid - 1))
                result = mid - 1;
            else if (equal(mid))
                result = mid;
            break;
        }
        if (m < 0)
            lo = mid;
        else if (m > 0)
            hi = mid;
        else
            break; // out of order: the row before sorts after the key, so no bound can move
        mid = lo + (hi - lo) / 2;
    }

    // The scan runs only when the key lies between the first and last row, and matches by text
    // form, not by number.
    if (result < 0 && !FDispTable.empty() && compare(0) <= 0 && compare(CurCount() - 1) >= 0) {
        for (int i = lo; i <= hi; ++i) {
            if (text(i) == keyText) {
                result = i;
                break;
            }
        }
    }

    // Unless dloNotMove is set the cursor moves even on a miss, to -1, which makes Eof true.
    if (!(Options & dloNotMove))
        FCurIndex = result;
    return result;
}

int THVDataSet::Locate(const QString& FieldNames, const QVariantList& KeyValues, THVLocateOptions Options)
{
    QStringList names;
    // Names are split on ';' or space with empty parts skipped: "CODE; NAME" gives CODE and NAME.
    for (const QString& part : QString(FieldNames).replace(u' ', u';').split(u';'))
        if (!part.isEmpty())
            names.append(part);
    std::vector<THVField*> fields;
    for (const QString& name : names) {
        THVField* f = FindField(name);
        // An unknown name gives -1 before the key count is checked.
        if (!f)
            return -1;
        fields.push_back(f);
    }
    if (KeyValues.size() < static_cast<qsizetype>(fields.size()))
        throw EArgumentException(QStringLiteral("Locate needs one key value per field name"));
    if (FDispTable.empty())
        return -1;

    const auto matches = [&](THVTableRow* row) {
        for (size_t k = 0; k < fields.size(); ++k) {
            const THVTableCell* cell = row->CellOf(fields[k]);
            const QVariant& key = KeyValues[static_cast<qsizetype>(k)];
            switch (fields[k]->FieldType()) {
            case dcftString: {
                QString keyText = key.toString();
                // An empty key never matches, not even an empty cell.
                if (keyText.isEmpty())
                    return false;
                QString text = HVCellAsString(cell);
                if (Options & dloCaseInsensitive) {
                    keyText = plat::AnsiUpperCase(keyText);
                    text = plat::AnsiUpperCase(text);
                }
                // With dloPartialKey the cell need only start with the key: "AB" matches "ABC".
                if ((Options & dloPartialKey) ? !text.startsWith(keyText) : text != keyText)
                    return false;
                break;
            }
            case dcftDate:
                if (HVCellAsDateTime(cell) != VariantToDateTime(key))
                    return false;
                break;
            case dcftInteger:
            case dcftCurrency:
            // Integer, currency and Kosu fields compare as currency, so an integer cell 5 matches
            // a key of 5.0.
            case dcftKosu:
                if (HVCellAsCurrency(cell) != VariantToCurrency(key))
                    return false;
                break;
            }
        }
        return true;
    };

    // The search starts at the current row and wraps: with 5 rows and the cursor on 3 it checks 3,
    // 4, then 0, 1, 2.
    int start = CurIndex();
    const int last = CurCount() - 1;
    if (start > last)
        start = 0;
    int result = -1;
    for (int i = start; i <= last && result < 0; ++i)
        if (matches(FDispTable[static_cast<size_t>(i)]))
            result = i;
    for (int i = 0; result < 0 && start != 0 && i < start; ++i)
        if (matches(FDispTable[static_cast<size_t>(i)]))
            result = i;
    // Unlike LocateBST, the cursor moves only on a hit.
    if (result >= 0 && !(Options & dloNotMove))
        FCurIndex = result;
    return result;
}

void THVDataSet::Clone(THVDataSet& Source, const std::function<bool(THVTableRow* Row)>& Func, bool NewObjects)
{
    // The display list would otherwise keep rows that are freed or no
    // longer part of this table.
    FDispTable.clear();
    FreeRows();
    // Set after FreeRows, so the old rows go under the old ownership; without new objects this set
    // shares Source's rows, which must outlive it.
    FOwnsRows = NewObjects;
    for (THVTableRow* row : Source.FTable) {
        if (!Func(row))
            continue;
        if (!NewObjects) {
            FTable.push_back(row);
            continue;
        }
        // Copies are built from this set's own fields, so it needs a field list, and reach the
        // display list only through CurAssign.
        THVTableRow* copy = AddRecord(nullptr, false);
        // Tag keeps the source row of each copy.
        copy->Tag = row;
        for (int i = 0; i < Source.FieldCount(); ++i) {
            const THVField* f = Source.FFields->GetField(i);
            // Values are matched by field name; a source field with no cell of that name here is
            // skipped.
            THVTableCell* cell = copy->GetColumns(f->FieldName());
            if (!cell)
                continue;
            const THVTableCell* from = row->CellOf(f);
            switch (f->FieldType()) {
            case dcftInteger:
            case dcftKosu:
                cell->SetAsInteger(HVCellAsInteger(from));
                break;
            case dcftCurrency:
                cell->SetAsCurrency(HVCellAsCurrency(from));
                break;
            case dcftDate:
                cell->SetAsDateTime(HVCellAsDateTime(from));
                break;
            case dcftString:
                cell->SetAsString(HVCellAsString(from));
                break;
            }
        }
        // Copies start unchanged, whatever the setters recorded.
        copy->SetChanged(false);
    }
}

void THVDataSet::DataUpdate(THVTableRow* RowData, THVQuery& Query)
{
    for (int i = 0; i < FieldCount(); ++i) {
        THVField* f = FFields->GetField(i);
        // Reads the query's current values for each of this set's fields, by name.
        const THVReqField* source = Query.FieldByName(f->FieldName());
        THVCellValue value;
        switch (f->FieldType()) {
        case dcftString:
            value = THVCellValue::FromString(source->AsString());
            break;
        case dcftCurrency:
            value = THVCellValue::FromCurrency(source->AsCurrency());
            break;
        case dcftDate:
            value = THVCellValue::FromDateTime(source->AsDateTime());
            break;
        default:
            value = THVCellValue::FromInteger(source->AsInteger());
            break;
        }
        THVTableCell* cell = RowData->GetColumns(f->FieldName());
        // Handlers run even when the row lacks a cell of that name and then receive a null cell.
        if (HasOnConvertQueryField())
            RunConvertHandlers(Query.CurrentJson(), cell, value);
        if (cell)
            StoreByType(cell, value);
    }
}

void THVDataSet::DataDelete(THVTableRow* RowData)
{
    // Removes the row from both lists and frees it when owned, then notifies the record-changed
    // handlers.
    RemoveCurItem(RowData, true);
    for (const auto& h : FAfterRecordChanged)
        h.Handler(this);
}

// ---- Conversion helpers -------------------------------------------------------------------------

QString RemoveCommas(const QString& S)
{
    return QString(S).remove(u',');
}

// "1,234.5" gives 1234.5; blank or unreadable text gives 0.
double StrToFloatNoComma(const QString& S)
{
    const QString text = RemoveCommas(S);
    if (plat::Trim(text).isEmpty())
        return 0;
    double value = 0;
    return plat::TryStrToFloat(text, value) ? value : 0;
}

bool TryStrToDateTimeAnySep(const plat::TFormatSettings& Settings, const QString& S, plat::TDateTime& Value)
{
    // Tried in order, '/' with ':', '/' with '.', '-' with ':', '-' with '.'; the first pair that
    // parses wins.
    static const std::pair<char16_t, char16_t> kPairs[] = {{u'/', u':'}, {u'/', u'.'}, {u'-', u':'}, {u'-', u'.'}};
    plat::TFormatSettings settings = Settings;
    for (const auto& [date, time] : kPairs) {
        settings.DateSeparator = QChar(date);
        settings.TimeSeparator = QChar(time);
        if (plat::TryStrToDateTime(S, Value, settings))
            return true;
    }
    return false;
}

QString JsonValueToStr(const plat::Json& Value)
{
    return MemberText(Value);
}

qint64 JsonValueToInt(const plat::Json& Value)
{
    // Integers are exact; floats and fixed-four values truncate toward zero, 2.9 giving 2 and -2.9
    // giving -2, unlike VariantToInt, which rounds; other values parse as integer text or give 0.
    if (Value.is_number_integer())
        return Value.get<qint64>();
    if (Value.is_number() || plat::JsonIsFixed4(Value)) {
        double d = 0;
        return plat::JsonTryFloat(Value, d) ? static_cast<qint64>(std::trunc(d)) : 0;
    }
    std::int64_t i = 0;
    return plat::TryStrToInt64(MemberText(Value), i) ? i : 0;
}

double JsonValueToFloat(const plat::Json& Value)
{
    double d = 0;
    if (Value.is_number() || plat::JsonIsFixed4(Value))
        return plat::JsonTryFloat(Value, d) ? d : 0;
    return plat::TryStrToFloat(MemberText(Value), d) ? d : 0;
}

plat::TDateTime JsonValueToDateTime(const plat::TFormatSettings& Settings, const plat::Json& Value)
{
    const QString text = MemberText(Value);
    plat::TDateTime d = 0;
    // Blank or unreadable text gives 0, the no-date value.
    if (plat::Trim(text).isEmpty() || !TryStrToDateTimeAnySep(Settings, text, d))
        return 0;
    return d;
}

const plat::TFormatSettings& HVDataSetDateSettings()
{
    // Built once on first use; only the short date format differs from the defaults.
    static const plat::TFormatSettings settings = [] {
        plat::TFormatSettings s;
        s.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        return s;
    }();
    return settings;
}

// ---- Row order ----------------------------------------------------------------------------------

QStringList& HVSortNameList()
{
    // The calling thread's list; it must be filled on the thread that runs the sort.
    return GSortNames;
}

int CompareRowsBySortFields(THVTableRow* Row1, THVTableRow* Row2)
{
    // Past the last key every pair is equal.
    if (GSortLevel >= GSortNames.size())
        return 0;
    const QString& name = GSortNames[GSortLevel];
    const THVTableCell* c1 = Row1->GetColumns(name);
    const THVTableCell* c2 = Row2->GetColumns(name);
    // The type comes from Row1's cell; without one the rows compare as text, a missing cell
    // reading as empty.
    const THVColumnFieldType type = c1 ? c1->Field()->FieldType() : dcftString;
    int result = 0;
    bool equal = false;
    switch (type) {
    case dcftInteger:
    case dcftKosu: {
        const int a = HVCellAsInteger(c1), b = HVCellAsInteger(c2);
        result = a < b ? -1 : a > b ? 1 : 0;
        equal = a == b;
        break;
    }
    case dcftCurrency: {
        const plat::Currency a = HVCellAsCurrency(c1), b = HVCellAsCurrency(c2);
        result = a < b ? -1 : a > b ? 1 : 0;
        equal = a == b;
        break;
    }
    case dcftDate: {
        const plat::TDateTime a = HVCellAsDateTime(c1), b = HVCellAsDateTime(c2);
        if (a == b)
            equal = true;
        else if (a > 0 && b > 0)
            result = a < b ? -1 : 1;
        else if (a == 0 && b > 0)
            result = 1; // rows without a date go last
        else if (b == 0 && a > 0)
            result = -1;
        break;
    }
    case dcftString: {
        // Texts are trimmed before comparing, so "  A" and "A" are equal.
        const QString a = plat::Trim(HVCellAsString(c1)), b = plat::Trim(HVCellAsString(c2));
        if (a.isEmpty() && b.isEmpty())
            equal = true;
        else if (a.isEmpty())
            result = 1; // blank texts go last
        else if (b.isEmpty())
            result = -1;
        else {
            const int c = plat::CompareStr(a, b);
            result = c < 0 ? -1 : c > 0 ? 1 : 0;
            equal = c == 0;
        }
        break;
    }
    }
    if (!equal)
        return result;
    // On a tie the next key decides: with keys DEPT and NAME, rows of one department order by
    // name.
    ++GSortLevel;
    result = CompareRowsBySortFields(Row1, Row2);
    // Resets to the first key so the next comparison of the sort starts from the top; nested calls
    // reset too, which is harmless since every caller returns at once.
    GSortLevel = 0;
    return result;
}
