// Freed memory kept for the next answer is bounded for the whole process: big answers written
// on many threads at once do not leave the process holding all of them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "support/memory.h"

namespace kalvix {
namespace {

// Waits up to `limit` for the process to hold at most `bytes` freed; answers what it holds.
std::size_t held_after_waiting(std::size_t bytes, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t held = support::freed_memory_held();
  while (held > bytes && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held = support::freed_memory_held();
  }
  return held;
}

TEST(FreedMemory, ManyThreadsBigAnswersAreGivenBackToTheBoundThenAll) {
  support::keep_freed_memory_for_answers();
  if (support::freed_memory_held() == 0) GTEST_SKIP() << "the C library does not say what it holds";
  // Sixteen threads, each writing answers of 4 to 16 MiB (served from the threads' own heaps, as
  // blocks up to 32 MiB are kept), all freed at the end: about 600 MiB freed at once.
  constexpr int kThreads = 16;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      std::vector<std::unique_ptr<char[]>> answers;
      for (std::size_t mib = 4; mib <= 16; mib += 4) {
        const std::size_t n = mib << 20;
        answers.emplace_back(new char[n]);
        std::memset(answers.back().get(), 'x', n);
      }
    });
  }
  for (auto& t : threads) t.join();

  // Within a few seconds the process keeps no more than its bound for the next answer...
  EXPECT_LE(held_after_waiting(support::kFreedMemoryKept, std::chrono::seconds(10)),
            support::kFreedMemoryKept);
  // ...and once quiet, gives back nearly all of it.
  EXPECT_LE(held_after_waiting(std::size_t{4} << 20, std::chrono::seconds(30)), std::size_t{4} << 20);
}

}  // namespace
}  // namespace kalvix
