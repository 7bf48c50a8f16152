/*
 * Stores the counter values reported by a source and reads back those of the series in play. Both
 * functions work on `source_counters` rows keyed by source and counter key, so a value is found
 * again only under the same `source` string.
 */
#include "store/source_counters.h"

namespace kalvix::store {

void keep_source_counters(db::Connection& conn, const std::string& source,
                          const std::vector<CounterValue>& values) {
  for (const CounterValue& v : values) {
    // The WHERE makes the update one-way: with 120 held, an incoming 95 or 120 writes nothing and
    // 130 replaces it.
    conn.execute(
        "INSERT INTO source_counters (source_module, counter_key, next_value) "
        "VALUES (?1, ?2, ?3) ON CONFLICT(source_module, counter_key) DO UPDATE SET "
        "next_value = excluded.next_value WHERE excluded.next_value > source_counters.next_value",
        {source, v.counter_key, v.next});
  }
}

std::vector<CounterValue> source_counters_to_tell(db::Connection& conn, const std::string& source,
                                                  std::chrono::system_clock::time_point now) {
  const std::vector<std::string> keys = counter_keys_in_play(now, [&](const std::string& p) {
    // PREFIX-YYYYMM sorts by month within the prefix's range ('.' follows '-').
    std::vector<std::string> out;
    // Descending order with LIMIT 2 yields the newest month first: of 202412, 202501 and 202502,
    // the first is dropped.
    for (const db::Row& r :
         conn.fetch_all("SELECT counter_key FROM source_counters WHERE source_module = ?1 "
                        "AND counter_key > ?2 AND counter_key < ?3 "
                        "ORDER BY counter_key DESC LIMIT 2",
                        {source, p + "-", p + "."})) {
      out.push_back(r[0].as_text());
    }
    return out;
  });
  std::vector<CounterValue> out;
  for (const std::string& key : keys) {
    // A key with no row for this source is left out, not told as zero.
    if (auto row = conn.fetch_optional("SELECT next_value FROM source_counters "
                                       "WHERE source_module = ?1 AND counter_key = ?2",
                                       {source, key})) {
      out.push_back({key, (*row)[0].as_int()});
    }
  }
  return out;
}

}  // namespace kalvix::store
