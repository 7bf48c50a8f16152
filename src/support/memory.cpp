#include "support/memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kalvix::support {

void keep_freed_memory_for_answers() {
#if defined(__GLIBC__)
  // 32 MiB is the largest block the C library will serve from its heaps; above it blocks are
  // mapped and unmapped as before. The trim threshold keeps up to twice that at a heap's top
  // instead of returning it after every big answer.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

}  // namespace kalvix::support
