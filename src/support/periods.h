// Report periods: the five period choices of every report page turned into an inclusive pair
// of calendar dates, counted from the installation's own calendar day (the computer's time
// zone), the day the clinic lives by and the one every report places its records on.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kalvix::support {

struct ResolvedPeriodRange {
  std::string date_from;  // "YYYY-MM-DD"
  std::string date_to;    // "YYYY-MM-DD"
};

// Supplies "today"; the default reads the local calendar day.
using TodayFn = std::function<std::chrono::year_month_day()>;

// The calendar day of `now` on the computer's clock (its time zone, as SQLite's 'localtime'):
// in India it turns at 18:30 UTC, not at 00:00 UTC.
std::chrono::year_month_day local_day_of(std::chrono::system_clock::time_point now);
std::chrono::year_month_day local_today();

// Resolves `period` ("today", "yesterday", "last_7_days", "this_month" or "custom_range"; the
// months are read only for "custom_range"). Throws InputError with the user's text.
ResolvedPeriodRange resolve_period_range(std::string_view period,
                                         const std::optional<std::string>& from_month,
                                         const std::optional<std::string>& to_month,
                                         const TodayFn& today = local_today);

// First and last day of a "YYYY-MM" month; throw InputError
// "month must be in YYYY-MM format".
std::chrono::year_month_day month_start(std::string_view month);
std::chrono::year_month_day month_end(std::string_view month);

// Whole months from one date's month to the other's; days are ignored.
int months_between(std::chrono::year_month_day from, std::chrono::year_month_day to);

// "%Y-%m-%d"
std::string format_date(std::chrono::year_month_day d);

}  // namespace kalvix::support
