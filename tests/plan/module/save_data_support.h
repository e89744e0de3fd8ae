#pragma once

// Runs the plan data module's background save the way the plan editor does
// and writes down what its events saw.

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <vector>

#include "plan/module/dam_lqpdm.h"
#include "platform/threads.h"

struct TSaveReport
{
    TD2ProgressType Type;
    int X;
    int Y;
    bool OnMainThread;
    TKeikaku* Order;
};

struct TSaveRun
{
    std::vector<TSaveReport> Reports;
    std::vector<THVResponseRec> Answers;
    double Seconds = 0;

    int Count(TD2ProgressType Type) const
    {
        int n = 0;
        for (const TSaveReport& r : Reports)
            n += r.Type == Type;
        return n;
    }
    // prgInitialize, any prgRead, then one prgFinalize, and one answer.
    bool InOrder() const
    {
        if (Reports.size() < 2 || Reports.front().Type != prgInitialize || Reports.back().Type != prgFinalize
            || Answers.size() != 1)
            return false;
        for (size_t i = 1; i + 1 < Reports.size(); ++i)
            if (Reports[i].Type != prgRead)
                return false;
        return true;
    }
};

// Hooks the module's progress event to Run, starts the save and lets the
// main thread run until the answer has come (at most TimeoutMs).
inline void StartSave(TdamLQPDM& Module, TKeikaku* Src, TKeikaku* Upd, TSaveRun& Run)
{
    Module.OnProgress = [&Run](THVRequestType, TD2ProgressType Type, TKeikaku* K, int X, int Y) {
        Run.Reports.push_back({Type, X, Y, plat::IsMainThread(), K});
    };
    Module.SaveData(Src, Upd, QStringLiteral("SYUSEI"), [&Run](const THVResponseRec& R) { Run.Answers.push_back(R); });
}

inline bool WaitForAnswer(TdamLQPDM& Module, TSaveRun& Run, int TimeoutMs = 20000)
{
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::milliseconds(TimeoutMs);
    while (Module.Saving() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QCoreApplication::processEvents();
    Run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return !Module.Saving();
}

inline void RunSave(TdamLQPDM& Module, TKeikaku* Src, TKeikaku* Upd, TSaveRun& Run, int TimeoutMs = 20000)
{
    const auto start = std::chrono::steady_clock::now();
    StartSave(Module, Src, Upd, Run);
    WaitForAnswer(Module, Run, TimeoutMs);
    Run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
