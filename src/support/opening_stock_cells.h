// Opening-stock rows as the import screen cuts them out of a spreadsheet: text cells turned into
// whole numbers, amounts and an expiry date, or into the one sentence that says what is wrong.
// Pure functions: no database, no clock. The preview and the import both run them, so a row the
// preview accepts is accepted by the import with the same values, and a rejected row is rejected
// with the same sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kalvix::support {

// One stock row; every cell is the text as sent, absent when the screen left it out.
struct OpeningStockCsvRow {
  std::int64_t source_row_number = 0;  // for messages only
  std::string product_name;
  std::optional<std::string> manufacturer_name;
  std::optional<std::string> batch_number;
  std::optional<std::string> expiry_date;
  std::optional<std::string> quantity;
  std::optional<std::string> units_per_pack;
  std::optional<std::string> free_quantity;
  std::optional<std::string> purchase_price;
  std::optional<std::string> mrp;
  std::optional<std::string> sale_price;
  std::optional<std::string> gst_percent;
  std::optional<std::string> hsn_code;
};

// The sentence describing why a cell or row cannot give a value.
struct Problem {
  std::string message;
};

// A value or the problem.
template <class T>
using Parsed = std::variant<T, Problem>;

template <class T>
bool failed(const Parsed<T>& p) {
  return std::holds_alternative<Problem>(p);
}
template <class T>
const std::string& problem(const Parsed<T>& p) {
  return std::get<Problem>(p).message;
}

// The cell without surrounding white space; absent when absent or nothing is left.
std::optional<std::string> optional_text(const std::optional<std::string>& cell);

Parsed<std::int64_t> parse_quantity(const std::optional<std::string>& cell);
Parsed<std::optional<std::int64_t>> parse_units_per_pack(const std::optional<std::string>& cell);
Parsed<std::int64_t> parse_non_negative_quantity(const std::optional<std::string>& cell);
// Absent for a blank cell; messages name the label ("MRP must be a number").
Parsed<std::optional<double>> parse_amount(const std::optional<std::string>& cell,
                                           std::string_view label);
// "YYYY-MM-DD" from the many ways a date is written (day, month-only and spreadsheet serial
// forms; a month-only date means the last day of that month).
Parsed<std::string> normalize_expiry_date(const std::optional<std::string>& cell);

// Every value of a row that passed its checks.
struct OpeningStockValues {
  std::string product_name;  // trimmed
  std::int64_t quantity = 0;
  std::optional<std::int64_t> units_per_pack;
  std::int64_t free_quantity = 0;
  std::string expiry_date;
  std::optional<double> purchase_price;
  std::optional<double> mrp;
  std::optional<double> sale_price;
  std::optional<double> gst_percent;
};

// The row's values, or the first problem in the fixed order: product name (required, at most
// 200 characters, no control characters), manufacturer name (the same limits), quantity, units
// per pack, free quantity (each count at most support::kMostUnits), expiry, purchase price, MRP,
// sale price (each price within what money reckons; the sale price not above the MRP when both
// are given), GST percentage (0 to 100).
Parsed<OpeningStockValues> parse_opening_stock_row(const OpeningStockCsvRow& row);

// Nothing when the row can be imported, else its first message.
std::optional<std::string> validate_opening_stock_row(const OpeningStockCsvRow& row);

}  // namespace kalvix::support
