// The checks of the central data module that decide whether a result or a
// purchase may still be entered for a date.

#include "common/helvin_dm.h"

#include <cmath>

#include "common/helvin_dm_legacy.h"
#include "component/hv_query.h"
#include "platform/date_format.h"
#include "platform/format_settings.h"
#include "platform/text.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"
#include "util/orvel_dates.h"
#include "util/orvel_messages.h"

namespace {

// An input period: first and last day, with the HHMM times on them.
struct TInputPeriod
{
    // DateS and DateE are read only as whole days by InPeriod, through DayOf. TimeS and TimeE are
    // HHMM integers, so 8:30 is stored as 830.
    plat::TDateTime DateS = 0, DateE = 0;
    int TimeS = 0, TimeE = 0;
};

// The server's setting keys of one kind of period.
struct TPeriodKeys
{
    // The setting named by Kikan switches the period check on only when its text is exactly "1";
    // any other text turns it off.
    const char* Kikan;
    const char* DateS;
    const char* TimeS;
    const char* DateE;
    const char* TimeE;
};
// Used by JisekiDateCheck; the purchase keys below are used by SiireDateCheck.
const TPeriodKeys kResultKeys{"JISKIKAN", "JISDATES", "JISTIMES", "JISDATEE", "JISTIMEE"};
const TPeriodKeys kPurchaseKeys{"GAIKIKAN", "GAIDATES", "GAITIMES", "GAIDATEE", "GAITIMEE"};

// floor drops the time-of-day fraction, so 45000.75 becomes day 45000.
plat::TDateTime DayOf(plat::TDateTime Value)
{
    return std::floor(Value);
}

// An HHMM time as a fraction of a day.
plat::TDateTime HHMMToDay(int HHMM)
{
    // Integer division splits HHMM into hours and minutes. For example, 830 gives 8*60+30 = 510
    // minutes, and 510/1440 is about 0.354 of a day.
    return (HHMM / 100 * 60 + HHMM % 100) / 1440.0;
}

// An HHMM time with more than 59 minutes carried into the hours (0790 gives 830).
int HHMMNormalized(int HHMM)
{
    // For 790 this gives 7*60+90 = 510 minutes, and then 510/60*100 + 510%60 = 830.
    const int minutes = HHMM / 100 * 60 + HHMM % 100;
    return minutes / 60 * 100 + minutes % 60;
}

// The text after "=" of the server's setting Key; empty when there is none.
QString ServerSetting(THelvinDM& DM, const char* Key)
{
    // The shared setting query is closed before its parameter is rebound and closed again
    // afterwards, so every caller finds it closed. A missing row gives an empty string.
    THVQuery& q = DM.Legacy().queSelSettingValue();
    q.Close();
    q.ParamByName(QStringLiteral("KEY"))->SetAsString(QString::fromLatin1(Key));
    q.Open();
    const QString value = q.Eof() ? QString() : q.FieldByName(QStringLiteral("VALUE"))->AsString();
    q.Close();
    return value;
}

// A server setting's date, read with the date format "YYYY/MM/DD" of a local
// copy of the format settings (other threads read the shared ones).
plat::TDateTime ServerDate(THelvinDM& DM, const char* Key)
{
    plat::TFormatSettings settings = plat::FormatSettings();
    settings.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    settings.DateSeparator = u'/';
    return plat::StrToDate(ServerSetting(DM, Key), settings);
}

int ServerTime(THelvinDM& DM, const char* Key)
{
    // Commas are stripped before parsing. Text that does not parse, including a missing setting,
    // falls back to 0, which is midnight.
    return plat::StrToIntDef(ServerSetting(DM, Key).remove(u','), 0);
}

// Each of the four settings is a separate round trip through ServerSetting.
TInputPeriod ServerPeriod(THelvinDM& DM, const TPeriodKeys& Keys)
{
    TInputPeriod p;
    p.DateS = ServerDate(DM, Keys.DateS);
    p.TimeS = ServerTime(DM, Keys.TimeS);
    p.DateE = ServerDate(DM, Keys.DateE);
    p.TimeE = ServerTime(DM, Keys.TimeE);
    return p;
}

QString PeriodText(const TInputPeriod& p, const QString& Pattern)
{
    // The HHMM times are added as day fractions, so a pattern with hh:nn shows them. A date-only
    // pattern shows just the days.
    return gloOrvelLib_FormatDate(Pattern, p.DateS + HHMMToDay(p.TimeS)) +
           gloOrvelLib_GetCaption(QStringLiteral("WAVEDASH")) +
           gloOrvelLib_FormatDate(Pattern, p.DateE + HHMMToDay(p.TimeE));
}

// Whether ckDate (whole day) and ckTime lie inside the period; TimeS and
// TimeE are compared as given.
bool InPeriod(const TInputPeriod& p, plat::TDateTime ckDate, int ckTime)
{
    // For example, take DateS day 100 with TimeS 900 and DateE day 102 with TimeE 1730. Day 100 at
    // 845 fails, day 101 at any time passes, and day 102 at 1800 fails. A ckTime of -1 checks the
    // days only.
    const plat::TDateTime day = DayOf(ckDate);
    if (day < DayOf(p.DateS) || day > DayOf(p.DateE))
        return false;
    if (ckTime == -1)
        return true;
    // Times are compared as HHMM integers, so both sides must be in the same form. SiireDateCheck
    // normalizes the period's times before calling this for that reason.
    if (day == DayOf(p.DateS) && ckTime < p.TimeS)
        return false;
    if (day == DayOf(p.DateE) && ckTime > p.TimeE)
        return false;
    return true;
}

// The message of a blocked result: inspection or completion, in the resource
// store's rule wording.
QString KanryoMessage(bool Inspection)
{
    // Resource rule type 1 selects the hyphenated caption keys; any other type selects the
    // underscore ones.
    const bool rule1 = HVResource().RuleType() == 1;
    if (Inspection)
        return gloOrvelLib_GetCaption(rule1 ? QStringLiteral("MES-KENSYUKAN") : QStringLiteral("MES_KENSYUKAN"));
    return gloOrvelLib_GetCaption(rule1 ? QStringLiteral("MES-KATAKAN") : QStringLiteral("MES_KATAKAN"));
}

void ShowKanryoError(const QString& Text)
{
    gloOrvelLib_MessageDlg(Text, mtError, {mbOK}, 0);
}

// The dates the rule value Ymd asks for, inspection first: 1 completion,
// 2 inspection, 3 both.
bool WantsInspection(int Ymd)
{
    // A Ymd of 0 or any value outside 1 to 3 asks for neither date, so nothing blocks.
    return Ymd == 2 || Ymd == 3;
}
bool WantsCompletion(int Ymd)
{
    return Ymd == 1 || Ymd == 3;
}

// The order's inspection and completion dates on qCheck, false when the order
// is not there. qCheck is closed afterwards.
bool ReadOrderDates(THelvinDM& DM, const QStringList& Lines, const QString& SeizoNo, plat::TDateTime& KensyuYmd,
                    plat::TDateTime& KanryoYmd)
{
    // The shared qCheck query gets its SQL replaced. A missing order yields 0 for both dates, and
    // the blocks lambdas treat 0 as unset.
    THVQuery& q = *DM.qCheck();
    q.Close();
    q.SQL().SetLines(Lines);
    q.ParamByName(QStringLiteral("SEIZONO"))->SetAsString(SeizoNo);
    q.Open();
    const bool found = !q.Eof();
    KensyuYmd = found ? q.FieldByName(QStringLiteral("KENSYUYMD"))->AsDateTime() : 0;
    KanryoYmd = found ? q.FieldByName(QStringLiteral("KANRYOYMD"))->AsDateTime() : 0;
    q.Close();
    return found;
}

const QStringList& OrderDateLines()
{
    // The static list is built on the first call and shared by JisekiKanryoCheck3 and both
    // overloads of JisekiKanryoCheck4.
    static const QStringList lines = {
        QStringLiteral(" SELECT KENSYUYMD          "), QStringLiteral("       ,KANRYOYMD          "),
        QStringLiteral("   FROM SEIZOMST           "), QStringLiteral("  WHERE SEIZONO = :SEIZONO ")};
    return lines;
}

} // namespace

// With UseServer, the server's switch overwrites the shared setup's JisekInp, so later calls
// without UseServer keep that switch but use the local period. JisekInpKikanStr is filled whenever
// the check is on, even when the date fails, so callers can show the allowed period. It is left
// untouched when the check is off.
bool THelvinDM::JisekiDateCheck(plat::TDateTime ckDate, int ckTime, bool UseServer)
{
    THVSetUp& setUp = ::HVSetUp();
    if (UseServer)
        setUp.JisekInp = ServerSetting(*this, kResultKeys.Kikan) == QStringLiteral("1");
    if (!setUp.JisekInp)
        return true;
    const TInputPeriod p = UseServer ? ServerPeriod(*this, kResultKeys)
                                     : TInputPeriod{setUp.JisekInpDateS, setUp.JisekInpDateE, setUp.JisekInpTimeS,
                                                    setUp.JisekInpTimeE};
    JisekInpKikanStr = PeriodText(p, QStringLiteral("yyyy/mm/dd hh:nn"));
    return InPeriod(p, ckDate, ckTime);
}

// This overload always reads the server and leaves setUp.JisekInp alone. It compares full
// date-times, so TimeS 900 adds 0.375 to DateS. Both ends are inclusive.
bool THelvinDM::JisekiDateCheck(plat::TDateTime ckDateTime)
{
    if (ServerSetting(*this, kResultKeys.Kikan) != QStringLiteral("1"))
        return true;
    const TInputPeriod p = ServerPeriod(*this, kResultKeys);
    JisekInpKikanStr = PeriodText(p, QStringLiteral("yyyy/mm/dd hh:nn"));
    return !(ckDateTime < p.DateS + HHMMToDay(p.TimeS) || ckDateTime > p.DateE + HHMMToDay(p.TimeE));
}

// ckTime is ignored: only whole days are compared against the local purchase period. The date-only
// text goes to JisekInpKikanStr2.
bool THelvinDM::JisekiDateCheck2(plat::TDateTime ckDate, int ckTime)
{
    (void)ckTime;
    const THVSetUp& setUp = ::HVSetUp();
    if (!setUp.GaiInp)
        return true;
    const TInputPeriod p{setUp.GaiInpDateS, setUp.GaiInpDateE, setUp.GaiInpTimeS, setUp.GaiInpTimeE};
    JisekInpKikanStr2 = PeriodText(p, QStringLiteral("yyyy/mm/dd"));
    return InPeriod(p, ckDate, -1);
}

// The server switch is written back to setUp.GaiInp, as JisekiDateCheck does with JisekInp. Both
// texts are built before normalization, which leaves them unchanged because HHMMToDay already
// counts overflowing minutes.
bool THelvinDM::SiireDateCheck(plat::TDateTime ckDate, int ckTime, bool UseServer)
{
    THVSetUp& setUp = ::HVSetUp();
    if (UseServer)
        setUp.GaiInp = ServerSetting(*this, kPurchaseKeys.Kikan) == QStringLiteral("1");
    if (!setUp.GaiInp)
        return true;
    TInputPeriod p = UseServer ? ServerPeriod(*this, kPurchaseKeys)
                               : TInputPeriod{setUp.GaiInpDateS, setUp.GaiInpDateE, setUp.GaiInpTimeS,
                                              setUp.GaiInpTimeE};
    JisekInpKikanStr = PeriodText(p, QStringLiteral("yyyy/mm/dd hh:nn"));
    JisekInpKikanStr2 = PeriodText(p, QStringLiteral("yyyy/mm/dd"));
    // After normalization, a stored 790 compares as 830 against ckTime.
    p.TimeS = HHMMNormalized(p.TimeS);
    p.TimeE = HHMMNormalized(p.TimeE);
    return InPeriod(p, ckDate, ckTime);
}

bool THelvinDM::SiireDateCheck(plat::TDateTime ckDate, bool TimeCheck)
{
    int ckTime = -1;
    if (TimeCheck) {
        // The day fraction is rounded to whole seconds first, so float error cannot turn 14:24
        // into 14:23. For example, 0.6 of a day is 51840 s, which is 864 minutes, giving HHMM
        // 1424.
        const int minutes = static_cast<int>(std::lround((ckDate - DayOf(ckDate)) * 1440.0 * 60.0)) / 60;
        ckTime = minutes / 60 * 100 + minutes % 60;
    }
    // This overload always uses the server period. TimeCheck false passes -1, so only days are
    // compared.
    return SiireDateCheck(DayOf(ckDate), ckTime, true);
}

bool THelvinDM::JisekiSyukinDataCheck(bool InsertFlg, const QString& TantoCD, plat::TDateTime YmdS,
                                      QString& ErrorMsg)
{
    ErrorMsg.clear();
    const THVSetUp& setUp = ::HVSetUp();
    // Setup flag 57 switches the daily-report check on; when it is off every result is allowed.
    if (!setUp.UserCode[57])
        return true;
    // A time before the day change belongs to the working day before.
    plat::TDateTime day = DayOf(YmdS);
    // Only DayChgTime's time-of-day is used. With a 6:00 change (fraction 0.25), a YmdS of 3:00 on
    // day 100 counts as day 99.
    if (YmdS < day + (setUp.DayChgTime - DayOf(setUp.DayChgTime)))
        day -= 1;

    THVQuery& q = *qCheck();
    q.Close();
    // An insert is blocked by reports flagged 1 or 2; a change is blocked only by flag 2.
    q.SQL().SetLines({QStringLiteral(" SELECT COUNT(*)  CNT                  "),
                      QStringLiteral("   FROM SYUKINDATA                     "),
                      QStringLiteral("  WHERE TANTOCD          = :TANTOCD    "),
                      QStringLiteral("    AND TRUNC(SYUKINYMD) = TRUNC(:YMD) "),
                      InsertFlg ? QStringLiteral("    AND SYONINFLG IN (1,2) ")
                                : QStringLiteral("    AND SYONINFLG = 2 ")});
    q.ParamByName(QStringLiteral("TANTOCD"))->SetAsString(TantoCD);
    q.ParamByName(QStringLiteral("YMD"))->SetAsDateTime(day);
    q.Open();
    const bool reported = !q.Eof() && q.FieldByName(QStringLiteral("CNT"))->AsInteger() > 0;
    q.Close();
    if (!reported)
        return true;
    ErrorMsg = InsertFlg ? QStringLiteral("日報入力済みなので、実績を登録できません。")
                         : QStringLiteral("日報承認されているので、実績を変更できません。");
    return false;
}

// The rule comes from KataKanJiseki and the dates wanted from KataKanJisekiYmd. Rule 0 is off,
// rule 1 blocks from the day-change time of the day after the date, and rule 2 blocks once the
// date is set. Other rule values never block. Dates of 0 never block.
bool THelvinDM::JisekiKanryoCheck(plat::TDateTime ckDate, const QString& seizono, bool DispDialog)
{
    pubErrorMessage.clear();
    const THVSetUp& setUp = ::HVSetUp();
    const int rule = setUp.KataKanJiseki;
    const int ymd = setUp.KataKanJisekiYmd;
    if (rule == 0)
        return true;
    plat::TDateTime kensyu = 0, kanryo = 0;
    ReadOrderDates(*this, {QStringLiteral("SELECT KENSYUYMD,KANRYOYMD  FROM SEIZOMST WHERE SEIZONO= :SEIZONO ")},
                   seizono, kensyu, kanryo);
    const plat::TDateTime dayChange = setUp.DayChgTime - DayOf(setUp.DayChgTime);
    // Rule 1 blocks from the day after the date, at the day-change time.
    auto blocks = [&](plat::TDateTime date) {
        if (date == 0)
            return false;
        if (rule == 1)
            return ckDate >= DayOf(date) + 1 + dayChange;
        return rule == 2;
    };
    bool inspection = false;
    // Inspection is tested first. When it blocks, completion is not looked at and the inspection
    // message is used.
    if (WantsInspection(ymd) && blocks(kensyu))
        inspection = true;
    else if (!(WantsCompletion(ymd) && blocks(kanryo)))
        return true;
    pubErrorMessage = KanryoMessage(inspection);
    if (DispDialog)
        ShowKanryoError(pubErrorMessage);
    return false;
}

bool THelvinDM::JisekiKanryoCheck2(plat::TDateTime ckDate, const QString& SEIZONO, bool DispDlg)
{
    // The case number is discarded; only the pass/fail result and pubErrorMessage remain.
    int kanryoCase = -1;
    return JisekiKanryoCheck3(ckDate, SEIZONO, kanryoCase, DispDlg);
}

bool THelvinDM::JisekiKanryoCheck3(plat::TDateTime ckDate, const QString& SEIZONO, int& KanryoCase, bool DispDlg)
{
    KanryoCase = -1;
    pubErrorMessage.clear();
    const THVSetUp& setUp = ::HVSetUp();
    // The rule is taken from KataKanryo, not KataKanKoutei. An order that is missing passes with
    // KanryoCase -1.
    if (setUp.KataKanryo <= 0)
        return true;
    plat::TDateTime kensyu = 0, kanryo = 0;
    if (!ReadOrderDates(*this, OrderDateLines(), SEIZONO, kensyu, kanryo))
        return true;
    QString msg;
    // The dialog is suppressed inside MainProc and shown here, so it appears once.
    JisekiKanryoCheck4_MainProc(ckDate, kanryo, kensyu, setUp.KataKanryo, setUp.KataKanryoYmd, KanryoCase, msg,
                                false);
    pubErrorMessage = msg;
    if (DispDlg && !msg.isEmpty())
        ShowKanryoError(msg);
    return msg.isEmpty();
}

// The caller supplies both dates. The rule comes from KataKanKoutei through BeforProc, and when
// the rule is off KanryoCase is -1 with an empty Msg.
bool THelvinDM::JisekiKanryoCheck4(plat::TDateTime ckDate, plat::TDateTime KanryoYmd, plat::TDateTime KensyYmd,
                                   int& KanryoCase, QString& Msg, bool DispDlg)
{
    int rule = 0, ymd = 0;
    if (!JisekiKanryoCheck4_BeforProc(rule, ymd, KanryoCase)) {
        Msg.clear();
        return true;
    }
    return JisekiKanryoCheck4_MainProc(ckDate, KanryoYmd, KensyYmd, rule, ymd, KanryoCase, Msg, DispDlg);
}

bool THelvinDM::JisekiKanryoCheck4(plat::TDateTime ckDate, const QString& SEIZONO, int& KanryoCase, QString& Msg,
                                   bool DispDlg)
{
    int rule = 0, ymd = 0;
    Msg.clear();
    if (!JisekiKanryoCheck4_BeforProc(rule, ymd, KanryoCase))
        return true;
    plat::TDateTime kensyu = 0, kanryo = 0;
    if (!ReadOrderDates(*this, OrderDateLines(), SEIZONO, kensyu, kanryo))
        return true;
    return JisekiKanryoCheck4_MainProc(ckDate, kanryo, kensyu, rule, ymd, KanryoCase, Msg, DispDlg);
}

// Resets KanryoCase to -1 before any check. A return of false means the rule is off, and callers
// pass without reading dates.
bool THelvinDM::JisekiKanryoCheck4_BeforProc(int& KataKanryoKoutei, int& KataKanryoKouteiYmd, int& KanryoCase)
{
    KanryoCase = -1;
    const THVSetUp& setUp = ::HVSetUp();
    KataKanryoKoutei = setUp.KataKanKoutei;
    KataKanryoKouteiYmd = setUp.KataKanKouteiYmd;
    return KataKanryoKoutei > 0;
}

bool THelvinDM::JisekiKanryoCheck4_MainProc(plat::TDateTime ckDate, plat::TDateTime KanryoYmd,
                                            plat::TDateTime KensyYmd, int KataKanryoKoutei, int KataKanryoKouteiYmd,
                                            int& KanryoCase, QString& Msg, bool DispDlg)
{
    // KanryoCase stays as the caller set it when nothing blocks. The BeforProc path and
    // JisekiKanryoCheck3 both preset it to -1.
    Msg.clear();
    // Rule 1 blocks as soon as ckDate lies after the date, rule 2 once it is set.
    auto blocks = [&](plat::TDateTime date) {
        if (date == 0)
            return false;
        if (KataKanryoKoutei == 1)
            return date < ckDate;
        return KataKanryoKoutei == 2;
    };
    // KanryoCase is 1 for inspection and 2 for completion under rule 1, and 3 and 4 under rule 2.
    // Other rules never block, so they never set a case.
    const int caseBase = KataKanryoKoutei == 1 ? 1 : 3;
    if (WantsInspection(KataKanryoKouteiYmd) && blocks(KensyYmd)) {
        KanryoCase = caseBase;
        Msg = KanryoMessage(true);
    } else if (WantsCompletion(KataKanryoKouteiYmd) && blocks(KanryoYmd)) {
        KanryoCase = caseBase + 1;
        Msg = KanryoMessage(false);
    }
    if (DispDlg && !Msg.isEmpty())
        ShowKanryoError(Msg);
    return Msg.isEmpty();
}

// Returns false at once for a missing query, a date of 0 or less, or an empty SICD. Otherwise it
// first checks the Oracle dictionary view ALL_OBJECTS for a SIIRESUMDATA table owned by the
// setup's user. The name is upper-cased to match how the dictionary stores unquoted names.
bool THelvinDM::SimekirizumiCheck(THVQuery* ckQuery, plat::TDateTime ckDate, const QString& ckSICD,
                                  plat::TDateTime& SIENDYMD)
{
    SIENDYMD = 0;
    if (!ckQuery || ckDate <= 0 || ckSICD.isEmpty())
        return false;
    THVQuery& q = *ckQuery;
    q.Close();
    q.SQL().SetLines({QStringLiteral(" SELECT OWNER                  "), QStringLiteral("       ,OBJECT_NAME            "),
                      QStringLiteral("       ,OBJECT_TYPE            "), QStringLiteral("   FROM ALL_OBJECTS            "),
                      QStringLiteral("  WHERE OWNER       = :USERNM  "), QStringLiteral("    AND OBJECT_TYPE = :OBJTYPE "),
                      QStringLiteral("    AND OBJECT_NAME = :OBJNM   ")});
    q.ParamByName(QStringLiteral("USERNM"))->SetAsString(::HVSetUp().UserName.toUpper());
    q.ParamByName(QStringLiteral("OBJTYPE"))->SetAsString(QStringLiteral("TABLE"));
    q.ParamByName(QStringLiteral("OBJNM"))->SetAsString(QStringLiteral("SIIRESUMDATA"));
    q.Open();
    const bool hasTable = !q.Eof();
    q.Close();
    if (!hasTable)
        return false;

    // The same query object is reused: it was closed above, and its SQL and parameters are
    // replaced here.
    q.SQL().SetLines({QStringLiteral(" SELECT SSSEQNO            "), QStringLiteral("       ,SICD               "),
                      QStringLiteral("       ,SISTARTYMD         "), QStringLiteral("       ,SIENDYMD           "),
                      QStringLiteral("       ,SIMEBI             "), QStringLiteral("   FROM SIIRESUMDATA       "),
                      QStringLiteral("  WHERE SICD = :SICD       "), QStringLiteral("    AND SISTARTYMD <= :YMD "),
                      QStringLiteral("    AND SIENDYMD   >= :YMD "), QStringLiteral(" ORDER BY SSSEQNO          ")});
    q.ParamByName(QStringLiteral("SICD"))->SetAsString(ckSICD);
    q.ParamByName(QStringLiteral("YMD"))->SetAsDateTime(ckDate);
    q.Open();
    // True means ckDate falls inside a period of SICD. SIENDYMD comes from the row with the lowest
    // SSSEQNO, and stays 0 when there is no such row.
    const bool closed = !q.Eof();
    if (closed)
        SIENDYMD = q.FieldByName(QStringLiteral("SIENDYMD"))->AsDateTime();
    q.Close();
    return closed;
}
