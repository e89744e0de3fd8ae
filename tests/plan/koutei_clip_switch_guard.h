#pragma once

// Restores the clipboard switches of the plan unit when a test ends.

#include "plan/koutei_clip_rows.h"

class TKoteiClipSwitchGuard
{
public:
    TKoteiClipSwitchGuard() : FSaved(KoteiClipSwitches()) {}
    ~TKoteiClipSwitchGuard() { KoteiClipSwitches() = FSaved; }
    TKoteiClipSwitchGuard(const TKoteiClipSwitchGuard&) = delete;
    TKoteiClipSwitchGuard& operator=(const TKoteiClipSwitchGuard&) = delete;

private:
    TKoteiClipSwitches FSaved;
};
