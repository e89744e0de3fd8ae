#pragma once

#include <QString>

#include <type_traits>

#include "platform/datetime.h"

// The part of a dataset that the utility routines reach: its fields by name
// and, for a query, its parameters by name. The SQL dataset implements it;
// the utility layer lies below the datasets and knows nothing more of them.

class IOrvelField
{
public:
    virtual ~IOrvelField() = default;
    virtual QString AsString() const = 0;
    virtual int AsInteger() const = 0;
    virtual plat::TDateTime AsDateTime() const = 0;
};

class IOrvelParam
{
public:
    virtual ~IOrvelParam() = default;
    virtual void SetAsString(const QString& value) = 0;
    virtual void SetAsInteger(int value) = 0;
    virtual void SetAsDateTime(plat::TDateTime value) = 0;
    // The parameter becomes null.
    virtual void Clear() = 0;
};

class IOrvelDataSet
{
public:
    virtual ~IOrvelDataSet() = default;
    // nullptr when there is no field of that name.
    virtual IOrvelField* FindField(const QString& name) = 0;
    // nullptr when there is no such parameter; a dataset that is not a query has none.
    virtual IOrvelParam* FindParam(const QString& name) { return nullptr; }
};

// nullptr when DataSet is nullptr, Name is empty or there is no such field / parameter.
IOrvelField* gloOrvelLib_FindField(IOrvelDataSet* DataSet, const QString& Name);
IOrvelParam* gloOrvelLib_FindParam(IOrvelDataSet* DataSet, const QString& Name);

// The field's value, or Default when there is no such field.
QString gloOrvelLib_FieldAsString(IOrvelDataSet* DataSet, const QString& Name, const QString& Default);
int gloOrvelLib_FieldAsInteger(IOrvelDataSet* DataSet, const QString& Name, int Default);
plat::TDateTime gloOrvelLib_FieldAsDateTime(IOrvelDataSet* DataSet, const QString& Name, plat::TDateTime Default);

// Set the parameter when it exists; a date-time of 0 makes it null.
void gloOrvelLib_SetParamString(IOrvelDataSet* DataSet, const QString& Name, const QString& Value);
void gloOrvelLib_SetParamInteger(IOrvelDataSet* DataSet, const QString& Name, int Value);
void gloOrvelLib_SetParamDateTime(IOrvelDataSet* DataSet, const QString& Name, plat::TDateTime Value);

// The item at Index, or nullptr when List is nullptr or Index lies outside the list.
template <class TList>
auto gloOrvelLib_GetListItem(const TList* List, qsizetype Index) -> std::remove_cvref_t<decltype((*List)[0])>
{
    if (!List || Index < 0 || Index >= static_cast<qsizetype>(List->size()))
        return nullptr;
    return (*List)[Index];
}

// The maximum length of a jig code field ("JIGUCD", "JIGUWARIGR"): 8, or 20
// with the settings' UserCode97. Another keyword is a programming error: it
// is shown in an error box and gives -1.
int gloOrvelLib_GetMaxLength(const QString& Keyword);
