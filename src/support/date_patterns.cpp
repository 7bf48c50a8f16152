/*
 * Turns the text of a bill's date into YYYY-MM-DD by trying fixed lists of patterns until one
 * gives a real day. read_bill_date strips the cell and runs match_date_pattern over it; the
 * matcher only splits the text into numbers, bill_date_from settles the century, and iso_date
 * refuses days that do not exist. A refusal at any stage moves on to the next pattern, so the
 * order of the lists decides how an ambiguous text is read.
 */
#include "support/date_patterns.h"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "support/unicode.h"

namespace kalvix::support {

namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The index plus one is the month's number. The first three letters differ between all twelve, so
// the first prefix that matches settles the month.
constexpr std::array<std::string_view, 12> kMonthNames = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

// Reads 1..max_digits digits (after any white space) at text[pos]; `count` gets how many.
std::optional<std::int64_t> read_digits(std::string_view text, std::size_t& pos,
                                        std::size_t max_digits, std::size_t* count = nullptr) {
  pos += leading_white_space_length(text.substr(pos));
  std::size_t n = 0;
  std::int64_t v = 0;
  // Digits past max_digits stay unread: "2024" read as %d takes 20, and the "24" left over then
  // fails the pattern's next literal.
  while (pos + n < text.size() && n < max_digits && is_digit(text[pos + n])) {
    v = v * 10 + (text[pos + n] - '0');
    ++n;
  }
  if (n == 0) return std::nullopt;
  pos += n;
  if (count) *count = n;
  return v;
}

// %Y: one to four digits, or a sign followed by any number of digits.
std::optional<std::int64_t> read_year(std::string_view text, std::size_t& pos, std::size_t& count) {
  pos += leading_white_space_length(text.substr(pos));
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool negative = text[pos] == '-';
    std::size_t p = pos + 1;
    std::size_t n = 0;
    std::int64_t v = 0;
    while (p < text.size() && is_digit(text[p])) {
      // Far beyond any calendar the date type holds: not a date.
      if (++n > 9) return std::nullopt;
      v = v * 10 + (text[p++] - '0');
    }
    if (n == 0) return std::nullopt;
    pos = p;
    count = n;
    return negative ? -v : v;
  }
  return read_digits(text, pos, 4, &count);
}

// %b (three letters) or %B (three letters, then optionally the rest of the full name).
std::optional<unsigned> read_month_name(std::string_view text, std::size_t& pos, bool allow_long) {
  if (pos + 3 > text.size()) return std::nullopt;
  for (unsigned m = 0; m < 12; ++m) {
    const std::string_view name = kMonthNames[m];
    if (!equals_ignoring_ascii_case(text.substr(pos, 3), name.substr(0, 3))) continue;
    pos += 3;
    // Only the complete rest of the name is taken: "Sept" consumes "Sep" and leaves a "t" that the
    // bill patterns refuse.
    if (allow_long) {
      const std::string_view rest = name.substr(3);
      if (!rest.empty() && pos + rest.size() <= text.size() &&
          equals_ignoring_ascii_case(text.substr(pos, rest.size()), rest)) {
        pos += rest.size();
      }
    }
    return m + 1;
  }
  return std::nullopt;
}

// Bill dates written with numbers, in the order the installation reads them.
constexpr std::array<std::string_view, 3> kYearFirst = {"%Y-%m-%d", "%Y/%m/%d", "%Y.%m.%d"};
constexpr std::array<std::string_view, 3> kDayFirst = {"%d/%m/%Y", "%d-%m-%Y", "%d.%m.%Y"};
constexpr std::array<std::string_view, 3> kMonthFirst = {"%m/%d/%Y", "%m-%d-%Y", "%m.%d.%Y"};
// With the month's name the order is never in doubt.
constexpr std::array<std::string_view, 6> kNamedMonth = {"%d %B %Y", "%d-%B-%Y",  "%d/%B/%Y",
                                                         "%B %d %Y", "%B %d, %Y", "%B-%d-%Y"};

std::optional<std::string> bill_date_from(const DateParts& p, int current_year,
                                          bool two_digit_year) {
  if (!p.year || !p.month || !p.day) return std::nullopt;
  std::int64_t y = *p.year;
  // A two-digit year reaches at most one year ahead: with current_year 2024, "25" gives 2025,
  // while "26" passes that limit and becomes 1926.
  if (p.year_digits == 2 && two_digit_year) {
    y += 2000;
    while (y > current_year + 1) y -= 100;
  } else if (p.year_digits != 4) {
    return std::nullopt;
  }
  return iso_date(y, *p.month, *p.day);
}

// A spreadsheet serial day, possibly with a time of day as its fraction ("45366.5").
std::optional<std::string> serial_bill_date(std::string_view text) {
  // At most six digits are read, so a run-together "20240316" leaves "16" behind and is refused
  // below.
  std::size_t i = 0;
  std::int64_t days = 0;
  while (i < text.size() && is_digit(text[i]) && i < 6) days = days * 10 + (text[i++] - '0');
  if (i == 0) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t fraction = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == fraction) return std::nullopt;
  }
  // The range spans 1954-10-03 to 2119-01-11, which keeps a bare year such as 2024 from passing as
  // a serial. The fraction is dropped, not rounded.
  if (i != text.size() || days < 20000 || days > 80000) return std::nullopt;
  return spreadsheet_serial_date(days);
}

}  // namespace

// Ranges are not checked here: "16/03/2024" under "%m/%d/%Y" matches with month 16, and iso_date
// turns it away later.
std::optional<DateParts> match_date_pattern(std::string_view text, std::string_view pattern) {
  DateParts parts;
  std::size_t pos = 0;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const char pc = pattern[k];
    if (pc == '%' && k + 1 < pattern.size()) {
      const char spec = pattern[++k];
      switch (spec) {
        case 'Y':
          parts.year = read_year(text, pos, parts.year_digits);
          if (!parts.year) return std::nullopt;
          break;
        case 'y':
          parts.year = read_digits(text, pos, 2, &parts.year_digits);
          if (!parts.year) return std::nullopt;
          break;
        case 'm': {
          auto v = read_digits(text, pos, 2);
          if (!v) return std::nullopt;
          parts.month = static_cast<unsigned>(*v);
          break;
        }
        case 'd': {
          auto v = read_digits(text, pos, 2);
          if (!v) return std::nullopt;
          parts.day = static_cast<unsigned>(*v);
          break;
        }
        case 'b':
        case 'B':
          parts.month = read_month_name(text, pos, spec == 'B');
          if (!parts.month) return std::nullopt;
          break;
        default:
          return std::nullopt;
      }
    } else if (pc == ' ') {
      // A space in the pattern stands for any amount of white space, even none, so "16March2024"
      // fits "%d %B %Y".
      pos += leading_white_space_length(text.substr(pos));
    } else {
      if (pos >= text.size() || text[pos] != pc) return std::nullopt;
      ++pos;
    }
  }
  // Text left over is a mismatch, which is why a date followed by a time fails whole and needs the
  // shortened candidate.
  if (pos != text.size()) return std::nullopt;
  return parts;
}

std::optional<std::string> iso_date(std::int64_t y, unsigned m, unsigned d) {
  // Tested before the cast: read_year can return nine digits, more than std::chrono::year holds,
  // and the format has room for four.
  if (y < 1 || y > 9999) return std::nullopt;
  const year_month_day date{year{static_cast<int>(y)}, month{m}, day{d}};
  if (!date.ok()) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::string spreadsheet_serial_date(std::int64_t serial) {
  // Spreadsheets count a 29 February 1900 that never existed; starting at 1899-12-30 makes up for
  // it from serial 61 (1900-03-01) on. Serial 45366 gives 2024-03-15.
  const sys_days epoch = sys_days{year{1899} / 12 / 30};
  const year_month_day d{epoch + std::chrono::days{serial}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

std::optional<std::string> read_bill_date(std::string_view raw, DayOrder order, int current_year) {
  // The candidates below are views into this string, so it must live until the function returns.
  const std::string trimmed = trim_unicode_white_space(raw);
  std::string_view text = trimmed;
  // A cell copied with its quotes (a text cell saved as '16/03/2024).
  while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
  if (text.empty() || text.size() > 64) return std::nullopt;

  // The whole text, then the text before a time of day ("16/03/2024 10:30", "2024-03-16T10:30").
  std::array<std::optional<std::string_view>, 2> candidates{text, std::nullopt};
  // This also cuts "16 March 2024" down to "16", but the whole text is tried first and has matched
  // by then.
  const auto cut = text.find_first_of("T ");
  if (cut != std::string_view::npos && cut > 0) candidates[1] = text.substr(0, cut);

  // Only the chosen order is tried: with month_first, "16/03/2024" is refused rather than read
  // again as day first.
  const auto& numeric = order == DayOrder::month_first ? kMonthFirst : kDayFirst;
  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    // Year first only with all four digits: 16-03-24 is the 16th of March 2024.
    for (auto pattern : kYearFirst) {
      if (auto parts = match_date_pattern(*candidate, pattern)) {
        if (auto d = bill_date_from(*parts, current_year, false)) return d;
      }
    }
    for (auto pattern : numeric) {
      if (auto parts = match_date_pattern(*candidate, pattern)) {
        if (auto d = bill_date_from(*parts, current_year, true)) return d;
      }
    }
    for (auto pattern : kNamedMonth) {
      if (auto parts = match_date_pattern(*candidate, pattern)) {
        if (auto d = bill_date_from(*parts, current_year, true)) return d;
      }
    }
    if (auto d = serial_bill_date(*candidate)) return d;
  }
  return std::nullopt;
}

}  // namespace kalvix::support
