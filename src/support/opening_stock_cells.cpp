#include "support/opening_stock_cells.h"

#include <fmt/format.h>
#include <locale.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "support/counts.h"
#include "support/date_patterns.h"
#include "support/money.h"
#include "support/product_bounds.h"
#include "support/text_limits.h"
#include "support/unicode.h"

namespace kalvix::support {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign and one or more ASCII digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> read_whole_number(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  // Accumulated as a negative number so that the lowest value fits.
  std::int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    const int d = s[i] - '0';
    if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (!negative) {
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

// Ordinary decimal notation: sign, digits with an optional point (".5" and "5." too), an
// optional exponent; or inf, infinity, nan in any case. Nothing else, no white space.
std::optional<double> read_amount(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::string_view body = s.substr(i);
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity") ||
      equals_ignoring_ascii_case(body, "nan")) {
    const bool negative = !s.empty() && s[0] == '-';
    if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // The C locale's decimal point, whatever the process locale is; overflow gives infinity and
  // underflow zero, which the range check then judges.
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  const std::string text(s);
  return strtod_l(text.c_str(), nullptr, c_locale);
}

// The trimmed cell with its commas removed (1,200 is 1200); absent for a blank cell.
std::optional<std::string> number_text(const std::optional<std::string>& cell) {
  auto text = optional_text(cell);
  if (!text) return std::nullopt;
  std::string out;
  for (char c : *text) {
    if (c != ',') out += c;
  }
  return out;
}

// ---- expiry dates ----

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// A real calendar date from the parts, the year below 100 read as 2000 plus it.
std::optional<year_month_day> to_date(const DateParts& p) {
  if (!p.year || !p.month || !p.day) return std::nullopt;
  std::int64_t y = *p.year;
  if (y < 100) y += 2000;
  if (y < -32767 || y > 32767) return std::nullopt;
  year_month_day d{year{static_cast<int>(y)}, month{*p.month}, day{*p.day}};
  if (!d.ok()) return std::nullopt;
  return d;
}

constexpr std::array<std::string_view, 15> kDayPatterns = {
    "%Y-%m-%d", "%d/%m/%Y", "%d-%m-%Y", "%Y/%m/%d", "%d.%m.%Y", "%Y.%m.%d", "%d/%m/%y", "%d-%m-%y",
    "%d.%m.%y", "%d-%b-%Y", "%d-%b-%y", "%d/%b/%Y", "%d/%b/%y", "%d %b %Y", "%d %B %Y"};

constexpr std::array<std::string_view, 16> kMonthPatterns = {
    "%m/%Y", "%m-%Y", "%m.%Y", "%Y-%m", "%Y/%m", "%Y.%m", "%m/%y", "%m-%y",
    "%m.%y", "%b-%Y", "%b/%Y", "%b %Y", "%B-%Y", "%B %Y", "%b-%y", "%b/%y"};

std::optional<year_month_day> day_form(std::string_view candidate) {
  for (auto pattern : kDayPatterns) {
    if (auto parts = match_date_pattern(candidate, pattern)) {
      if (auto d = to_date(*parts)) return d;
    }
  }
  return std::nullopt;
}

std::optional<year_month_day> month_form(std::string_view candidate) {
  std::string_view text = candidate;
  if (text.size() >= 3 && text.substr(text.size() - 3) == "-00") {
    text = text.substr(0, text.size() - 3);
  }
  const std::string with_day = "01 " + std::string(text);
  for (auto pattern : kMonthPatterns) {
    const std::string full = "%d " + std::string(pattern);
    if (auto parts = match_date_pattern(with_day, full)) {
      if (auto first = to_date(*parts)) {
        const auto ym = first->year() / first->month();
        return year_month_day{ym / std::chrono::last};
      }
    }
  }
  return std::nullopt;
}

std::optional<year_month_day> serial_form(std::string_view candidate) {
  auto n = read_whole_number(candidate);
  if (!n || *n < 20000 || *n > 80000) return std::nullopt;
  const sys_days epoch = sys_days{year{1899} / 12 / 30};
  return year_month_day{epoch + std::chrono::days{*n}};
}

std::string format_date(const year_month_day& d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

}  // namespace

std::optional<std::string> optional_text(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  std::string t = trim_unicode_white_space(*cell);
  if (t.empty()) return std::nullopt;
  return t;
}

Parsed<std::int64_t> parse_quantity(const std::optional<std::string>& cell) {
  auto text = number_text(cell);
  if (!text) return Problem{"quantity is required"};
  auto n = read_whole_number(*text);
  if (!n) return Problem{"quantity must be a whole number"};
  if (*n <= 0) return Problem{"quantity must be greater than zero"};
  if (*n > kMostUnits) return Problem{fmt::format("quantity cannot be more than {}", kMostUnits)};
  return *n;
}

Parsed<std::optional<std::int64_t>> parse_units_per_pack(const std::optional<std::string>& cell) {
  auto text = number_text(cell);
  if (!text) return std::optional<std::int64_t>{};
  auto n = read_whole_number(*text);
  if (!n) return Problem{"units per pack must be a whole number"};
  if (*n <= 0) return Problem{"units per pack must be greater than zero"};
  // The catalogue's bound: a pack beyond it would make every receipt line of the product fail.
  if (!units_per_pack_in_range(*n)) {
    return Problem{fmt::format("units per pack cannot be more than {}", kMostUnits)};
  }
  return std::optional<std::int64_t>{*n};
}

Parsed<std::int64_t> parse_non_negative_quantity(const std::optional<std::string>& cell) {
  auto text = number_text(cell);
  if (!text) return std::int64_t{0};
  auto n = read_whole_number(*text);
  if (!n) return Problem{"free quantity must be a whole number"};
  if (*n < 0) return Problem{"free quantity cannot be negative"};
  if (*n > kMostUnits) {
    return Problem{fmt::format("free quantity cannot be more than {}", kMostUnits)};
  }
  return *n;
}

Parsed<std::optional<double>> parse_amount(const std::optional<std::string>& cell,
                                           std::string_view label) {
  auto text = number_text(cell);
  if (!text) return std::optional<double>{};
  auto v = read_amount(*text);
  if (!v) return Problem{fmt::format("{} must be a number", label)};
  if (!std::isfinite(*v) || *v < 0) return Problem{fmt::format("{} cannot be negative", label)};
  return std::optional<double>{*v};
}

Parsed<std::string> normalize_expiry_date(const std::optional<std::string>& cell) {
  auto text = optional_text(cell);
  if (!text) return Problem{"expiry date is required"};
  std::string_view s = *text;
  while (!s.empty() && (s.front() == '\'' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\'' || s.back() == '"')) s.remove_suffix(1);

  std::array<std::optional<std::string_view>, 2> candidates{s, std::nullopt};
  const auto cut = s.find_first_of("T ");
  if (cut != std::string_view::npos && cut > 0) candidates[1] = s.substr(0, cut);

  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    if (auto d = day_form(*candidate)) return format_date(*d);
    if (auto d = month_form(*candidate)) return format_date(*d);
    if (auto d = serial_form(*candidate)) return format_date(*d);
  }
  return Problem{"expiry date is not recognized"};
}

Parsed<OpeningStockValues> parse_opening_stock_row(const OpeningStockCsvRow& row) {
  OpeningStockValues v;
  v.product_name = trim_unicode_white_space(row.product_name);
  if (v.product_name.empty()) return Problem{"product name is required"};
  // Every text stored as written is held to the rule of the form that takes it (the product
  // form's name, manufacturer, HSN code; the receipt's batch number): a whole cell of text or a
  // line break is refused.
  if (auto problem = typed_text_problem("product name", v.product_name, TextKind::name)) {
    return Problem{*problem};
  }
  for (const auto& [what, cell] :
       {std::pair{"manufacturer name", &row.manufacturer_name},
        std::pair{"batch number", &row.batch_number}, std::pair{"HSN code", &row.hsn_code}}) {
    if (auto text = optional_text(*cell)) {
      if (auto problem = typed_text_problem(what, *text, TextKind::name)) return Problem{*problem};
    }
  }

  auto quantity = parse_quantity(row.quantity);
  if (failed(quantity)) return std::get<Problem>(quantity);
  v.quantity = std::get<std::int64_t>(quantity);

  auto units = parse_units_per_pack(row.units_per_pack);
  if (failed(units)) return std::get<Problem>(units);
  v.units_per_pack = std::get<0>(units);

  auto free_quantity = parse_non_negative_quantity(row.free_quantity);
  if (failed(free_quantity)) return std::get<Problem>(free_quantity);
  v.free_quantity = std::get<std::int64_t>(free_quantity);

  auto expiry = normalize_expiry_date(row.expiry_date);
  if (failed(expiry)) return std::get<Problem>(expiry);
  v.expiry_date = std::get<std::string>(expiry);

  const std::array<std::pair<const std::optional<std::string>*, std::optional<double>*>, 4>
      amounts = {{{&row.purchase_price, &v.purchase_price},
                  {&row.mrp, &v.mrp},
                  {&row.sale_price, &v.sale_price},
                  {&row.gst_percent, &v.gst_percent}}};
  constexpr std::array<std::string_view, 4> labels = {"purchase price", "MRP", "sale price",
                                                      "GST percentage"};
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    auto amount = parse_amount(*amounts[i].first, labels[i]);
    if (failed(amount)) return std::get<Problem>(amount);
    const std::optional<double> value = std::get<0>(amount);
    // The three prices are money: beyond what money reckons no price is real, and a price
    // stored there would break every sum of the stock it is part of.
    const bool price = i < 3;
    if (price && value && !money_in_range(*value)) {
      return Problem{fmt::format("{} must be smaller than {}", labels[i], money_limit_text())};
    }
    // The rate every receipt and sale line of the product is held to, in their words.
    if (i == 3 && value && !gst_percent_in_range(*value)) return Problem{kGstRangeText};
    *amounts[i].second = value;
    // A customer may never be charged above the MRP (as a goods receipt refuses it). A row
    // without an MRP caps nothing, and an MRP of 0 is none: consumables and surgical items are
    // carried so, and the counter sells such a batch at its sale price.
    if (i == 2 && v.sale_price && v.mrp && Money::from_rupees(*v.mrp) > Money() &&
        Money::from_rupees(*v.sale_price) > Money::from_rupees(*v.mrp)) {
      return Problem{"sale price cannot exceed MRP"};
    }
  }
  return v;
}

std::optional<std::string> validate_opening_stock_row(const OpeningStockCsvRow& row) {
  auto parsed = parse_opening_stock_row(row);
  if (failed(parsed)) return problem(parsed);
  return std::nullopt;
}

}  // namespace kalvix::support
