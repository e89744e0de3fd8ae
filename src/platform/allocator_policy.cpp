#include "platform/allocator_policy.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plat {

bool PinAllocatorThresholds()
{
#if defined(__GLIBC__)
    // Setting either turns off the allocator's own raising of both.
    return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kAllocatorMapBytes)) == 1 &&
           mallopt(M_TRIM_THRESHOLD, static_cast<int>(kAllocatorTrimBytes)) == 1;
#else
    return false;
#endif
}

} // namespace plat
