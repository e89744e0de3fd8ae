/*
 * Gives each plan test a private application folder with a Setup subfolder, recorded dialogs and a
 * fresh plan data module, and pins the global HVSetUp settings the plan model reads to fixed
 * values. The constructor copies each setting it touches into a field before overwriting it, and
 * the destructor writes all of them back after destroying the module, so the module never outlives
 * the test values. RecreateModule rebuilds the module against the current settings.
 * BuildChainedPlan fills a given plan with numbered parts and steps.
 */
#pragma once

// The state the plan tests put in order: a temporary executable folder, the
// settings the plan model reads (saved and restored), recorded dialogs and
// a plan data module. Helpers build small plans.

#include <QDir>
#include <QTemporaryDir>

#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"

class TPlanTestEnv
{
public:
    TPlanTestEnv()
    {
        // The override points the application folder at the temporary directory, so the Setup
        // folder made next lies inside it and is removed with it.
        plat::SetAppDirOverride(FDir.path());
        QDir().mkpath(FDir.filePath(QStringLiteral("Setup")));
        THVSetUp& s = HVSetUp();
        FUserCode = s.UserCode;
        FBuhinLevelKanri = s.BuhinLevelKanri;
        FKankakuD = s.KankakuD;
        FKankakuT = s.KankakuT;
        FDefSuryo = s.Kotei_Parts_DefSuryo;
        FDefaultSagyoCD = s.DefaultSagyoCD;
        FYuusen = s.Yuusen;
        FSeizoColor = s.SeizoColor;
        FBToK = s.Kotei_SagyoCD_BToK;
        FKingakuDecimal = s.KingakuDecimal;
        FRateUse = s.Rate_use;
        FStdRateCD = s.StdRateCD;
        // Every UserCode switch is turned off, so a test turns on only the switches it needs.
        s.UserCode.fill(false);
        s.BuhinLevelKanri = false;
        s.KankakuD = 0;
        s.KankakuT = 0;
        s.Kotei_Parts_DefSuryo = 1;
        s.DefaultSagyoCD.clear();
        s.Yuusen = QStringLiteral("B");
        s.SeizoColor = 0;
        s.Kotei_SagyoCD_BToK = 0;
        s.KingakuDecimal = 0;
        s.Rate_use = false;
        s.StdRateCD = QStringLiteral("JPY");
        // Created last, so the module is built after the settings hold their test values.
        FModule = std::make_unique<TdamLQPDM>();
    }
    ~TPlanTestEnv()
    {
        // The module is reset before the settings are restored, so it is gone before any original
        // value returns.
        FModule.reset();
        THVSetUp& s = HVSetUp();
        s.UserCode = FUserCode;
        s.BuhinLevelKanri = FBuhinLevelKanri;
        s.KankakuD = FKankakuD;
        s.KankakuT = FKankakuT;
        s.Kotei_Parts_DefSuryo = FDefSuryo;
        s.DefaultSagyoCD = FDefaultSagyoCD;
        s.Yuusen = FYuusen;
        s.SeizoColor = FSeizoColor;
        s.Kotei_SagyoCD_BToK = FBToK;
        s.KingakuDecimal = FKingakuDecimal;
        s.Rate_use = FRateUse;
        s.StdRateCD = FStdRateCD;
        plat::SetAppDirOverride(QString());
    }
    TPlanTestEnv(const TPlanTestEnv&) = delete;
    TPlanTestEnv& operator=(const TPlanTestEnv&) = delete;

    // Rebuilds the module (its process-master text follows the switches).
    void RecreateModule()
    {
        FModule.reset();
        FModule = std::make_unique<TdamLQPDM>();
    }
    TdamLQPDM& Module() { return *FModule; }
    plat::RecordingDialogs& Dialogs() { return *FDialogs; }

private:
    QTemporaryDir FDir;
    plat::ScopedRecordingDialogs FDialogs;
    // Must have the same type as HVSetUp().UserCode, since it is assigned from it and back as a
    // whole.
    std::array<bool, 181> FUserCode{};
    bool FBuhinLevelKanri = false;
    int FKankakuD = 0, FKankakuT = 0, FDefSuryo = 0, FBToK = 0, FKingakuDecimal = 0;
    QString FDefaultSagyoCD, FYuusen, FStdRateCD;
    THVSetUp::TColor FSeizoColor = 0;
    bool FRateUse = false;
    std::unique_ptr<TdamLQPDM> FModule;
};

// A plan of Parts parts (numbered 1..Parts) with StepsPerPart chained steps
// each; step ids are part * 100 + step.
inline void BuildChainedPlan(TKeikaku& Plan, int Parts, int StepsPerPart)
{
    // Parts are numbered in order; for example Parts 2 and StepsPerPart 3 give parts B1 and B2
    // with step ids 101, 102, 103 and 201, 202, 203.
    for (int b = 1; b <= Parts; ++b) {
        TBuhin* part = Plan.BuhinAdd();
        part->NewNo();
        part->Bangou = QStringLiteral("B%1").arg(b);
        for (int k = 1; k <= StepsPerPart; ++k)
            part->KouteiInsL()->NewKMSEQNO(b * 100 + k);
    }
}
