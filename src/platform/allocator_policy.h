#pragma once

#include <cstddef>

namespace plat {

// The C library's allocator keeps its thresholds as set here for the whole
// process, whatever the process allocated and freed before. Left to itself
// it raises the size from which a block is mapped of its own to that of
// any such block freed (up to 32 MiB) and the heap's trim size to twice
// that: after one large block of a read is freed, a long text grown by
// doubling lives in the heap, each of its former copies staying with the
// process once freed (a 48 MiB text read after a 24 MiB block was freed
// cost 3.6 bytes a byte at its peak, 3.0 pinned). Pinned, a block from
// kAllocatorMapBytes on is mapped, grown in place (mremap) and given back
// when freed, and the heap gives back what lies free above
// kAllocatorTrimBytes. Called first thing in main (the program's and the
// tests'); calling it again changes nothing.
inline constexpr std::size_t kAllocatorMapBytes = 1024 * 1024;
inline constexpr std::size_t kAllocatorTrimBytes = 4 * 1024 * 1024;
// False where the allocator does not take the setting.
bool PinAllocatorThresholds();

} // namespace plat
