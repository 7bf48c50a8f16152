// An instant column (UTC text, as the program writes it) placed on the installation's own
// calendar day: the day a clinic lives by. India is UTC+5:30, so its day turns at 18:30 UTC, and
// from 00:00 to 05:30 IST the UTC day is still the day before. Every list and report that takes
// "a day" of bills, returns or fees asks through these, so they agree on the day.
#pragma once

#include <string>
#include <string_view>

namespace kalvix::store {

// The SQL of the column's calendar day on the local clock.
std::string local_day_sql(std::string_view column);

// The SQL condition "the column's local day is on or after / on or before the day of `bound`"
// (`bound` is the SQL of a bound parameter, such as "?2"). The UTC day, a day either side of
// the bound, comes first so the calendar-day index of the column narrows the rows read; the
// local day (a time-zone lookup a row) is worked out only for rows within a day of the bound,
// as a row further inside is inside on every clock.
std::string local_day_from_sql(std::string_view column, std::string_view bound);
std::string local_day_until_sql(std::string_view column, std::string_view bound);
// Both of the above: the column's local day from `from` to `to`, both included.
std::string local_days_between_sql(std::string_view column, std::string_view from,
                                   std::string_view to);

}  // namespace kalvix::store
