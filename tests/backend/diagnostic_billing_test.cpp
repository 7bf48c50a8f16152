// The billing side of diagnostic orders: a lab, USG or X-ray order is billed, part paid, refused
// cancellation once paid, voided with refund rows and billed again exactly once; unpaid orders
// and single lab tests are taken off the books.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "diagnostics_fixture.h"
#include "test_app.h"

namespace {

using kalvix::testing::DiagnosticsData;
using kalvix::testing::Json;
using kalvix::testing::TestApp;

class DiagnosticBilling : public ::testing::Test {
 protected:
  TestApp app;
  DiagnosticsData data{app};

  std::string custom_test(const std::string& name, double price) {
    return app.invoke(
        "create_lab_template",
        {{"name", name},
         {"category", nullptr},
         {"defaultPrice", price},
         {"fields",
          Json::array({{{"fieldName", name}, {"fieldType", "numeric"}}})}})["template"]["id"];
  }
  // Payments of an invoice as (amount, mode, reference) triples, oldest first.
  std::vector<std::tuple<double, std::string, std::string>> payments(const std::string& invoice) {
    std::vector<std::tuple<double, std::string, std::string>> out;
    Json detail = data.invoice(invoice);
    for (const auto& p : detail["payments"]) {
      out.emplace_back(
          p["amount"].get<double>(), p["paymentMode"].get<std::string>(),
          p["referenceNumber"].is_null() ? "" : p["referenceNumber"].get<std::string>());
    }
    return out;
  }
  // Two calls at once; the multiset of their outcomes ("ok" or the error text).
  std::multiset<std::string> race(const std::function<void()>& a, const std::function<void()>& b) {
    std::vector<std::string> out(2);
    std::vector<std::function<void()>> calls = {a, b};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        try {
          calls[i]();
          out[i] = "ok";
        } catch (const std::exception& e) {
          out[i] = e.what();
        }
      });
    }
    for (auto& t : threads) t.join();
    return {out.begin(), out.end()};
  }
};

using Payments = std::vector<std::tuple<double, std::string, std::string>>;

TEST_F(DiagnosticBilling, LabOrderPaidVoidedAndRebilledOnce) {
  std::string p = data.patient("Farah");
  Json order = data.order_lab(p, Json::array({"lab_tmpl_cbc", "lab_tmpl_lft"}));
  std::string cbc = order["report"]["id"];
  std::string lft = DiagnosticsData::test_id(order, "LFT");
  std::string bill = order["report"]["invoiceId"];
  data.pay(bill, 300, "Cash", "R1", "part_payment");
  data.pay(bill, 200, "UPI", nullptr, "part_payment");

  // Paid: neither the order nor one test can be cancelled.
  EXPECT_EQ(app.invoke_error("cancel_lab_order", {{"reportId", lft}}),
            "A paid lab order must be voided from Lab Payments first");
  EXPECT_EQ(app.invoke_error("cancel_lab_test", {{"reportId", lft}}),
            "This order has been paid for. Void the bill from Lab Payments to cancel a test.");
  EXPECT_EQ(app.invoke_error("cancel_diagnostic_order", {{"invoiceId", bill}}),
            "Only X-ray and USG orders can be cancelled here");
  EXPECT_EQ(data.count("SELECT COUNT(*) FROM lab_reports WHERE is_void = 1"), 0);

  // Void: every payment refunded in order, the bill void with nothing paid.
  Json voided = app.invoke("void_diagnostic_order", {{"invoiceId", bill}});
  EXPECT_EQ(voided, (Json{{"refundedAmount", 500.0}}));
  EXPECT_EQ(payments(bill), (Payments{{300, "Cash", "R1"},
                                      {200, "UPI", ""},
                                      {-300, "Cash refund", "Refund for R1"},
                                      {-200, "UPI refund", "Refund for voided diagnostic order"}}));
  Json inv = data.invoice(bill)["invoice"];
  EXPECT_EQ(inv["paymentStatus"], "void");
  EXPECT_EQ(inv["amountPaid"], 0.0);
  EXPECT_EQ(app.invoke_error("void_diagnostic_order", {{"invoiceId", bill}}),
            "This diagnostic order is already voided");
  // The tests stand, unbilled, in their order: as after the invoice void.
  Json after = data.report(cbc);
  for (const auto& e : after["bundleReports"]) {
    EXPECT_FALSE(e["report"]["isVoid"].get<bool>());
    EXPECT_TRUE(e["report"]["invoiceId"].is_null());
    EXPECT_EQ(e["report"]["orderGroupId"], bill);
  }

  // Re-billed once; the second call is refused and no further bill appears.
  EXPECT_EQ(app.invoke_error("rebill_diagnostic_order", {{"invoiceId", bill}}),
            "Only X-ray and USG orders can be rebilled here");
  Json rebilled = app.invoke("rebill_lab_order", {{"reportId", lft}});
  std::string new_bill = rebilled["report"]["invoiceId"];
  EXPECT_EQ(app.invoke_error("rebill_lab_order", {{"reportId", cbc}}),
            "This lab order already has a bill");
  EXPECT_EQ(data.count("SELECT COUNT(*) FROM invoices WHERE source_type = 'LAB'"), 2);
  Json fresh = data.invoice(new_bill)["invoice"];
  EXPECT_EQ(fresh["paymentStatus"], "pending");
  EXPECT_EQ(fresh["netAmount"], 800.0);
  EXPECT_EQ(fresh["sourceId"], cbc);
  EXPECT_EQ(data.report(cbc)["report"]["invoiceId"], new_bill);

  // The new bill can be voided again through the invoice void and billed again.
  data.pay(new_bill, 800);
  app.invoke("void_invoice", {{"invoiceId", new_bill}});
  EXPECT_NE(app.invoke("rebill_lab_order", {{"reportId", cbc}})["report"]["invoiceId"], new_bill);
}

TEST_F(DiagnosticBilling, UnpaidLabOrderCancelsWithItsBill) {
  std::string p = data.patient("Gopal");
  Json order = data.order_lab(p, Json::array({"lab_tmpl_rft", "lab_tmpl_urine_re"}));
  std::string bill = order["report"]["invoiceId"];
  std::string urine = DiagnosticsData::test_id(order, "Urine R/E");
  // A payment below the tolerance is no payment.
  data.exec("UPDATE invoices SET amount_paid = 0.005 WHERE id = ?1", {bill});
  EXPECT_TRUE(app.invoke("cancel_lab_order", {{"reportId", urine}}).is_null());
  EXPECT_EQ(data.count("SELECT COUNT(*) FROM lab_reports WHERE is_void = 1 AND voided_at IS NOT "
                       "NULL"),
            2);
  EXPECT_EQ(data.invoice(bill)["invoice"]["paymentStatus"], "void");
  EXPECT_EQ(app.invoke_error("cancel_lab_order", {{"reportId", urine}}),
            "Lab order not found or already cancelled");
  EXPECT_EQ(app.invoke_error("cancel_lab_order", {{"reportId", "nope"}}),
            "Lab order not found or already cancelled");
  // The cancelled tests keep the link to their dead bill, so the bill check answers first.
  EXPECT_EQ(app.invoke_error("rebill_lab_order", {{"reportId", urine}}),
            "This lab order already has a bill");
  // Nothing can be collected on the bill of a cancelled order.
  EXPECT_EQ(app.invoke_error("settle_invoice_payment", {{"invoiceId", bill},
                                                        {"amount", 100},
                                                        {"paymentMode", "Cash"},
                                                        {"referenceNumber", nullptr},
                                                        {"shortfallAction", "part_payment"}}),
            "Invoice not found or void");

  // A bill above the tolerance refuses; a test without a bill is cancelled alone.
  Json paid = data.order_lab(p, Json::array({"lab_tmpl_cbc"}));
  data.exec("UPDATE invoices SET amount_paid = 0.0051 WHERE id = ?1",
            {paid["report"]["invoiceId"].get<std::string>()});
  EXPECT_EQ(app.invoke_error("cancel_lab_order", {{"reportId", paid["report"]["id"]}}),
            "A paid lab order must be voided from Lab Payments first");
  data.exec(
      "INSERT INTO lab_reports (id, patient_id, template_id, template_name, report_type) "
      "VALUES ('loose', ?1, 'lab_tmpl_cbc', 'CBC', 'panel')",
      {p});
  EXPECT_TRUE(app.invoke("cancel_lab_order", {{"reportId", "loose"}}).is_null());
  EXPECT_TRUE(data.report("loose")["report"]["isVoid"].get<bool>());
  // A test whose bill is not a lab bill.
  data.exec(
      "INSERT INTO invoices (id, invoice_number, patient_id, source_type) "
      "VALUES ('op-bill', 'RPN/X', ?1, 'OP')",
      {p});
  data.exec(
      "INSERT INTO lab_reports (id, patient_id, template_id, template_name, report_type, "
      "invoice_id) VALUES ('odd', ?1, 'lab_tmpl_cbc', 'CBC', 'panel', 'op-bill')",
      {p});
  EXPECT_EQ(app.invoke_error("cancel_lab_order", {{"reportId", "odd"}}),
            "Lab order invoice not found");
  EXPECT_EQ(app.invoke_error("cancel_lab_test", {{"reportId", "odd"}}),
            "Lab order invoice not found");
}

TEST_F(DiagnosticBilling, CancellingAnOrderRacingAPaymentNeverLeavesBoth) {
  std::string p = data.patient("Hema");
  for (int round = 0; round < 8; ++round) {
    Json order = data.order_lab(p, Json::array({"lab_tmpl_cbc"}));
    std::string bill = order["report"]["invoiceId"];
    auto outcome = race(
        [&] {
          app.invoke("cancel_lab_order", {{"reportId", order["report"]["id"]}});
        },
        [&] { data.pay(bill, 300); });
    bool cancelled = data.report(order["report"]["id"])["report"]["isVoid"].get<bool>();
    double paid = data.invoice(bill)["invoice"]["amountPaid"];
    // Exactly one of the two happened: a paid bill on a cancelled order would be money taken
    // for nothing.
    EXPECT_EQ(outcome.count("ok"), 1u) << round;
    EXPECT_NE(cancelled, paid > 0) << round;
  }
}

TEST_F(DiagnosticBilling, CancellingOneTestTakesItsLineOffTheBill) {
  std::string p = data.patient("Indu");
  std::string a = custom_test("Alpha", 100);
  std::string b = custom_test("Beta", 50);
  Json order = data.order_lab(p, Json::array({a, b}));
  std::string bill = order["report"]["invoiceId"];
  std::string alpha = DiagnosticsData::test_id(order, "Alpha");
  std::string beta = DiagnosticsData::test_id(order, "Beta");
  data.exec("UPDATE invoices SET discount_amount = 20, net_amount = 130 WHERE id = ?1", {bill});

  EXPECT_EQ(app.invoke("cancel_lab_test", {{"reportId", beta}}), (Json{{"clearedDiscount", 20.0}}));
  Json inv = data.invoice(bill);
  EXPECT_EQ(inv["invoice"]["grossAmount"], 100.0);
  EXPECT_EQ(inv["invoice"]["discountAmount"], 0.0);
  EXPECT_EQ(inv["invoice"]["netAmount"], 100.0);
  EXPECT_EQ(inv["invoice"]["paymentStatus"], "pending");
  ASSERT_EQ(inv["items"].size(), 1u);
  EXPECT_EQ(inv["items"][0]["description"], "Alpha");
  EXPECT_EQ(app.invoke_error("cancel_lab_test", {{"reportId", beta}}),
            "Lab test not found or already cancelled");

  // The last live test: its line goes, the bill becomes void, its source is none.
  EXPECT_EQ(inv["invoice"]["sourceId"], alpha);
  EXPECT_EQ(app.invoke("cancel_lab_test", {{"reportId", alpha}}), (Json{{"clearedDiscount", 0.0}}));
  inv = data.invoice(bill);
  EXPECT_EQ(inv["items"].size(), 0u);
  EXPECT_EQ(inv["invoice"]["grossAmount"], 0.0);
  EXPECT_EQ(inv["invoice"]["paymentStatus"], "void");
  EXPECT_TRUE(inv["invoice"]["sourceId"].is_null());

  // The bill's source moves to the earliest remaining live test; a line not found by name
  // leaves the bill's figures alone.
  Json three = data.order_lab(p, Json::array({"lab_tmpl_cbc", "lab_tmpl_rft", "lab_tmpl_lft"}));
  std::string bill3 = three["report"]["invoiceId"];
  std::string cbc = three["report"]["id"];
  data.exec(
      "UPDATE lab_reports SET created_at = '2020-01-0' || (CASE template_name "
      "WHEN 'CBC' THEN 1 WHEN 'LFT' THEN 2 ELSE 3 END) || 'T00:00:00.000Z' "
      "WHERE invoice_id = ?1",
      {bill3});
  data.exec(
      "UPDATE invoice_items SET description = 'Complete Blood Count' WHERE invoice_id = ?1 "
      "AND description = 'CBC'",
      {bill3});
  EXPECT_EQ(app.invoke("cancel_lab_test", {{"reportId", cbc}}), (Json{{"clearedDiscount", 0.0}}));
  inv = data.invoice(bill3);
  EXPECT_EQ(inv["invoice"]["grossAmount"], 1300.0);
  EXPECT_EQ(inv["items"].size(), 3u);
  EXPECT_EQ(inv["invoice"]["sourceId"], DiagnosticsData::test_id(three, "LFT"));

  // A test whose bill was voided is cancelled without touching that bill.
  data.pay(bill3, 1300);
  app.invoke("void_invoice", {{"invoiceId", bill3}});
  std::string rft = DiagnosticsData::test_id(three, "RFT");
  EXPECT_EQ(app.invoke("cancel_lab_test", {{"reportId", rft}}), (Json{{"clearedDiscount", 0.0}}));
  EXPECT_EQ(data.invoice(bill3)["items"].size(), 3u);
}

// One rule of "nothing collected" for every cancellation, lab and imaging alike: a payment row
// is money taken even when the bill's amount paid does not show it (a row an older build or a
// half-applied copy left), and a row within the half-paisa tolerance is none.
TEST_F(DiagnosticBilling, EveryCancellationCountsThePaymentRowsAsWellAsTheAmountPaid) {
  std::string p = data.patient("Leela");
  struct Case {
    const char* command;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"cancel_lab_test",
       "This order has been paid for. Void the bill from Lab Payments to cancel a test."},
      {"cancel_lab_order", "A paid lab order must be voided from Lab Payments first"},
      {"cancel_diagnostic_order:xray",
       "A paid order cannot be cancelled here. Void the bill from the payments screen so the "
       "refund is recorded -- that cancels the order too."},
      {"cancel_diagnostic_order:usg",
       "A paid order cannot be cancelled here. Void the bill from the payments screen so the "
       "refund is recorded -- that cancels the order too."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string command = c.command;
    const bool imaging = command.starts_with("cancel_diagnostic_order");
    const std::string kind = imaging ? command.substr(command.find(':') + 1) : "";
    // The order, its bill and what the cancellation is sent.
    const auto order = [&]() -> std::pair<std::string, Json> {
      if (imaging) {
        Json rows = data.order_imaging(
            kind, p, Json::array({kind == "usg" ? "usg_tmpl_kub" : "xray_tmpl_knee"}));
        const std::string bill = rows[0]["invoiceId"];
        return {bill, {{"invoiceId", bill}}};
      }
      Json detail = data.order_lab(p, Json::array({"lab_tmpl_cbc"}));
      return {detail["report"]["invoiceId"], {{"reportId", detail["report"]["id"]}}};
    };
    const auto payment_row = [&](const std::string& bill, double amount) {
      data.exec(
          "INSERT INTO invoice_payments (id, invoice_id, amount, payment_mode, paid_at) "
          "VALUES (?1, ?2, ?3, 'Cash', '2026-03-01T10:00:00.000Z')",
          {kalvix::support::new_id(), bill, amount});
    };
    const std::string name = imaging ? "cancel_diagnostic_order" : command;

    // A row of 300 on a bill whose amount paid reads 0: refused, nothing cancelled.
    auto [paid_bill, paid_args] = order();
    payment_row(paid_bill, 300);
    EXPECT_EQ(app.invoke_error(name, paid_args), c.refusal);
    const Json inv = data.invoice(paid_bill);
    EXPECT_EQ(inv["invoice"]["paymentStatus"], "pending");
    EXPECT_EQ(inv["items"].size(), 1u);
    const std::string orders = imaging ? kind + "_orders" : "lab_reports";
    EXPECT_EQ(
        data.count("SELECT COUNT(*) FROM " + orders + " WHERE invoice_id = ?1 AND is_void = 1",
                   {paid_bill}),
        0);

    // Rows within the tolerance (a payment and its refund, or a stray half paisa): cancelled.
    auto [free_bill, free_args] = order();
    payment_row(free_bill, 300);
    payment_row(free_bill, -300);
    payment_row(free_bill, 0.005);
    app.invoke(name, free_args);
    EXPECT_EQ(
        data.count("SELECT COUNT(*) FROM " + orders + " WHERE invoice_id = ?1 AND is_void = 1",
                   {free_bill}),
        1);
  }
}

TEST_F(DiagnosticBilling, ImagingOrdersPaidVoidedAndRebilledOnce) {
  for (const std::string kind : {"usg", "xray"}) {
    SCOPED_TRACE(kind);
    const std::string type = kind == "usg" ? "USG" : "XRAY";
    std::string p = data.patient("Jaya " + kind);
    auto study = [&](const std::string& name, double price) {
      return app
          .invoke("create_" + kind + "_template",
                  {{"name", name}, {"category", nullptr}, {"defaultPrice", price}})["id"]
          .get<std::string>();
    };
    std::string pelvis = study(kind + " Pelvis", 450);
    std::string kub = study(kind + " KUB", 450);
    Json rows = data.order_imaging(kind, p, Json::array({pelvis, kub}));
    std::string bill = rows[0]["invoiceId"];
    data.pay(bill, 300, "Cash", "R1", "part_payment");
    data.pay(bill, 200, "UPI", nullptr, "part_payment");

    EXPECT_EQ(app.invoke_error("cancel_diagnostic_order", {{"invoiceId", bill}}),
              "A paid order cannot be cancelled here. Void the bill from the payments screen so "
              "the refund is recorded -- that cancels the order too.");
    EXPECT_EQ(app.invoke_error("rebill_diagnostic_order", {{"invoiceId", bill}}),
              "This order already has a live bill");
    EXPECT_EQ(app.invoke("void_diagnostic_order", {{"invoiceId", bill}}),
              (Json{{"refundedAmount", 500.0}}));
    EXPECT_EQ(payments(bill),
              (Payments{{300, "Cash", "R1"},
                        {200, "UPI", ""},
                        {-300, "Cash refund", "Refund for R1"},
                        {-200, "UPI refund", "Refund for voided diagnostic order"}}));
    for (const auto& r : app.invoke("list_" + kind + "_orders", {{"patientId", p}})) {
      EXPECT_TRUE(r["isVoid"].get<bool>());
      EXPECT_EQ(r["voidReason"], "bill_voided");
    }
    EXPECT_EQ(app.invoke_error("cancel_diagnostic_order", {{"invoiceId", bill}}),
              "This order is already cancelled");

    // Re-billed at today's prices, once.
    app.invoke("update_" + kind + "_template_price",
               {{"templateId", pelvis}, {"defaultPrice", 600}});
    auto outcome = race(
        [&] {
          app.invoke("rebill_diagnostic_order", {{"invoiceId", bill}});
        },
        [&] {
          app.invoke("rebill_diagnostic_order", {{"invoiceId", bill}});
        });
    EXPECT_EQ(outcome,
              (std::multiset<std::string>{"ok", "This order has no studies left to bill"}));
    EXPECT_EQ(app.invoke_error("rebill_diagnostic_order", {{"invoiceId", bill}}),
              "This order has no studies left to bill");
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM invoices WHERE source_type = ?1", {type}), 2);
    Json live = app.invoke("list_" + kind + "_orders", {{"patientId", p}});
    std::string new_bill = live[0]["invoiceId"];
    EXPECT_NE(new_bill, bill);
    for (const auto& r : live) {
      EXPECT_FALSE(r["isVoid"].get<bool>());
      EXPECT_TRUE(r["voidedAt"].is_null());
      EXPECT_EQ(r["voidReason"], "bill_voided");
      EXPECT_EQ(r["invoiceId"], new_bill);
    }
    Json inv = data.invoice(new_bill);
    EXPECT_EQ(inv["invoice"]["paymentStatus"], "pending");
    EXPECT_EQ(inv["invoice"]["grossAmount"], 1050.0);
    EXPECT_EQ(inv["invoice"]["patientId"], p);
    ASSERT_EQ(inv["items"].size(), 2u);
    EXPECT_EQ(inv["items"][0]["description"], kind + " KUB");
    EXPECT_EQ(inv["items"][1]["description"], kind + " Pelvis");
    std::string kub_row;
    for (const auto& r : live) {
      if (r["templateName"] == kind + " KUB") kub_row = r["id"];
    }
    EXPECT_EQ(inv["invoice"]["sourceId"], kub_row);
    EXPECT_EQ(data.invoice(bill)["invoice"]["paymentStatus"], "void");

    // An unpaid order: nothing to void, cancelled with its bill for good.
    Json unpaid = data.order_imaging(kind, p, Json::array({kub}));
    std::string unpaid_bill = unpaid[0]["invoiceId"];
    EXPECT_EQ(app.invoke_error("void_diagnostic_order", {{"invoiceId", unpaid_bill}}),
              "Nothing has been collected on this bill. Cancel the order from the orders list "
              "instead.");
    EXPECT_TRUE(app.invoke("cancel_diagnostic_order", {{"invoiceId", unpaid_bill}}).is_null());
    EXPECT_EQ(data.invoice(unpaid_bill)["invoice"]["paymentStatus"], "void");
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM " + kind +
                             "_orders WHERE invoice_id = ?1 "
                             "AND is_void = 1 AND void_reason = 'cancelled'",
                         {unpaid_bill}),
              1);
    EXPECT_EQ(app.invoke_error("cancel_diagnostic_order", {{"invoiceId", unpaid_bill}}),
              "This order is already cancelled");
    EXPECT_EQ(app.invoke_error("rebill_diagnostic_order", {{"invoiceId", unpaid_bill}}),
              "A cancelled order cannot be rebilled. Order the studies again instead.");
    EXPECT_EQ(app.invoke_error("void_diagnostic_order", {{"invoiceId", unpaid_bill}}),
              "This diagnostic order is already voided");
    EXPECT_EQ(app.invoke_error("void_invoice", {{"invoiceId", unpaid_bill}}),
              "Only reception and lab invoices can be voided here");
  }
}

TEST_F(DiagnosticBilling, RefusedVoidsChangeNothing) {
  std::string p = data.patient("Kala");
  EXPECT_EQ(app.invoke_error("void_diagnostic_order", {{"invoiceId", "nope"}}),
            "Diagnostic order invoice not found");
  EXPECT_EQ(app.invoke_error("cancel_diagnostic_order", {{"invoiceId", "nope"}}),
            "Diagnostic order invoice not found");
  EXPECT_EQ(app.invoke_error("rebill_diagnostic_order", {{"invoiceId", "nope"}}),
            "Order invoice not found");
  data.exec(
      "INSERT INTO invoices (id, invoice_number, patient_id, source_type, amount_paid) "
      "VALUES ('op-bill', 'RPN/1', ?1, 'OP', 10)",
      {p});
  EXPECT_EQ(app.invoke_error("void_diagnostic_order", {{"invoiceId", "op-bill"}}),
            "Only lab, X-ray, and USG orders can be voided here");

  // Payments short of the amount paid.
  Json rows = data.order_imaging("xray", p, Json::array({"xray_tmpl_knee", "xray_tmpl_foot"}));
  std::string bill = rows[0]["invoiceId"];
  data.pay(bill, 400, "Cash", nullptr, "part_payment");
  data.exec("UPDATE invoices SET amount_paid = 500 WHERE id = ?1", {bill});
  EXPECT_EQ(app.invoke_error("void_diagnostic_order", {{"invoiceId", bill}}),
            "Payment history does not match the invoice total. Record the refund manually before "
            "voiding this order.");
  // Every row void already: refused, and the refund rows written before the check are gone.
  data.exec("UPDATE invoices SET amount_paid = 400 WHERE id = ?1", {bill});
  data.exec("UPDATE xray_orders SET is_void = 1 WHERE invoice_id = ?1", {bill});
  EXPECT_EQ(app.invoke_error("void_diagnostic_order", {{"invoiceId", bill}}),
            "No active order records were found for this invoice");
  EXPECT_EQ(payments(bill), (Payments{{400, "Cash", ""}}));
  EXPECT_EQ(data.invoice(bill)["invoice"]["paymentStatus"], "partial");

  Json usg = data.order_imaging("usg", p, Json::array({"usg_tmpl_kub"}));
  data.exec("UPDATE usg_orders SET is_void = 1 WHERE invoice_id = ?1",
            {usg[0]["invoiceId"].get<std::string>()});
  EXPECT_EQ(app.invoke_error("cancel_diagnostic_order", {{"invoiceId", usg[0]["invoiceId"]}}),
            "No active order records were found for this invoice");
  EXPECT_EQ(data.invoice(usg[0]["invoiceId"])["invoice"]["paymentStatus"], "pending");
}

}  // namespace

// The screens' breakdown by payment mode reads the payments of every paid bill in one call: the
// rows are those each bill's detail lists, bill by bill in the order asked, each bill once.
TEST_F(DiagnosticBilling, PaymentsOfManyBillsInOneRead) {
  std::string p = data.patient("Gita");
  std::string a = data.order_lab(p, Json::array({"lab_tmpl_cbc"}))["report"]["invoiceId"];
  std::string b = data.order_lab(p, Json::array({"lab_tmpl_lft"}))["report"]["invoiceId"];
  std::string unpaid = data.order_lab(p, Json::array({"lab_tmpl_cbc"}))["report"]["invoiceId"];
  data.pay(a, 100, "Cash", "R1", "part_payment");
  data.pay(a, 50, "UPI", nullptr, "part_payment");
  data.pay(b, 200, "Card", "C9", "part_payment");
  app.invoke("void_diagnostic_order", {{"invoiceId", b}});

  Json expected = Json::array();
  for (const auto& id : {b, a}) {
    Json detail = data.invoice(id);
    for (const auto& row : detail["payments"]) expected.push_back(row);
  }
  ASSERT_EQ(expected.size(), 4u);  // b's payment and its refund, a's two payments
  EXPECT_EQ(app.invoke("list_invoice_payments",
                       {{"invoiceIds", Json::array({b, a, unpaid, "no-such-bill", a})}}),
            expected);
  EXPECT_EQ(app.invoke("list_invoice_payments", {{"invoiceIds", Json::array()}}), Json::array());
}

// With the list's own arguments in place of ids, the same rows as asked by the ids of the bills
// with something paid that list_invoices answers, in its order: the screens send both at once.
TEST_F(DiagnosticBilling, PaymentsOfTheListedBillsWithoutTheirIds) {
  std::string p = data.patient("Gita");
  std::string q = data.patient("Hari");
  std::string a = data.order_lab(p, Json::array({"lab_tmpl_cbc"}))["report"]["invoiceId"];
  std::string b = data.order_lab(q, Json::array({"lab_tmpl_lft"}))["report"]["invoiceId"];
  data.order_lab(p, Json::array({"lab_tmpl_cbc"}));  // nothing paid
  std::string x = data.order_imaging("xray", p, Json::array({"xray_tmpl_knee"}))[0]["invoiceId"];
  data.pay(a, 100, "Cash", "R1", "part_payment");
  data.pay(a, 50, "UPI", nullptr, "part_payment");
  data.pay(b, 200, "Card", "C9", "part_payment");
  data.pay(x, 300, "Cash", nullptr, "part_payment");
  app.invoke("void_diagnostic_order", {{"invoiceId", b}});  // refunded: nothing paid left

  struct Case {
    Json args;
    std::size_t rows;
  };
  const Case cases[] = {
      {{{"patientId", nullptr}, {"paymentStatus", nullptr}, {"sourceTypes", {"LAB"}}}, 2},
      {{{"patientId", p}, {"paymentStatus", nullptr}, {"sourceTypes", {"LAB"}}}, 2},
      {{{"patientId", q}, {"paymentStatus", nullptr}, {"sourceTypes", {"LAB"}}}, 0},
      {{{"patientId", nullptr}, {"paymentStatus", "partial"}, {"sourceTypes", {"LAB"}}}, 2},
      {{{"patientId", nullptr}, {"paymentStatus", nullptr}, {"sourceTypes", {"XRAY", "LAB"}}}, 3},
      {{{"patientId", nullptr}, {"paymentStatus", nullptr}, {"sourceTypes", {"USG"}}}, 0},
  };
  for (const auto& c : cases) {
    Json ids = Json::array();
    for (const auto& bill : app.invoke("list_invoices", c.args)) {
      if (bill["amountPaid"].get<double>() > 0) ids.push_back(bill["id"]);
    }
    Json expected = app.invoke("list_invoice_payments", {{"invoiceIds", ids}});
    EXPECT_EQ(expected.size(), c.rows) << c.args.dump();
    EXPECT_EQ(app.invoke("list_invoice_payments", c.args), expected) << c.args.dump();
  }
  // Neither form given: the ids are what is missing.
  EXPECT_NE(app.invoke_error("list_invoice_payments", Json::object()).find("invoiceIds"),
            std::string::npos);
  EXPECT_NE(app.invoke_error("list_invoice_payments", {{"sourceTypes", "LAB"}}).find("sourceTypes"),
            std::string::npos);
}

// A test's price is an amount an order bills: where a price is set (a new lab test, USG or X-ray
// study, or a change of its price) it is held to the bound money reckons in, with money's own
// sentence, and nothing is written. Below the bound the catalogues' own rules stay: a lab price
// is 0 or more, a study's may be negative. A price at the bound is billed by an order.
TEST_F(DiagnosticBilling, EveryTestPriceIsAnAmountAnOrderCanBill) {
  const std::string range = "Amounts must be finite numbers smaller than 1000000000000.00";
  const std::string lab_rule = "Default price must be 0 or more";
  const double just_below = 999999999999.99;
  struct Case {
    double price;
    std::string lab;    // the lab catalogue's answer: "" when stored
    std::string study;  // the USG and X-ray catalogues' answer
  };
  const std::vector<Case> cases = {
      {0, "", ""},
      {350, "", ""},
      {just_below, "", ""},
      {1e12, range, range},
      {1e15, range, range},
      {1e308, range, range},
      {-50, lab_rule, ""},
      {-just_below, lab_rule, ""},
      {-1e12, lab_rule, range},
      {-1e308, lab_rule, range},
  };
  const std::string patient = data.patient("Meena");
  int made = 0;
  for (const std::string kind : {"lab", "usg", "xray"}) {
    const bool lab = kind == "lab";
    // A priced test made once, whose price each case then changes.
    const std::string changed =
        lab ? custom_test("Priced lab test", 100)
            : app.invoke("create_" + kind + "_template", {{"name", "Priced " + kind},
                                                          {"category", nullptr},
                                                          {"defaultPrice", 100}})["id"]
                  .get<std::string>();
    const auto price_of = [&](const std::string& id) {
      return lab ? app.invoke("get_lab_template", {{"templateId", id}})["template"]["defaultPrice"]
                 : [&] {
                     for (const Json& t :
                          app.invoke("list_" + kind + "_templates", Json::object())) {
                       if (t["id"] == id) return t["defaultPrice"];
                     }
                     return Json();
                   }();
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(kind + " " + std::to_string(c.price));
      const std::string& refusal = lab ? c.lab : c.study;
      const std::string name = "Price probe " + std::to_string(++made);
      const Json create =
          lab ? Json{{"name", name},
                     {"category", nullptr},
                     {"defaultPrice", c.price},
                     {"fields", Json::array({{{"fieldName", "Level"}, {"fieldType", "numeric"}}})}}
              : Json{{"name", name}, {"category", nullptr}, {"defaultPrice", c.price}};
      const Json change = {{"templateId", changed}, {"defaultPrice", c.price}};
      const std::string list = "list_" + kind + "_templates";
      const std::size_t count = app.invoke(list, Json::object()).size();
      const Json before = price_of(changed);
      if (refusal.empty()) {
        const Json made_one = app.invoke("create_" + kind + "_template", create);
        const std::string id = lab ? made_one["template"]["id"] : made_one["id"];
        EXPECT_EQ(price_of(id), c.price);
        app.invoke("update_" + kind + "_template_price", change);
        EXPECT_EQ(price_of(changed), c.price);
        // An order bills what was set.
        if (c.price >= 0) {
          const Json ids = Json::array({id});
          const std::string bill = lab ? data.order_lab(patient, ids)["report"]["invoiceId"]
                                       : data.order_imaging(kind, patient, ids)[0]["invoiceId"];
          EXPECT_EQ(data.invoice(bill)["invoice"]["netAmount"], c.price);
        }
      } else {
        EXPECT_EQ(app.invoke_error("create_" + kind + "_template", create), refusal);
        EXPECT_EQ(app.invoke(list, Json::object()).size(), count);
        EXPECT_EQ(app.invoke_error("update_" + kind + "_template_price", change), refusal);
        EXPECT_EQ(price_of(changed), before);
      }
    }
  }
}
