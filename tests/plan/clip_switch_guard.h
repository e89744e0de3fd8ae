#pragma once

// Restores the clipboard switches of the plan unit, which tests change.

#include "plan/clipboard/koutei_clip_rows.h"

class TClipSwitchGuard
{
public:
    TClipSwitchGuard() : FSaved(KoteiClipSwitches()) {}
    ~TClipSwitchGuard() { KoteiClipSwitches() = FSaved; }
    TClipSwitchGuard(const TClipSwitchGuard&) = delete;
    TClipSwitchGuard& operator=(const TClipSwitchGuard&) = delete;

private:
    TKoteiClipSwitches FSaved;
};
