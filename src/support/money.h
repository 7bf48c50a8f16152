// Money reckoning for patient billing. Amounts travel and are stored as doubles in rupees, but
// every sum, difference and comparison is made on whole millionths of a rupee, so that a bill of
// fifty lines or a balance paid in many parts adds up to the same figure as one line or one
// payment would, whatever the order of the terms.
#pragma once

#include <cstdint>
#include <string>

namespace kalvix::support {

// Millionths of a rupee. Fine enough to keep every amount a person types (rupees and paise, and
// the sub-paise amounts the billing tolerance speaks of) exact.
using Micros = std::int64_t;

inline constexpr Micros kMicrosPerUnit = 1'000'000;
// Two amounts of patient billing count as equal within half a paisa.
inline constexpr Micros kBillingTolerance = 5'000;
// Pharmacy sales and purchase payment states count two amounts as equal within 0.009.
inline constexpr Micros kPharmacyTolerance = 9'000;

// Whether the amount can be reckoned: finite and below a trillion rupees either way.
bool money_in_range(double amount);
// The nearest whole number of millionths. Throws std::out_of_range (with a text for the user)
// when !money_in_range.
Micros to_micros(double amount);
// The double nearest to the exact amount.
double from_micros(Micros m);
// A bill line's amount: quantity × unit price in millionths (the product of the two doubles,
// rounded once to the nearest millionth, so 3 × 0.1 is 0.3 and 300 × 1/3 is 100). Throws
// std::out_of_range like to_micros.
Micros line_amount_micros(double quantity, double unit_price);

// The amount with exactly two decimals, plain digits ("500.00", "-300.00"); an amount that
// rounds to zero is written "0.00", never "-0.00".
std::string format_amount(double amount);

// SQL text that turns a REAL money column into whole millionths, for sums made in SQL: integer
// sums are exact and independent of row order. Use as fmt::format("SUM({})", sql_micros("x")).
std::string sql_micros(const std::string& column);

}  // namespace kalvix::support
