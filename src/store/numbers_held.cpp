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
  std::int64_t& kept = highest_[n.counter_key];
  kept = std::max(kept, n.value);
}

std::vector<NumberHeld> HighestNumbers::list() const {
  std::vector<NumberHeld> out;
  for (const auto& [key, value] : highest_) out.push_back({key, value});
  return out;
}

void keep_numbers_held(db::Connection& conn, const std::string& source,
                       const std::vector<NumberHeld>& numbers) {
  for (const NumberHeld& n : numbers) {
    conn.execute(
        "INSERT INTO numbers_held (source_module, counter_key, highest) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (source_module, counter_key) DO UPDATE SET highest = excluded.highest "
        "WHERE excluded.highest > numbers_held.highest",
        {source, n.counter_key, n.value});
  }
}

bool numbers_held_kept(db::Connection& conn, const std::string& source) {
  return conn
      .fetch_optional("SELECT 1 FROM numbers_held WHERE source_module = ?1 LIMIT 1", {source})
      .has_value();
}

void seed_mrns_held(db::Connection& conn) {
  std::int64_t highest = 0;
  // Every MRN of the allocator's form lies in this range of the MRN index; a longer number is
  // not always later in it, so the whole range is read (once).
  conn.for_each("SELECT mrn FROM patients WHERE mrn >= 'P-' AND mrn < 'P.'", {},
                [&](const db::RowView& r) {
                  if (auto n = read_mrn(r.text(0))) highest = std::max(highest, *n);
                });
  keep_numbers_held(conn, "reception", {{kMrnCounterKey, highest}});
}

void seed_numbers_held_from_mirror(db::Connection& conn, const std::string& source,
                                   std::chrono::system_clock::time_point now) {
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

std::vector<NumberHeld> numbers_to_tell(db::Connection& conn, const std::string& source,
                                        std::chrono::system_clock::time_point now, bool documents) {
  std::vector<NumberHeld> out;
  auto add = [&](const db::Row& r) {
    NumberHeld n{r[0].as_text(), r[1].as_int()};
    if (n.value > 0 && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  };
  if (auto mrn = conn.fetch_optional("SELECT counter_key, highest FROM numbers_held "
                                     "WHERE source_module = ?1 AND counter_key = ?2",
                                     {source, kMrnCounterKey})) {
    add(*mrn);
  }
  if (!documents) return out;
  for (const char* prefix : kDocumentPrefixes) {
    const std::string p = prefix;
    for (const db::Row& r :
         conn.fetch_all("SELECT counter_key, highest FROM numbers_held WHERE source_module = ?1 "
                        "AND counter_key IN (?2, ?3, ?4)",
                        {source, p + "-" + month_key(now, -1), p + "-" + month_key(now, 0),
                         p + "-" + month_key(now, 1)})) {
      add(r);
    }
    // PREFIX-YYYYMM sorts by month within the prefix's range ('.' follows '-').
    for (const db::Row& r : conn.fetch_all(
             "SELECT counter_key, highest FROM numbers_held WHERE source_module = ?1 "
             "AND counter_key > ?2 AND counter_key < ?3 ORDER BY counter_key DESC LIMIT 2",
             {source, p + "-", p + "."})) {
      add(r);
    }
  }
  return out;
}

}  // namespace kalvix::store
