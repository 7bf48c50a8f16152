#include "store/document_numbers.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "store/counters.h"

namespace kalvix::store {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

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
  // enclosing transaction. A number a document of this computer already carries (an old system's
  // bill an import brought in) is passed over, and stays consumed.
  for (;;) {
    auto n = conn.fetch_one(
                     "INSERT INTO counters (counter_key, next_value) VALUES (?1, 2) "
                     "ON CONFLICT(counter_key) DO UPDATE SET next_value = next_value + 1 "
                     "RETURNING next_value - 1",
                     {key})[0]
                 .as_int();
    std::string number = document_number_text(key, n);
    if (!document_number_in_use(conn, number)) return number;
  }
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

std::string document_number_text(std::string_view counter_key, std::int64_t sequence) {
  // PREFIX-YYYYMM: the prefix is what comes before the year and month.
  const std::string_view prefix = counter_key.substr(0, counter_key.size() - 7);
  const std::string_view year = counter_key.substr(counter_key.size() - 6, 4);
  const std::string_view month = counter_key.substr(counter_key.size() - 2);
  return fmt::format("{}/{}/{}/{:04}", prefix, year, month, sequence);
}

bool document_number_in_use(db::Connection& conn, const std::string& number) {
  // Every table and column a prefix's documents are numbered in: fixed names, never input.
  struct NumberedTable {
    const char* prefix;
    const char* table;
    const char* column;
  };
  static constexpr NumberedTable kTables[] = {
      {"RPN", "op_visits", "visit_number"},  {"RPN", "ip_admissions", "admission_number"},
      {"RPN", "invoices", "invoice_number"}, {"LAB", "invoices", "invoice_number"},
      {"USG", "invoices", "invoice_number"}, {"XRAY", "invoices", "invoice_number"},
      {"PRM", "sales", "bill_number"},       {"SRT", "sale_returns", "return_number"},
      {"GRN", "purchases", "grn_number"},    {"PRT", "purchase_returns", "return_number"},
  };
  const std::string_view prefix = std::string_view(number).substr(0, number.find('/'));
  for (const NumberedTable& t : kTables) {
    if (prefix != t.prefix) continue;
    if (conn.fetch_optional(
            fmt::format("SELECT 1 FROM {} WHERE {} = ?1 LIMIT 1", t.table, t.column), {number})) {
      return true;
    }
  }
  return false;
}

std::optional<DocumentNumber> read_document_number(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = text.substr(0, slash);
  if (std::find(kDocumentPrefixes.begin(), kDocumentPrefixes.end(), prefix) ==
      kDocumentPrefixes.end()) {
    return std::nullopt;
  }
  const std::string_view rest = text.substr(slash + 1);  // YYYY/MM/NNNN
  if (rest.size() < 12 || rest[4] != '/' || rest[7] != '/') return std::nullopt;
  const std::string_view year = rest.substr(0, 4);
  const std::string_view month = rest.substr(5, 2);
  const std::string_view sequence = rest.substr(8);
  if (!all_digits(year) || !all_digits(month) || !all_digits(sequence)) return std::nullopt;
  if (month < "01" || month > "12") return std::nullopt;
  // Padded to four digits, never further: 0042 and 10000, not 42 or 00042.
  if (sequence.size() > 4 && sequence.front() == '0') return std::nullopt;
  if (sequence.size() > kMostCounterDigits) return std::nullopt;
  std::int64_t n = 0;
  for (char c : sequence) n = n * 10 + (c - '0');
  if (n < 1) return std::nullopt;
  return DocumentNumber{fmt::format("{}-{}{}", prefix, year, month), n};
}

}  // namespace kalvix::store
