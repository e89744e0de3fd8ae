#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>

#include "kit_test_env.h"
#include "platform/clock.h"
#include "platform/datetime.h"

// The date kit's tests: the site's order yyyy/mm/dd, the clock at
// 14 November 2026 10:30, and modal windows driven by posted events.
class DateKitTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        HVSetUp().YMD = QStringLiteral("yyyy/mm/dd");
        plat::FormatSettings().ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    }

    // Runs Act as soon as the modal dialog that Show opens is up; a watchdog
    // rejects a dialog still open after five seconds and fails the test.
    static int DriveModal(QDialog* dialog, const std::function<int()>& Show, const std::function<void()>& Act)
    {
        bool acted = false;
        QTimer::singleShot(0, dialog, [&] {
            acted = true;
            Act();
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&watchdog, &QTimer::timeout, dialog, [&] {
            timedOut = true;
            dialog->reject();
        });
        watchdog.start(5000);
        const int result = Show();
        watchdog.stop();
        EXPECT_TRUE(acted);
        EXPECT_FALSE(timedOut) << "the modal window did not close";
        return result;
    }

    plat::FixedClock Clock{plat::EncodeDate(2026, 11, 14) + plat::EncodeTime(10, 30, 0)};
};
