// Waits for what a test expects, however slowly a busy machine gets there, instead of a fixed
// pause that a loaded machine may outlast.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/time.h"

namespace kalvix::testing {

// Looks at `done` every few milliseconds until it holds (true) or `limit` has passed (false).
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits until the program's clock (support::now_iso, to the millisecond) reads later than `iso`,
// so that a time the program takes next is later than one it took before.
inline bool clock_passes(const std::string& iso) {
  return eventually([&] { return support::now_iso() > iso; });
}

}  // namespace kalvix::testing
