#include "support/money.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace kalvix::support {

namespace {
constexpr double kLimit = 1e12;
constexpr const char* kRangeText = "Amounts must be finite numbers smaller than 1000000000000.00";
}  // namespace

bool money_in_range(double amount) { return std::isfinite(amount) && std::fabs(amount) < kLimit; }

Micros to_micros(double amount) {
  if (!money_in_range(amount)) throw std::out_of_range(kRangeText);
  return static_cast<Micros>(std::llround(amount * static_cast<double>(kMicrosPerUnit)));
}

double from_micros(Micros m) {
  // Up to nine billion rupees both operands are exact doubles, so one correctly rounded
  // division gives the double nearest to m / 10^6.
  return static_cast<double>(m) / static_cast<double>(kMicrosPerUnit);
}

Micros line_amount_micros(double quantity, double unit_price) {
  return to_micros(quantity * unit_price);
}

std::string format_amount(double amount) {
  std::string text = fmt::format("{:.2f}", amount);
  if (text == "-0.00") return "0.00";
  return text;
}

std::string sql_micros(const std::string& column) {
  return fmt::format("CAST(ROUND({} * 1000000) AS INTEGER)", column);
}

}  // namespace kalvix::support
