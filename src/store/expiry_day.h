// A batch's expiry as the calendar day it names, and whether that day has passed on the
// installation's own calendar (the day a bill is placed on, store/local_day.h). Receipts store
// "YYYY-MM-DD"; an older or imported "YYYY-MM" means the end of that month. Any other text
// names no day: it cannot be shown to have passed, so it is not taken as expired.
#pragma once

#include <string>
#include <string_view>

namespace kalvix::store {

// The SQL of the column's expiry day, "YYYY-MM-DD", or NULL when the text names no day.
std::string expiry_day_sql(std::string_view column);

// The SQL of "the expiry day is before today's local day": 1 or 0, 0 for an unreadable expiry.
std::string expired_sql(std::string_view column);

// The SQL of today's calendar day on the installation's clock.
std::string local_today_sql();

}  // namespace kalvix::store
