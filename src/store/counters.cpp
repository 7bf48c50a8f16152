#include "store/counters.h"

#include <vector>

namespace kalvix::store {

void keep_higher_counters(db::Connection& from, db::Connection& into) {
  std::vector<db::Row> rows = from.fetch_all("SELECT counter_key, next_value FROM counters");
  for (const db::Row& r : rows) {
    into.execute(
        "INSERT INTO counters (counter_key, next_value) VALUES (?1, ?2) "
        "ON CONFLICT(counter_key) DO UPDATE SET "
        "next_value = MAX(counters.next_value, excluded.next_value)",
        {r[0], r[1]});
  }
}

}  // namespace kalvix::store
