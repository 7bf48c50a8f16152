// Matching a date written as text against a strftime-like pattern, the way the imports read
// dates out of spreadsheet cells: %Y %y %m %d %b %B, a space for any run of white space (none
// included), every other character itself. Pure functions: no clock, no locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvix::support {

// What a pattern read; a field the pattern does not hold stays absent.
struct DateParts {
  std::optional<std::int64_t> year;
  std::size_t year_digits = 0;  // as written (a sign not counted)
  std::optional<unsigned> month;
  std::optional<unsigned> day;
};

// The parts when the whole text matches the pattern; %Y is one to four digits or a sign and
// any number of digits, %y one or two digits, %m and %d one or two digits, %b a three-letter
// English month name and %B the full name or the three letters, in any letter case. White
// space before a number is skipped.
std::optional<DateParts> match_date_pattern(std::string_view text, std::string_view pattern);

// "YYYY-MM-DD" of a day that exists, or nothing (2026-02-29 does not).
std::optional<std::string> iso_date(std::int64_t year, unsigned month, unsigned day);

// The day a spreadsheet serial number stands for (days since 1899-12-30), as "YYYY-MM-DD".
std::string spreadsheet_serial_date(std::int64_t serial);

// Which of two numbers comes first in a date written with numbers only (03/04/2026).
enum class DayOrder { day_first, month_first };

// A bill date as "YYYY-MM-DD", from the ways spreadsheets and billing programs write one:
// YYYY-MM-DD (also with / or .), DD/MM/YYYY, DD-MM-YYYY and DD.MM.YYYY (month first when
// `order` says so) with four- or two-digit years, "16 Mar 2024", "16-Mar-2024", "March 16,
// 2024", and spreadsheet serial numbers (20000 to 80000, a time of day as a fraction); a time
// of day after the date is dropped. A two-digit year is the latest year ending in those digits
// that is not after `current_year` plus one. Nothing when the text holds no such date.
std::optional<std::string> read_bill_date(std::string_view text, DayOrder order, int current_year);

}  // namespace kalvix::support
