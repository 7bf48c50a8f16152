// Money reckoning. Amounts are stored as REAL rupees and travel as JSON numbers of rupees, but the
// program carries them as Money, a whole number of millionths of a rupee, so that every sum,
// difference and comparison is exact: a bill of fifty lines or a balance paid in many parts adds
// up to the same figure as one line or one payment would, whatever the order of the terms. An
// amount becomes rupees (a double) again only at the edges: where a row is written, an answer or a
// refusal is written, or a rate is divided out of it. Patient billing, pharmacy sales and supplier
// money (GRNs, payments, credits and returns) all reckon through this file.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace kalvix::support {

inline constexpr std::int64_t kMicrosPerUnit = 1'000'000;
inline constexpr std::int64_t kMicrosPerPaisa = 10'000;

// What money reckons: amounts finite and below a trillion rupees either way, far above any real
// price or bill, so that sums of years of bills stay exact in millionths.
bool money_in_range(double amount);
// The sentence that refuses an amount beyond that range.
const char* money_range_text();
// The bound as that sentence writes it ("1000000000000.00"), for refusals in other words.
std::string money_limit_text();

// An amount of money: a whole number of millionths of a rupee, fine enough to keep every amount a
// person types (rupees and paise, and the sub-paisa amounts the billing tolerance speaks of)
// exact. No number becomes Money, nor Money a number, without saying so: from_rupees and
// rupees() are the edges where SQL is bound and JSON read or written; from_micros and micros()
// where SQL sums in millionths (sql_micros). Amounts add, subtract and compare exactly; the
// one rounding rule is to the nearest millionth (halves away from zero) where a double becomes
// Money, and to the nearest paisa (halves away from zero) where to_paisa says so.
class Money {
 public:
  constexpr Money() = default;
  // Exactly that many millionths of a rupee.
  static constexpr Money from_micros(std::int64_t micros) { return Money(micros); }
  // The nearest whole number of millionths to an amount in rupees. Throws std::out_of_range
  // (with money_range_text) when !money_in_range.
  static Money from_rupees(double rupees);

  constexpr std::int64_t micros() const { return micros_; }
  // The double nearest to the exact amount, in rupees.
  double rupees() const;

  // To the nearest paisa, halves away from zero.
  Money to_paisa() const;
  constexpr bool whole_paise() const { return micros_ % kMicrosPerPaisa == 0; }
  // quantity × this amount, rounded once to the nearest millionth (so 3 × 0.1 is 0.3). Throws
  // std::out_of_range like from_rupees.
  Money times(double quantity) const;

  constexpr Money operator-() const { return Money(-micros_); }
  constexpr Money& operator+=(Money o) {
    micros_ += o.micros_;
    return *this;
  }
  constexpr Money& operator-=(Money o) {
    micros_ -= o.micros_;
    return *this;
  }
  friend constexpr Money operator+(Money a, Money b) { return a += b; }
  friend constexpr Money operator-(Money a, Money b) { return a -= b; }
  friend constexpr auto operator<=>(const Money&, const Money&) = default;
  friend constexpr Money abs(Money m) { return m.micros_ < 0 ? -m : m; }

 private:
  explicit constexpr Money(std::int64_t micros) : micros_(micros) {}
  std::int64_t micros_ = 0;
};

inline constexpr Money kOnePaisa = Money::from_micros(kMicrosPerPaisa);
inline constexpr Money kOneRupee = Money::from_micros(kMicrosPerUnit);
// Two amounts of patient billing count as equal within half a paisa.
inline constexpr Money kBillingTolerance = Money::from_micros(5'000);
// Pharmacy sales and purchase payment states count two amounts as equal within 0.009.
inline constexpr Money kPharmacyTolerance = Money::from_micros(9'000);
// A supplier payment, or a supplier credit applied or refunded, may go this far (one paisa)
// beyond the balance or the credit's remainder, so that an amount shown rounded to paise can be
// settled as shown.
inline constexpr Money kSettleTolerance = kOnePaisa;
// The bound of money_in_range.
inline constexpr Money kMoneyLimit = Money::from_micros(1'000'000'000'000 * kMicrosPerUnit);

// A bill line's amount: quantity × unit price, the product of the two doubles rounded once to
// the nearest millionth (so 3 × 0.1 is 0.3 and 300 × 1/3 is 100). Throws std::out_of_range like
// Money::from_rupees.
Money line_amount(double quantity, double unit_price);

// The payment state of a bill or a GRN from what was received on it: nothing (within the
// tolerance) is "pending", short of the total by more than the tolerance is "partial", anything
// else (an overpaid total too) is "paid". Pharmacy bills, GRNs and the pharmacy reports use
// kPharmacyTolerance.
const char* payment_status(Money paid, Money total, Money tolerance = kPharmacyTolerance);

// ---- Pharmacy sale lines ----

// A sale line's money: the taxable value (the price before GST), the GST and the total, each in
// whole paise.
struct SaleLineMoney {
  Money gross;
  Money tax;
  Money total;
};
// A line priced before GST: quantity × unit price and its GST, each to the paisa, the total their
// sum.
SaleLineMoney sale_line_money(std::int64_t quantity, double unit_price, double gst_percent);
// A line as the point of sale bills it: at its batch's MRP (see below) the price includes tax,
// and the line is split from its total as a GST tax invoice states it
// (tax_inclusive_line_money); otherwise the price is before GST, as above.
SaleLineMoney sale_line_money(std::int64_t quantity, double unit_price, double gst_percent,
                              double mrp);
// A total that includes GST, split as a tax invoice states it: the taxable value is the total ÷
// (1 + GST/100) to the paisa and the GST is the rest. So 30 units totalling 104.00 at 12 % are
// 92.86 + 11.14, not a rounded unit price times 30 (93.00 + 11.00).
SaleLineMoney tax_inclusive_line_money(Money total, double gst_percent);

// MRP is the most a customer may be charged for one unit, tax included. For a batch whose MRP is
// above 0, a line's unit price with GST never exceeds it: where sale price × (1 + GST/100) would,
// the unit price before GST becomes MRP ÷ (1 + GST/100) and the line total is quantity × MRP to
// the paisa. An MRP of 0 (or below) caps nothing.
//
// The unit price before GST at which a unit sells exactly at its MRP, to the millionth: it may
// carry more than two decimals, since only the line's taxable value, GST and total are whole
// paise.
Money mrp_unit_price(double mrp, double gst_percent);
// Whether a line at that unit price before GST sells at its batch's MRP: the price reaches the MRP
// price above, or the price with GST passes the MRP.
bool sale_line_at_mrp(double unit_price, double gst_percent, double mrp);
// The unit price before GST a line may charge for a batch: the sale price, or the MRP price above
// when the sale price with GST would exceed the MRP.
double mrp_capped_unit_price(double sale_price, double mrp, double gst_percent);
// Whether a bill line as sent charges more than its batch's MRP: its total above quantity × MRP,
// or its unit price with GST above the MRP, by more than a paisa (a screen rounds a line's total
// to the paisa).
bool line_above_mrp(std::int64_t quantity, Money unit_price, double gst_percent, Money line_total,
                    double mrp);

// ---- Supplier returns ----

// What one returned unit of a batch is credited at before GST: the purchase price less the
// supplier's discount, a rate (not rounded).
double supplier_unit_cost(double purchase_price, double discount_percent);
// The credit for `units` returned at that unit cost with their GST: units × unit cost ×
// (1 + GST/100), the product of the doubles taken to the nearest millionth and then to the
// paisa. Throws std::out_of_range like Money::from_rupees.
Money supplier_return_credit(std::int64_t units, double unit_cost, double gst_percent);

// The amount with exactly two decimals, plain digits ("500.00", "-300.00"); an amount that
// rounds to zero is written "0.00", never "-0.00".
std::string format_amount(double amount);
// The same written at the end of `out`: a line of a long register makes no string of its own.
void append_amount(std::string& out, double amount);
// An amount of money so written.
std::string format_amount(Money amount);

// SQL text that turns a REAL money expression into whole millionths, for sums made in SQL:
// integer sums are exact and independent of row order. Use as
// fmt::format("SUM({})", sql_micros("x")).
std::string sql_micros(const std::string& expression);

}  // namespace kalvix::support
