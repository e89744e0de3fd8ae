#pragma once

#include <QString>

#include "component/rtti_json.h"
#include "platform/datetime.h"

// Column declarations of the table records (order header, order options,
// outsourcing candidates). Each record lists its columns once, in its column
// order, as a macro of entries S(NAME) text, I(NAME) integer, D(NAME) date,
// A(NAME) amount; the same list declares the members and builds the field
// table, so the JSON order can never drift from the declaration.
//
// A column NAME becomes the field FNAME, the getter NAME() and the writer
// SetNAME, which stores the value and marks the column written.

#define HV_RTTI_COLUMN(Type, Name, Virtual)                                                                            \
public:                                                                                                                \
    Type Name() const { return F##Name; }                                                                              \
    Virtual void Set##Name(Type Value) { SetValue(F##Name, Value, QStringLiteral(#Name)); }                           \
                                                                                                                       \
private:                                                                                                               \
    Type F##Name{};

// Plain writers.
#define HV_RTTI_S(Name) HV_RTTI_COLUMN(QString, Name, )
#define HV_RTTI_I(Name) HV_RTTI_COLUMN(int, Name, )
#define HV_RTTI_D(Name) HV_RTTI_COLUMN(plat::TDateTime, Name, )
#define HV_RTTI_A(Name) HV_RTTI_COLUMN(double, Name, )

// Virtual writers.
#define HV_RTTI_VS(Name) HV_RTTI_COLUMN(QString, Name, virtual)
#define HV_RTTI_VI(Name) HV_RTTI_COLUMN(int, Name, virtual)
#define HV_RTTI_VD(Name) HV_RTTI_COLUMN(plat::TDateTime, Name, virtual)
#define HV_RTTI_VA(Name) HV_RTTI_COLUMN(double, Name, virtual)
