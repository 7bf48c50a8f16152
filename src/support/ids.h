// Record ids in the shape every table uses. (Instants: support/time.h, included here because
// most writers need both.)
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "support/time.h"

namespace kalvix::support {

// A version-7 UUID in lowercase hyphenated text. Ids made one after another by this program
// sort in the order they were made.
std::string new_id();

// The time part of the last id made: its millisecond since 1970 and the twelve-bit counter
// within it. new_id keeps one for the whole program.
struct IdClock {
  std::uint64_t ms = 0;
  std::uint16_t counter = 0;
};

// Moves `clock` on to the next id's millisecond and counter, given the clock's time now and the
// random value (below 2048) a new millisecond's counter starts at; always after the last.
void advance_id_clock(IdClock& clock, std::uint64_t now_ms, std::uint16_t fresh_counter);

// The id text of the millisecond and counter of `clock`, its other bits from `random`.
std::string id_text(const IdClock& clock, std::array<unsigned char, 16> random);

}  // namespace kalvix::support
