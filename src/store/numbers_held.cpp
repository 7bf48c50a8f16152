/*
 * Keeps, for each source and counter key, a few of the highest numbers seen, and picks from them
 * what to tell that source. Numbers enter the table through keep_numbers_held, which trims each
 * sequence after adding to it; the two seeding functions first thin what they read in a
 * HighestNumbers, so that few rows are written. numbers_to_tell only reads: it chooses the
 * sequences, and add_told filters the numbers of each.
 */
#include "store/numbers_held.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "store/document_numbers.h"
#include "store/patients.h"
#include "store/report_mirror.h"

namespace kalvix::store {
namespace {

// The UTC month `months` away from the one of `at`: its year and month (1 to 12).
std::pair<int, int> month_of(std::chrono::system_clock::time_point at, int months) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Months are counted in one running index so that a shift carries over the year: January 2024 is
  // 24288, two months back is 24286, which gives 2023 and remainder 10, so month 11.
  int index = (tm.tm_year + 1900) * 12 + tm.tm_mon + months;
  return {index / 12, index % 12 + 1};
}

// The month as a counter key writes it: YYYYMM.
std::string month_key(std::chrono::system_clock::time_point at, int months) {
  auto [year, month] = month_of(at, months);
  return fmt::format("{:04}{:02}", year, month);
}

}  // namespace

void HighestNumbers::add(const NumberHeld& n) {
  Kept& k = kept_[n.counter_key];
  // The last number of the printed width itself belongs to the upper band: where that is 9999,
  // 9998 goes below and 9999 past. The DELETEs of keep_numbers_held split at the same point.
  std::set<std::int64_t>& band = n.value >= last_of_printed_width(n.counter_key) ? k.past : k.below;
  band.insert(n.value);
  // The set is in ascending order and holds no duplicates, so the first element is the lowest.
  // With 5, 7, 8, 9 kept, adding 6 drops 5, and adding 3 drops the 3 again at once.
  if (band.size() > kNumbersKeptPerSeries) band.erase(band.begin());
}

std::vector<NumberHeld> HighestNumbers::list() const {
  std::vector<NumberHeld> out;
  for (const auto& [key, k] : kept_) {
    for (std::int64_t v : k.below) out.push_back({key, v});
    for (std::int64_t v : k.past) out.push_back({key, v});
  }
  return out;
}

void keep_numbers_held(db::Connection& conn, const std::string& source,
                       const std::vector<NumberHeld>& numbers) {
  // Only sequences that gained a row are trimmed, so a pull that repeats numbers already held runs
  // no DELETE.
  std::set<std::string> grown;
  for (const NumberHeld& n : numbers) {
    if (conn.execute("INSERT INTO numbers_held (source_module, counter_key, number) "
                     "VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING",
                     {source, n.counter_key, n.value}) > 0) {
      grown.insert(n.counter_key);
    }
  }
  // Each band of a sequence that grew keeps its highest: the rest, below the last one kept, go.
  for (const std::string& key : grown) {
    const std::int64_t last = last_of_printed_width(key);
    // OFFSET 3 picks the fourth highest of the band: of 3, 5, 7, 8, 9 that is 5, and only 3 goes.
    // With fewer than four rows the subquery is NULL, the comparison is not true and nothing is
    // deleted.
    conn.execute(
        "DELETE FROM numbers_held WHERE source_module = ?1 AND counter_key = ?2 AND number < ?3 "
        "AND number < (SELECT number FROM numbers_held WHERE source_module = ?1 "
        "AND counter_key = ?2 AND number < ?3 ORDER BY number DESC LIMIT 1 OFFSET ?4)",
        {source, key, last, static_cast<std::int64_t>(kNumbersKeptPerSeries - 1)});
    // The upper band is trimmed on its own, so that large odd numbers cannot push out the ones
    // below the printed width.
    conn.execute(
        "DELETE FROM numbers_held WHERE source_module = ?1 AND counter_key = ?2 AND number >= ?3 "
        "AND number < (SELECT number FROM numbers_held WHERE source_module = ?1 "
        "AND counter_key = ?2 AND number >= ?3 ORDER BY number DESC LIMIT 1 OFFSET ?4)",
        {source, key, last, static_cast<std::int64_t>(kNumbersKeptPerSeries - 1)});
  }
}

bool numbers_held_kept(db::Connection& conn, const std::string& source) {
  return conn
      .fetch_optional("SELECT 1 FROM numbers_held WHERE source_module = ?1 LIMIT 1", {source})
      .has_value();
}

void seed_mrns_held(db::Connection& conn) {
  // 0 when none, so that the patients are looked through once.
  HighestNumbers highest;
  // The 0 is only a marker that makes numbers_held_kept true. Four real numbers in the lower band
  // push it out, and add_told never tells it.
  highest.add({kMrnCounterKey, 0});
  // Every MRN of the allocator's form lies in this range of the MRN index; a longer number is
  // not always later in it, so the whole range is read (once).
  conn.for_each("SELECT mrn FROM patients WHERE mrn >= 'P-' AND mrn < 'P.'", {},
                [&](const db::RowView& r) {
                  if (auto n = read_mrn(r.text(0))) highest.add({kMrnCounterKey, *n});
                });
  keep_numbers_held(conn, "reception", highest.list());
}

void seed_numbers_held_from_mirror(db::Connection& conn, const std::string& source,
                                   std::chrono::system_clock::time_point now) {
  // For a `now` in March 2024 the rows are read from 2024-01-01.
  auto [year, month] = month_of(now, -2);
  const std::string from_date = fmt::format("{:04}-{:02}-01", year, month);
  HighestNumbers seen;
  for (const char* dataset : numbered_mirror_datasets()) {
    conn.for_each(
        "SELECT payload_json FROM report_mirror_records "
        "WHERE source_module = ?1 AND dataset = ?2 AND event_date >= ?3",
        {source, dataset, from_date}, [&](const db::RowView& r) {
          if (auto n = number_in_mirror_row(dataset, r.text(0))) seen.add(*n);
        });
  }
  keep_numbers_held(conn, source, seen.list());
}

namespace {

// The numbers kept of one sequence that are told (numbers_to_tell), highest first.
void add_told(db::Connection& conn, const std::string& source, const std::string& key,
              std::vector<NumberHeld>& out) {
  std::vector<std::int64_t> kept;
  for (const db::Row& r : conn.fetch_all("SELECT number FROM numbers_held WHERE source_module = ?1 "
                                         "AND counter_key = ?2 ORDER BY number DESC",
                                         {source, key})) {
    kept.push_back(r[0].as_int());
  }
  const std::int64_t last = last_of_printed_width(key);
  // The number a counter would hand out after the highest one kept in the lower band, or 1 when
  // that band is empty. The list runs highest first, so the first value under `last` is that one:
  // with 120 and 119 below, `next` is 121. It needs a pass of its own, as the upper band comes
  // earlier in the list and is judged against it.
  std::int64_t next = 1;
  for (std::int64_t v : kept) {
    if (v < last) {
      next = v + 1;
      break;
    }
  }
  for (std::int64_t v : kept) {
    NumberHeld n{key, v};
    if (v > 0 && !beyond_reach(n, next)) out.push_back(std::move(n));
  }
}

}  // namespace

std::vector<NumberHeld> numbers_to_tell(db::Connection& conn, const std::string& source,
                                        std::chrono::system_clock::time_point now, bool documents) {
  std::vector<NumberHeld> out;
  add_told(conn, source, kMrnCounterKey, out);
  if (!documents) return out;
  for (const char* prefix : kDocumentPrefixes) {
    const std::string p = prefix;
    // Newest first: on 31 January 2024 these are 202402, 202401 and 202312. A month with nothing
    // held adds nothing.
    std::vector<std::string> keys = {p + "-" + month_key(now, 1), p + "-" + month_key(now, 0),
                                     p + "-" + month_key(now, -1)};
    // PREFIX-YYYYMM sorts by month within the prefix's range ('.' follows '-').
    for (const db::Row& r : conn.fetch_all(
             "SELECT DISTINCT counter_key FROM numbers_held WHERE source_module = ?1 "
             "AND counter_key > ?2 AND counter_key < ?3 ORDER BY counter_key DESC LIMIT 2",
             {source, p + "-", p + "."})) {
      std::string key = r[0].as_text();
      // The latest months held often are among the three above; adding them again would tell their
      // numbers twice. In March 2024, with 202403 and 202311 held, only 202311 is added.
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
    for (const std::string& key : keys) add_told(conn, source, key, out);
  }
  return out;
}

}  // namespace kalvix::store
