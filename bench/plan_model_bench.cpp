// The plan model on large orders: parts with chained steps under the part
// tree, cross-part links resolved through the process dictionary, the
// parent-child links of a two-level tree, and Clear. Prints the time of
// each size and the ratio between them; then the group-level links of
// orders with process groups; then the undo history: a snapshot of the
// order (AddData) and its restore (CopyBufferToArgument) with a read copy
// of the same order.
//
//   qtx-bench-plan [parts ...]      (default: 5000 10000)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <vector>

#include "plan/editing/keikaku_buffer_list.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei_group.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/folders.h"
#include "util/hv_setup.h"

namespace {

constexpr int kStepsPerPart = 4;
constexpr int kCrossLinks = 2000;
// One top-level part, then nine children that name it as parent.
constexpr int kFamily = 10;

struct TFigures
{
    double Build = 0, Links = 0, Tree = 0, Clear = 0;
    double Total() const { return Build + Links + Tree + Clear; }
};

// Parts parts of kStepsPerPart chained steps, named in families of
// kFamily under their first part.
void BuildParts(TKeikaku& plan, int Parts)
{
    for (int b = 1; b <= Parts; ++b) {
        TBuhin* part = plan.BuhinAdd();
        part->NewNo();
        part->Bangou = QStringLiteral("P%1").arg(b);
        const int top = ((b - 1) / kFamily) * kFamily + 1;
        if (b != top)
            part->OyaBuban = QStringLiteral("P%1").arg(top);
        for (int k = 1; k <= kStepsPerPart; ++k) {
            TKoutei* step = part->KouteiInsL();
            step->NewKMSEQNO(b * 10 + k);
            plan.ProcessDictionaryAdd(step);
        }
    }
}

// kCrossLinks links between steps of different parts, from a lower part to
// a higher one, given by ids as the order read gets them.
void AddCrossLinks(TKeikaku& plan, int Parts)
{
    std::mt19937 random(4400);
    std::uniform_int_distribution<int> partOf(1, Parts);
    std::uniform_int_distribution<int> stepOf(1, kStepsPerPart);
    int linked = 0;
    while (linked < kCrossLinks) {
        int from = partOf(random), to = partOf(random);
        if (from == to)
            continue;
        if (from > to)
            std::swap(from, to);
        int bno, kno, bnoTo, knoTo;
        plan.SearchSeqNo2(from * 10 + stepOf(random), to * 10 + stepOf(random), bno, kno, bnoTo, knoTo);
        if (bno < 0)
            continue;
        plan.OnReadKetugouAdd(bno, kno, bnoTo, knoTo);
        ++linked;
    }
}

TFigures Run(int Parts)
{
    TFigures figures;
    TKeikaku plan;
    QElapsedTimer timer;

    timer.start();
    BuildParts(plan, Parts);
    figures.Build = timer.nsecsElapsed() / 1e9;

    timer.restart();
    AddCrossLinks(plan, Parts);
    figures.Links = timer.nsecsElapsed() / 1e9;

    timer.restart();
    plan.CalcLevelByOyaBuban();
    plan.OyakoKetugou();
    figures.Tree = timer.nsecsElapsed() / 1e9;

    timer.restart();
    plan.Clear();
    figures.Clear = timer.nsecsElapsed() / 1e9;
    return figures;
}

// Process groups: every part has six chained steps, steps 2..5 an any-order
// group holding the batch pair 3..4; 2,000 cross-part links; one more part
// whose 1,000 steps form a single any-order group. Times SetGroupKetugou,
// which the date calculation runs before every sweep.
constexpr int kGroupSteps = 6;
constexpr int kLargeGroup = 1000;

double RunGroups(int Parts, int Repeats)
{
    TKeikaku plan;
    for (int b = 1; b <= Parts; ++b) {
        TBuhin* part = plan.BuhinAdd();
        part->NewNo();
        for (int k = 1; k <= kGroupSteps; ++k) {
            TKoutei* step = part->KouteiInsL();
            step->NewKMSEQNO(b * 10 + k);
            if (k >= 2 && k <= 5)
                step->JUNFUDOGRSEQNO = 2 * b;
            if (k == 3 || k == 4) {
                step->GRSEQNO = 2 * b + 1;
                step->RenzokuKakou = kgMatome;
            }
        }
    }
    std::mt19937 random(4400);
    std::uniform_int_distribution<int> partOf(1, Parts);
    std::uniform_int_distribution<int> stepOf(1, kGroupSteps);
    for (int linked = 0; linked < kCrossLinks;) {
        int from = partOf(random), to = partOf(random);
        if (from == to)
            continue;
        if (from > to)
            std::swap(from, to);
        plan.GetKoutei(from, stepOf(random))->LinkTo(plan.GetKoutei(to, stepOf(random)));
        ++linked;
    }
    TBuhin* large = plan.BuhinAdd();
    large->NewNo();
    for (int k = 1; k <= kLargeGroup; ++k) {
        TKoutei* step = large->KouteiInsL();
        step->NewKMSEQNO(100000000 + k);
        step->JUNFUDOGRSEQNO = 1;
    }

    QElapsedTimer timer;
    double best = 0;
    for (int r = 0; r < Repeats; ++r) {
        timer.restart();
        SetGroupKetugou(&plan);
        const double s = timer.nsecsElapsed() / 1e9;
        if (r == 0 || s < best)
            best = s;
    }
    return best;
}

// The benchmark order and a read copy of it (built the same way), paired;
// then the best of Repeats snapshots and restores of the whole order.
struct THistoryFigures
{
    double AddData = 0, Restore = 0;
};

THistoryFigures RunHistory(int Parts, int Repeats)
{
    auto build = [Parts](TKeikaku& plan) {
        BuildParts(plan, Parts);
        AddCrossLinks(plan, Parts);
        plan.CalcLevelByOyaBuban();
        plan.OyakoKetugou();
    };
    TKeikaku read;
    build(read);
    TKeikaku plan;
    build(plan);
    plan.data = &read;
    TKeikakuBuffer::PairWithReadCopy(&plan, &read);

    THistoryFigures best;
    QElapsedTimer timer;
    for (int r = 0; r < Repeats; ++r) {
        TKeikakuBufferList history;
        timer.restart();
        history.AddData(&plan);
        const double add = timer.nsecsElapsed() / 1e9;
        history.AddData(&plan);
        timer.restart();
        history.CopyBufferToArgument(&plan, 0);
        const double restore = timer.nsecsElapsed() / 1e9;
        if (r == 0 || add < best.AddData)
            best.AddData = add;
        if (r == 0 || restore < best.Restore)
            best.Restore = restore;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    plat::SetAppDirOverride(dir.path());
    HVSetUp().BuhinLevelKanri = true;
    TdamLQPDM module;

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {5000, 10000};

    std::printf("%8s %10s %10s %10s %10s %10s\n", "parts", "build s", "links s", "tree s", "clear s", "total s");
    double first = 0;
    for (int parts : sizes) {
        // The first run of a size pays for fresh memory; the second reuses it.
        const TFigures cold = Run(parts);
        std::printf("%8d %10.4f %10.4f %10.4f %10.4f %10.4f   (first run)\n", parts, cold.Build, cold.Links,
                    cold.Tree, cold.Clear, cold.Total());
        const TFigures f = Run(parts);
        std::printf("%8d %10.4f %10.4f %10.4f %10.4f %10.4f", parts, f.Build, f.Links, f.Tree, f.Clear, f.Total());
        if (first > 0)
            std::printf("   x%.2f of the first size", f.Total() / first);
        else
            first = f.Total();
        std::printf("\n");
    }

    std::printf("\n%8s %14s   (%d steps per part, %d cross-part links, one group of %d steps)\n", "parts",
                "SetGroupKetugou s", kGroupSteps, kCrossLinks, kLargeGroup);
    double firstGroups = 0;
    for (int parts : sizes) {
        const double s = RunGroups(parts, 3);
        std::printf("%8d %14.4f", parts, s);
        if (firstGroups > 0)
            std::printf("   x%.2f of the first size", s / firstGroups);
        else
            firstGroups = s;
        std::printf("\n");
    }

    std::printf("\n%8s %10s %10s   (undo history, read copy of the same order)\n", "parts", "AddData s",
                "restore s");
    THistoryFigures firstHistory;
    for (int parts : sizes) {
        const THistoryFigures h = RunHistory(parts, 3);
        std::printf("%8d %10.4f %10.4f", parts, h.AddData, h.Restore);
        if (firstHistory.AddData > 0)
            std::printf("   x%.2f / x%.2f of the first size", h.AddData / firstHistory.AddData,
                        h.Restore / firstHistory.Restore);
        else
            firstHistory = h;
        std::printf("\n");
    }
    FreeGroupManager();
    FreeHVSetUp();
    return 0;
}
