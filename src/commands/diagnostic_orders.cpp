/*
 * Tidies the text that arrives with an order: a date is checked, ids lose their blanks and
 * repeats, and ASCII capitals are lowered. The functions share no state, and only the date rule
 * refuses input.
 */
#include "commands/diagnostic_orders.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "app/command.h"
#include "support/periods.h"

namespace kalvix::commands {

using app::CommandError;
using app::Json;
using app::trimmed;

std::string normalize_order_date(const std::optional<std::string>& order_date) {
  // An order typed without a date is the clinic's own today, the day its reports count it on.
  if (!order_date || trimmed(*order_date).empty()) {
    return support::format_date(support::local_today());
  }
  const std::string& s = *order_date;
  auto digits = [&](std::size_t from, std::size_t n) {
    return std::all_of(s.begin() + from, s.begin() + from + n,
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  // The length test must come first: the indexing and digit ranges after it rely on ten
  // characters, and stoi below relies on the digits. "2024-1-05" has nine and stops here.
  bool shaped =
      s.size() == 10 && s[4] == '-' && s[7] == '-' && digits(0, 4) && digits(5, 2) && digits(8, 2);
  if (shaped) {
    std::chrono::year_month_day ymd{
        std::chrono::year{std::stoi(s.substr(0, 4))},
        std::chrono::month{static_cast<unsigned>(std::stoi(s.substr(5, 2)))},
        std::chrono::day{static_cast<unsigned>(std::stoi(s.substr(8, 2)))}};
    // Shape alone would let "2023-02-29" through; ok() refuses it because 2023 is no leap year.
    if (ymd.ok()) return s;
  }
  throw CommandError("order_date must be in YYYY-MM-DD format");
}

std::vector<std::string> distinct_catalogue_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& raw : ids) {
    std::string id = trimmed(raw);
    // The first occurrence keeps its place: " a", "b", "a " gives "a", "b".
    if (id.empty() || std::find(out.begin(), out.end(), id) != out.end()) continue;
    out.push_back(std::move(id));
  }
  return out;
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace kalvix::commands
