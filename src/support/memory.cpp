#include "support/memory.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#include <mutex>
#include <thread>
#include <vector>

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

std::size_t resident_anonymous_memory() {
#if defined(__linux__)
  // RssAnon: the pages of the process's own memory that are in RAM (not its files').
  std::FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return 0;
  char line[256];
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "RssAnon: %llu kB", &kb) == 1) break;
  }
  std::fclose(f);
  return static_cast<std::size_t>(kb) * 1024;
#else
  return 0;
#endif
}

namespace {

std::mutex& quiet_mutex() {
  static std::mutex* mu = new std::mutex;  // left to the process's end, as the keeper is
  return *mu;
}
std::vector<std::function<bool()>>& quiet_releases() {
  static auto* releases = new std::vector<std::function<bool()>>;
  return *releases;
}

// Calls every release asked for, dropping those whose cache is gone.
[[maybe_unused]] void release_quiet_caches() {
  std::lock_guard lock(quiet_mutex());
  auto& releases = quiet_releases();
  std::erase_if(releases, [](const std::function<bool()>& release) { return !release(); });
}

#if defined(KALVIX_FREED_MEMORY_KEEPER)
// Quiet means the memory in use moved by less than this since the last look...
constexpr std::size_t kQuietChange = std::size_t{1} << 20;
// ...for this many looks in a row, a second apart.
constexpr int kQuietLooks = 5;

// The resident memory that is not in use by a live block: freed blocks still in RAM, and what
// the process holds besides the heaps (stacks, the program's own data). The C library's count
// of free bytes cannot tell, as it still counts pages already handed back.
std::int64_t resident_not_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<std::int64_t>(resident_anonymous_memory()) -
         static_cast<std::int64_t>(m.uordblks + m.hblkhd);
}

[[noreturn]] void keep_freed_memory_bounded() {
  std::size_t last_in_use = 0;
  int quiet = 0;
  // Whether this quiet spell has been used to hand memory back already.
  bool handed_back = false;
  // What is resident but not in use just after a hand-back: the part that is not freed blocks.
  // Above it is what the heaps keep for the next answers.
  malloc_trim(0);
  std::int64_t floor = resident_not_in_use();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::size_t in_use = mallinfo2().uordblks;
    const std::size_t change = in_use > last_in_use ? in_use - last_in_use : last_in_use - in_use;
    last_in_use = in_use;
    quiet = change < kQuietChange ? quiet + 1 : 0;
    if (quiet == 0) handed_back = false;
    const std::int64_t not_in_use = resident_not_in_use();
    floor = std::min(floor, not_in_use);
    const bool over = not_in_use - floor > static_cast<std::int64_t>(kFreedMemoryKept);
    const bool idle = quiet >= kQuietLooks && !handed_back;
    if (over || idle) {
      // Caches kept for the next command go too once the process is quiet.
      if (idle) {
        release_quiet_caches();
        handed_back = true;
      }
      // Every heap's free pages, not only their tops, go back to the system.
      malloc_trim(0);
      floor = resident_not_in_use();
    }
  }
}
#endif

}  // namespace

void on_quiet_release(std::function<bool()> release) {
  std::lock_guard lock(quiet_mutex());
  quiet_releases().push_back(std::move(release));
}

void keep_freed_memory_for_answers() {
#if defined(__GLIBC__)
  // 32 MiB is the largest block the C library will serve from its heap; above it blocks are
  // mapped and unmapped as before. One heap for every thread: a heap of a thread's own keeps
  // its freed top for good (the C library trims only the main heap's on request), so freed
  // answers would be kept once per thread. Small blocks still come from each thread's own
  // cache without a lock. The heap's top keeps up to the bound instead of returning it after
  // every big answer; the keeper below hands back what is freed lower down.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kFreedMemoryKept));
#endif
#if defined(KALVIX_FREED_MEMORY_KEEPER)
  // One keeper for the process, left running to its end: it holds nothing to clean up, and it
  // reaches only what lives as long as the process (the C library's heap, the list of quiet
  // releases, which is never freed) and the pools through weak pointers (db::Pool), so it can
  // never reach a destroyed object, also while the process exits.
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
