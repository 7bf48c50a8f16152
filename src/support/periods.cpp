/*
 * Turns a period name, or a pair of month texts, into the first and last date of a range.
 * resolve_period_range asks for the current day once, works out both ends with calendar types and
 * turns them into text at the very end through format_date. Month text passes through parse_month,
 * which month_start and month_end share. Input that cannot be used leaves as an InputError rather
 * than as a half-filled range.
 */
#include "support/periods.h"

#include <fmt/format.h>

#include <ctime>

#include "support/errors.h"
#include "support/unicode.h"

namespace kalvix::support {

namespace chr = std::chrono;

namespace {

constexpr const char* kMonthFormat = "month must be in YYYY-MM format";
// How many months before the current one a custom range may reach back.
constexpr int kMonthsBack = 12;

// Empty text is refused up front, since the loop alone would let it through.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Checks nothing itself: the text must be digits only and short enough for an int. parse_month
// makes sure of both, passing at most four digits.
int to_int(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Reads "YYYY-MM" (the month may have one digit, as a date parser reading "%m" allows).
std::optional<chr::year_month> parse_month(std::string_view text) {
  auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view y = text.substr(0, dash);
  std::string_view m = text.substr(dash + 1);
  if (y.size() != 4 || !all_digits(y)) return std::nullopt;
  if (m.empty() || m.size() > 2 || !all_digits(m)) return std::nullopt;
  int month = to_int(m);
  if (month < 1 || month > 12) return std::nullopt;
  return chr::year{to_int(y)} / chr::month{static_cast<unsigned>(month)};
}

}  // namespace

chr::year_month_day local_day_of(chr::system_clock::time_point now) {
  const std::time_t t = chr::system_clock::to_time_t(now);
  std::tm local{};
  // The zone as SQLite's 'localtime' reads it, so a period and the rows it selects agree.
  if (localtime_r(&t, &local) == nullptr) return chr::year_month_day{chr::floor<chr::days>(now)};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become January 2024.
  return chr::year{local.tm_year + 1900} / chr::month{static_cast<unsigned>(local.tm_mon + 1)} /
         chr::day{static_cast<unsigned>(local.tm_mday)};
}

chr::year_month_day local_today() { return local_day_of(chr::system_clock::now()); }

// The zero padding keeps the month in the first seven characters, which resolve_period_range cuts
// out for "this_month".
std::string format_date(chr::year_month_day d) {
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

chr::year_month_day month_start(std::string_view month) {
  auto ym = parse_month(month);
  if (!ym) throw InputError(kMonthFormat);
  return *ym / chr::day{1};
}

// Steps back one day from the first of the next month, so month lengths and leap years need no
// table: "2024-02" gives 2024-03-01 less a day, 2024-02-29.
chr::year_month_day month_end(std::string_view month) {
  chr::year_month_day start = month_start(month);
  chr::year_month next = chr::year_month{start.year(), start.month()} + chr::months{1};
  if (!next.ok()) throw InputError(kMonthFormat);
  return chr::year_month_day{chr::sys_days{next / chr::day{1}} - chr::days{1}};
}

// Negative when `to` lies in an earlier month. From November 2023 to February 2024 it is 12 + (2 -
// 11) = 3. The casts to int keep the month difference signed.
int months_between(chr::year_month_day from, chr::year_month_day to) {
  return (static_cast<int>(to.year()) - static_cast<int>(from.year())) * 12 +
         (static_cast<int>(static_cast<unsigned>(to.month())) -
          static_cast<int>(static_cast<unsigned>(from.month())));
}

ResolvedPeriodRange resolve_period_range(std::string_view period,
                                         const std::optional<std::string>& from_month,
                                         const std::optional<std::string>& to_month,
                                         const TodayFn& today_fn) {
  // Read once, so that both ends and the limits rest on the same day even if midnight passes
  // meanwhile.
  const chr::year_month_day today = today_fn();
  const chr::sys_days today_days{today};
  const chr::year_month current{today.year(), today.month()};
  const chr::year_month_day current_start = current / chr::day{1};
  const chr::year_month_day earliest_start = (current - chr::months{kMonthsBack}) / chr::day{1};

  chr::year_month_day from;
  chr::year_month_day to;
  if (period == "today") {
    from = to = today;
  } else if (period == "yesterday") {
    from = to = chr::year_month_day{today_days - chr::days{1}};
  } else if (period == "last_7_days") {
    // Today is one of the seven days, hence six back: on 2024-03-03 the range starts on
    // 2024-02-26.
    from = chr::year_month_day{today_days - chr::days{6}};
    to = today;
  } else if (period == "this_month") {
    from = current_start;
    // Runs to the month's last day, so the range can end after today.
    to = month_end(format_date(today).substr(0, 7));
  } else if (period == "custom_range") {
    if (!from_month) throw InputError("from_month is required for period 'custom_range'");
    if (!to_month) throw InputError("to_month is required for period 'custom_range'");
    chr::year_month_day start = month_start(*from_month);
    chr::year_month_day end = month_end(*to_month);
    chr::year_month_day to_start = month_start(*to_month);
    // The end month is judged by its first day, because the last day of the current month would
    // lie beyond current_start and be refused. With today in May 2024, 2023-05 to 2024-05 passes,
    // while a start of 2023-04 or an end of 2024-06 does not.
    if (chr::sys_days{start} < chr::sys_days{earliest_start} ||
        chr::sys_days{to_start} > chr::sys_days{current_start}) {
      throw InputError(fmt::format(
          "Reports can only be generated for the current month or the {} months before it",
          kMonthsBack));
    }
    // Equal months pass and give a range of that single month.
    if (chr::sys_days{to_start} < chr::sys_days{start}) {
      throw InputError("The range's start month must be before its end month");
    }
    from = start;
    to = end;
  } else {
    throw InputError(fmt::format("Invalid period '{}'", clip_for_message(period)));
  }
  return {format_date(from), format_date(to)};
}

}  // namespace kalvix::support
