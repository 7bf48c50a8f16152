// Freed memory kept for the next answer is bounded for the whole process: big answers written
// on many threads at once do not leave the process holding all of them.
#include "support/memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace kalvix {
namespace {

// Waits up to `limit` for the process's own resident memory to be at most `bytes`; answers it.
std::size_t resident_after_waiting(std::size_t bytes, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t resident = support::resident_anonymous_memory();
  while (resident > bytes && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    resident = support::resident_anonymous_memory();
  }
  return resident;
}

TEST(FreedMemory, ManyThreadsBigAnswersAreGivenBackToTheBoundThenAll) {
  support::keep_freed_memory_for_answers();
  const std::size_t idle = support::resident_anonymous_memory();
  if (idle == 0) GTEST_SKIP() << "the system does not say what the process holds";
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

  // Within a few seconds the process keeps no more than its bound for the next answer (and a
  // few megabytes of the threads' own)...
  const std::size_t slack = std::size_t{8} << 20;
  const std::size_t bounded = idle + support::kFreedMemoryKept + slack;
  EXPECT_LE(resident_after_waiting(bounded, std::chrono::seconds(60)), bounded);
  // ...and once quiet, gives back nearly all of it (the waits end as soon as it has; their
  // bounds are for a machine busy with other work).
  EXPECT_LE(resident_after_waiting(idle + slack, std::chrono::seconds(120)), idle + slack);
}

}  // namespace
}  // namespace kalvix
