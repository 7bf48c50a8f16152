#include "store/expiry_day.h"

#include <fmt/format.h>

#include "store/local_day.h"

namespace kalvix::store {

std::string expiry_day_sql(std::string_view column) {
  // The length first: a "YYYY-MM-DD" (nearly every batch) is told from a month without the
  // pattern, which costs more than the date itself in the lists that read every batch in stock.
  return fmt::format(
      "(CASE WHEN length({0}) = 7 AND {0} GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]' "
      "THEN date({0} || '-01', '+1 month', '-1 day') ELSE date({0}) END)",
      column);
}

std::string expired_sql(std::string_view column) {
  return fmt::format("COALESCE({} < {}, 0)", expiry_day_sql(column), local_today_sql());
}

std::string local_today_sql() { return local_day_sql("'now'"); }

}  // namespace kalvix::store
