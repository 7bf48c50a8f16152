#include "support/money.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace kalvix::support {

namespace {
constexpr double kLimit = static_cast<double>(kMoneyLimit / kMicrosPerUnit);

const std::string& range_text() {
  static const std::string text =
      "Amounts must be finite numbers smaller than " + money_limit_text();
  return text;
}

// The unit price with GST: price × (100 + GST) / 100, in rupees.
long double with_gst(double unit_price, double gst_percent) {
  return static_cast<long double>(unit_price) * (100.0L + gst_percent) / 100.0L;
}

// Whether a unit price with GST is above the MRP by more than `allowance` millionths. A price
// beyond the range money is reckoned in is above any MRP when positive.
bool above(long double price_with_gst, double mrp, Micros allowance) {
  const double p = static_cast<double>(price_with_gst);
  if (!money_in_range(p)) return p > 0;
  return to_micros(p) > to_micros(mrp) + allowance;
}
}  // namespace

bool money_in_range(double amount) { return std::isfinite(amount) && std::fabs(amount) < kLimit; }

const char* money_range_text() { return range_text().c_str(); }

std::string money_limit_text() { return format_amount(kLimit); }

Micros to_micros(double amount) {
  if (!money_in_range(amount)) throw std::out_of_range(range_text());
  return static_cast<Micros>(std::llround(amount * static_cast<double>(kMicrosPerUnit)));
}

double from_micros(Micros m) {
  // Up to nine billion rupees both operands are exact doubles, so one correctly rounded
  // division gives the double nearest to m / 10^6.
  return static_cast<double>(m) / static_cast<double>(kMicrosPerUnit);
}

Money Money::from_rupees(double rupees) { return Money(to_micros(rupees)); }

double Money::rupees() const { return support::from_micros(micros_); }

Money Money::to_paisa() const { return Money(round_to_paisa(micros_)); }

Money Money::times(double quantity) const { return Money(quantity_times(quantity, micros_)); }

Micros line_amount_micros(double quantity, double unit_price) {
  return to_micros(quantity * unit_price);
}

Micros quantity_times(double quantity, Micros unit_price) {
  const long double m = static_cast<long double>(quantity) * static_cast<long double>(unit_price);
  if (!std::isfinite(static_cast<double>(m)) ||
      std::fabs(m) >= static_cast<long double>(kLimit) * kMicrosPerUnit) {
    throw std::out_of_range(range_text());
  }
  return static_cast<Micros>(std::llround(m));
}

Micros round_to_paisa(Micros m) {
  const Micros half = kMicrosPerPaisa / 2;
  const Micros paise = m >= 0 ? (m + half) / kMicrosPerPaisa : -((-m + half) / kMicrosPerPaisa);
  return paise * kMicrosPerPaisa;
}

Micros paise_micros(double amount) { return round_to_paisa(to_micros(amount)); }

const char* payment_status(Micros paid, Micros total, Micros tolerance) {
  if (paid <= tolerance) return "pending";
  if (paid + tolerance < total) return "partial";
  return "paid";
}

// Sale lines are reckoned in paise with the very double operations of the point of sale's
// lineMoney (ui/src/pages/pos/posRules.ts), so the screen and the backend split a line alike.
namespace {
Micros paise_of(double amount_in_paise) {
  return static_cast<Micros>(std::llround(amount_in_paise)) * kMicrosPerPaisa;
}
}  // namespace

SaleLineMoney sale_line_money(std::int64_t quantity, double unit_price, double gst_percent) {
  const double q = static_cast<double>(quantity);
  SaleLineMoney m;
  m.gross = paise_of(q * unit_price * 100);
  m.tax = paise_of(q * unit_price * gst_percent / 100 * 100);
  m.total = m.gross + m.tax;
  return m;
}

SaleLineMoney sale_line_money(std::int64_t quantity, double unit_price, double gst_percent,
                              double mrp) {
  if (!sale_line_at_mrp(unit_price, gst_percent, mrp)) {
    return sale_line_money(quantity, unit_price, gst_percent);
  }
  return tax_inclusive_line_money(paise_of(static_cast<double>(quantity) * mrp * 100), gst_percent);
}

SaleLineMoney tax_inclusive_line_money(Micros total, double gst_percent) {
  SaleLineMoney m;
  m.total = round_to_paisa(total);
  const double paise = static_cast<double>(m.total / kMicrosPerPaisa);
  m.gross = paise_of(paise * 100 / (100 + gst_percent));
  m.tax = m.total - m.gross;
  return m;
}

Micros mrp_unit_price(double mrp, double gst_percent) {
  return static_cast<Micros>(
      std::llround(static_cast<double>(to_micros(mrp)) * 100 / (100 + gst_percent)));
}

bool sale_line_at_mrp(double unit_price, double gst_percent, double mrp) {
  if (!(mrp > 0) || !money_in_range(mrp) || !(gst_percent > -100) || !(gst_percent < 1e6) ||
      !money_in_range(unit_price)) {
    return false;
  }
  const double with_tax = unit_price * (100 + gst_percent) / 100;
  if (!money_in_range(with_tax)) return with_tax > 0;
  return to_micros(unit_price) >= mrp_unit_price(mrp, gst_percent) ||
         to_micros(with_tax) > to_micros(mrp);
}

double mrp_capped_unit_price(double sale_price, double mrp, double gst_percent) {
  if (!(mrp > 0) || !money_in_range(mrp) || !(gst_percent > -100) || !(gst_percent < 1e6)) {
    return sale_price;
  }
  if (!above(with_gst(sale_price, gst_percent), mrp, 0)) return sale_price;
  return from_micros(mrp_unit_price(mrp, gst_percent));
}

bool line_above_mrp(std::int64_t quantity, double unit_price, double gst_percent, double line_total,
                    double mrp) {
  if (!(mrp > 0) || !money_in_range(mrp)) return false;
  const double most = static_cast<double>(quantity) * mrp;
  if (!money_in_range(most) || !money_in_range(line_total)) return line_total > most;
  if (to_micros(line_total) > to_micros(most) + kMicrosPerPaisa) return true;
  return above(with_gst(unit_price, gst_percent), mrp, kMicrosPerPaisa);
}

void append_amount(std::string& out, double amount) {
  const std::size_t start = out.size();
  fmt::format_to(std::back_inserter(out), "{:.2f}", amount);
  if (std::string_view(out).substr(start) == "-0.00") out.erase(start, 1);
}

std::string format_amount(double amount) {
  std::string text;
  append_amount(text, amount);
  return text;
}

std::string sql_micros(const std::string& expression) {
  return fmt::format("CAST(ROUND(({}) * 1000000) AS INTEGER)", expression);
}

}  // namespace kalvix::support
