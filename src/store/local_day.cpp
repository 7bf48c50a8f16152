/*
 * Builds SQL text that tests a UTC column against local calendar days; the arguments are spliced
 * in as SQL, so they must be expressions, not values.
 */
#include "store/local_day.h"

#include <fmt/format.h>

namespace kalvix::store {

std::string local_day_sql(std::string_view column) {
  return fmt::format("date({}, 'localtime')", column);
}

// On IST, 2024-03-04T19:00Z against bound 2024-03-05 passes the first test (03-04), fails the
// shortcut past 03-06, and is in by its local day, 03-05.
std::string local_day_from_sql(std::string_view column, std::string_view bound) {
  return fmt::format(
      "date({0}) >= date({1}, '-1 day') AND (date({0}) > date({1}, '+1 day') OR {2} >= date({1}))",
      column, bound, local_day_sql(column));
}

std::string local_day_until_sql(std::string_view column, std::string_view bound) {
  return fmt::format(
      "date({0}) <= date({1}, '+1 day') AND (date({0}) < date({1}, '-1 day') OR {2} <= date({1}))",
      column, bound, local_day_sql(column));
}

std::string local_days_between_sql(std::string_view column, std::string_view from,
                                   std::string_view to) {
  return local_day_from_sql(column, from) + " AND " + local_day_until_sql(column, to);
}

}  // namespace kalvix::store
