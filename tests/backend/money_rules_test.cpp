// The money rules the backend holds whatever a caller sends: amounts read once at the edge into
// whole millionths, stored amounts in whole paise, a GRN stored as its screen shows it, and the
// refusals of bills, receipts and payments that do not add up, each leaving the books untouched.
#include <gtest/gtest.h>

#include "pharmacy_sales_fixture.h"
#include "procurement_fixture.h"

using kalvix::testing::grn_args;
using kalvix::testing::grn_line;
using kalvix::testing::Json;
using kalvix::testing::kCash;
using kalvix::testing::make_product;
using kalvix::testing::make_supplier;
using kalvix::testing::PharmacyData;
using kalvix::testing::TestApp;

namespace {

// Google Test builds a new fixture for each test, so each one starts with its own app. The tests
// send commands as a caller would, then read the tables through the app's own connection pool, so
// what is checked is the stored value and not the answer a command gives about it.
class MoneyRules : public ::testing::Test {
 protected:
  TestApp app;

  // Gives the one value of a query as a double. The tests compare it with EXPECT_EQ and no
  // tolerance: a stored 100.016 must fail against 100.02, and an amount rounded to the paisa reads
  // back as the same double as the literal.
  double real(const std::string& sql, const kalvix::db::Params& params = {}) {
    return app.pool()
        .with([&](kalvix::db::Connection& c) { return c.scalar(sql, params); })
        .as_real();
  }

  // Every table a refused bill, receipt or payment could write, the stock and the counters.
  std::string books() {
    // The connection is lent for the length of the lambda, which hands back one text value, so two
    // snapshots compare as plain strings.
    return app.pool()
        .with([](kalvix::db::Connection& c) {
          // Row counts catch inserts. The sum of current_quantity catches stock taken without a
          // new row, the joined amount_paid and payment_status catch an invoice updated in place,
          // and next_value catches a document number drawn and not given back. The COALESCEs
          // matter because || with a NULL gives NULL: one empty table would otherwise blank the
          // whole snapshot.
          return c.scalar(
              "SELECT (SELECT COUNT(*) FROM sales) || '|' || (SELECT COUNT(*) FROM sale_items) "
              "|| '|' || (SELECT COUNT(*) FROM sale_payments) || '|' || "
              "(SELECT COUNT(*) FROM purchases) || '|' || (SELECT COUNT(*) FROM purchase_items) "
              "|| '|' || (SELECT COALESCE(SUM(current_quantity), 0) FROM purchase_items) || '|' "
              "|| (SELECT COUNT(*) FROM purchase_payments) || '|' || "
              "(SELECT COUNT(*) FROM invoice_payments) || '|' || "
              "(SELECT COALESCE(GROUP_CONCAT(amount_paid || payment_status), '') FROM invoices) "
              "|| '|' || (SELECT COUNT(*) FROM audit_events) || '|' || "
              "(SELECT COALESCE(GROUP_CONCAT(counter_key || '=' || next_value), '') FROM "
              "counters)");
        })
        .as_text();
  }
};

// A line of 1 × 89.30 at 12 % GST is shown on the goods-receipt screen as ₹100.02; the GRN keeps
// 100.02 (the screen's unrounded 100.016 was stored before), and payments of 10.05, 10.05 and
// 79.93 settle it as shown.
TEST_F(MoneyRules, GoodsReceiptIsStoredToThePaisaAndSettlesAsShown) {
  const std::string supplier = make_supplier(app, "Apex Pharma");
  const std::string product = make_product(app, "Paracetamol 500");
  // The total goes in unrounded, 89.30 × 1.12 = 100.016, so rounding it is left to the command.
  Json args = grn_args(supplier, {grn_line(product, "P1", 1, 89.30)}, 89.30 * 1.12);
  // 89.30 × 0.12 = 10.716, which is to be stored as 10.72.
  args["taxAmount"] = 89.30 * 0.12;
  const std::string purchase = app.invoke("save_purchase", args)["purchaseId"];

  // Rounded to the nearest paisa, 100.016 gives 100.02, and this is the figure the payments below
  // are measured against.
  EXPECT_EQ(real("SELECT total_amount FROM purchases WHERE id = ?1", {purchase}), 100.02);
  EXPECT_EQ(real("SELECT tax_amount FROM purchases WHERE id = ?1", {purchase}), 10.72);
  EXPECT_EQ(real("SELECT line_total FROM purchase_items WHERE purchase_id = ?1", {purchase}), 89.3);

  // The three add up to 100.03. After 10.05 and 10.05 the balance is 79.92, so the last payment of
  // 79.93 is one paisa over and passes on the slack a supplier payment is allowed.
  for (double amount : {10.05, 10.05, 79.93}) {
    SCOPED_TRACE(amount);
    EXPECT_TRUE(app.invoke("record_supplier_payment", {{"purchaseId", purchase},
                                                       {"paymentModeId", "cash"},
                                                       {"amount", amount},
                                                       {"paymentDate", "2026-03-11"}})
                    .is_null());
  }
  Json detail = app.invoke("get_purchase_payment_detail", {{"purchaseId", purchase}});
  // With 100.03 paid against 100.02 the balance due reads 0 and not -0.01.
  EXPECT_EQ(detail["balanceDue"], 0.0);
  Json summary = app.invoke("get_purchase_detail", {{"purchaseId", purchase}})["purchase"];
  EXPECT_EQ(summary["paymentStatus"], "paid");
  // The paisa of slack is a paisa: nothing more is taken on a settled GRN.
  EXPECT_NE(
      app.invoke_error("record_supplier_payment",
                       {{"purchaseId", purchase}, {"paymentModeId", "cash"}, {"amount", 0.02}}),
      "");
}

// A bill's amounts are whole paise as they are stored, whatever precision the caller sent.
TEST_F(MoneyRules, SaleAmountsAreStoredInWholePaise) {
  PharmacyData data(app);
  const std::string batch = data.batch({.product_id = data.product("Cetirizine"), .mrp = 0});
  // 3 × 33.33 at 12 %: a tax of 11.9988 and a line of 111.9888 as an unrounded sum sends them.
  Json line = PharmacyData::line(batch, 3, 33.33);
  // 3 × 33.33 = 99.99, and with 11.9988 of tax the payment of 111.9888 equals the unrounded bill.
  // Payment and net must round alike, or a bill paid in full would look overpaid.
  Json args = PharmacyData::sale_args({line}, {PharmacyData::payment(111.9888)});
  const std::string sale = app.invoke("save_sale", args)["saleId"];
  // 11.9988 becomes 12.00 and 111.9888 becomes 111.99, so the stored figures still add up: 99.99 +
  // 12.00 = 111.99.
  EXPECT_EQ(real("SELECT tax_amount FROM sales WHERE id = ?1", {sale}), 12.0);
  EXPECT_EQ(real("SELECT net_amount FROM sales WHERE id = ?1", {sale}), 111.99);
  EXPECT_EQ(real("SELECT amount_paid FROM sales WHERE id = ?1", {sale}), 111.99);
  EXPECT_EQ(real("SELECT amount FROM sale_payments WHERE sale_id = ?1", {sale}), 111.99);
  // The line is rounded like the header, so the bill and its one line agree to the paisa.
  EXPECT_EQ(real("SELECT line_total FROM sale_items WHERE sale_id = ?1", {sale}), 111.99);
  EXPECT_EQ(real("SELECT tax_amount FROM sale_items WHERE sale_id = ?1", {sale}), 12.0);
  // The unit price is a rate, kept as sent.
  EXPECT_EQ(real("SELECT unit_price FROM sale_items WHERE sale_id = ?1", {sale}), 33.33);
}

// What no caller may store, each refused with a sentence and nothing written.
TEST_F(MoneyRules, RefusalsLeaveTheBooksAsTheyWere) {
  PharmacyData data(app);
  const std::string batch = data.batch({.product_id = data.product("Amoxicillin"), .mrp = 0});
  const std::string supplier = make_supplier(app, "Apex Pharma");
  const std::string product = make_product(app, "Ibuprofen 400");
  // A valid GRN of 2 × 50 leaves a balance of 100 for the supplier payment cases. It has to be
  // saved before the snapshot is taken, as do the two invoices below.
  const std::string purchase = app.invoke(
      "save_purchase", grn_args(supplier, {grn_line(product, "I1", 2, 50)}, 100))["purchaseId"];
  // Makes an unpaid bill of the given source type and returns its id. With one item of 500 and
  // neither discount nor tax, the outstanding balance is 500.
  const auto invoice = [&](const char* source) {
    return app
        .invoke("create_invoice",
                {{"patientId", nullptr},
                 {"sourceType", source},
                 {"sourceId", nullptr},
                 {"items",
                  Json::array({{{"description", "Test"}, {"quantity", 1}, {"unitPrice", 500}}})},
                 {"discountAmount", nullptr},
                 {"taxAmount", nullptr}})["invoice"]["id"]
        .get<std::string>();
  };
  // One bill of type IP and one of type LAB, so that the balance limit is tried on both kinds.
  const std::string op_bill = invoice("IP");
  const std::string lab_bill = invoice("LAB");

  // A bill of 56: one line of 50 at 12 %.
  const Json line56 = PharmacyData::line(batch, 1, 50);
  // Builds the arguments of a bill with chosen fields spoiled. The line patch goes in before
  // sale_args is called and the header patch after it, so a patched header field has the last
  // word, even where it contradicts the line. That is how the cases of totals unlike their lines
  // are made.
  const auto sale = [&](Json patch, Json line_patch = Json::object(),
                        std::vector<Json> payments = {}) {
    Json l = line56;
    // Works on a copy of line56, so one case's patch does not reach the next. An existing key is
    // replaced.
    for (auto it = line_patch.begin(); it != line_patch.end(); ++it) l[it.key()] = it.value();
    Json args = PharmacyData::sale_args({l}, payments);
    for (auto it = patch.begin(); it != patch.end(); ++it) args[it.key()] = it.value();
    return args;
  };
  // Builds a GRN of one unit at 50 and patches its line alone; the header total stays 50. It uses
  // I2 and INV-2, apart from the I1 receipt already saved.
  const auto grn = [&](Json line_patch) {
    Json l = grn_line(product, "I2", 1, 50);
    for (auto it = line_patch.begin(); it != line_patch.end(); ++it) l[it.key()] = it.value();
    return grn_args(supplier, {l}, 50, "INV-2");
  };
  // Arguments for settle_invoice_payment. The case for record_invoice_payment writes out its own,
  // which have no shortfallAction.
  const auto pay = [](const std::string& bill, double amount) {
    return Json{{"invoiceId", bill},
                {"amount", amount},
                {"paymentMode", "Cash"},
                {"referenceNumber", nullptr},
                {"shortfallAction", "part_payment"}};
  };

  // One refused call: a label for the failure trace, the command, its arguments and the whole
  // sentence expected back. The sentence is compared in full, so a call refused for some other
  // reason fails the test too.
  struct Case {
    const char* name;
    const char* command;
    Json args;
    std::string error;
  };
  // Several cases sit just past a limit: 50 + 6.02 = 56.02 against a net of 56, 500.01 against
  // 500, and 100.02 against 100, where 100.01 is still taken. Others are consistent in themselves
  // and wrong elsewhere: a tax of 0.50 with a net of 50.50 adds up in the header, but the line
  // carries 6.00 of tax. The negative unit price is sent with a gross of 50 and a net of 56, so
  // the header stays positive and the line is what gets refused.
  const std::vector<Case> cases = {
      {"bill paid a hundred times over", "save_sale", sale({}, {}, {PharmacyData::payment(5600)}),
       "The amount paid (5600.00) is more than the bill's net amount (56.00)."},
      {"bill paid in two parts beyond its net", "save_sale",
       sale({}, {}, {PharmacyData::payment(50), PharmacyData::payment(6.02, kCash)}),
       "The amount paid (56.02) is more than the bill's net amount (56.00)."},
      {"header gross unlike its lines", "save_sale", sale({{"grossAmount", 999}}),
       "The bill's totals do not add up to its lines: gross 999.00, tax 6.00 and net 56.00 were "
       "sent for lines of 50.00 before tax and 6.00 tax."},
      {"header tax unlike its lines", "save_sale", sale({{"taxAmount", 0.5}, {"netAmount", 50.5}}),
       "The bill's totals do not add up to its lines: gross 50.00, tax 0.50 and net 50.50 were "
       "sent for lines of 50.00 before tax and 6.00 tax."},
      {"net beyond gross and tax", "save_sale", sale({{"netAmount", 56.02}}),
       "The bill's totals do not add up to its lines: gross 50.00, tax 6.00 and net 56.02 were "
       "sent for lines of 50.00 before tax and 6.00 tax."},
      {"negative net", "save_sale", sale({{"netAmount", -1}}),
       "The bill's gross, tax and net amounts cannot be negative."},
      {"negative unit price", "save_sale",
       sale({{"grossAmount", 50}, {"netAmount", 56}}, {{"unitPrice", -50}}),
       "Line 1: price, tax and total cannot be negative."},
      {"GST above a hundred percent", "save_sale", sale({}, {{"gstPercent", 112}}),
       "Line 1: GST must be between 0 and 100 percent."},
      {"negative GST", "save_sale", sale({}, {{"gstPercent", -12}}),
       "Line 1: GST must be between 0 and 100 percent."},
      {"discount above the whole bill", "save_sale",
       sale({{"discountAmount", 60}, {"netAmount", 0}}),
       "The bill's discount cannot be more than its total."},
      {"an amount money cannot reckon", "save_sale", sale({}, {}, {PharmacyData::payment(1e13)}),
       "Amounts must be finite numbers smaller than 1000000000000.00"},
      {"negative purchase price", "save_purchase", grn({{"purchasePrice", -50}}),
       "Row 1: prices and MRP cannot be negative."},
      {"negative MRP", "save_purchase", grn({{"mrp", -1}}),
       "Row 1: prices and MRP cannot be negative."},
      {"negative sale price", "save_purchase", grn({{"salePrice", -1}}),
       "Row 1: prices and MRP cannot be negative."},
      {"GRN GST above a hundred percent", "save_purchase", grn({{"gstPercent", 180}}),
       "Row 1: GST must be between 0 and 100 percent."},
      {"supplier discount above a hundred percent", "save_purchase",
       grn({{"supplierDiscountPercentage", 150}}),
       "Row 1: supplier discount must be between 0 and 100 percent."},
      {"GRN total money cannot reckon", "save_purchase",
       [&] {
         // The grn helper patches the line and not the header, so the total is set here
         // afterwards. 1e15 is beyond the limit of 1e12 that the sentence names.
         Json a = grn({});
         a["totalAmount"] = 1e15;
         return a;
       }(),
       "Amounts must be finite numbers smaller than 1000000000000.00"},
      {"supplier payment beyond the balance and its paisa",
       "record_supplier_payment",
       {{"purchaseId", purchase}, {"paymentModeId", "cash"}, {"amount", 100.02}},
       "Invalid payment amount."},
      {"invoice payment beyond the balance", "settle_invoice_payment", pay(op_bill, 500.01),
       "Payment of 500.01 would exceed the outstanding balance of 500.00"},
      {"diagnostics payment beyond the balance", "settle_invoice_payment", pay(lab_bill, 5000),
       "Payment of 5000.00 would exceed the outstanding balance of 500.00"},
      {"older invoice payment beyond the balance",
       "record_invoice_payment",
       {{"invoiceId", op_bill}, {"amount", 500.01}, {"paymentMode", "Cash"}},
       "Payment of 500.01 would exceed the outstanding balance of 500.00"},
      {"payment money cannot reckon", "settle_invoice_payment", pay(lab_bill, 1e13),
       "Amounts must be finite numbers smaller than 1000000000000.00"},
  };
  // Taken once, after all the setup has written its rows. A setup step moved below this line would
  // show up as a change made by a refusal.
  const std::string before = books();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app.invoke_error(c.command, c.args), c.error);
    // Compared after each case and not once at the end, so the trace names the call that wrote
    // something.
    EXPECT_EQ(books(), before);
  }
  // The same bill as sent by the point of sale is taken, and so is a supplier payment of the
  // balance plus its paisa.
  EXPECT_NO_THROW(app.invoke("save_sale", sale({}, {}, {PharmacyData::payment(56)})));
  // Taken after the refused 100.02, which shows that the refusal left the balance of 100 as it
  // was. Together with the sale above it proves the unspoiled arguments valid, so the refusals in
  // the table come from what each case changed.
  EXPECT_NO_THROW(
      app.invoke("record_supplier_payment",
                 {{"purchaseId", purchase}, {"paymentModeId", "cash"}, {"amount", 100.01}}));
}

}  // namespace
