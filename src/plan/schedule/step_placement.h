#pragma once

#include "platform/datetime.h"

class TCalendarContext;
class TKoutei;

// Placement of one process step on the calendars, once its neighbours have
// fixed where it may begin (forward) or end (backward). The date passes
// (TKeikaku::SaisouSaichi) call these for every step; the process-group
// passes call them again for grouped steps with GroupFlg set, which is the
// only case where a batch group adds up its members' minutes.
//
// The calendars, settings and master columns come from the calendar context
// of the step's plan (TKeikaku::CalendarContext); a step without a plan or a
// plan without a context raises. Day searches that cannot succeed raise
// ECalendarNoWorkDay. The step's NissuK is put back on every way out, an
// exception included.

// The earliest dates: from the candidate start in SaisouSt, writes SaisouSt
// and SaisouEd.
void CalcKouteiSaisou(TKoutei* Koutei, bool GroupFlg);
// The latest dates: from the candidate end in SaichiEd (and the fixed end in
// SaichiEdS, which the first allocation consumes), writes SaichiSt and
// SaichiEd.
void CalcKouteiSaichi(TKoutei* Koutei, bool GroupFlg);

// The gap after step Pred (its KankakuD days and KankakuT minutes), shared by
// the placement and the date passes.
// Forward from Pred's end T: with days, the day change of T's calendar date
// plus KankakuD days; then plus KankakuT minutes when 0 < KankakuT < 1440.
plat::TDateTime GapForward(const TCalendarContext& Ctx, const TKoutei& Pred, plat::TDateTime T);
// Backward from the successor's latest start T: first minus KankakuT minutes
// (0 < KankakuT < 1440); then, with days, the day change of T's working date
// minus KankakuD days, plus one day when T lies at or after the day change of
// its own calendar date. This is the suite's rule and not the exact mirror of
// the forward one (a successor latest at D 10:00 after one gap day lets the
// predecessor end at D 08:00).
plat::TDateTime GapBackward(const TCalendarContext& Ctx, const TKoutei& Pred, plat::TDateTime T);

// The context of the step's plan; raises when there is none.
TCalendarContext& PlacementContext(const TKoutei* Koutei);

// While one of these lives on the thread, the batch sums of the process
// groups are computed once per part and group number and kept (the date
// passes open one per run, when the minutes cannot change).
class TPlacementRunCache
{
public:
    TPlacementRunCache();
    ~TPlacementRunCache();
    TPlacementRunCache(const TPlacementRunCache&) = delete;
    TPlacementRunCache& operator=(const TPlacementRunCache&) = delete;
};
