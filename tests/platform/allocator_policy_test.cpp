// The allocator's thresholds pinned: a large block freed does not move them,
// so a block of a few MiB is still mapped of its own (and given back when
// freed) after one of tens of MiB was freed.

#include <gtest/gtest.h>

#include <cstdlib>

#include <malloc.h>

#include "platform/allocator_policy.h"

namespace {

// Whether a block of Bytes is mapped of its own: the count of such blocks
// while it lives.
bool MappedOfItsOwn(std::size_t Bytes)
{
    const auto before = mallinfo2().hblks;
    void* block = std::malloc(Bytes);
    asm volatile("" : : "r"(block) : "memory");
    const bool mapped = mallinfo2().hblks > before;
    std::free(block);
    return mapped;
}

TEST(AllocatorPolicy, ALargeBlockFreedLeavesTheThresholdsAsPinned)
{
    ASSERT_TRUE(plat::PinAllocatorThresholds());
    // A block as large as a long text's copy, freed: left to itself the
    // allocator would map only blocks of its size from now on.
    void* large = std::malloc(24 * 1024 * 1024);
    asm volatile("" : : "r"(large) : "memory");
    std::free(large);
    EXPECT_TRUE(MappedOfItsOwn(2 * plat::kAllocatorMapBytes));
    EXPECT_TRUE(MappedOfItsOwn(plat::kAllocatorMapBytes + 4096));
    EXPECT_FALSE(MappedOfItsOwn(plat::kAllocatorMapBytes / 4));
}

} // namespace
