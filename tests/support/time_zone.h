// The installation's time zone set for the life of the object (TZ and tzset), the zone given
// back after: how a test puts the computer in India, or anywhere else, without a switch in the
// program.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/periods.h"

namespace kalvix::testing {

class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  std::optional<std::string> old_;
};

// A zone of a fixed offset from UTC: its calendar day can be worked out without the program.
struct FixedZone {
  const char* tz;
  std::chrono::minutes utc_offset;
};

// UTC+14 and UTC-12: at every instant the day of at least one of them is not the UTC day, so a
// test run in both catches a UTC day where the clinic's own belongs, whatever hour it runs at.
inline const FixedZone kDayApartZones[] = {{"Etc/GMT-14", std::chrono::hours(14)},
                                           {"Etc/GMT+12", std::chrono::hours(-12)}};

// "YYYY-MM-DD": the zone's day at `at`, `days` later, from its offset alone.
inline std::string zone_day(
    const FixedZone& zone, int days = 0,
    std::chrono::system_clock::time_point at = std::chrono::system_clock::now()) {
  auto day = std::chrono::floor<std::chrono::days>(at + zone.utc_offset) + std::chrono::days(days);
  return support::format_date(std::chrono::year_month_day{day});
}

}  // namespace kalvix::testing
