#include "store/document_numbers.h"

#include <fmt/format.h>

#include <ctime>

namespace kalvix::store {

std::string next_document_number_at(db::Connection& conn, const std::string& prefix,
                                    std::chrono::system_clock::time_point now) {
  // Year and month come from one reading of the clock, so a call at New Year never mixes them.
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string year = fmt::format("{:04}", tm.tm_year + 1900);
  std::string month = fmt::format("{:02}", tm.tm_mon + 1);
  std::string key = fmt::format("{}-{}{}", prefix, year, month);
  // One statement creates or advances the counter, so the draw is atomic with or without an
  // enclosing transaction.
  auto n = conn.fetch_one(
                   "INSERT INTO counters (counter_key, next_value) VALUES (?1, 2) "
                   "ON CONFLICT(counter_key) DO UPDATE SET next_value = next_value + 1 "
                   "RETURNING next_value - 1",
                   {key})[0]
               .as_int();
  return fmt::format("{}/{}/{}/{:04}", prefix, year, month, n);
}

std::string next_document_number_at(db::Pool& pool, const std::string& prefix,
                                    std::chrono::system_clock::time_point now) {
  auto conn = pool.acquire();
  return next_document_number_at(*conn, prefix, now);
}

std::string next_document_number(db::Connection& conn, const std::string& prefix) {
  return next_document_number_at(conn, prefix, std::chrono::system_clock::now());
}

std::string next_document_number(db::Pool& pool, const std::string& prefix) {
  return next_document_number_at(pool, prefix, std::chrono::system_clock::now());
}

}  // namespace kalvix::store
