#include "store/counters.h"

#include <vector>

#include "store/document_numbers.h"
#include "store/patients.h"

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

std::optional<NumberHeld> read_number_held(std::string_view text) {
  if (auto mrn = read_mrn(text)) return NumberHeld{kMrnCounterKey, *mrn};
  if (auto doc = read_document_number(text)) return NumberHeld{doc->counter_key, doc->sequence};
  return std::nullopt;
}

std::string number_text(const NumberHeld& number) {
  if (number.counter_key == kMrnCounterKey) return mrn_text(number.value);
  return document_number_text(number.counter_key, number.value);
}

std::int64_t last_of_printed_width(std::string_view counter_key) {
  return counter_key == kMrnCounterKey ? 999999 : 9999;
}

bool beyond_reach(const NumberHeld& number, std::int64_t next) {
  const std::int64_t last = last_of_printed_width(number.counter_key);
  // 900000 of the MRN's 999999, 9000 of a month's 9999.
  const std::int64_t near = (last + 1) / 10 * 9;
  if (number.value >= last && next < near) return true;
  // A month's serial wider than its four digits, while this month has not yet filled them.
  return number.counter_key != kMrnCounterKey && number.value > last && next <= last;
}

std::int64_t counter_next(db::Connection& conn, const std::string& counter_key) {
  auto next =
      conn.fetch_optional("SELECT next_value FROM counters WHERE counter_key = ?1", {counter_key});
  return next ? (*next)[0].as_int() : 1;
}

bool number_held_here(db::Connection& conn, const NumberHeld& number) {
  const std::string text = number_text(number);
  if (number.counter_key == kMrnCounterKey) return mrn_in_use(conn, text);
  return document_number_in_use(conn, text);
}

ToldNumber judge_told_number(db::Connection& conn, const NumberHeld& number, std::int64_t next) {
  if (next > number.value) return ToldNumber::kPassed;
  if (beyond_reach(number, next)) return ToldNumber::kBeyondReach;
  if (number_held_here(conn, number)) return ToldNumber::kHeldHere;
  return ToldNumber::kLost;
}

std::vector<NumberHeld> counters_behind(db::Connection& conn,
                                        const std::vector<NumberHeld>& numbers) {
  std::vector<NumberHeld> behind;
  for (const NumberHeld& n : numbers) {
    auto next = conn.fetch_optional("SELECT next_value FROM counters WHERE counter_key = ?1",
                                    {n.counter_key});
    if (!next || (*next)[0].as_int() <= n.value) behind.push_back(n);
  }
  return behind;
}

std::vector<NumberHeld> keep_counters_above(db::Connection& conn,
                                            const std::vector<NumberHeld>& numbers) {
  std::vector<NumberHeld> raised = counters_behind(conn, numbers);
  for (const NumberHeld& n : raised) {
    conn.execute(
        "INSERT INTO counters (counter_key, next_value) VALUES (?1, ?2) "
        "ON CONFLICT(counter_key) DO UPDATE SET "
        "next_value = MAX(counters.next_value, excluded.next_value)",
        {n.counter_key, n.value + 1});
  }
  return raised;
}

}  // namespace kalvix::store
