#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "util/hv_setup.h"
#include "platform/folders.h"
#include "platform/keyboard.h"
#include "platform/machine_identity.h"

// Guards that put a process-wide seam or setting in a known state for one test
// and restore it afterwards.

// A fresh temporary folder that stands in for the executable's folder.
class TempAppDir
{
public:
    TempAppDir() { plat::SetAppDirOverride(FDir.path()); }
    ~TempAppDir() { plat::SetAppDirOverride(QString()); }
    QString Path() const { return FDir.path(); }
    QString Sub(const QString& name) const { return FDir.path() + u'/' + name; }

private:
    QTemporaryDir FDir;
};

// Fixed machine identity; the fields can be changed through Get().
class FixedIdentity
{
public:
    FixedIdentity()
    {
        auto identity = std::make_unique<plat::FixedMachineIdentity>();
        FIdentity = identity.get();
        FPrevious = plat::SetMachineIdentity(std::move(identity));
    }
    ~FixedIdentity() { plat::SetMachineIdentity(std::move(FPrevious)); }
    plat::FixedMachineIdentity& Get() { return *FIdentity; }

private:
    plat::FixedMachineIdentity* FIdentity = nullptr;
    std::unique_ptr<plat::IMachineIdentity> FPrevious;
};

// Keys set by hand.
class ManualKeyboard
{
public:
    ManualKeyboard()
    {
        auto state = std::make_unique<plat::SettableKeyboardState>();
        FState = state.get();
        FPrevious = plat::SetKeyboardState(std::move(state));
    }
    ~ManualKeyboard() { plat::SetKeyboardState(std::move(FPrevious)); }
    void Hold(bool ctrl, bool f5)
    {
        FState->SetCtrl(ctrl);
        FState->SetF5(f5);
    }

private:
    plat::SettableKeyboardState* FState = nullptr;
    std::unique_ptr<plat::IKeyboardState> FPrevious;
};

// The settings fields these tests change, put back afterwards.
class SetupFieldsGuard
{
public:
    SetupFieldsGuard()
        : FYMD(HVSetUp().YMD), FLength(HVSetUp().TantoCDLength), FJustify(HVSetUp().TantoCDJustify),
          FBlock(HVSetUp().TantoCDBlock), FUserCode97(HVSetUp().UserCode[97])
    {
    }
    ~SetupFieldsGuard()
    {
        THVSetUp& s = HVSetUp();
        s.YMD = FYMD;
        s.TantoCDLength = FLength;
        s.TantoCDJustify = FJustify;
        s.TantoCDBlock = FBlock;
        s.UserCode[97] = FUserCode97;
    }

private:
    QString FYMD;
    int FLength;
    int FJustify;
    int FBlock;
    bool FUserCode97;
};
