/*
 * Gives tests a gtest assertion that two moments fall in the same minute by comparing their minute
 * stamps, and on a mismatch prints both moments as date-time text.
 */
#pragma once

#include <gtest/gtest.h>

#include "common/calendar_context.h"
#include "platform/date_format.h"
#include "platform/datetime.h"

// Moments compared in whole minutes, shown readably when they differ.
inline ::testing::AssertionResult SameMinute(plat::TDateTime Actual, plat::TDateTime Expected)
{
    if (caltime::MinuteStamp(Actual) == caltime::MinuteStamp(Expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << plat::DateTimeToStr(Actual).toStdString() << " instead of "
                                         << plat::DateTimeToStr(Expected).toStdString();
}
