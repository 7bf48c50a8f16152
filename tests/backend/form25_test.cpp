// The Form 25C register and its CSV bytes.
#include <gtest/gtest.h>

#include "billing_fixture.h"
#include "test_app.h"
#include "time_zone.h"

namespace {

using kalvix::testing::BillingData;
using kalvix::testing::Json;
using kalvix::testing::TestApp;

class Form25C : public ::testing::Test {
 protected:
  TestApp app;
  BillingData data{app};

  // A billed visit paid at the given instants.
  std::string billed_visit(const BillingData::Visit& v, double amount,
                           const std::vector<std::pair<double, std::string>>& payments) {
    std::string visit = data.visit(v);
    Json d = data.simple_invoice(amount, "OP", visit, v.patient_id);
    std::string id = d["invoice"]["id"];
    for (const auto& [paid, at] : payments) {
      data.pay(id, paid, "Cash", nullptr, "part_payment");
      data.exec(
          "UPDATE invoice_payments SET paid_at = ?1 "
          "WHERE rowid = (SELECT MAX(rowid) FROM invoice_payments)",
          {at});
    }
    return id;
  }
  Json run(const Json& start, const Json& end, const Json& doctor) {
    return app.invoke("get_form25c_report",
                      {{"startDate", start}, {"endDate", end}, {"doctorName", doctor}});
  }
};

TEST_F(Form25C, RegisterRowsAndCsvBytes) {
  std::string quoted = data.patient("Old name", "Anil \"Bunty\" Kumar, Jr.");
  std::string tamil = data.patient("Selvi", "  செல்வி முருகன் ");
  std::string blank_legal = data.patient("Plain Name", "   ");

  BillingData::Visit a{quoted, "closed", "2026-03-02T09:00:00.000Z", " Dr. Mehta ", "Cardiology",
                       "",     ""};
  std::string inv_a = billed_visit(a, 500, {{500, "2026-03-02T10:00:00.000Z"}});
  BillingData::Visit b{tamil, "closed", "2026-03-03T09:00:00.000Z", "dr. mehta",
                       "",    "",       " Follow-up, dressing "};
  billed_visit(b, 300, {{300, "2026-03-03T10:00:00.000Z"}});
  BillingData::Visit c{blank_legal, "closed", "2026-03-04T09:00:00.000Z", "Dr. Rao", "",
                       "ECG",       "notes"};
  billed_visit(c, 250, {{100, "2026-03-04T10:00:00.000Z"}, {150, "2026-03-05T10:00:00.000Z"}});
  BillingData::Visit d{blank_legal, "closed", "2026-03-06T09:00:00.000Z", "", "", "", ""};
  // Out of range.
  billed_visit(d, 80, {{80, "2026-04-01T00:00:00.000Z"}});
  // The void of the first bill refunds its 500 inside the range.
  app.invoke("void_invoice", {{"invoiceId", inv_a}});
  data.exec("UPDATE invoice_payments SET paid_at = '2026-03-06T12:00:00.000Z' WHERE amount < 0");
  // Bills that are not OP, and OP bills without a visit, never appear.
  std::string lab = data.simple_invoice(900, "LAB", nullptr, quoted)["invoice"]["id"];
  data.pay(lab, 900);
  data.pay(data.simple_invoice(70)["invoice"]["id"], 70);

  Json r = run(" 2026-03-01 ", "2026-03-31", nullptr);
  ASSERT_EQ(r["rows"].size(), 5u);
  const Json& first = r["rows"][0];
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"date", "slNo", "patientName", "natureOfService",
                                            "feesReceived", "dateOfReceipt", "visitId", "invoiceId",
                                            "paymentId"}));
  EXPECT_EQ(first["date"], "02/03/2026");
  EXPECT_EQ(first["slNo"], 1);
  EXPECT_EQ(first["natureOfService"], "Cardiology consultation");
  EXPECT_EQ(first["invoiceId"], inv_a);
  EXPECT_EQ(r["totalFeesReceived"], 550.0);
  EXPECT_EQ(r["csv"].get<std::string>(),
            "Date,Sl. No.,Patient's Name,Nature of Professional Services Rendered,Fees Received,"
            "Date of Receipt\n"
            "\"02/03/2026\",1,\"Anil \"\"Bunty\"\" Kumar, Jr.\",\"Cardiology consultation\","
            "500.00,\"02/03/2026\"\n"
            "\"03/03/2026\",2,\"செல்வி முருகன்\",\"Follow-up, dressing\",300.00,\"03/03/2026\"\n"
            "\"04/03/2026\",3,\"Plain Name\",\"ECG\",100.00,\"04/03/2026\"\n"
            "\"04/03/2026\",4,\"Plain Name\",\"ECG\",150.00,\"05/03/2026\"\n"
            "\"02/03/2026\",5,\"Anil \"\"Bunty\"\" Kumar, Jr.\",\"Cardiology consultation\","
            "-500.00,\"06/03/2026\"\n");

  // The doctor filter ignores surrounding spaces and letter case; serial numbers restart.
  Json mehta = run("2026-03-01", "2026-03-31", "  DR. MEHTA ");
  ASSERT_EQ(mehta["rows"].size(), 3u);
  EXPECT_EQ(mehta["rows"][1]["slNo"], 2);
  EXPECT_EQ(mehta["rows"][1]["patientName"], "செல்வி முருகன்");
  EXPECT_EQ(mehta["totalFeesReceived"], 300.0);
  Json rao = run("2026-03-01", "2026-03-31", "dr. rao");
  EXPECT_EQ(rao["rows"][0]["slNo"], 1);
  EXPECT_EQ(rao["rows"].size(), 2u);
  // No limit at all reads every OP receipt; an empty range gives the header alone.
  EXPECT_EQ(run(nullptr, "  ", nullptr)["rows"].size(), 6u);
  EXPECT_EQ(run(nullptr, nullptr, nullptr)["rows"][5]["natureOfService"], "General consultation");
  // The register of all time is read another way (bill first); it is the same register.
  EXPECT_EQ(run(nullptr, nullptr, nullptr), run("2000-01-01", "2100-12-31", nullptr));
  EXPECT_EQ(run(nullptr, nullptr, " dr. MEHTA"), run("2000-01-01", nullptr, "dr. mehta"));
  Json none = run("2027-01-01", "2027-01-31", nullptr);
  EXPECT_EQ(none["rows"], Json::array());
  EXPECT_EQ(none["totalFeesReceived"], 0.0);
  EXPECT_EQ(none["csv"],
            "Date,Sl. No.,Patient's Name,Nature of Professional Services Rendered,"
            "Fees Received,Date of Receipt\n");
  EXPECT_EQ(run("not a date", nullptr, nullptr)["rows"], Json::array());

  EXPECT_EQ(app.invoke("list_form25c_doctors"), Json::array({"Dr. Mehta", "dr. mehta", "Dr. Rao"}));
}

// A name or service that a spreadsheet would run as a formula is written as text with an
// apostrophe before it; the fees stay numbers, a refund included.
TEST_F(Form25C, FormulaLookingTextIsWrittenAsTextAndRefundsStayNumbers) {
  std::string evil = data.patient("x", "=HYPERLINK(\"http://evil.example\",\"Open\")");
  BillingData::Visit v{evil, "closed", "2026-03-02T09:00:00.000Z", "Dr. Rao", "", "@SUM(A1)", ""};
  std::string inv = billed_visit(v, 500, {{500, "2026-03-02T10:00:00.000Z"}});
  app.invoke("void_invoice", {{"invoiceId", inv}});
  data.exec("UPDATE invoice_payments SET paid_at = '2026-03-03T12:00:00.000Z' WHERE amount < 0");

  Json r = run("2026-03-01", "2026-03-31", nullptr);
  // The rows on screen keep the text as stored.
  EXPECT_EQ(r["rows"][0]["patientName"], "=HYPERLINK(\"http://evil.example\",\"Open\")");
  EXPECT_EQ(r["csv"].get<std::string>(),
            "Date,Sl. No.,Patient's Name,Nature of Professional Services Rendered,Fees Received,"
            "Date of Receipt\n"
            "\"02/03/2026\",1,\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"Open\"\")\","
            "\"'@SUM(A1)\",500.00,\"02/03/2026\"\n"
            "\"02/03/2026\",2,\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"Open\"\")\","
            "\"'@SUM(A1)\",-500.00,\"03/03/2026\"\n");
}

// A fee is received on the clinic's own day: a payment at 01:30 in India (20:00 UTC of the day
// before) belongs to the Indian day, on the register's range and on its dates, as the same
// instants belong to the UTC day on a UTC computer.
TEST_F(Form25C, FeesAndVisitsAreOnTheClinicsOwnDay) {
  std::string p = data.patient("Night patient");
  BillingData::Visit v{p, "closed", "2026-03-01T19:45:00.000Z", "Dr. Rao", "", "Night call", ""};
  billed_visit(v, 400, {{400, "2026-03-01T20:00:00.000Z"}});
  struct Case {
    const char* zone;
    const char* day;        // the day the fee falls on
    const char* other_day;  // the day it does not
    const char* shown;      // the visit's date and the date of receipt
  };
  for (const Case& c : std::vector<Case>{{"Asia/Kolkata", "2026-03-02", "2026-03-01", "02/03/2026"},
                                         {"UTC", "2026-03-01", "2026-03-02", "01/03/2026"}}) {
    SCOPED_TRACE(c.zone);
    kalvix::testing::ZoneGuard guard(c.zone);
    Json r = run(c.day, c.day, nullptr);
    ASSERT_EQ(r["rows"].size(), 1u);
    EXPECT_EQ(r["rows"][0]["date"], c.shown);
    EXPECT_EQ(r["rows"][0]["dateOfReceipt"], c.shown);
    EXPECT_EQ(r["totalFeesReceived"], 400.0);
    // The day before in one zone, the day after in the other: both ends of the range hold.
    EXPECT_EQ(run(c.other_day, c.other_day, nullptr)["rows"].size(), 0u);
  }
}

}  // namespace
