#include "util/orvel_identity.h"

#include <QCoreApplication>

#include <algorithm>
#include <functional>

#include "util/hv_setup.h"
#include "util/orvel_fields.h"
#include "platform/machine_identity.h"
#include "platform/text.h"

QString gloOrvelLib_GetComputerName()
{
    return plat::MachineIdentity().ComputerName();
}

QString gloOrvelLib_GetMacAddress()
{
    return plat::MachineIdentity().MacAddress();
}

QString gloOrvelLib_GetWindowsUserName()
{
    return plat::MachineIdentity().UserName();
}

QString gloOrvelLib_GetExeFileName()
{
    return plat::MachineIdentity().ExeFileName();
}

QString gloOrvelLib_GetExeVersion()
{
    return plat::MachineIdentity().ExeVersion();
}

QStringList gloOrvelLib_CommandLineParams()
{
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::arguments().mid(1);
}

QString gloOrvelLib_GetLoginTantoCD()
{
    return gloOrvelLib_GetLoginTantoCD(gloOrvelLib_CommandLineParams());
}

QString gloOrvelLib_GetLoginTantoCD(const QStringList& Params)
{
    return gloOrvelLib_FormatTantoCD(Params.value(0));
}

QString gloOrvelLib_FormatTantoCD(const QString& Code)
{
    if (plat::Trim(Code).isEmpty())
        return QString();

    const THVSetUp& setup = HVSetUp();
    const int length = std::max(setup.TantoCDLength, 6);
    const QChar fill = setup.TantoCDBlock == 1 ? u'0' : u' ';
    const int justify = setup.TantoCDJustify;

    if (justify == 1)
        return plat::Copy(Code, 1, length);
    if (justify != 0 && justify != 2)
        return QString();

    const QString t = plat::Trim(plat::Copy(Code, 1, length));
    int number = 0;
    // Only a number written the way it would be printed (no sign but "-", no
    // leading zeros) is filled with the block character; codes such as 00123
    // or A12 keep their own form.
    if (plat::TryStrToInt(t, number) && plat::IntToStr(number) == t)
        return t.rightJustified(length, fill);
    if (justify == 2)
        return t.rightJustified(length, u' ');
    return t;
}

void gloOrvelLib_SetAuditParams(IOrvelDataSet* DataSet)
{
    if (!DataSet)
        return;
    const std::pair<const char*, std::function<QString()>> values[] = {
        {"PCNAME", gloOrvelLib_GetComputerName},
        {"MACADDRESS", gloOrvelLib_GetMacAddress},
        {"USERNAME", gloOrvelLib_GetWindowsUserName},
        {"EXENAME", gloOrvelLib_GetExeFileName},
        {"VERSION", gloOrvelLib_GetExeVersion},
        {"TANTOCD", [] { return gloOrvelLib_GetLoginTantoCD(); }},
    };
    for (const char* prefix : {"INP", "UPD"}) {
        for (const auto& [name, value] : values) {
            if (IOrvelParam* param = gloOrvelLib_FindParam(DataSet, QString::fromLatin1(prefix) + QString::fromLatin1(name)))
                param->SetAsString(value());
        }
    }
}

bool gloOrvelLib_HasParam(const QString& Switch, bool IgnoreCase)
{
    return gloOrvelLib_HasParam(Switch, IgnoreCase, gloOrvelLib_CommandLineParams());
}

bool gloOrvelLib_HasParam(const QString& Switch, bool IgnoreCase, const QStringList& Params)
{
    const QString wanted = IgnoreCase ? plat::UpperCase(Switch) : Switch;
    for (const QString& param : Params) {
        if ((IgnoreCase ? plat::UpperCase(param) : param) == wanted)
            return true;
    }
    return false;
}
