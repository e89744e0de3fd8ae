// Date passes of synthetic orders: chains in parts, diamonds of links across
// parts, links from later parts (so the sweeps repeat), minute, day-based and
// outsourced steps, gaps, simultaneous runs and deadlines, over a year of
// calendars with holidays. Prints "steps N median_ms X" per size.
//
//   qtx-bench-schedule [--steps N]

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/calendar_context.h"
#include "common/calendar_tbl.h"
#include "common/time_pattern.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/datetime.h"
#include "util/hv_setup.h"

namespace {

// Resets Rec, then refills it through the builder as a table pattern named "P" with one numbered
// period per pair, numbered from 1 in the order given; Finish closes the build after the last
// period.
void Pattern(TTimeRec& Rec, TTimeRecTblCheckKind Kind, const std::vector<std::pair<int, int>>& Periods)
{
    TimeRecReset(Rec);
    TTimeRecBuilder b(Rec, Kind, 480, trrTable);
    b.Start(QStringLiteral("P"));
    int j = 1;
    for (const auto& p : Periods)
        b.AddPeriod(j++, p.first, p.second, QStringLiteral("0"), 1);
    b.Finish();
}

// Loads the 2024 year into Store and fills it with three time patterns and, per month, eight
// process calendars K0 to K7, the first three of which are also the outsourced calendars S0 to S2.
void FillCalendars(TCalendarTbl& Store)
{
    Store.PrepareLoad(2024);
    Pattern(Store.TTimeRecTbl[0], tckTanto, {{800, 1200}, {1300, 1700}});
    Pattern(Store.TTimeRecTbl[1], tckTanto, {{800, 1200}, {1300, 1700}, {1700, 1900}});
    Pattern(Store.GTimeRecTbl[0], tckSiire, {{800, 1700}});
    // A fixed seed gives the same random holidays on every run, so timings of different runs stay
    // comparable.
    std::mt19937 rng(7);
    for (int m = 1; m <= 12; ++m) {
        const int days = plat::DaysInAMonth(2024, m);
        for (int c = 0; c < 8; ++c) {
            // Odd calendars start every day as 'A', even ones as a blank; a '#' then marks a day
            // off.
            QString cal(days, QLatin1Char(c % 2 ? 'A' : ' '));
            for (int d = 1; d <= days; ++d) {
                const int dow = plat::DayOfWeek(plat::EncodeDate(2024, m, d)); // 1 = Sunday
                // Per the 1 = Sunday numbering, 1 and 7 are the weekend days; any other day is
                // also a day off when the draw lands on 0 mod 23.
                if (dow == 1 || dow == 7 || rng() % 23 == 0)
                    cal[d - 1] = QLatin1Char('#');
            }
            Store.SetKoteiCal(QStringLiteral("K%1").arg(c), 2024, m, cal, false);
            if (c < 3)
                Store.SetGaicyuCal(QStringLiteral("S%1").arg(c), 2024, m, cal, false);
        }
    }
    // Sorted once, after every calendar of the year has been set.
    Store.SortCalendarLists();
}

// An order of about Steps steps in parts of 20.
void BuildOrder(TKeikaku& Plan, int Steps)
{
    // A fixed seed so that each size builds the same order every time.
    std::mt19937 rng(11);
    Plan.Cyakusyu = plat::EncodeDate(2024, 2, 1);
    Plan.KakouNouki = plat::EncodeDate(2024, 11, 29);
    const int perPart = 20;
    std::vector<TBuhin*> parts;
    // Each part always gets 20 steps, so the count rounds up to a multiple of 20: Steps 30 makes 2
    // parts and 40 steps.
    for (int made = 0; made < Steps; made += perPart) {
        TBuhin* b = Plan.BuhinAdd();
        b->NewNo();
        parts.push_back(b);
        TKoutei* prev = nullptr;
        for (int i = 0; i < perPart; ++i) {
            TKoutei* k = b->KouteiAdd();
            k->SeqNo = i + 1;
            k->FKouteiCode = QStringLiteral("K%1").arg(rng() % 8);
            // Draw 0 (one in ten) makes a day-based step of 1 to 3 days, draw 1 an outsourced step
            // on S0 to S2, any other a minute-based step.
            const unsigned kind = rng() % 10;
            if (kind == 0)
                k->NissuK = 1 + static_cast<int>(rng() % 3);
            else if (kind == 1)
                k->FSiCode = QStringLiteral("S%1").arg(rng() % 3);
            else {
                k->KEIYUJINH = 10 + static_cast<int>(rng() % 200);
                k->KEIMUJINH = static_cast<int>(rng() % 60);
                k->KEIATODANH = static_cast<int>(rng() % 30);
            }
            if (rng() % 8 == 0)
                k->KankakuT = 30;
            if (rng() % 25 == 0)
                k->KankakuD = 1;
            // At i = 3, 10 and 17 the step joins the one before it in a simultaneous run with the
            // same process code; prev is set since i > 0.
            if (i > 0 && i % 7 == 3) {
                k->DoujiKakou1 = 1;
                k->FKouteiCode = prev->FKouteiCode;
                prev->DoujiKakou1 = 1;
            }
            if (prev)
                prev->LinkTo(k);
            prev = k;
        }
    }
    // Diamonds across neighbouring parts and some links from later parts.
    for (size_t p = 1; p < parts.size(); ++p) {
        TBuhin* a = parts[p - 1];
        TBuhin* b = parts[p];
        // Each part links to the next through a middle step, so parts form diamonds rather than
        // independent chains.
        a->GetKoutei(5)->LinkTo(b->GetKoutei(10));
        // Every fifth part also links back into the part before it, which the file's header gives
        // as the reason the sweeps repeat.
        if (p % 5 == 0)
            b->GetKoutei(2)->LinkTo(a->GetKoutei(15));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // --steps replaces the three sizes with one; a non-number or value below 1 gives 1, and a
    // trailing --steps without a value is ignored.
    std::vector<int> sizes{1000, 10000, 100000};
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--steps") == 0)
            sizes = {std::max(1, std::atoi(argv[i + 1]))};

    HVSetUp().UserCode.fill(false);
    TdamLQPDM module;
    TCalendarTbl store;
    FillCalendars(store);
    TCalendarContext ctx(store);
    ctx.DayChgTime = 8.0 / 24;
    ctx.DayChgTimeE = 17.0 / 24;
    ctx.WaritukeTani = 0;
    // Every process code is reported found, and supplier lookups answer with default columns, so
    // no master data is needed.
    ctx.KouteiMstLookup = [](const QString&) {
        TKouteiMstCols c;
        c.Found = true;
        return c;
    };
    ctx.SiireMstLookup = [](const QString&) { return TSiireMstCols(); };

    for (int n : sizes) {
        TKeikaku plan;
        plan.CalendarContext = &ctx;
        BuildOrder(plan, n);
        // Odd run counts, so ms[size / 2] after sorting is the true median: with 7 runs it is the
        // fourth time.
        const int runs = n >= 100000 ? 3 : 7;
        std::vector<double> ms;
        for (int r = 0; r < runs; ++r) {
            QString msg;
            const auto t0 = std::chrono::steady_clock::now();
            // Each run schedules the same plan again from its start date; a failure ends the
            // program with status 1.
            const bool ok = plan.SaisouSaichi(plan.Cyakusyu, dusHelvin, msg, false);
            const auto t1 = std::chrono::steady_clock::now();
            if (!ok) {
                std::fprintf(stderr, "steps %d failed: %s\n", n, msg.toUtf8().constData());
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("steps %d median_ms %.1f\n", n, ms[ms.size() / 2]);
        // Flushed so each size's line shows before the next, longer size starts.
        std::fflush(stdout);
    }
    return 0;
}
