/*
 * Reads, compares and raises the rows of `counters`, and turns counters and the numbers they hand
 * out into text and back. Both writes are upserts that keep the larger value, so repeating one or
 * changing their order ends in the same rows. counters_carried looks up the keys that
 * counter_keys_in_play picks, and raise_counters writes what counters_behind finds too low.
 * numbered_series decides which keys read_counter_told accepts.
 */
#include "store/counters.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <ctime>

#include "store/document_numbers.h"
#include "store/patients.h"

namespace kalvix::store {
namespace {

bool all_digits(std::string_view text) {
  // std::all_of is true for an empty range, so empty text is refused first.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The UTC month `months` away from the one of `at`, as a counter key writes it: YYYYMM.
std::string month_key(std::chrono::system_clock::time_point at, int months) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Counting months from year 0 lets a step cross a year's end: December 2026 is 2026 * 12 + 11 =
  // 24323, and one month on, 24324, divides back into year 2027 and month index 0, written 202701.
  const int index = (tm.tm_year + 1900) * 12 + tm.tm_mon + months;
  return fmt::format("{:04}{:02}", index / 12, index % 12 + 1);
}

}  // namespace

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

bool numbered_series(std::string_view key) {
  if (key == kMrnCounterKey) return true;
  const std::size_t dash = key.rfind('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view prefix = key.substr(0, dash);
  const std::string_view month = key.substr(dash + 1);
  if (std::find(kDocumentPrefixes.begin(), kDocumentPrefixes.end(), prefix) ==
      kDocumentPrefixes.end()) {
    return false;
  }
  // Both checks must come before the comparison below: it is a text comparison, right only for two
  // digits. "0x" would otherwise pass as lying between "01" and "12", while "00" and "13" fail it.
  if (month.size() != 6 || !all_digits(month)) return false;
  return month.substr(4) >= "01" && month.substr(4) <= "12";
}

std::string counter_told_text(const CounterValue& value) {
  return fmt::format("{}:{}", value.counter_key, value.next);
}

std::optional<CounterValue> read_counter_told(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view key = text.substr(0, colon);
  const std::string_view digits = text.substr(colon + 1);
  // Eighteen digits stay below the 64-bit limit of about 9.2 * 10^18, so the conversion below
  // cannot overflow and its result needs no check. A sign, a blank or a second colon lands in
  // `digits` and is refused here.
  if (!numbered_series(key) || !all_digits(digits) || digits.size() > kMostCounterDigits) {
    return std::nullopt;
  }
  std::int64_t next = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), next);
  if (next < 1) return std::nullopt;
  return CounterValue{std::string(key), next};
}

std::vector<std::string> counter_keys_in_play(
    std::chrono::system_clock::time_point now,
    const std::function<std::vector<std::string>(const std::string& prefix)>& latest_months) {
  std::vector<std::string> keys = {kMrnCounterKey};
  for (const char* prefix : kDocumentPrefixes) {
    const std::string p = prefix;
    std::vector<std::string> months = {p + "-" + month_key(now, 1), p + "-" + month_key(now, 0),
                                       p + "-" + month_key(now, -1)};
    // Only months not listed yet are added, so no key is looked up twice. In December 2026 the
    // list starts as 202701, 202612, 202611; found months 202612 and 202608 add just 202608.
    for (std::string& key : latest_months(p)) {
      if (std::find(months.begin(), months.end(), key) == months.end()) {
        months.push_back(std::move(key));
      }
    }
    keys.insert(keys.end(), months.begin(), months.end());
  }
  return keys;
}

std::vector<CounterValue> counters_carried(db::Connection& conn,
                                           std::chrono::system_clock::time_point now) {
  const std::vector<std::string> keys = counter_keys_in_play(now, [&](const std::string& p) {
    // PREFIX-YYYYMM sorts by month within the prefix's range ('.' follows '-').
    std::vector<std::string> out;
    for (const db::Row& r : conn.fetch_all(
             "SELECT counter_key FROM counters WHERE counter_key > ?1 AND counter_key < ?2 "
             "ORDER BY counter_key DESC LIMIT 2",
             {p + "-", p + "."})) {
      out.push_back(r[0].as_text());
    }
    return out;
  });
  std::vector<CounterValue> out;
  for (const std::string& key : keys) {
    if (auto row =
            conn.fetch_optional("SELECT next_value FROM counters WHERE counter_key = ?1", {key})) {
      out.push_back({key, (*row)[0].as_int()});
    }
  }
  return out;
}

std::vector<CounterValue> counters_behind(db::Connection& conn,
                                          const std::vector<CounterValue>& values) {
  std::vector<CounterValue> behind;
  for (const CounterValue& v : values) {
    // A counter without a row reads as 1, so a value of 1 for it is not behind and gets no row,
    // while 2 is. An equal value is left out too.
    if (counter_next(conn, v.counter_key) < v.next) behind.push_back(v);
  }
  return behind;
}

std::vector<CounterValue> raise_counters(db::Connection& conn,
                                         const std::vector<CounterValue>& values) {
  // All values are compared before the first write. With 5 stored, 7 and 9 given for the same key
  // both count as raised, and MAX leaves 9 whichever comes last.
  std::vector<CounterValue> raised = counters_behind(conn, values);
  for (const CounterValue& v : raised) {
    conn.execute(
        "INSERT INTO counters (counter_key, next_value) VALUES (?1, ?2) "
        "ON CONFLICT(counter_key) DO UPDATE SET "
        "next_value = MAX(counters.next_value, excluded.next_value)",
        {v.counter_key, v.next});
  }
  return raised;
}

std::optional<NumberHeld> read_number_held(std::string_view text) {
  if (auto mrn = read_mrn(text)) return NumberHeld{kMrnCounterKey, *mrn};
  if (auto doc = read_document_number(text)) return NumberHeld{doc->counter_key, doc->sequence};
  return std::nullopt;
}

std::string number_text(const NumberHeld& number) {
  if (number.counter_key == kMrnCounterKey) return mrn_text(number.value);
  return document_number_text(number.counter_key, number.value);
}

std::int64_t counter_next(db::Connection& conn, const std::string& counter_key) {
  auto next =
      conn.fetch_optional("SELECT next_value FROM counters WHERE counter_key = ?1", {counter_key});
  return next ? (*next)[0].as_int() : 1;
}

bool number_held_here(db::Connection& conn, const NumberHeld& number) {
  // The lookup goes by the written form, so number_text must give exactly the text that records
  // store.
  const std::string text = number_text(number);
  if (number.counter_key == kMrnCounterKey) return mrn_in_use(conn, text);
  return document_number_in_use(conn, text);
}

}  // namespace kalvix::store
