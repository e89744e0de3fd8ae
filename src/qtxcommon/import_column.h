#pragma once

#include <QString>

#include <variant>

#include "component/hv_query.h"
#include "platform/datetime.h"

// One importable column of an import window: what field of the plan a CSV
// field feeds, its caption, type and limits, and, after a row check, the
// field's text and converted value (see TImportManager::ColumnValueSet).
class TColumnInfo
{
public:
    bool PrimaryKey = false;   // a key column; stored, not used by the conversion
    bool DefaultFlg = false;   // part of the default selection
    bool LengthCutFlg = false; // cut an over-long text; cut an integer at its point
    bool MustFlg = false;      // the value is required
    // Strings: characters; integers: digits; floats: all digits with decimals.
    int MaxLength = 0;
    int MaxDecimal = 0;        // decimals of a float column
    QString Caption;
    QString FieldNM;           // "NULL_COLUMN" is the blank column
    TFieldType FieldType = ftUnknown;
    int ColWidth = 64;         // preview-grid width in pixels

    const QString& AsString() const { return FAsString; }
    void SetAsString(const QString& Value) { FAsString = Value; }

    // The one value slot, seen as an integer, a float or a date-time. For an
    // ftString column the readers convert the text instead; every reader
    // answers 0 when the conversion fails.
    int AsInteger() const;       // the slot rounded, a half to the even neighbour
    void SetAsInteger(int Value) { FValue = Value; }
    double AsFloat() const;
    void SetAsFloat(double Value) { FValue = Value; }
    plat::TDateTime AsDateTime() const;
    void SetAsDateTime(plat::TDateTime Value) { FValue = Value; }

private:
    QString FAsString;
    std::variant<int, double> FValue = 0;
};
