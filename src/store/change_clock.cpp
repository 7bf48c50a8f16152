#include "store/change_clock.h"

#include <chrono>

#include "support/time.h"

namespace kalvix::store {

std::string next_sync_through(db::Connection& conn) {
  // The triggers of the change-clock migration draw the same way, with SQLite's reading of the
  // same clock, but count one millisecond: this draw counts the one after it as handed out too,
  // so that no row ever takes a window's end.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::int64_t stamp =
      conn.fetch_one(
              "INSERT INTO counters (counter_key, next_value) VALUES (?1, ?2 + 2) "
              "ON CONFLICT (counter_key) DO UPDATE "
              "SET next_value = max(excluded.next_value, next_value + 2) "
              "RETURNING next_value - 2",
              {kChangeClockKey, now})[0]
          .as_int();
  return support::format_iso(
      std::chrono::system_clock::time_point(std::chrono::milliseconds(stamp)));
}

}  // namespace kalvix::store
