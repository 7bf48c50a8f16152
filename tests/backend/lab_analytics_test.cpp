// The diagnostics period report on a fixed set of orders, payments, cancellations, voids and a
// re-bill spread over last month, the month before it and today.
#include <gtest/gtest.h>

#include <chrono>

#include "diagnostics_fixture.h"
#include "support/periods.h"
#include "test_app.h"

namespace {

using kalvix::testing::DiagnosticsData;
using kalvix::testing::Json;
using kalvix::testing::TestApp;
using namespace std::chrono;

class LabPeriodReport : public ::testing::Test {
 protected:
  TestApp app;
  DiagnosticsData data{app};
  year_month last_month = [] {
    year_month_day t = kalvix::support::local_today();
    return year_month{t.year(), t.month()} - months{1};
  }();

  // "YYYY-MM-DD" of a day of last month (offset 0) or the month before it (offset -1).
  std::string day(int d, int offset = 0) {
    year_month ym = last_month + months{offset};
    return kalvix::support::format_date(ym / std::chrono::day{static_cast<unsigned>(d)});
  }
  std::string month() { return day(1).substr(0, 7); }

  // A payment dated on a given day.
  void pay_on(const std::string& invoice, double amount, const std::string& mode,
              const std::string& date, const Json& action = "part_payment") {
    data.pay(invoice, amount, mode, nullptr, action);
    data.exec(
        "UPDATE invoice_payments SET paid_at = ?2 WHERE id = (SELECT id FROM "
        "invoice_payments WHERE invoice_id = ?1 ORDER BY rowid DESC LIMIT 1)",
        {invoice, date + "T09:00:00.000Z"});
  }
  void refunds_on(const std::string& invoice, const std::string& date) {
    data.exec("UPDATE invoice_payments SET paid_at = ?2 WHERE invoice_id = ?1 AND amount < 0",
              {invoice, date + "T11:00:00.000Z"});
  }
};

Json section(std::int64_t tests, std::int64_t cancelled, const Json& by_template,
             std::int64_t bills, double gross, double discount, double income, const Json& modes,
             double outstanding, std::int64_t voided, double voided_amount, double refunded,
             double refunded_prior) {
  Json s = Json::object();
  s["testCount"] = tests;
  s["cancelledTestCount"] = cancelled;
  s["unbilledTestCount"] = 0;  // every live test of the fixed month has its bill
  s["testsByTemplate"] = by_template;
  s["billCount"] = bills;
  s["grossBilled"] = gross;
  s["discountGiven"] = discount;
  s["totalIncome"] = income;
  s["incomeByMode"] = modes;
  s["outstandingAmount"] = outstanding;
  s["voidedBillCount"] = voided;
  s["voidedBillAmount"] = voided_amount;
  s["refundedAmount"] = refunded;
  s["refundedPriorBillsAmount"] = refunded_prior;
  return s;
}

Json count(const std::string& name, std::int64_t n) {
  return {{"templateName", name}, {"count", n}};
}
Json mode(const std::string& name, double amount) {
  return {{"paymentMode", name}, {"amount", amount}};
}

TEST_F(LabPeriodReport, FiguresOfAFixedMonth) {
  std::string p = data.patient("Latha");
  auto bill_of = [](const Json& d) { return d["report"]["invoiceId"].get<std::string>(); };

  // Lab.
  // L1: CBC + LFT, paid in full in two modes.
  Json l1 = data.order_lab(p, Json::array({"lab_tmpl_cbc", "lab_tmpl_lft"}), day(10));
  pay_on(bill_of(l1), 500, "Cash", day(10));
  pay_on(bill_of(l1), 300, "UPI", day(12), nullptr);
  // L2: RFT + Urine R/E; the urine test is taken off, the rest settled with a discount.
  Json l2 = data.order_lab(p, Json::array({"lab_tmpl_rft", "lab_tmpl_urine_re"}), day(11));
  app.invoke("cancel_lab_test", {{"reportId", DiagnosticsData::test_id(l2, "Urine R/E")}});
  pay_on(bill_of(l2), 400, "Card", day(11), "discount");
  // L3: CBC, unpaid.
  Json l3 = data.order_lab(p, Json::array({"lab_tmpl_cbc"}), day(15));
  // L4: LFT ordered and paid the month before, voided within last month.
  Json l4 = data.order_lab(p, Json::array({"lab_tmpl_lft"}), day(20, -1));
  pay_on(bill_of(l4), 500, "Cash", day(20, -1), nullptr);
  app.invoke("void_invoice", {{"invoiceId", bill_of(l4)}});
  refunds_on(bill_of(l4), day(5));
  // L5: CBC paid and voided the same day, then billed again.
  Json l5 = data.order_lab(p, Json::array({"lab_tmpl_cbc"}), day(20));
  pay_on(bill_of(l5), 300, "Cash", day(20), nullptr);
  app.invoke("void_invoice", {{"invoiceId", bill_of(l5)}});
  refunds_on(bill_of(l5), day(20));
  app.invoke("rebill_lab_order", {{"reportId", l5["report"]["id"]}});
  // L6: today, outside the period.
  Json l6 = data.order_lab(p, Json::array({"lab_tmpl_cbc"}));
  data.pay(bill_of(l6), 300);
  // L7: CBC cancelled unpaid.
  Json l7 = data.order_lab(p, Json::array({"lab_tmpl_cbc"}), day(3));
  app.invoke("cancel_lab_order", {{"reportId", l7["report"]["id"]}});

  // X-ray.
  // X1: two studies paid by UPI, then the bill voided with its refund.
  Json x1 =
      data.order_imaging("xray", p, Json::array({"xray_tmpl_knee", "xray_tmpl_foot"}), day(8));
  std::string x1_bill = x1[0]["invoiceId"];
  pay_on(x1_bill, 550, "UPI", day(8), nullptr);
  app.invoke("void_diagnostic_order", {{"invoiceId", x1_bill}});
  refunds_on(x1_bill, day(9));
  // X2: unpaid. X3: cancelled unpaid.
  data.order_imaging("xray", p, Json::array({"xray_tmpl_chest_pa"}), day(9));
  Json x3 = data.order_imaging("xray", p, Json::array({"xray_tmpl_knee"}), day(2));
  app.invoke("cancel_diagnostic_order", {{"invoiceId", x3[0]["invoiceId"]}});

  // USG: ordered the month before, paid last month.
  Json u1 = data.order_imaging("usg", p, Json::array({"usg_tmpl_kub"}), day(3, -1));
  pay_on(u1[0]["invoiceId"], 450, "Cash", day(1), nullptr);

  Json report =
      app.invoke("get_lab_period_report",
                 {{"period", "custom_range"}, {"fromMonth", month()}, {"toMonth", month()}});
  EXPECT_EQ(report["period"], "custom_range");
  EXPECT_EQ(report["dateFrom"], day(1));
  EXPECT_EQ(report["dateTo"].get<std::string>().substr(0, 7), month());

  Json lab = report;
  for (const char* k : {"period", "dateFrom", "dateTo", "xray", "usg"}) lab.erase(k);
  struct Expected {
    const char* name;
    Json got;
    Json want;
  };
  const std::vector<Expected> table = {
      {"lab", lab,
       section(5, 2, Json::array({count("CBC", 3), count("LFT", 1), count("RFT", 1)}), 4, 1800, 100,
               700, Json::array({mode("Card", 400), mode("UPI", 300)}), 600, 2, 600, 800, 500)},
      {"xray", report["xray"],
       section(1, 3, Json::array({count("Chest PA View", 1)}), 1, 300, 0, 0, Json::array(), 300, 2,
               850, 550, 0)},
      {"usg", report["usg"],
       section(0, 0, Json::array(), 0, 0, 0, 450, Json::array({mode("Cash", 450)}), 0, 0, 0, 0, 0)},
  };
  for (const auto& row : table) EXPECT_EQ(row.got, row.want) << row.name;

  // The lab's figures sit at the top level, in their order, before the two nested sections.
  std::vector<std::string> keys;
  for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "period", "dateFrom", "dateTo", "testCount", "cancelledTestCount",
                "unbilledTestCount", "testsByTemplate", "billCount", "grossBilled", "discountGiven",
                "totalIncome", "incomeByMode", "outstandingAmount", "voidedBillCount",
                "voidedBillAmount", "refundedAmount", "refundedPriorBillsAmount", "xray", "usg"}));

  // Today: only L6, paid in full.
  Json today = app.invoke("get_lab_period_report",
                          {{"period", "today"}, {"fromMonth", nullptr}, {"toMonth", nullptr}});
  for (const char* k : {"period", "dateFrom", "dateTo", "xray", "usg"}) today.erase(k);
  EXPECT_EQ(today, section(1, 0, Json::array({count("CBC", 1)}), 1, 300, 0, 300,
                           Json::array({mode("Cash", 300)}), 0, 0, 0, 0, 0));
}

// "Unbilled Tests" counts the live tests that have no bill, not tests less bills: two tests on
// one bill are billed; a test whose bill was voided is unbilled until it is billed again.
TEST_F(LabPeriodReport, UnbilledTestsAreTestsWithoutABill) {
  std::string p = data.patient("Meera");
  Json two = data.order_lab(p, Json::array({"lab_tmpl_cbc", "lab_tmpl_lft"}), day(10));
  Json one = data.order_lab(p, Json::array({"lab_tmpl_rft"}), day(11));
  app.invoke("void_invoice", {{"invoiceId", one["report"]["invoiceId"]}});
  data.order_imaging("xray", p, Json::array({"xray_tmpl_knee"}), day(12));
  auto report = [&] {
    return app.invoke("get_lab_period_report",
                      {{"period", "custom_range"}, {"fromMonth", month()}, {"toMonth", month()}});
  };
  Json r = report();
  EXPECT_EQ(r["testCount"], 3);
  EXPECT_EQ(r["billCount"], 1);
  EXPECT_EQ(r["unbilledTestCount"], 1);
  EXPECT_EQ(r["xray"]["testCount"], 1);
  EXPECT_EQ(r["xray"]["unbilledTestCount"], 0);
  EXPECT_EQ(r["usg"]["unbilledTestCount"], 0);

  app.invoke("rebill_lab_order", {{"reportId", one["report"]["id"]}});
  r = report();
  EXPECT_EQ(r["billCount"], 2);
  EXPECT_EQ(r["unbilledTestCount"], 0);
}

TEST_F(LabPeriodReport, PeriodRefusals) {
  auto error = [&](const Json& period, const Json& from, const Json& to) {
    return app.invoke_error("get_lab_period_report",
                            {{"period", period}, {"fromMonth", from}, {"toMonth", to}});
  };
  EXPECT_EQ(error("custom_range", nullptr, month()),
            "from_month is required for period 'custom_range'");
  EXPECT_EQ(error("someday", nullptr, nullptr), "Invalid period 'someday'");
  EXPECT_EQ(error(nullptr, nullptr, nullptr),
            "invalid args `period` for command `get_lab_period_report`: invalid type: null, "
            "expected a string");
}

}  // namespace
