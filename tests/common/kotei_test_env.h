/*
 * Builds and tears down the test state described below as one object, held by a fixture member so
 * that each test gets its own. The constructor points the executable folder at a temporary
 * directory and writes kKoteiTestTexts there as Setup/Resource.txt. It then frees the cached
 * resources so they are read again from that file, saves the switches and the operator-code length
 * and sets them to all off and 6, and finally resets the item-setting manager. The destructor
 * undoes these steps in reverse.
 */
#pragma once

// The state the field-length and item-setting tests put in order: a temporary
// executable folder with known resource texts, recorded message boxes, the
// customer switches and operator-code length of the settings object, and a
// fresh item-setting manager without factory or menu level.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>

#include <gtest/gtest.h>

#include "common/item_set_mst.h"
#include "util/hv_resource.h"
#include "util/hv_setup.h"
#include "platform/dialogs.h"
#include "platform/folders.h"

// One KEY=text entry per line; <MES>, <0> and <1> are placeholders inside the message texts.
inline constexpr const char* kKoteiTestTexts =
    "MES_NULLERROR=<MES> is required\n"
    "MES_KETASUERROR=<MES> is too long\n"
    "MES_ERRORKETASUU=<MES> is too short\n"
    "MES_ERRORINPUTFORMAT=<MES> does not fit its format\n"
    "MES_ERRORINPUTCHAR=<0> may not hold <1>\n"
    "MES_ERRORINPUTOUT=<MES> holds a character that is not allowed\n"
    "MES_NOTALLOWEDINPUT=<0> may not be <1>\n"
    "MES_NOTNUMINPUT=<MES> is not a number\n"
    "MES_ERRORINPUTKETA=<MES> is out of range\n"
    "ZENKAKU=full-width characters\n"
    "KANA=half-width kana\n"
    "KOMOJI=lower-case letters\n"
    "OHMOJI=upper-case letters\n"
    "SUJI=digits\n"
    "SEIZONO=Order no.\n"
    "SAGYOCD=Work code\n"
    "DLG_INFORMATION=Information\n"
    "DLG_ERROR=Error\n"
    "E_OK=OK\n";

class TKoteiTestEnv
{
public:
    TKoteiTestEnv()
    {
        plat::SetAppDirOverride(FDir.path());
        QDir().mkpath(FDir.filePath(QStringLiteral("Setup")));
        QFile file(FDir.filePath(QStringLiteral("Setup/Resource.txt")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray(kKoteiTestTexts));
        file.close();
        FreeHVResource();
        THVSetUp& setup = HVSetUp();
        FUserCode = setup.UserCode;
        FTantoCDLength = setup.TantoCDLength;
        setup.UserCode.fill(false);
        setup.TantoCDLength = 6;
        Reset();
    }
    ~TKoteiTestEnv()
    {
        Reset();
        THVSetUp& setup = HVSetUp();
        setup.UserCode = FUserCode;
        setup.TantoCDLength = FTantoCDLength;
        FreeHVResource();
        plat::SetAppDirOverride(QString());
    }
    TKoteiTestEnv(const TKoteiTestEnv&) = delete;
    TKoteiTestEnv& operator=(const TKoteiTestEnv&) = delete;

    // Order matters: freeing first drops the manager the old factory built, and the caller assigns
    // any new factory afterwards.
    static void Reset()
    {
        FreeItemSetMstManager();
        ItemSetMstManagerFactory = nullptr;
    }

    static void Switch(int n, bool on = true) { HVSetUp().SetUserCode(n, on); }

    plat::RecordingDialogs& Dialogs() { return *FDialogs; }
    QString Dir() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
    plat::ScopedRecordingDialogs FDialogs;
    // Same type as the settings' UserCode, since it is copied in and back whole.
    std::array<bool, 181> FUserCode{};
    int FTantoCDLength = 6;
};
