// The installation's time zone set for the life of the object (TZ and tzset), the zone given
// back after: how a test puts the computer in India, or anywhere else, without a switch in the
// program.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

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

}  // namespace kalvix::testing
