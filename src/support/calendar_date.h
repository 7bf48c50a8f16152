// Calendar dates written "YYYY-MM-DD", as the tables store them.
#pragma once

#include <string_view>

namespace kalvix::support {

// Whether the text is exactly "YYYY-MM-DD" naming a day that exists (2026-02-29 does not).
bool is_calendar_date(std::string_view text);

}  // namespace kalvix::support
