// The reception period report on a fixed data set across a month boundary.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "billing_fixture.h"
#include "support/periods.h"
#include "test_app.h"
#include "time_zone.h"

namespace {

namespace chr = std::chrono;
using kalvix::testing::BillingData;
using kalvix::testing::Json;
using kalvix::testing::TestApp;

// Year with four digits and month with two, joined by a dash: the form in which the report takes
// fromMonth and toMonth. Adding "-01" to it gives the first day of that month.
std::string month_text(chr::year_month ym) {
  return fmt::format("{:04}-{:02}", static_cast<int>(ym.year()), static_cast<unsigned>(ym.month()));
}

using kalvix::testing::ZoneGuard;

// The ten billing figures that the report gives three times: at its top level for op and ip
// together, and once under each of the two keys. Expectations are compared as whole objects, so a
// figure missing here fails the comparison just as a wrong one does.
Json section(int bills, double gross, double discount, double total, Json modes, double outstanding,
             int voided, double voided_amount, double refunded, double prior) {
  return {{"billCount", bills},         {"grossBilled", gross},
          {"discountGiven", discount},  {"totalIncome", total},
          {"incomeByMode", modes},      {"outstandingAmount", outstanding},
          {"voidedBillCount", voided},  {"voidedBillAmount", voided_amount},
          {"refundedAmount", refunded}, {"refundedPriorBillsAmount", prior}};
}

// An array compares by position, so callers list the modes in the report's order: the larger
// amount first, and Cash before UPI where both are 500.
Json modes(std::initializer_list<std::pair<const char*, double>> rows) {
  Json out = Json::array();
  for (const auto& [m, a] : rows) out.push_back({{"paymentMode", m}, {"amount", a}});
  return out;
}

// The counts and the combined section are merged key by key into the top level, while op and ip
// stay nested objects. The merge order matters for readers of the keys: counts come before billing
// figures, as the key list in the empty period test shows.
Json report(const std::string& period, const std::string& from, const std::string& to,
            const Json& counts, const Json& combined, const Json& op, const Json& ip) {
  Json out = {{"period", period}, {"dateFrom", from}, {"dateTo", to}};
  for (auto it = counts.begin(); it != counts.end(); ++it) out[it.key()] = it.value();
  for (auto it = combined.begin(); it != combined.end(); ++it) out[it.key()] = it.value();
  out["op"] = op;
  out["ip"] = ip;
  return out;
}

Json counts(int visits, int cancelled, int admissions, int discharges) {
  return {{"opVisitCount", visits},
          {"opVisitCancelledCount", cancelled},
          {"ipAdmissionCount", admissions},
          {"ipDischargeCount", discharges}};
}

class ReceptionReport : public ::testing::Test {
 protected:
  TestApp app;
  // Built on app, so it has to be declared after it: members are constructed in this order and
  // destroyed in the reverse one.
  BillingData data{app};
  chr::year_month this_month;
  chr::year_month last_month;
  std::string last_day;   // last day of the previous month
  std::string first_day;  // first day of this month

  void SetUp() override {
    // The month of the tests below that run on a UTC computer.
    auto today = [] {
      ZoneGuard utc("UTC");
      return kalvix::support::local_today();
    }();
    // Months are taken relative to today because the "this_month" and "today" periods follow the
    // clock. Subtracting chr::months carries over the year, so in January last_month is December
    // of the year before.
    this_month = today.year() / today.month();
    last_month = this_month - chr::months{1};
    first_day = month_text(this_month) + "-01";
    last_day = kalvix::support::format_date(
        chr::year_month_day_last(last_month.year(), chr::month_day_last(last_month.month())));
  }

  // Makes an invoice with one line of quantity 1, then overwrites invoice_date, since the command
  // takes no date from the test. The id returned is what the tests use to pay the bill and to date
  // its payments.
  std::string bill(double amount, const char* type, const std::string& at,
                   const Json& discount = nullptr) {
    Json d = data.invoice(Json::array({Json::array({"Service", 1, amount})}), type, nullptr,
                          nullptr, discount);
    std::string id = d["invoice"]["id"];
    data.exec("UPDATE invoices SET invoice_date = ?2 WHERE id = ?1", {id, at});
    return id;
  }
  // Bounds that are left out go to the command as null, which the named periods accept and
  // "custom_range" refuses.
  Json run(const std::string& period, const Json& from = nullptr, const Json& to = nullptr) {
    return app.invoke("get_reception_period_report",
                      {{"period", period}, {"fromMonth", from}, {"toMonth", to}});
  }
};

TEST_F(ReceptionReport, FiguresAcrossAMonthBoundary) {
  // Late on the last day of last month and early on the first day of this one, on a computer
  // kept on UTC (the installation's own day is the UTC day there).
  const std::string late = last_day + "T23:30:00.000Z";
  const std::string early = first_day + "T00:30:00.000Z";
  std::string p = data.patient("Report patient");
  // Closed visits are counted as visits and cancelled ones apart: 2 and 1 for last month, 1 and 1
  // for this month, 3 and 2 for both.
  for (const auto& [at, status] :
       std::vector<std::pair<std::string, std::string>>{{late, "closed"},
                                                        {late, "closed"},
                                                        {late, "cancelled"},
                                                        {early, "closed"},
                                                        {early, "cancelled"}}) {
    BillingData::Visit v;
    v.patient_id = p;
    v.status = status;
    v.visit_date = at;
    data.visit(v);
  }
  // One stay is split by the boundary: its admission counts for last month and its discharge for
  // this one. The second has no discharge, so this month has 1 admission and 1 discharge, and both
  // months together have 2 and 1.
  data.admission(p, last_day + "T22:00:00.000Z", first_day + "T01:00:00.000Z");
  data.admission(p, early);

  // Each payment is dated after the command wrote it.
  std::string op1 = bill(500, "OP", last_day + "T23:00:00.000Z");
  data.pay(op1, 500, "Cash");
  data.exec("UPDATE invoice_payments SET paid_at = ?2 WHERE invoice_id = ?1",
            {op1, last_day + "T23:10:00.000Z"});
  std::string op2 = bill(300, "OP", early);
  data.pay(op2, 100, "UPI", nullptr, "part_payment");
  data.exec("UPDATE invoice_payments SET paid_at = ?2 WHERE invoice_id = ?1", {op2, early});
  std::string op3 = bill(200, "OP", late);
  data.pay(op3, 200, "Cash");
  data.exec("UPDATE invoice_payments SET paid_at = ?2 WHERE invoice_id = ?1", {op3, late});
  app.invoke("void_invoice", {{"invoiceId", op3}});
  // Voiding a paid bill writes a negative payment as the refund. The condition on the amount moves
  // that row alone into this month and leaves the first payment of 200 where it was.
  data.exec("UPDATE invoice_payments SET paid_at = ?2 WHERE invoice_id = ?1 AND amount < 0",
            {op3, first_day + "T00:45:00.000Z"});
  // 1100 less the discount of 100 leaves 1000, the figure expected as grossBilled; 400 paid leaves
  // 600 outstanding.
  std::string ip1 = bill(1100, "IP", early, 100);
  data.pay(ip1, 400, "UPI", nullptr, "part_payment");
  data.exec("UPDATE invoice_payments SET paid_at = ?2 WHERE invoice_id = ?1", {ip1, early});

  const std::string last_from = month_text(last_month) + "-01";
  const std::string this_to = kalvix::support::format_date(
      chr::year_month_day_last(this_month.year(), chr::month_day_last(this_month.month())));
  const Json zero_ip = section(0, 0, 0, 0, Json::array(), 0, 0, 0, 0, 0);

  // Last month alone: the refund of its voided bill was paid out this month.
  Json op_last = section(1, 500, 0, 700, modes({{"Cash", 700}}), 0, 1, 200, 0, 0);
  Json expected_last =
      report("custom_range", last_from, last_day, counts(2, 1, 1, 0), op_last, op_last, zero_ip);
  // This month: the refund counts against Cash and belongs to a bill of the month before.
  Json op_this =
      section(1, 300, 0, -100, modes({{"UPI", 100}, {"Cash", -200}}), 200, 0, 0, 200, 200);
  Json ip_this = section(1, 1000, 100, 400, modes({{"UPI", 400}}), 600, 0, 0, 0, 0);
  // The sums of op and ip: 300 + 1000 billed, -100 + 400 income, 200 + 600 outstanding, and UPI
  // merged over both to 100 + 400.
  Json both_this =
      section(2, 1300, 100, 300, modes({{"UPI", 500}, {"Cash", -200}}), 800, 0, 0, 200, 200);
  Json expected_this =
      report("custom_range", first_day, this_to, counts(1, 1, 1, 1), both_this, op_this, ip_this);
  // Both months: the refund's bill is inside the range now.
  Json op_both = section(2, 800, 0, 600, modes({{"Cash", 500}, {"UPI", 100}}), 200, 1, 200, 200, 0);
  Json ip_both = ip_this;
  Json both_both =
      section(3, 1800, 100, 1000, modes({{"Cash", 500}, {"UPI", 500}}), 800, 1, 200, 200, 0);
  Json expected_both =
      report("custom_range", last_from, this_to, counts(3, 2, 2, 1), both_both, op_both, ip_both);

  {
    ZoneGuard guard("UTC");
    EXPECT_EQ(run("custom_range", month_text(last_month), month_text(last_month)), expected_last);
    EXPECT_EQ(run("custom_range", month_text(this_month), month_text(this_month)), expected_this);
    EXPECT_EQ(run("custom_range", month_text(last_month), month_text(this_month)), expected_both);
    Json this_month_report = run("this_month");
    // The named period covers the same days as the custom range of this month, so the two reports
    // differ in this text alone.
    expected_this["period"] = "this_month";
    EXPECT_EQ(this_month_report, expected_this);
    expected_this["period"] = "custom_range";
  }
}

// A clinic in India (UTC+5:30) lives by its own day: a visit at 01:30 on the 1st (20:00 UTC of
// the day before) belongs to the new month, one at 00:30 on the 1st of the next month (19:00
// UTC of the last day) does not. The same instants on a UTC computer fall the other way.
TEST_F(ReceptionReport, PlacesEveryRecordOnTheInstallationsOwnDay) {
  const std::string before = kalvix::support::format_date(
      chr::year_month_day{chr::sys_days{last_month / chr::day{1}} - chr::days{1}});
  const std::string a = before + "T20:00:00.000Z";    // 01:30 IST on the 1st of last month
  const std::string d = before + "T18:00:00.000Z";    // 23:30 IST the day before it
  const std::string b = last_day + "T18:00:00.000Z";  // 23:30 IST on the last day
  const std::string c = last_day + "T19:00:00.000Z";  // 00:30 IST on the 1st of this month
  const std::string p = data.patient("Local day");
  for (const auto& [at, status] : std::vector<std::pair<std::string, std::string>>{
           {a, "closed"}, {b, "closed"}, {c, "cancelled"}, {d, "cancelled"}}) {
    BillingData::Visit v;
    v.patient_id = p;
    v.status = status;
    v.visit_date = at;
    data.visit(v);
  }
  // Admitted at a and discharged at c: in India the admission falls in the month and the discharge
  // after it, on UTC the admission falls before the month and the discharge in it.
  data.admission(p, a, c);
  const std::string early = bill(500, "OP", a);
  data.pay(early, 500, "Cash");
  data.exec("UPDATE invoice_payments SET paid_at = ?2 WHERE invoice_id = ?1", {early, a});
  const std::string late = bill(300, "IP", c);
  data.pay(late, 300, "UPI");
  data.exec("UPDATE invoice_payments SET paid_at = ?2 WHERE invoice_id = ?1", {late, c});

  const std::string month = month_text(last_month);
  const Json zero = section(0, 0, 0, 0, Json::array(), 0, 0, 0, 0, 0);
  const Json op_500 = section(1, 500, 0, 500, modes({{"Cash", 500}}), 0, 0, 0, 0, 0);
  const Json ip_300 = section(1, 300, 0, 300, modes({{"UPI", 300}}), 0, 0, 0, 0, 0);
  struct Case {
    const char* zone;
    Json counts;
    Json op;
    Json ip;
  };
  // India places a and b in the month, giving 2 closed visits and the OP bill. UTC places b and c
  // there, giving 1 closed, 1 cancelled and the IP bill.
  for (const Case& z : std::vector<Case>{{"Asia/Kolkata", counts(2, 0, 1, 0), op_500, zero},
                                         {"UTC", counts(1, 1, 0, 1), zero, ip_300}}) {
    SCOPED_TRACE(z.zone);
    ZoneGuard guard(z.zone);
    Json r = run("custom_range", month, month);
    for (const char* k :
         {"opVisitCount", "opVisitCancelledCount", "ipAdmissionCount", "ipDischargeCount"}) {
      EXPECT_EQ(r[k], z.counts[k]) << k;
    }
    EXPECT_EQ(r["op"], z.op);
    EXPECT_EQ(r["ip"], z.ip);
  }
}

TEST_F(ReceptionReport, AnEmptyPeriodAndPeriodErrors) {
  auto earliest = this_month - chr::months{12};
  Json r = run("custom_range", month_text(earliest), month_text(earliest));
  const Json zero = section(0, 0, 0, 0, Json::array(), 0, 0, 0, 0, 0);
  EXPECT_EQ(r["op"], zero);
  EXPECT_EQ(r["ip"], zero);
  EXPECT_EQ(r["opVisitCount"], 0);
  // Sums are floating-point zeros, counts integers.
  EXPECT_EQ(r.dump().find("\"grossBilled\":0,"), std::string::npos);
  // Json compares 0 and 0.0 as equal, so the comparisons above cannot tell them apart; the printed
  // text can.
  EXPECT_NE(r.dump().find("\"grossBilled\":0.0,"), std::string::npos);
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "period", "dateFrom", "dateTo", "opVisitCount", "opVisitCancelledCount",
                "ipAdmissionCount", "ipDischargeCount", "billCount", "grossBilled", "discountGiven",
                "totalIncome", "incomeByMode", "outstandingAmount", "voidedBillCount",
                "voidedBillAmount", "refundedAmount", "refundedPriorBillsAmount", "op", "ip"}));

  // Period names are matched with their case, so "Today" is not "today".
  EXPECT_EQ(app.invoke_error("get_reception_period_report", {{"period", "Today"}}),
            "Invalid period 'Today'");
  EXPECT_EQ(app.invoke_error(
                "get_reception_period_report",
                {{"period", "custom_range"}, {"fromMonth", nullptr}, {"toMonth", "2026-01"}}),
            "from_month is required for period 'custom_range'");
}

TEST_F(ReceptionReport, TinyModeGroupsAreDroppedAndTodayCountsToday) {
  std::string id = bill(100, "OP", kalvix::support::now_iso());
  // 99.996 and 0.004 make up the 100 billed. The Card group is too small to be listed, and the
  // total leaves it out too: 99.996, not 100.
  data.pay(id, 99.996, "Cash", nullptr, "part_payment");
  data.exec(
      "INSERT INTO invoice_payments (id, invoice_id, amount, payment_mode, paid_at) "
      "VALUES ('small', ?1, 0.004, 'Card', ?2)",
      {id, kalvix::support::now_iso()});
  Json r = run("today");
  EXPECT_EQ(r["op"]["incomeByMode"], modes({{"Cash", 99.996}}));
  EXPECT_EQ(r["op"]["totalIncome"], 99.996);
  EXPECT_EQ(r["billCount"], 1);
}

}  // namespace
