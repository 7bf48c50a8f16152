/*
 * Turns rupee doubles into whole millionths, reckons bill lines, MRP caps and supplier credits on
 * them, and writes amounts as text. Doubles enter through from_rupees, which throws outside the
 * range, or through paise_of, which rounds to whole paise. sale_line_at_mrp decides whether a line
 * is split from a tax-inclusive total or built up from a price before GST. It and line_above_mrp
 * test the range before converting, so an extreme price gets a yes or no instead of an exception.
 */
#include "support/money.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace kalvix::support {

namespace {
constexpr double kLimit = static_cast<double>(kMoneyLimit.micros() / kMicrosPerUnit);

const std::string& range_text() {
  // Built on first use and then kept, so the pointer money_range_text hands out stays valid after
  // the call.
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
bool above(long double price_with_gst, double mrp, Money allowance) {
  const double p = static_cast<double>(price_with_gst);
  // from_rupees would throw here, so the sign decides: a huge positive price is above, a negative
  // one or NaN is not.
  if (!money_in_range(p)) return p > 0;
  return Money::from_rupees(p) > Money::from_rupees(mrp) + allowance;
}

// Whole millionths to the nearest paisa, halves away from zero.
std::int64_t round_to_paisa(std::int64_t m) {
  const std::int64_t half = kMicrosPerPaisa / 2;
  // Integer division drops the fraction towards zero, so a negative amount is negated, rounded and
  // negated back: 15,000 gives 20,000 and -15,000 gives -20,000.
  const std::int64_t paise =
      m >= 0 ? (m + half) / kMicrosPerPaisa : -((-m + half) / kMicrosPerPaisa);
  return paise * kMicrosPerPaisa;
}
}  // namespace

bool money_in_range(double amount) { return std::isfinite(amount) && std::fabs(amount) < kLimit; }

const char* money_range_text() { return range_text().c_str(); }

std::string money_limit_text() { return format_amount(kLimit); }

Money Money::from_rupees(double rupees) {
  if (!money_in_range(rupees)) throw std::out_of_range(range_text());
  return Money(
      static_cast<std::int64_t>(std::llround(rupees * static_cast<double>(kMicrosPerUnit))));
}

double Money::rupees() const {
  // Up to nine billion rupees both operands are exact doubles, so one correctly rounded
  // division gives the double nearest to micros / 10^6.
  return static_cast<double>(micros_) / static_cast<double>(kMicrosPerUnit);
}

Money Money::to_paisa() const { return Money(round_to_paisa(micros_)); }

Money Money::times(double quantity) const {
  const long double m = static_cast<long double>(quantity) * static_cast<long double>(micros_);
  // NaN would pass the magnitude comparison, so finiteness is tested as well; below the limit the
  // result stays under 10^18 and fits 64 bits.
  if (!std::isfinite(static_cast<double>(m)) ||
      std::fabs(m) >= static_cast<long double>(kLimit) * kMicrosPerUnit) {
    throw std::out_of_range(range_text());
  }
  return Money(static_cast<std::int64_t>(std::llround(m)));
}

Money line_amount(double quantity, double unit_price) {
  return Money::from_rupees(quantity * unit_price);
}

const char* payment_status(Money paid, Money total, Money tolerance) {
  // Tested before the total is looked at, so a bill of zero with nothing received is "pending",
  // not "paid".
  if (paid <= tolerance) return "pending";
  if (paid + tolerance < total) return "partial";
  return "paid";
}

// Sale lines are reckoned in paise with the very double operations of the point of sale's
// lineMoney (ui/src/pages/pos/posRules.ts), so the screen and the backend split a line alike.
namespace {
Money paise_of(double amount_in_paise) {
  return Money::from_micros(static_cast<std::int64_t>(std::llround(amount_in_paise)) *
                            kMicrosPerPaisa);
}
}  // namespace

SaleLineMoney sale_line_money(std::int64_t quantity, double unit_price, double gst_percent) {
  const double q = static_cast<double>(quantity);
  SaleLineMoney m;
  m.gross = paise_of(q * unit_price * 100);
  // The tax comes from the unrounded product, not from the rounded gross, so the two roundings
  // stay independent.
  m.tax = paise_of(q * unit_price * gst_percent / 100 * 100);
  m.total = m.gross + m.tax;
  return m;
}

SaleLineMoney sale_line_money(std::int64_t quantity, double unit_price, double gst_percent,
                              double mrp) {
  if (!sale_line_at_mrp(unit_price, gst_percent, mrp)) {
    return sale_line_money(quantity, unit_price, gst_percent);
  }
  // The unit price no longer matters here: 2 units at an MRP of 112 and 12 % GST total 224.00,
  // split into 200.00 and 24.00.
  return tax_inclusive_line_money(paise_of(static_cast<double>(quantity) * mrp * 100), gst_percent);
}

SaleLineMoney tax_inclusive_line_money(Money total, double gst_percent) {
  SaleLineMoney m;
  m.total = total.to_paisa();
  const double paise = static_cast<double>(m.total.micros() / kMicrosPerPaisa);
  m.gross = paise_of(paise * 100 / (100 + gst_percent));
  // Taken by subtraction, so gross and tax add up to the total exactly.
  m.tax = m.total - m.gross;
  return m;
}

Money mrp_unit_price(double mrp, double gst_percent) {
  // An MRP of 10 at 12 % gives 8.928571. A GST of -100 would divide by zero, so the callers here
  // rule it out first.
  return Money::from_micros(static_cast<std::int64_t>(std::llround(
      static_cast<double>(Money::from_rupees(mrp).micros()) * 100 / (100 + gst_percent))));
}

bool sale_line_at_mrp(double unit_price, double gst_percent, double mrp) {
  // Written as negated comparisons so that NaN is refused too.
  if (!(mrp > 0) || !money_in_range(mrp) || !(gst_percent > -100) || !(gst_percent < 1e6) ||
      !money_in_range(unit_price)) {
    return false;
  }
  const double with_tax = unit_price * (100 + gst_percent) / 100;
  if (!money_in_range(with_tax)) return with_tax > 0;
  // Both tests are needed: at an MRP of 10 and 12 %, a price of 8.928571 comes back with GST as
  // exactly 10.000000, which does not pass the MRP, yet it is the MRP price.
  return Money::from_rupees(unit_price) >= mrp_unit_price(mrp, gst_percent) ||
         Money::from_rupees(with_tax) > Money::from_rupees(mrp);
}

double mrp_capped_unit_price(double sale_price, double mrp, double gst_percent) {
  if (!(mrp > 0) || !money_in_range(mrp) || !(gst_percent > -100) || !(gst_percent < 1e6)) {
    return sale_price;
  }
  // With no allowance, a price whose GST-inclusive amount equals the MRP is returned unchanged; 9
  // at 12 % makes 10.08, so an MRP of 10 lowers it to 8.928571.
  if (!above(with_gst(sale_price, gst_percent), mrp, Money())) return sale_price;
  return mrp_unit_price(mrp, gst_percent).rupees();
}

bool line_above_mrp(std::int64_t quantity, Money unit_price, double gst_percent, Money line_total,
                    double mrp) {
  if (!(mrp > 0) || !money_in_range(mrp)) return false;
  // Reckoned on the amounts as rupees, as a line's stored figures are read back.
  const double total = line_total.rupees();
  const double most = static_cast<double>(quantity) * mrp;
  // Outside the range the plain doubles are compared, as from_rupees would throw.
  if (!money_in_range(most) || !money_in_range(total)) return total > most;
  if (Money::from_rupees(total) > Money::from_rupees(most) + kOnePaisa) return true;
  // A low total does not excuse the unit price: 9 at 12 % is 10.08, over an MRP of 10 by more than
  // a paisa.
  return above(with_gst(unit_price.rupees(), gst_percent), mrp, kOnePaisa);
}

double supplier_unit_cost(double purchase_price, double discount_percent) {
  return purchase_price * (1.0 - discount_percent / 100.0);
}

Money supplier_return_credit(std::int64_t units, double unit_cost, double gst_percent) {
  // Rounding to millionths first absorbs the error of the doubles: a product just under 1.005
  // becomes 1.005000 and then 1.01.
  return Money::from_rupees(static_cast<double>(units) * unit_cost * (1.0 + gst_percent / 100.0))
      .to_paisa();
}

void append_amount(std::string& out, double amount) {
  const std::size_t start = out.size();
  fmt::format_to(std::back_inserter(out), "{:.2f}", amount);
  // Only the text just appended is compared, so what the caller already had in `out` is untouched;
  // -0.004 loses its sign here.
  if (std::string_view(out).substr(start) == "-0.00") out.erase(start, 1);
}

std::string format_amount(double amount) {
  std::string text;
  append_amount(text, amount);
  return text;
}

std::string format_amount(Money amount) { return format_amount(amount.rupees()); }

std::string sql_micros(const std::string& expression) {
  // The inner parentheses make the factor apply to the whole expression, such as a difference of
  // two columns.
  return fmt::format("CAST(ROUND(({}) * 1000000) AS INTEGER)", expression);
}

}  // namespace kalvix::support
