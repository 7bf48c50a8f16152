#include "support/ids.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "support/random.h"

namespace kalvix::support {

namespace {

// The millisecond and the counter of the last id this program made. Lines of one bill are
// written in the order they were rung up and read back ordered by id; ids made within one
// millisecond would otherwise sort by their random part. So the twelve bits after the version
// count within the millisecond (a monotonic id: a fixed-length counter in place of the random
// bits), started at a random value below 2048 each new millisecond so that at least 2048 ids fit
// in one. Should they not, or should the clock step back, the next id borrows the following
// millisecond: order is kept whatever the clock does.
struct IdClock {
  std::mutex mutex;
  std::uint64_t ms = 0;
  std::uint16_t counter = 0;
};

IdClock& id_clock() {
  static IdClock clock;
  return clock;
}

}  // namespace

std::string new_id() {
  auto b = random_bytes(16);
  auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
  std::uint64_t ms;
  std::uint16_t counter;
  {
    auto& clock = id_clock();
    std::lock_guard lock(clock.mutex);
    if (now > clock.ms) {
      clock.ms = now;
      clock.counter = static_cast<std::uint16_t>(((b[6] << 8) | b[7]) & 0x07FF);
    } else if (clock.counter < 0x0FFF) {
      ++clock.counter;
    } else {
      ++clock.ms;
      clock.counter = static_cast<std::uint16_t>(((b[6] << 8) | b[7]) & 0x07FF);
    }
    ms = clock.ms;
    counter = clock.counter;
  }
  for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ms >> (40 - 8 * i));
  b[6] = static_cast<unsigned char>(0x70 | (counter >> 8));
  b[7] = static_cast<unsigned char>(counter & 0xFF);
  b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3F));
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

}  // namespace kalvix::support
