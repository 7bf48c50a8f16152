// The most units one line of a bill or one row of stock may carry: a billion, far beyond any
// real count, so that the sums of years of lines stay exact in 64-bit integers and in the
// screens' numbers (below 2^53). An import refuses a count above it with a sentence.
#pragma once

#include <cstdint>

namespace kalvix::support {

inline constexpr std::int64_t kMostUnits = 1'000'000'000;

}  // namespace kalvix::support
