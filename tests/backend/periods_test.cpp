/*
 * Checks how a named report period, or a custom span of months, becomes a pair of dates, first in
 * the resolver itself and then through the resolve_report_period_range command. The direct tests
 * hand the resolver its own "today" as a callable, so month ends, leap years and the custom window
 * are tried on fixed days. The command tests have no such hook: they work out the local date
 * separately and compare the two. Where the time zone matters, a ZoneGuard is created before any
 * date is read, because both sides depend on the zone in force.
 */
#include "support/periods.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "app/command.h"
#include "support/errors.h"
#include "support/time.h"
#include "test_app.h"
#include "time_zone.h"

namespace {

namespace chr = std::chrono;
using kalvix::testing::Json;
using kalvix::testing::TestApp;

// The calendar operators only join the parts and do not check them, so an impossible day such as
// 30 February would be carried along unnoticed. Callers pass real dates.
chr::year_month_day ymd(int y, unsigned m, unsigned d) {
  return chr::year{y} / chr::month{m} / chr::day{d};
}

// One row of the table. The error text also picks the branch: when it is empty the two expected
// dates are compared, otherwise only the message is.
struct PeriodCase {
  chr::year_month_day today;
  std::string period;
  // A month that is absent and one that is an empty string are different inputs: the first is
  // refused as required, the second as badly formatted.
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::string expected_from;  // empty when an error is expected
  std::string expected_to;
  std::string error;
};

// Labels a failing row, with "-" for an absent month, for example "2026-08-15 custom_range
// -..2026-05". An empty string prints as nothing, so the two stay distinguishable.
std::string describe(const PeriodCase& c) {
  return kalvix::support::format_date(c.today) + " " + c.period + " " + c.from.value_or("-") +
         ".." + c.to.value_or("-");
}

TEST(ReportPeriods, ResolvesEachPeriodOnFixedDates) {
  const std::string window =
      "Reports can only be generated for the current month or the 12 months before it";
  const std::string format = "month must be in YYYY-MM format";
  // The seven days include today: from 3 March 2026 they reach back six days to 25 February, but
  // in leap year 2028 to 26 February. For the window, August 2026 minus August 2025 is 12 months
  // and passes, July 2025 makes 13 and is refused, and so is September 2026, which lies ahead. The
  // row with 1999-01 and 2026-13 expects the format message, which shows that both months are
  // parsed before the window is looked at.
  const std::vector<PeriodCase> cases = {
      {ymd(2026, 3, 3), "today", {}, {}, "2026-03-03", "2026-03-03", ""},
      {ymd(2026, 3, 3), "today", "2020-01", "2030-01", "2026-03-03", "2026-03-03", ""},
      {ymd(2026, 1, 1), "yesterday", {}, {}, "2025-12-31", "2025-12-31", ""},
      {ymd(2026, 3, 1), "yesterday", {}, {}, "2026-02-28", "2026-02-28", ""},
      {ymd(2026, 3, 3), "last_7_days", {}, {}, "2026-02-25", "2026-03-03", ""},
      {ymd(2028, 3, 3), "last_7_days", {}, {}, "2028-02-26", "2028-03-03", ""},
      {ymd(2026, 1, 4), "last_7_days", {}, {}, "2025-12-29", "2026-01-04", ""},
      {ymd(2028, 2, 10), "this_month", {}, {}, "2028-02-01", "2028-02-29", ""},
      {ymd(2027, 2, 10), "this_month", {}, {}, "2027-02-01", "2027-02-28", ""},
      {ymd(2026, 12, 31), "this_month", {}, {}, "2026-12-01", "2026-12-31", ""},
      {ymd(2100, 2, 1), "this_month", {}, {}, "2100-02-01", "2100-02-28", ""},
      // The 13-month window, both ends included.
      {ymd(2026, 8, 15), "custom_range", "2025-08", "2026-08", "2025-08-01", "2026-08-31", ""},
      {ymd(2026, 8, 15), "custom_range", "2025-07", "2026-08", "", "", window},
      {ymd(2026, 8, 15), "custom_range", "2025-08", "2026-09", "", "", window},
      {ymd(2026, 1, 1), "custom_range", "2025-01", "2025-12", "2025-01-01", "2025-12-31", ""},
      {ymd(2026, 1, 1), "custom_range", "2024-12", "2025-01", "", "", window},
      {ymd(2026, 1, 31), "custom_range", "2026-01", "2026-01", "2026-01-01", "2026-01-31", ""},
      {ymd(2028, 3, 1), "custom_range", "2028-02", "2028-02", "2028-02-01", "2028-02-29", ""},
      {ymd(2026, 8, 15), "custom_range", "2026-05", "2026-05", "2026-05-01", "2026-05-31", ""},
      {ymd(2026, 8, 15), "custom_range", "2026-05", "2026-03", "", "",
       "The range's start month must be before its end month"},
      // Argument checks come in a fixed order: presence, format, window, order.
      {ymd(2026, 8, 15),
       "custom_range",
       {},
       "2026-05",
       "",
       "",
       "from_month is required for period 'custom_range'"},
      {ymd(2026, 8, 15),
       "custom_range",
       "2026-05",
       {},
       "",
       "",
       "to_month is required for period 'custom_range'"},
      {ymd(2026, 8, 15),
       "custom_range",
       {},
       {},
       "",
       "",
       "from_month is required for period 'custom_range'"},
      {ymd(2026, 8, 15), "custom_range", "2026-13", "2026-05", "", "", format},
      {ymd(2026, 8, 15), "custom_range", "2026-05", "2026-00", "", "", format},
      {ymd(2026, 8, 15), "custom_range", "May 2026", "2026-05", "", "", format},
      {ymd(2026, 8, 15), "custom_range", "2026-05-01", "2026-05", "", "", format},
      {ymd(2026, 8, 15), "custom_range", "", "2026-05", "", "", format},
      {ymd(2026, 8, 15), "custom_range", "26-05", "2026-05", "", "", format},
      {ymd(2026, 8, 15), "custom_range", "1999-01", "2026-13", "", "", format},
      {ymd(2026, 8, 15), "Today", {}, {}, "", "", "Invalid period 'Today'"},
      {ymd(2026, 8, 15), "last 7 days", {}, {}, "", "", "Invalid period 'last 7 days'"},
      {ymd(2026, 8, 15), " today", {}, {}, "", "", "Invalid period ' today'"},
      {ymd(2026, 8, 15), "", {}, {}, "", "", "Invalid period ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c));
    // The resolver gets its day from this callable instead of the system clock, which keeps the
    // rows independent of when the test runs.
    auto today = [&] { return c.today; };
    if (c.error.empty()) {
      auto r = kalvix::support::resolve_period_range(c.period, c.from, c.to, today);
      EXPECT_EQ(r.date_from, c.expected_from);
      EXPECT_EQ(r.date_to, c.expected_to);
    } else {
      try {
        kalvix::support::resolve_period_range(c.period, c.from, c.to, today);
        // Reached only if the call returned normally; without it a missing refusal would pass
        // silently. An exception of another type is not caught here and fails the test.
        ADD_FAILURE() << "expected " << c.error;
      } catch (const kalvix::support::InputError& e) {
        EXPECT_EQ(e.what(), c.error);
      }
    }
  }
}

// The periods count from the clinic's own calendar day: in India at 01:30 on the 1st of a month
// (20:00 UTC of the day before) it is already the new day and the new month; at 23:30 (18:00
// UTC) it is still the same day.
TEST(ReportPeriods, CountFromTheLocalDayInIndia) {
  // Declared ahead of the loop so that it is in force for each conversion to a local day below.
  const kalvix::testing::ZoneGuard india("Asia/Kolkata");
  struct Case {
    const char* instant;  // UTC
    std::string period;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::string expected_from;
    std::string expected_to;
  };
  // India is 5 hours 30 minutes ahead, so 20:00 UTC on 31 March is 01:30 on 1 April. Last 7 days
  // then runs from 26 March to 1 April, and this month is already April.
  const std::vector<Case> cases = {
      {"2026-03-31T20:00:00Z", "today", {}, {}, "2026-04-01", "2026-04-01"},
      {"2026-03-31T20:00:00Z", "yesterday", {}, {}, "2026-03-31", "2026-03-31"},
      {"2026-03-31T20:00:00Z", "last_7_days", {}, {}, "2026-03-26", "2026-04-01"},
      {"2026-03-31T20:00:00Z", "this_month", {}, {}, "2026-04-01", "2026-04-30"},
      {"2026-03-31T18:00:00Z", "today", {}, {}, "2026-03-31", "2026-03-31"},
      {"2026-03-31T18:00:00Z", "this_month", {}, {}, "2026-03-01", "2026-03-31"},
      {"2026-04-01T18:00:00Z", "yesterday", {}, {}, "2026-03-31", "2026-03-31"},
      // 01:30 on New Year's Day: the new month is in the window already.
      {"2025-12-31T20:00:00Z", "custom_range", "2025-01", "2026-01", "2025-01-01", "2026-01-31"},
      {"2025-12-31T20:00:00Z", "today", {}, {}, "2026-01-01", "2026-01-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.instant) + " " + c.period);
    // The table leaves out milliseconds for readability. Position 19 is just after the seconds, so
    // "2026-03-31T20:00:00Z" becomes "2026-03-31T20:00:00.000Z".
    const auto at = kalvix::support::parse_iso(std::string(c.instant).insert(19, ".000"));
    // An assertion that stops the test, since the lambda below dereferences the optional.
    ASSERT_TRUE(at.has_value());
    auto today = [&] { return kalvix::support::local_day_of(*at); };
    auto r = kalvix::support::resolve_period_range(c.period, c.from, c.to, today);
    EXPECT_EQ(r.date_from, c.expected_from);
    EXPECT_EQ(r.date_to, c.expected_to);
  }
}

TEST(ReportPeriods, MonthHelpers) {
  using kalvix::support::month_end;
  using kalvix::support::month_start;
  using kalvix::support::months_between;
  EXPECT_EQ(month_start("2026-12"), ymd(2026, 12, 1));
  EXPECT_EQ(month_end("2026-12"), ymd(2026, 12, 31));
  EXPECT_EQ(month_end("2024-02"), ymd(2024, 2, 29));
  // Only year and month count, not the day: 31 August 2025 to 1 August 2026 is 12 although a full
  // year has not passed. A second date in an earlier month gives a negative number.
  EXPECT_EQ(months_between(ymd(2025, 8, 31), ymd(2026, 8, 1)), 12);
  EXPECT_EQ(months_between(ymd(2026, 5, 1), ymd(2026, 3, 31)), -2);
  // The text has the right length but a letter as its last digit, so it must be refused and not
  // read as month 1.
  EXPECT_THROW(month_end("2026-1x"), kalvix::support::InputError);
}

// GoogleTest builds a new fixture object for each test, so no test sees application state left by
// another.
class ResolveReportPeriodRangeCommand : public ::testing::Test {
 protected:
  TestApp app;
};

// The computer's own calendar day, read as SQLite's 'localtime' and the sales list read it.
std::string local_date_now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // Ten characters of date plus the terminating zero; strftime would not deliver the full text
  // into a smaller buffer.
  char text[11];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// At every moment one of these zones is on another calendar day than UTC: UTC+14 from 10:00
// UTC, UTC-12 before 12:00 UTC. "Today" is the zone's day in both.
TEST_F(ResolveReportPeriodRangeCommand, TodayIsTheComputersOwnDay) {
  // The Etc names carry the reversed POSIX sign: Etc/GMT-14 is 14 hours ahead of UTC and
  // Etc/GMT+12 is 12 hours behind it.
  for (const char* zone : {"Etc/GMT-14", "Etc/GMT+12", "Asia/Kolkata"}) {
    SCOPED_TRACE(zone);
    const kalvix::testing::ZoneGuard guard(zone);
    // Must come after the guard, otherwise the expected date would belong to the previous zone.
    const std::string today = local_date_now();
    Json r = app.invoke("resolve_report_period_range", {{"period", "today"}});
    EXPECT_EQ(r.dump(), Json({{"dateFrom", today}, {"dateTo", today}}).dump());
    r = app.invoke("resolve_report_period_range", {{"period", "this_month"}});
    // The first eight characters keep the second hyphen, so "2026-03-17" gives "2026-03-" and then
    // "2026-03-01".
    EXPECT_EQ(r["dateFrom"], today.substr(0, 8) + "01");
  }
}

TEST_F(ResolveReportPeriodRangeCommand, AnswersRangeFromTheLocalDate) {
  const std::string today = local_date_now();
  Json r = app.invoke("resolve_report_period_range", {{"period", "today"}});
  EXPECT_EQ(r.dump(), Json({{"dateFrom", today}, {"dateTo", today}}).dump());

  // Null months count as not given; other periods ignore them.
  r = app.invoke("resolve_report_period_range",
                 {{"period", "this_month"}, {"fromMonth", nullptr}, {"toMonth", "junk"}});
  EXPECT_EQ(r["dateFrom"], today.substr(0, 8) + "01");

  // The current month is at distance 0 from today, so this range lies inside the window whenever
  // the test runs.
  const std::string month = today.substr(0, 7);
  r = app.invoke("resolve_report_period_range",
                 {{"period", "custom_range"}, {"fromMonth", month}, {"toMonth", month}});
  EXPECT_EQ(r["dateFrom"], month + "-01");
  EXPECT_EQ(r["dateTo"], kalvix::support::format_date(kalvix::support::month_end(month)));
}

TEST_F(ResolveReportPeriodRangeCommand, ArgumentErrors) {
  EXPECT_EQ(app.invoke_error("resolve_report_period_range", Json::object()),
            "invalid args `period` for command `resolve_report_period_range`: command "
            "resolve_report_period_range missing required key period");
  EXPECT_EQ(app.invoke_error("resolve_report_period_range", {{"period", nullptr}}),
            "invalid args `period` for command `resolve_report_period_range`: invalid type: "
            "null, expected a string");
  // Arguments are read under their camelCase names. The key from_month is therefore not seen and
  // the month counts as missing, even though the message itself spells it that way.
  EXPECT_EQ(app.invoke_error("resolve_report_period_range",
                             {{"period", "custom_range"}, {"from_month", "2026-01"}}),
            "from_month is required for period 'custom_range'");
  // Only the start of the message is fixed here; rfind with position 0 is a starts-with test, and
  // the whole text is printed on failure.
  std::string wrong_type = app.invoke_error("resolve_report_period_range", {{"period", 7}});
  EXPECT_EQ(
      wrong_type.rfind("invalid args `period` for command `resolve_report_period_range`: ", 0), 0u)
      << wrong_type;
  EXPECT_EQ(app.invoke_error("resolve_report_period_range", {{"period", "Yesterday"}}),
            "Invalid period 'Yesterday'");
  // Command names are matched exactly. The trailing space is kept in the message, hence the two
  // spaces before "not found".
  EXPECT_EQ(app.invoke_error("resolve_report_period_range ", {{"period", "today"}}),
            "Command resolve_report_period_range  not found");
}

// A huge period text is quoted by its start only, not echoed whole; so are the period reports.
TEST_F(ResolveReportPeriodRangeCommand, ARefusalQuotesOnlyTheStartOfAHugeText) {
  const std::string huge(200000, 'x');
  // The quote holds 80 characters followed by a single ellipsis character, inside the closing
  // quotation mark.
  const std::string expected = "Invalid period '" + std::string(80, 'x') + "\u2026" + "'";
  EXPECT_EQ(app.invoke_error("resolve_report_period_range", {{"period", huge}}), expected);
  EXPECT_EQ(app.invoke_error("get_reception_period_report", {{"period", huge}}), expected);
  EXPECT_EQ(app.invoke_error("get_lab_period_report", {{"period", huge}}), expected);
}

TEST_F(ResolveReportPeriodRangeCommand, RunsOnTheMainThreadWithoutDatabase) {
  // Looking the command up with at() throws if it is not registered, so a renamed command fails
  // here too.
  const auto& spec = app.app().registry().commands().at("resolve_report_period_range");
  EXPECT_TRUE(spec.main_thread);
  EXPECT_FALSE(spec.needs_pool);
}

}  // namespace
