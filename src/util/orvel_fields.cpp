/*
 * Every reader and setter here goes through the two Find functions, so a null dataset, an empty
 * name or a missing field or parameter ends in one place: readers return the caller's Default and
 * setters write nothing. The dataset itself is reached only through IOrvelDataSet's virtual
 * lookups. The last function maps jig-code keywords to a field length taken from the settings.
 */
#include "util/orvel_fields.h"

#include "util/hv_setup.h"
#include "util/orvel_messages.h"

IOrvelField* gloOrvelLib_FindField(IOrvelDataSet* DataSet, const QString& Name)
{
    // The dataset's lookup is never asked for an empty name.
    if (!DataSet || Name.isEmpty())
        return nullptr;
    return DataSet->FindField(Name);
}

IOrvelParam* gloOrvelLib_FindParam(IOrvelDataSet* DataSet, const QString& Name)
{
    if (!DataSet || Name.isEmpty())
        return nullptr;
    return DataSet->FindParam(Name);
}

QString gloOrvelLib_FieldAsString(IOrvelDataSet* DataSet, const QString& Name, const QString& Default)
{
    const IOrvelField* field = gloOrvelLib_FindField(DataSet, Name);
    return field ? field->AsString() : Default;
}

int gloOrvelLib_FieldAsInteger(IOrvelDataSet* DataSet, const QString& Name, int Default)
{
    const IOrvelField* field = gloOrvelLib_FindField(DataSet, Name);
    return field ? field->AsInteger() : Default;
}

plat::TDateTime gloOrvelLib_FieldAsDateTime(IOrvelDataSet* DataSet, const QString& Name, plat::TDateTime Default)
{
    const IOrvelField* field = gloOrvelLib_FindField(DataSet, Name);
    return field ? field->AsDateTime() : Default;
}

void gloOrvelLib_SetParamString(IOrvelDataSet* DataSet, const QString& Name, const QString& Value)
{
    if (IOrvelParam* param = gloOrvelLib_FindParam(DataSet, Name))
        param->SetAsString(Value);
}

void gloOrvelLib_SetParamInteger(IOrvelDataSet* DataSet, const QString& Name, int Value)
{
    if (IOrvelParam* param = gloOrvelLib_FindParam(DataSet, Name))
        param->SetAsInteger(Value);
}

void gloOrvelLib_SetParamDateTime(IOrvelDataSet* DataSet, const QString& Name, plat::TDateTime Value)
{
    IOrvelParam* param = gloOrvelLib_FindParam(DataSet, Name);
    if (!param)
        return;
    // A zero date-time stands for no date: the parameter is made null rather than set to zero.
    if (Value == 0)
        param->Clear();
    else
        param->SetAsDateTime(Value);
}

int gloOrvelLib_GetMaxLength(const QString& Keyword)
{
    // The comparison is case-sensitive, so "jigucd" falls through to the error box.
    if (Keyword == u"JIGUCD" || Keyword == u"JIGUWARIGR")
        return HVSetUp().UserCode[97] ? 20 : 8;

    gloOrvelLib_MessageDlg(QStringLiteral("gloOrvelLib_GetMaxLength内で定義されていない Keyword が渡されました。\r\n"
                                          "  (Keyword : %1)")
                               .arg(Keyword),
                           mtError, {mbOK}, 0);
    // Callers must check for -1 before using the result as a length.
    return -1;
}
