// Working-day and shift-time calculations of the plan data module: supplier
// working days and shifts, the delivery date of an outsourced step, the
// start and end of a step on a person's or process calendar, and the search
// for the lowest overtime level an order's schedule needs.

#include "plan/module/dam_lqpdm.h"

#include <cmath>

#include "common/calendar_context.h"
#include "common/calendar_read.h"
#include "common/calendar_tbl.h"
#include "common/helvin_dm.h"
#include "common/kotei_lib.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/schedule/work_time_alloc.h"
#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/datetime.h"
#include "util/hv_setup.h"

namespace {

TCalendarTbl& StoreOf(TCalendarTbl* Own)
{
    if (Own)
        return *Own;
    if (HelvinDM && HelvinDM->CalendarTbl())
        return *HelvinDM->CalendarTbl();
    throw Exception(QStringLiteral("No calendar store"));
}

// The supplier's day code as the store's month getter gives it: a day past
// the end of a short month text, or a month the store cannot give, is blank.
QChar GaicyuDayCode(TCalendarTbl& Store, const QString& SiCD, int Day)
{
    int y = 0, m = 0, d = 0;
    plat::DecodeDate(static_cast<double>(Day), y, m, d);
    QString month;
    try {
        month = Store.GetGaicyuCal(SiCD, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m));
    } catch (const Exception&) {
        month.clear();
    }
    return d - 1 < month.size() ? month.at(d - 1) : QChar(u' ');
}

// HHMM of a day-change time.
int HHMMOf(plat::TDateTime Value)
{
    return caltime::HHMM(Value);
}

struct TShift
{
    int Start = 0;
    int End = 0;
    int DeliveryEnd = 0; // the end a delivery takes
};

// Period 1 of the supplier pattern of the day's code; '#' and blank take
// pattern 0, and the day-change times when pattern 0 has no start.
TShift GaicyuShift(TCalendarTbl& Store, const QString& SiCD, int Day)
{
    const QChar code = GaicyuDayCode(Store, SiCD, Day);
    TShift s;
    if (code == QLatin1Char('#') || code == QLatin1Char(' ')) {
        const TTimePeriod& p = Store.GTimeRecTbl[0].Periods[1];
        const THVSetUp& setup = HVSetUp();
        s.Start = p.TIMES != 0 ? p.TIMES : HHMMOf(setup.DayChgTime);
        s.End = p.TIMES != 0 ? p.TIMEE : HHMMOf(setup.DayChgTimeE);
        s.DeliveryEnd = p.TIMEE != 0 ? p.TIMEE : HHMMOf(setup.DayChgTimeE);
        return s;
    }
    // Digits and lower-case letters name their own patterns, as in the
    // store's getters; anything unknown reads as the default pattern.
    int n = TCalendarTbl::PTCDToInt(code);
    if (n < 0 || n >= TimeRecPatternCount)
        n = 0;
    const TTimePeriod& p = Store.GTimeRecTbl[static_cast<size_t>(n)].Periods[1];
    s.Start = p.TIMES;
    s.End = p.TIMEE;
    s.DeliveryEnd = p.TIMEE;
    return s;
}

} // namespace

plat::TDateTime TdamLQPDM::KadoubiGet(const QString& GaiCD, plat::TDateTime StartDate, int KadoulNisuu)
{
    if (KadoulNisuu <= 0)
        return StartDate;
    TCalendarTbl& store = StoreOf(CalendarStore);
    const int first = caltime::DayOf(StartDate);
    const double timeOfDay = StartDate - std::trunc(StartDate);
    int day = first;
    int counted = 0;
    for (int examined = 1;; ++examined, ++day) {
        if (GaicyuDayCode(store, GaiCD, day) != QLatin1Char('#'))
            ++counted;
        if (counted >= KadoulNisuu || examined >= 100)
            break;
    }
    return static_cast<double>(day) + timeOfDay;
}

void TdamLQPDM::DecodeGaicyuTime(const QString& SiCD, plat::TDateTime GaicyuDate, int& startTime, int& endTime)
{
    const TShift s = GaicyuShift(StoreOf(CalendarStore), SiCD, caltime::DayOf(GaicyuDate));
    startTime = s.Start;
    endTime = s.End;
}

bool TdamLQPDM::CalcDeliveryDate(const QString& SiCD, plat::TDateTime HacyuYmd, int Days, plat::TDateTime& HacyuS,
                                 plat::TDateTime& Delivery, QString& ErrMsg)
{
    const plat::TDateTime calEnd = HelvinDM ? HelvinDM->CalEndDate : StoreOf(CalendarStore).ZensyaCalEnd;
    if (ErrorCheckCalDate(HacyuYmd, calEnd, ErrMsg))
        return false;
    TCalendarTbl& store = StoreOf(CalendarStore);
    // The order day only: a time of day on HacyuYmd would shift both moments.
    const int day = caltime::DayOf(HacyuYmd);
    const TShift s = GaicyuShift(store, SiCD, day);
    const plat::TDateTime start = static_cast<double>(day) + gloKoteiLib_IntToTime(s.Start);
    plat::TDateTime delivery = 0;
    if (Days > 0) {
        const int count = s.Start > s.End ? Days + 1 : Days;
        delivery = std::trunc(KadoubiGet(SiCD, static_cast<double>(day), count)) + gloKoteiLib_IntToTime(s.DeliveryEnd);
    }
    HacyuS = start;
    Delivery = delivery;
    return true;
}

void TdamLQPDM::GetStart(TKoutei* Koutei, plat::TDateTime& StartDate, plat::TDateTime& EndDate,
                         const QString& Kouteicd, int Kousu, const QString& TantoCD)
{
    TKeikaku* order = Koutei && Koutei->ParentKeikaku() ? Koutei->ParentKeikaku() : Keikaku();
    const int level = order ? order->ZangyoLevel : 0;
    TCalendarContext ctx(StoreOf(CalendarStore));
    plat::TDateTime start = StartDate;
    plat::TDateTime end = EndDate;
    try {
        AllocateWorkTimeForward(ctx, level, start, end, Kouteicd, Kousu, TantoCD);
    } catch (const ECalendarNoWorkDay&) {
        const QString who = TantoCD.isEmpty() ? Kouteicd : TantoCD;
        throw ECalendarNoWorkDay(QStringLiteral("No working time in the calendar of \"%1\" from %2 on")
                                     .arg(who, plat::DateTimeToStr(StartDate)),
                                 who, caltime::DayOf(StartDate));
    }
    StartDate = start;
    EndDate = end;
}

void TdamLQPDM::AutoCalcSaisouSaichi(TKeikaku* /*AKeikaku*/, bool AutoKyusyutsu, int ZangyoMax, int& ZangyoLV,
                                     bool& KyusyutsuKbn, QString& ErrMsg)
{
    TKeikaku* order = Keikaku();
    if (!order)
        return;
    const plat::TDateTime sysDate = HelvinDM ? HelvinDM->GetSysDate() : plat::Now();
    KyusyutsuKbn = false;
    const int n = ZangyoLV;
    bool failed = false;
    // One trial: true when it ends the search (a consistent schedule or a
    // failed calculation).
    auto trial = [&](int Level, bool Holiday) {
        order->ZangyoLevel = Level;
        order->KYUSYUTSUKBN = Holiday ? 1 : 0;
        if (!order->SaisouSaichi(sysDate, dusHelvin, ErrMsg, false)) {
            failed = true;
            return true;
        }
        int b = 0, k = 0;
        return !order->CheckReverseSaisouSaichi(b, k);
    };
    if (!AutoKyusyutsu) {
        for (int l = 0; l <= ZangyoMax; ++l) {
            ZangyoLV = l;
            if (trial(l, false))
                return;
        }
        return;
    }
    for (int l = 0; l <= n; ++l) {
        ZangyoLV = l;
        if (trial(l, false))
            return;
    }
    KyusyutsuKbn = true;
    for (int l = 0; l <= ZangyoMax; ++l) {
        ZangyoLV = l;
        if (trial(l, true) || failed)
            return;
    }
}
