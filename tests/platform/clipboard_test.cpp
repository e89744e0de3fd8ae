/*
 * Checks that text survives a round trip through the system clipboard, that a
 * ScopedMemoryClipboard serves ClipboardText and SetClipboardText only while it lives and hands
 * the earlier contents back after it ends, and that calls from another thread throw
 * EClipboardError.
 */
#include <gtest/gtest.h>

#include <QString>

#include <thread>

#include "platform/clipboard.h"

namespace {

TEST(Clipboard, TheSystemClipboardCarriesTextBothWays)
{
    // Non-ASCII characters, tabs and CR LF pairs together, so a round trip that changed any of
    // them fails the comparison.
    const QString text = QStringLiteral("工程\tA\r\n@\tB\r\n");
    plat::SetClipboardText(text);
    EXPECT_EQ(plat::ClipboardText(), text);
}

TEST(Clipboard, AMemoryClipboardStandsInForTheScopeOnly)
{
    plat::SetClipboardText(QStringLiteral("system"));
    {
        plat::ScopedMemoryClipboard memory;
        EXPECT_EQ(plat::ClipboardText(), QString());
        plat::SetClipboardText(QStringLiteral("memory"));
        EXPECT_EQ(memory.Clipboard().Text(), QStringLiteral("memory"));
    }
    EXPECT_EQ(plat::ClipboardText(), QStringLiteral("system"));
}

TEST(Clipboard, AnotherThreadIsRefused)
{
    plat::ScopedMemoryClipboard memory;
    bool readRefused = false, writeRefused = false;
    std::thread worker([&] {
        try {
            (void)plat::ClipboardText();
        } catch (const plat::EClipboardError&) {
            readRefused = true;
        }
        try {
            plat::SetClipboardText(QStringLiteral("x"));
        } catch (const plat::EClipboardError&) {
            writeRefused = true;
        }
    });
    worker.join();
    EXPECT_TRUE(readRefused);
    EXPECT_TRUE(writeRefused);
    // The memory clipboard is still empty, so the refused write left nothing behind.
    EXPECT_EQ(memory.Clipboard().Text(), QString());
}

} // namespace
