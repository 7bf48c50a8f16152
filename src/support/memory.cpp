#include "support/memory.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#include <mutex>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kalvix::support {

#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 33)
#define KALVIX_FREED_MEMORY_KEEPER 1
#endif

std::size_t freed_memory_held() {
#if defined(KALVIX_FREED_MEMORY_KEEPER)
  return mallinfo2().fordblks;
#else
  return 0;
#endif
}

namespace {

#if defined(KALVIX_FREED_MEMORY_KEEPER)
// Quiet means the memory in use moved by less than this since the last look...
constexpr std::size_t kQuietChange = std::size_t{1} << 20;
// ...for this many looks in a row, a second apart.
constexpr int kQuietLooks = 5;

[[noreturn]] void keep_freed_memory_bounded() {
  std::size_t last_in_use = 0;
  // What stayed free after the last hand-back (pieces of pages still partly in use): only more
  // than that is worth another.
  std::size_t left_after_trim = 0;
  int quiet = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const struct mallinfo2 m = mallinfo2();
    const std::size_t in_use = m.uordblks;
    const std::size_t change = in_use > last_in_use ? in_use - last_in_use : last_in_use - in_use;
    last_in_use = in_use;
    quiet = change < kQuietChange ? quiet + 1 : 0;
    // Every heap's free pages, not only their tops, go back to the system.
    const bool over = m.fordblks > kFreedMemoryKept;
    const bool idle = quiet >= kQuietLooks && m.fordblks > left_after_trim + kQuietChange;
    if (over || idle) {
      malloc_trim(0);
      left_after_trim = mallinfo2().fordblks;
      quiet = 0;
    }
  }
}
#endif

}  // namespace

void keep_freed_memory_for_answers() {
#if defined(__GLIBC__)
  // 32 MiB is the largest block the C library will serve from its heaps; above it blocks are
  // mapped and unmapped as before. The trim threshold keeps up to twice that at a heap's top
  // instead of returning it after every big answer; the keeper below bounds the whole.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
#if defined(KALVIX_FREED_MEMORY_KEEPER)
  // One keeper for the process, left running to its end (it holds nothing to clean up).
  static std::once_flag started;
  std::call_once(started, [] { std::thread(keep_freed_memory_bounded).detach(); });
#endif
}

void advise_large_pages(void* p, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = 2u << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t last = (begin + n) & ~(kLarge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace kalvix::support
