#include <gtest/gtest.h>

#include <QApplication>

#include <csignal>

#include "platform/allocator_policy.h"
#include "platform/runtime_dir.h"

// Every test executable runs with a QApplication on the offscreen platform, so
// widget tests and main-thread hand-overs work without a display, and with a
// private runtime folder when the environment names none. A write to a
// connection the peer closed fails the test that made it instead of killing
// the whole executable.
int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    plat::PinAllocatorThresholds();
    plat::EnsurePrivateRuntimeDir();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
