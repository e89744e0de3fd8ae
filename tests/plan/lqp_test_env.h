#pragma once

// The state the plan data module's tests put in order: a temporary
// application folder with the shipped resource texts, a fresh item-setting
// manager, the settings the module reads (restored afterwards) and login
// copies of the customer switches that a test sets (LoginCodes).

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>

#include "common/item_set_mst.h"
#include "plan/module/lqp_module_base.h"
#include "plan/module/lqp_switches.h"
#include "platform/http_client.h"
#include "platform/folders.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"

class TLqpTestEnv
{
public:
    TLqpTestEnv()
    {
        plat::SetAppDirOverride(FDir.path());
        QDir().mkpath(FDir.filePath(QStringLiteral("Setup")));
        QFile::copy(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"),
                    FDir.filePath(QStringLiteral("Setup/Resource.txt")));
        FreeHVResource();
        FreeItemSetMstManager();
        ItemSetMstManagerFactory = nullptr;
        THVSetUp& s = HVSetUp();
        FSaved = Saved{s.UserCode,  s.Rate_use,       s.BuhinLevelKanri, s.LQP_KNaiyou,           s.LQP_KoteiBikou,
                       s.LQP_Memo,  s.LQP_BuhinBikou, s.LQP_BuhinMemo,   s.Kotei_Edit_Permission, s.Kotei_Edit_Limit,
                       s.OPTFOLDER3};
        s.UserCode.fill(false);
        s.Rate_use = s.BuhinLevelKanri = s.LQP_KNaiyou = s.LQP_KoteiBikou = s.LQP_Memo = s.LQP_BuhinBikou = false;
        s.LQP_BuhinMemo = false;
        s.Kotei_Edit_Permission.clear();
        s.Kotei_Edit_Limit = 0;
        LoginCodes().fill(false);
        FSavedLogin = LqpLoginUserCode;
        LqpLoginUserCode = [](int n) { return n >= 0 && n < 181 && LoginCodes()[static_cast<size_t>(n)]; };
    }
    ~TLqpTestEnv()
    {
        LqpLoginUserCode = FSavedLogin;
        THVSetUp& s = HVSetUp();
        s.UserCode = FSaved.UserCode;
        s.Rate_use = FSaved.Rate_use;
        s.BuhinLevelKanri = FSaved.BuhinLevelKanri;
        s.LQP_KNaiyou = FSaved.LQP_KNaiyou;
        s.LQP_KoteiBikou = FSaved.LQP_KoteiBikou;
        s.LQP_Memo = FSaved.LQP_Memo;
        s.LQP_BuhinBikou = FSaved.LQP_BuhinBikou;
        s.LQP_BuhinMemo = FSaved.LQP_BuhinMemo;
        s.Kotei_Edit_Permission = FSaved.Kotei_Edit_Permission;
        s.Kotei_Edit_Limit = FSaved.Kotei_Edit_Limit;
        s.OPTFOLDER3 = FSaved.OPTFOLDER3;
        AdminLevelList.reset();
        LqpFinalizeUnit();
        FreeItemSetMstManager();
        FreeHVResource();
        plat::SetAppDirOverride(QString());
    }
    TLqpTestEnv(const TLqpTestEnv&) = delete;
    TLqpTestEnv& operator=(const TLqpTestEnv&) = delete;

    // The switches as the login copied them.
    static std::array<bool, 181>& LoginCodes()
    {
        static std::array<bool, 181> codes{};
        return codes;
    }
    // A switch set in the settings object and, for the copied ones, in the
    // login copies.
    static void SetUserCode(int n, bool Value)
    {
        HVSetUp().SetUserCode(n, Value);
        LoginCodes()[static_cast<size_t>(n)] = Value;
    }

private:
    struct Saved
    {
        std::array<bool, 181> UserCode;
        bool Rate_use, BuhinLevelKanri, LQP_KNaiyou, LQP_KoteiBikou, LQP_Memo, LQP_BuhinBikou, LQP_BuhinMemo;
        QString Kotei_Edit_Permission;
        int Kotei_Edit_Limit;
        QString OPTFOLDER3;
    };
    QTemporaryDir FDir;
    Saved FSaved;
    TLqpLoginUserCodeFunc FSavedLogin = nullptr;
};

// What the module names of the central data module.
struct TCentralObjects
{
    THVNoConnection Database;
    THVNoConnection HATUBANDB;
    plat::THttpClient httpSeq;
    TLqpComponents::TCentral Central()
    {
        TLqpComponents::TCentral c;
        c.Database = &Database;
        c.HATUBANDB = &HATUBANDB;
        c.httpSeq = &httpSeq;
        return c;
    }
};
