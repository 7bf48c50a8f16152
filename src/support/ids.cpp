#include "support/ids.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "support/random.h"

namespace kalvix::support {

namespace {

// Lines of one bill are written in the order they were rung up and read back ordered by id; ids
// made within one millisecond would otherwise sort by their random part. So the twelve bits
// after the version count within the millisecond (a monotonic id: a fixed-length counter in
// place of the random bits), started at a random value below 2048 each new millisecond so that
// at least 2048 ids fit in one. While the clock shows no later millisecond than the last id's
// (ids made within one, or the clock stepped back), the next id keeps the last id's millisecond
// and counts on; once the counter is full it takes the following millisecond, ahead of the
// clock until the clock passes it. Order is kept whatever the clock does.
struct SharedIdClock {
  std::mutex mutex;
  IdClock clock;
};

SharedIdClock& shared_id_clock() {
  static SharedIdClock shared;
  return shared;
}

std::uint16_t counter_start(const std::vector<unsigned char>& b) {
  return static_cast<std::uint16_t>(((b[6] << 8) | b[7]) & 0x07FF);
}

}  // namespace

void advance_id_clock(IdClock& clock, std::uint64_t now_ms, std::uint16_t fresh_counter) {
  if (now_ms > clock.ms) {
    clock.ms = now_ms;
    clock.counter = fresh_counter;
  } else if (clock.counter < 0x0FFF) {
    ++clock.counter;
  } else {
    ++clock.ms;
    clock.counter = fresh_counter;
  }
}

std::string id_text(const IdClock& clock, std::array<unsigned char, 16> b) {
  for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(clock.ms >> (40 - 8 * i));
  b[6] = static_cast<unsigned char>(0x70 | (clock.counter >> 8));
  b[7] = static_cast<unsigned char>(clock.counter & 0xFF);
  b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3F));
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

std::string new_id() {
  const auto b = random_bytes(16);
  const auto now =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  IdClock made;
  {
    auto& shared = shared_id_clock();
    std::lock_guard lock(shared.mutex);
    advance_id_clock(shared.clock, now, counter_start(b));
    made = shared.clock;
  }
  std::array<unsigned char, 16> random;
  std::copy(b.begin(), b.end(), random.begin());
  return id_text(made, random);
}

}  // namespace kalvix::support
