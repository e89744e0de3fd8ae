/*
 * Collects the site switches that shape the plan module's statement texts into one TLqpSwitches
 * value, and answers which optional part columns are in use. Current reads most switches from the
 * settings object, UserCode29 and UserCode37 through LqpLoginUserCode, and the department mode
 * from the central module when it exists. The four Req flags come from IsRequiredBuhinko, which
 * hands the current settings to LqpIsRequiredBuhinko; that function takes every input as an
 * argument.
 */
#include "plan/module/lqp_switches.h"

#include "common/helvin_dm.h"
#include "platform/text.h"
#include "util/hv_setup.h"

TLqpLoginUserCodeFunc LqpLoginUserCode = &LoginUserCode;

TLqpSwitches TLqpSwitches::Current()
{
    const THVSetUp& setup = HVSetUp();
    TLqpSwitches s;
    s.Rate_use = setup.Rate_use;
    s.UserCode03 = setup.GetUserCode(3);
    s.UserCode12 = setup.GetUserCode(12);
    s.UserCode29 = LqpLoginUserCode(29);
    s.UserCode37 = LqpLoginUserCode(37);
    s.UserCode56 = setup.GetUserCode(56);
    s.UserCode71 = setup.GetUserCode(71);
    s.UserCode78 = setup.GetUserCode(78);
    s.UserCode82 = setup.GetUserCode(82);
    s.UserCode85 = setup.GetUserCode(85);
    s.UserCode90 = setup.GetUserCode(90);
    s.UserCode100 = setup.GetUserCode(100);
    s.BuhinLevelKanri = setup.BuhinLevelKanri;
    s.SectoralMode = HelvinDM ? HelvinDM->IsSectoralMode() : setup.GetUserCode(84);
    s.LQP_KNaiyou = setup.LQP_KNaiyou;
    s.LQP_KoteiBikou = setup.LQP_KoteiBikou;
    s.LQP_Memo = setup.LQP_Memo;
    s.LQP_BuhinBikou = setup.LQP_BuhinBikou;
    s.ReqSYONINZUMI = IsRequiredBuhinko(QStringLiteral("SYONINZUMI"));
    s.ReqBUHINMEMO = IsRequiredBuhinko(QStringLiteral("BUHINMEMO"));
    s.ReqTANTOCD = IsRequiredBuhinko(QStringLiteral("TANTOCD"));
    s.ReqBUSEQNOS = IsRequiredBuhinko(QStringLiteral("BUSEQNOS"));
    return s;
}

bool LqpIsRequiredBuhinko(const QString& FieldName, bool UserCode34, bool UserCode37, bool UserCode46,
                          bool LQP_BuhinMemo)
{
    // Upper-casing first makes the match case-blind, so "buhinmemo" reaches the BUHINMEMO branch.
    const QString name = plat::UpperCase(FieldName);
    if (name == u"SYONINZUMI")
        return UserCode46;
    if (name == u"BUHINMEMO")
        return UserCode34 || UserCode46 || !LQP_BuhinMemo;
    if (name == u"TANTOCD")
        return UserCode34;
    if (name == u"BUSEQNOS")
        return UserCode37;
    return false;
}

bool IsRequiredBuhinko(const QString& FieldName)
{
    const THVSetUp& setup = HVSetUp();
    return LqpIsRequiredBuhinko(FieldName, LqpLoginUserCode(34), LqpLoginUserCode(37), setup.GetUserCode(46),
                                setup.LQP_BuhinMemo);
}

bool LqpBuhinLevelKanriOf(bool UserCode37, bool UserCode49, bool UserCode63)
{
    return UserCode37 || UserCode49 || UserCode63;
}
