// How long the sweeps run: a short form by default (the test suite), a long form on demand
// through environment variables (see the README).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace kalvix::sweeps {

// The integer in the environment variable, or `short_form` when it is unset or not a number.
inline int setting(const char* name, int short_form) {
  const char* v = std::getenv(name);
  if (!v || !*v) return short_form;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (end && *end == '\0' && n > 0) ? static_cast<int>(n) : short_form;
}

// KALVIX_SWEEP_SEED repeats a run; by default every run takes a new seed (printed with its
// figures and with any failure).
inline std::uint64_t seed() {
  if (const char* v = std::getenv("KALVIX_SWEEP_SEED"); v && *v)
    return std::strtoull(v, nullptr, 10);
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count() &
                                    0xffffffff);
}

}  // namespace kalvix::sweeps
