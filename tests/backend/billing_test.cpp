// Invoices, payments with the shortfall choice, voids with refunds: through the registry on a
// real database.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include "billing_fixture.h"
#include "test_app.h"

namespace {

using kalvix::testing::BillingData;
using kalvix::testing::Json;
using kalvix::testing::TestApp;

// Exercises the invoice commands on a real database: creating bills, taking payments, voiding with
// refunds, listing, and suggesting line items. Most tests create a bill through the data helper,
// act on it through a command and compare the returned detail, which carries the invoice, its
// items and its payments. SQL is used beside the commands to set up states they would not produce
// and to read columns the answers leave out. Two tests send payments and voids from several
// threads at once to check that the totals still agree with the payment rows.
class Billing : public ::testing::Test {
 protected:
  TestApp app;
  // Depends on app, so the declaration order of these two members matters.
  BillingData data{app};

  // Reads the bill afresh from the database. Taken before and after a refused command, two of
  // these compare equal only if the refusal changed nothing in the bill, its lines or its
  // payments.
  Json detail(const std::string& id) {
    return app.invoke("get_invoice_detail", {{"invoiceId", id}});
  }
  // Works on the answer of any command that returns a bill detail, whether it created, paid or
  // voided the bill.
  static std::string id_of(const Json& d) { return d["invoice"]["id"].get<std::string>(); }
};

// Builds a line in its named-field form; the amount is left out because the command works it out
// as quantity times price.
Json line(const std::string& description, double quantity, double price) {
  return {{"description", description}, {"quantity", quantity}, {"unitPrice", price}};
}

TEST_F(Billing, CreateInvoiceTotalsAndRecord) {
  std::string p = data.patient("Asha Rao");
  Json items = Json::array({line("Consultation", 2, 150), line("Dressing", 1, 300)});
  // Gross is 2 x 150 + 1 x 300 = 600, and net is 600 - 100 discount + 18 tax = 518.
  Json d = data.invoice(items, "OP", nullptr, p, 100, 18);
  const Json& inv = d["invoice"];
  // Field order is part of the answer.
  std::vector<std::string> keys;
  // Collects the keys in the order the answer holds them, so a field that is moved, added or
  // dropped fails the comparison below.
  for (auto it = inv.begin(); it != inv.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "invoiceNumber", "patientId", "sourceType", "sourceId", "invoiceDate",
                      "grossAmount", "discountAmount", "taxAmount", "netAmount", "amountPaid",
                      "paymentStatus", "patientName", "patientLegalName"}));
  EXPECT_EQ(inv["grossAmount"], 600.0);
  EXPECT_EQ(inv["netAmount"], 518.0);
  EXPECT_EQ(inv["amountPaid"], 0.0);
  EXPECT_EQ(inv["paymentStatus"], "pending");
  EXPECT_EQ(inv["patientId"], p);
  EXPECT_TRUE(inv["sourceId"].is_null());
  // Only the shape is checked here; the running last part is checked by the refusal test through
  // its endings /0001 and /0005.
  EXPECT_TRUE(std::regex_match(inv["invoiceNumber"].get<std::string>(),
                               std::regex(R"(RPN/\d{4}/\d{2}/\d{4})")));
  ASSERT_EQ(d["items"].size(), 2u);
  EXPECT_EQ(d["items"][0]["description"], "Consultation");
  EXPECT_EQ(d["items"][0]["amount"], 300.0);
  EXPECT_EQ(d["items"][1]["description"], "Dressing");
  // A bill without payments answers an empty array, not null.
  EXPECT_EQ(d["payments"], Json::array());

  // A discount beyond the bill gives net 0, not a negative amount; nulls are stored as 0.
  EXPECT_EQ(data.invoice(items, "OP", nullptr, p, 700, nullptr)["invoice"]["netAmount"], 0.0);
  Json plain = data.invoice(items)["invoice"];
  EXPECT_EQ(plain["discountAmount"], 0.0);
  EXPECT_EQ(plain["taxAmount"], 0.0);
  // Lines may come as three-value arrays; negative quantities are taken as sent.
  Json arr = data.invoice(Json::array({Json::array({"Return", -1, 50}), line("Visit", 1, 80)}));
  // The array is read by position as description, quantity and unit price, so -1 x 50 gives -50.
  EXPECT_EQ(arr["items"][0]["amount"], -50.0);
  // The negative line lowers the total: -50 + 80 = 30. Both line forms may be mixed in one bill.
  EXPECT_EQ(arr["invoice"]["grossAmount"], 30.0);
}

TEST_F(Billing, CreateInvoiceRefusals) {
  std::string p = data.patient("Ravi");
  data.exec("INSERT INTO counters (counter_key, next_value) VALUES ('x', 1)");  // no effect
  Json items = Json::array({line("Consultation", 1, 100)});
  // Sends one bill for the same patient and expects a refusal. A null for its means the valid
  // one-line list above, so each call varies only the argument it is about.
  auto make = [&](const Json& type, const Json& source, const Json& its = nullptr) {
    return app.invoke_error("create_invoice", {{"patientId", p},
                                               {"sourceType", type},
                                               {"sourceId", source},
                                               {"items", its.is_null() ? items : its},
                                               {"discountAmount", nullptr},
                                               {"taxAmount", nullptr}});
  };
  const std::string list = R"(["OP", "IP", "PHARMACY", "LAB", "XRAY", "USG"])";
  // The source type is matched exactly: neither lower case nor the leading space in the next check
  // is forgiven.
  EXPECT_EQ(make("op", nullptr), "Invalid source_type 'op', expected one of " + list);
  EXPECT_EQ(make(" OP", nullptr), "Invalid source_type ' OP', expected one of " + list);
  EXPECT_EQ(make("OP", nullptr, Json::array()), "An invoice needs at least one line item");

  // Two visits that differ only in status, each refused with its own message when it is billed as
  // an OP source.
  BillingData::Visit open{p, "open"};
  BillingData::Visit cancelled{p, "cancelled"};
  EXPECT_EQ(make("OP", data.visit(open)),
            "This OP visit is still open. Close the visit before billing it.");
  EXPECT_EQ(make("OP", data.visit(cancelled)),
            "This OP visit was cancelled and can no longer be billed.");
  // A line without a price is refused while the arguments are being read, so the message names the
  // argument, the command and the missing field.
  EXPECT_EQ(make("OP", nullptr, Json::array({{{"description", "x"}, {"quantity", 1}}})),
            "invalid args `items` for command `create_invoice`: missing field `unitPrice`");
  // Each value is a finite number, but their product is beyond the range of a double and becomes
  // infinite, so the amount has to be checked after the multiplication too.
  EXPECT_EQ(make("OP", nullptr, Json::array({line("x", 1e300, 1e300)})),
            "Amounts must be finite numbers smaller than 1000000000000.00");
  // The unknown patient is caught by the database's foreign key and not by a check of the command,
  // so the error text is the database's own.
  std::string fk = app.invoke_error("create_invoice", {{"patientId", "nobody"},
                                                       {"sourceType", "OP"},
                                                       {"sourceId", nullptr},
                                                       {"items", items},
                                                       {"discountAmount", nullptr},
                                                       {"taxAmount", nullptr}});
  EXPECT_EQ(fk, "FOREIGN KEY constraint failed");
  // Nothing was written by any refusal, and a refused bill gave its number back.
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM invoices").as_int(), 0);
  // The first bill accepted after all the refusals must get number 0001; a number lost to a
  // refused bill would show up as a higher one.
  Json first = data.simple_invoice(100);
  EXPECT_TRUE(first["invoice"]["invoiceNumber"].get<std::string>().ends_with("/0001"));

  // A closed visit, a visit that does not exist, and the same closed visit again all bill.
  std::string closed = data.closed_visit(p);
  data.simple_invoice(100, "OP", closed, p);
  // Nothing limits a closed visit to one bill, so the same source id is accepted twice.
  data.simple_invoice(100, "OP", closed, p);
  // A source id that matches no visit is accepted, while an unknown patient id is not.
  data.simple_invoice(100, "OP", "no-such-visit", p);
  Json last = data.simple_invoice(100, "IP", "any-admission", p);
  // Bill five: the first one above and the four since then, counted in one sequence across OP and
  // IP.
  EXPECT_TRUE(last["invoice"]["invoiceNumber"].get<std::string>().ends_with("/0005"));
}

// A refusal that repeats what was typed once repeated all of it: a pasted 200,000-character
// text came back as a 200,000-character message. Only its start is quoted now.
TEST_F(Billing, RefusalsQuoteOnlyTheStartOfAHugeText) {
  // Far longer than the 80 characters that may be quoted, so an uncut message could not pass by
  // chance.
  const std::string huge(200000, 'x');
  const std::string quoted = std::string(80, 'x') + "\u2026";
  EXPECT_EQ(app.invoke_error("create_invoice", {{"patientId", nullptr},
                                                {"sourceType", huge},
                                                {"sourceId", nullptr},
                                                {"items", Json::array({line("Visit", 1, 10)})},
                                                {"discountAmount", nullptr},
                                                {"taxAmount", nullptr}}),
            "Invalid source_type '" + quoted +
                R"(', expected one of ["OP", "IP", "PHARMACY", "LAB", "XRAY", "USG"])");
  // Text where a number belongs takes another path to the message than a bad source type does: the
  // value is quoted by the reading of the arguments.
  const Json item = {{"description", "Visit"}, {"quantity", 1}, {"unitPrice", huge}};
  EXPECT_EQ(app.invoke_error("create_invoice", {{"patientId", nullptr},
                                                {"sourceType", "OP"},
                                                {"sourceId", nullptr},
                                                {"items", Json::array({item})},
                                                {"discountAmount", nullptr},
                                                {"taxAmount", nullptr}}),
            "invalid args `items` for command `create_invoice`: invalid type: string \"" + quoted +
                "\", expected f64 for field `unitPrice`");
  // The bill is 500 and the payment 100, because the shortfall action is looked at only when the
  // payment falls short.
  const std::string bill = id_of(data.simple_invoice(500));
  EXPECT_EQ(app.invoke_error("settle_invoice_payment", {{"invoiceId", bill},
                                                        {"amount", 100},
                                                        {"paymentMode", "Cash"},
                                                        {"referenceNumber", nullptr},
                                                        {"shortfallAction", huge}}),
            "Unknown shortfall action '" + quoted + "'");
}

// Sums must not drift: fifty lines, or a balance paid in many parts, add up exactly.
TEST_F(Billing, MoneyAddsUpWithoutDrift) {
  // One bill and the payments that clear it. The payments of a case must add up to its expected
  // gross, since the bill has to end as paid.
  struct Case {
    std::string name;
    std::vector<std::pair<double, double>> lines;  // quantity, unit price
    // Compared with plain equality, so the result must be the very double this literal stands for,
    // not a near neighbour such as a running sum of 0.1 can give.
    double expected_gross;
    std::vector<double> payments;  // part payments, the last one settles
  };
  // Makes n equal lines, enough for a small error in each addition to become visible in the total.
  auto repeat = [](int n, double q, double p) {
    return std::vector<std::pair<double, double>>(n, {q, p});
  };
  // The thirds show where rounding happens. Three times a third gives 1 a line and 50 in all,
  // while fifty single thirds are expected as 16.66665, which is 50 x 0.333333, not 16.66667. In
  // the mixed case 3 x 0.07 + 7 x 0.03 + 19.99 = 0.21 + 0.21 + 19.99 = 20.41.
  std::vector<Case> cases = {
      {"fifty lines of 33.33", repeat(50, 1, 33.33), 1666.5, {555.5, 555.5, 555.5}},
      {"fifty lines of 0.1", repeat(50, 1, 0.1), 5.0, std::vector<double>(50, 0.1)},
      {"three thirds of a rupee a line", repeat(50, 3, 1.0 / 3.0), 50.0, {16.67, 16.67, 16.66}},
      {"a third of a rupee a line", repeat(50, 1, 1.0 / 3.0), 16.66665, {16.66665}},
      {"quantity three of 0.1", {{3, 0.1}}, 0.3, {0.1, 0.2}},
      {"one rupee in three parts", {{1, 100}}, 100.0, {33.33, 33.33, 33.34}},
      {"paise lines", {{3, 0.07}, {7, 0.03}, {1, 19.99}}, 20.41, {10.2, 10.21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json items = Json::array();
    for (const auto& [q, p] : c.lines) items.push_back(line("Item", q, p));
    Json d = data.invoice(items);
    EXPECT_EQ(d["invoice"]["grossAmount"].get<double>(), c.expected_gross);
    // No discount or tax is given, so net must equal gross to the last bit.
    EXPECT_EQ(d["invoice"]["netAmount"].get<double>(), c.expected_gross);
    std::string id = id_of(d);
    Json last;
    for (std::size_t n = 0; n < c.payments.size(); ++n) {
      // The last payment carries the part_payment choice as well; it leaves no shortfall, so the
      // choice has no effect and the bill becomes paid.
      last = data.pay(id, c.payments[n], "Cash", nullptr, "part_payment");
    }
    EXPECT_EQ(last["invoice"]["amountPaid"].get<double>(), c.expected_gross);
    EXPECT_EQ(last["invoice"]["paymentStatus"], "paid");
    EXPECT_EQ(last["payments"].size(), c.payments.size());
    // The void gives back exactly what was paid: the payment rows and their refunds cancel.
    Json v = app.invoke("void_invoice", {{"invoiceId", id}});
    // This sum is made with ordinary doubles in the test and may drift slightly itself, hence the
    // tolerance below in place of equality.
    double sum = 0;
    for (const auto& p : v["payments"]) sum += p["amount"].get<double>();
    EXPECT_NEAR(sum, 0, 1e-9);
    // One refund row for each payment, added beside the payments, which stay in the history.
    EXPECT_EQ(v["payments"].size(), 2 * c.payments.size());
  }
}

TEST_F(Billing, SettlementTable) {
  // One settlement: the bill, the payments made before it, the payment under test and either the
  // error or the state afterwards. Refused cases leave out the last four fields, which then hold
  // empty values and are not read.
  struct Case {
    std::string name;
    double gross, discount, tax;
    std::vector<double> before;  // part payments made first
    double amount;
    Json action;
    std::string error;  // empty: accepted
    double discount_after, net_after, paid_after;
    std::string status_after;
  };
  // Shown when a payment is short and no action was sent; the bill stays as it was until the
  // caller chooses.
  const std::string ask =
      "Payment is less than the balance due. Choose whether it is a part payment or a discount "
      "to continue.";
  // A shortfall taken as discount is added to the discount the bill already has. For "discount
  // with tax" the net is 500 + 50 = 550; 100 is paid, so 450 is due; paying 300 leaves 150, which
  // becomes discount, and net and paid both end at 400. A payment may pass the balance by a
  // sliver: 500.004 against 500 is accepted, 500.01 is not.
  std::vector<Case> cases = {
      {"exact payment", 500, 0, 0, {}, 500, nullptr, "", 0, 500, 500, "paid"},
      {"within tolerance above", 500, 0, 0, {}, 500.004, nullptr, "", 0, 500, 500.004, "paid"},
      {"over the balance",
       500,
       0,
       0,
       {},
       500.01,
       nullptr,
       "Payment of 500.01 would exceed the outstanding balance of 500.00"},
      {"over after a part payment",
       500,
       0,
       0,
       {200},
       300.5,
       nullptr,
       "Payment of 300.50 would exceed the outstanding balance of 300.00"},
      {"short without a choice", 500, 0, 0, {}, 300, nullptr, ask},
      {"part payment", 500, 0, 0, {}, 300, "part_payment", "", 0, 500, 300, "partial"},
      {"parts to the end", 500, 0, 0, {100, 150}, 250, nullptr, "", 0, 500, 500, "paid"},
      {"shortfall as discount", 500, 0, 0, {}, 300, "discount", "", 200, 300, 300, "paid"},
      {"discount on a discount", 600, 100, 0, {}, 300, "discount", "", 300, 300, 300, "paid"},
      {"discount with tax", 500, 0, 50, {100}, 300, "discount", "", 150, 400, 400, "paid"},
      {"unknown action", 500, 0, 0, {}, 300, "write_off", "Unknown shortfall action 'write_off'"},
      {"no shortfall ignores the action",
       500,
       0,
       0,
       {499.998},
       0.002,
       "anything",
       "",
       0,
       500,
       500,
       "paid"},
      {"zero", 500, 0, 0, {}, 0, nullptr, "Payment amount must be a positive number"},
      {"negative", 500, 0, 0, {}, -5, nullptr, "Payment amount must be a positive number"},
      {"nothing due",
       500,
       0,
       0,
       {500},
       1,
       nullptr,
       "Payment of 1.00 would exceed the outstanding balance of 0.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One line of quantity 1, so the gross of the case is simply its price.
    std::string id = id_of(data.invoice(Json::array({line("Service", 1, c.gross)}), "OP", nullptr,
                                        nullptr, c.discount, c.tax));
    // These must go in before the snapshot below, since they belong to the starting state.
    for (double b : c.before) data.pay(id, b, "Cash", nullptr, "part_payment");
    Json args = data.settle_args(id, c.amount, "Cash", nullptr, c.action);
    // Taken after the earlier payments, so a refusal is compared with the bill exactly as it stood
    // when the command ran.
    Json before = detail(id);
    if (!c.error.empty()) {
      EXPECT_EQ(app.invoke_error("settle_invoice_payment", args), c.error);
      EXPECT_EQ(detail(id), before);  // nothing written
      continue;
    }
    Json d = app.invoke("settle_invoice_payment", args);
    EXPECT_EQ(d["invoice"]["discountAmount"].get<double>(), c.discount_after);
    EXPECT_EQ(d["invoice"]["netAmount"].get<double>(), c.net_after);
    EXPECT_EQ(d["invoice"]["amountPaid"].get<double>(), c.paid_after);
    EXPECT_EQ(d["invoice"]["paymentStatus"], c.status_after);
    // Exactly one row is added. A shortfall given as discount changes the invoice amounts and
    // writes no payment row of its own.
    EXPECT_EQ(d["payments"].size(), c.before.size() + 1);
    // The row keeps the amount as sent, 500.004 included; it is not trimmed to the balance.
    EXPECT_EQ(d["payments"].back()["amount"].get<double>(), c.amount);
  }
}

TEST_F(Billing, SettlementByModeAndSourceType) {
  std::string p = data.patient("Meena");
  // Paid in three modes: 400 + 350 leaves 250, so the last payment needs no shortfall choice.
  std::string id = id_of(data.simple_invoice(1000, "OP", nullptr, p));
  data.pay(id, 400, "Cash", nullptr, "part_payment");
  data.pay(id, 350, "UPI", "UPI-77", "part_payment");
  Json d = data.pay(id, 250, "Card", "CARD 9");
  ASSERT_EQ(d["payments"].size(), 3u);
  // Payments are listed in the order they were made, so the second entry is the UPI one.
  EXPECT_EQ(d["payments"][1]["paymentMode"], "UPI");
  EXPECT_EQ(d["payments"][1]["referenceNumber"], "UPI-77");
  EXPECT_TRUE(d["payments"][0]["referenceNumber"].is_null());
  EXPECT_EQ(d["invoice"]["paymentStatus"], "paid");

  // PHARMACY bills are refused by settlement and taken by the older command.
  std::string ph = id_of(data.simple_invoice(200, "PHARMACY"));
  // The amount would clear the bill exactly, so the source type is the only reason left for the
  // refusal.
  EXPECT_EQ(app.invoke_error("settle_invoice_payment", data.settle_args(ph, 200)),
            "This settlement flow is not available for this invoice type");
  // Paying 50 of 200 needs no shortfall choice here: the command has no such argument and simply
  // leaves the bill partial.
  Json rec = app.invoke(
      "record_invoice_payment",
      {{"invoiceId", ph}, {"amount", 50}, {"paymentMode", "Cash"}, {"referenceNumber", nullptr}});
  EXPECT_EQ(rec["invoice"]["paymentStatus"], "partial");
  // The wording differs from settlement's "must be a positive number", so the two messages cannot
  // be shared without changing an answer.
  EXPECT_EQ(app.invoke_error("record_invoice_payment", {{"invoiceId", ph},
                                                        {"amount", 0},
                                                        {"paymentMode", "Cash"},
                                                        {"referenceNumber", nullptr}}),
            "Payment amount must be positive");
  // 50 is already recorded, so the balance quoted is 200 - 50 = 150.
  EXPECT_EQ(app.invoke_error("record_invoice_payment", {{"invoiceId", ph},
                                                        {"amount", 200},
                                                        {"paymentMode", "Cash"},
                                                        {"referenceNumber", nullptr}}),
            "Payment of 200.00 would exceed the outstanding balance of 150.00");

  // A visit cancelled after billing refuses every payment; a void bill is not found.
  std::string visit = data.closed_visit(p);
  std::string billed = id_of(data.simple_invoice(300, "OP", visit, p));
  // The status is changed by SQL after billing, because a visit that is already cancelled could
  // not have been billed in the first place.
  data.exec("UPDATE op_visits SET status = 'cancelled' WHERE id = ?1", {visit});
  EXPECT_EQ(app.invoke_error("settle_invoice_payment", data.settle_args(billed, 300)),
            "This OP visit was cancelled and can no longer be billed.");
  std::string voided = id_of(data.simple_invoice(300));
  app.invoke("void_invoice", {{"invoiceId", voided}});
  EXPECT_EQ(app.invoke_error("settle_invoice_payment", data.settle_args(voided, 300)),
            "Invoice not found or void");
  // A missing bill and a void one get the same answer from settlement, whereas void_invoice below
  // tells the two apart.
  EXPECT_EQ(app.invoke_error("settle_invoice_payment", data.settle_args("missing", 300)),
            "Invoice not found or void");
  EXPECT_EQ(app.invoke_error("get_invoice_detail", {{"invoiceId", "missing"}}),
            "no rows returned by a query that expected to return at least one row");
}

TEST_F(Billing, VoidOfAPartPaidMixedModeBillWritesRefundRows) {
  std::string p = data.patient("Kiran");
  std::string visit = data.closed_visit(p);
  std::string id = id_of(data.simple_invoice(800, "OP", visit, p));
  data.pay(id, 300, "Cash", "R1", "part_payment");
  data.pay(id, 200, "UPI", nullptr, "part_payment");
  // A payment row of 0.004 that the invoice's amount paid does not include. The rows now add up to
  // 500.004 against 500, a gap the void accepts as a match. Its early paid_at puts it at the head
  // of the payments.
  data.exec(
      "INSERT INTO invoice_payments (id, invoice_id, amount, payment_mode, paid_at) "
      "VALUES ('tiny', ?1, 0.004, 'Cash', '2020-01-01T00:00:00.000Z')",
      {id});
  Json d = app.invoke("void_invoice", {{"invoiceId", id}});
  EXPECT_EQ(d["invoice"]["paymentStatus"], "void");
  EXPECT_EQ(d["invoice"]["amountPaid"], 0.0);
  // Voiding clears the amount paid but leaves the billed amounts as a record of what was charged.
  EXPECT_EQ(d["invoice"]["netAmount"], 800.0);
  // Three payment rows and two refunds: the 0.004 row gets no refund of its own.
  ASSERT_EQ(d["payments"].size(), 5u);
  // Places 0 to 2 hold the tiny row, the cash and the UPI payment; the refunds follow in the order
  // of the payments they return.
  const Json& cash_refund = d["payments"][3];
  const Json& upi_refund = d["payments"][4];
  EXPECT_EQ(cash_refund["amount"], -300.0);
  EXPECT_EQ(cash_refund["paymentMode"], "Cash refund");
  // A refund repeats the reference of its payment; the UPI payment had none, so its refund gets
  // the general text checked below.
  EXPECT_EQ(cash_refund["referenceNumber"], "Refund for R1");
  EXPECT_EQ(upi_refund["amount"], -200.0);
  EXPECT_EQ(upi_refund["paymentMode"], "UPI refund");
  EXPECT_EQ(upi_refund["referenceNumber"], "Refund for voided invoice");
  // The visit keeps its state and the bill keeps its link.
  EXPECT_EQ(data.scalar("SELECT status FROM op_visits WHERE id = ?1", {visit}).as_text(), "closed");
  // The void does not reopen the visit or detach the bill from it.
  EXPECT_EQ(d["invoice"]["sourceId"], visit);

  // A second void is refused, so the refunds cannot be written twice.
  EXPECT_EQ(app.invoke_error("void_invoice", {{"invoiceId", id}}), "Invoice is already void");
  EXPECT_EQ(app.invoke_error("void_invoice", {{"invoiceId", "missing"}}), "Invoice not found");
  // These source types are refused whatever the state of the bill; OP, IP and LAB bills are voided
  // elsewhere in these tests.
  for (const char* type : {"PHARMACY", "XRAY", "USG"}) {
    std::string other = id_of(data.simple_invoice(100, type));
    EXPECT_EQ(app.invoke_error("void_invoice", {{"invoiceId", other}}),
              "Only reception and lab invoices can be voided here");
  }
  // An unpaid bill is voided without refunds.
  Json unpaid = app.invoke("void_invoice", {{"invoiceId", id_of(data.simple_invoice(50, "IP"))}});
  // With nothing paid there is nothing to give back, and the history stays empty.
  EXPECT_EQ(unpaid["payments"], Json::array());
}

TEST_F(Billing, RefundsPairWithPaymentsOfTheSameInstant) {
  // Two payments stamped with one instant, the second written with the smaller id: the detail
  // and the refunds follow the order they were written in, not the ids.
  std::string id = id_of(data.simple_invoice(500));
  const std::string at = "2026-01-05T10:00:00.000Z";
  data.exec(
      "INSERT INTO invoice_payments (id, invoice_id, amount, payment_mode, reference_number, "
      "paid_at) VALUES ('zzz', ?1, 300, 'Card', 'C-1', ?2), ('aaa', ?1, 200, 'UPI', 'U-2', ?2)",
      {id, at});
  // The payments were inserted by SQL, so the invoice has to be brought to 500 by hand; a void is
  // refused when the rows and the amount paid disagree.
  data.exec("UPDATE invoices SET amount_paid = 500, payment_status = 'paid' WHERE id = ?1", {id});
  Json d = app.invoke("void_invoice", {{"invoiceId", id}});
  ASSERT_EQ(d["payments"].size(), 4u);
  // Sorting by id would put 'aaa' first, so this order shows that the order of writing breaks the
  // tie.
  EXPECT_EQ(d["payments"][0]["id"], "zzz");
  EXPECT_EQ(d["payments"][1]["id"], "aaa");
  // Both refunds keep the mode and the reference of their own payment, and they come in the same
  // order as the payments.
  EXPECT_EQ(d["payments"][2]["paymentMode"], "Card refund");
  EXPECT_EQ(d["payments"][2]["referenceNumber"], "Refund for C-1");
  EXPECT_EQ(d["payments"][3]["paymentMode"], "UPI refund");
  EXPECT_EQ(d["payments"][3]["referenceNumber"], "Refund for U-2");
}

TEST_F(Billing, VoidRefusesAMismatchedHistoryAndUnlinksLabTests) {
  std::string id = id_of(data.simple_invoice(500));
  data.pay(id, 450, "Cash", nullptr, "part_payment");
  // The payment rows add up to 450 while the invoice now claims 500, so refunds made from the rows
  // would fall 50 short of the stated amount.
  data.exec("UPDATE invoices SET amount_paid = 500 WHERE id = ?1", {id});
  Json before = detail(id);
  EXPECT_EQ(app.invoke_error("void_invoice", {{"invoiceId", id}}),
            "Payment history does not match the invoice total; record the refund manually first.");
  // The refusal leaves the bill neither void nor partly refunded.
  EXPECT_EQ(detail(id), before);

  std::string p = data.patient("Lab patient");
  std::string lab = id_of(data.simple_invoice(250, "LAB", nullptr, p));
  // The report carries the bill's id twice, as its invoice and as its order group, so the checks
  // below can tell which of the two the void clears.
  data.exec(
      "INSERT INTO lab_reports (id, patient_id, template_id, template_name, report_type, "
      "invoice_id, order_group_id) VALUES ('t1', ?1, 'lab_ind_aec', 'AEC', 'freetext', ?2, ?2)",
      {p, lab});
  app.invoke("void_invoice", {{"invoiceId", lab}});
  // Only the link to the bill is removed: the report itself is not voided and keeps its order
  // group.
  EXPECT_TRUE(data.scalar("SELECT invoice_id FROM lab_reports WHERE id = 't1'").is_null());
  EXPECT_EQ(data.scalar("SELECT is_void FROM lab_reports WHERE id = 't1'").as_int(), 0);
  EXPECT_EQ(data.scalar("SELECT order_group_id FROM lab_reports WHERE id = 't1'").as_text(), lab);
}

// Eight threads pay 300 each on a bill of 1000. The balance check and the write have to act as one
// step, or two threads could both see enough balance and overpay.
TEST_F(Billing, ConcurrentPaymentsNeverOverpay) {
  std::string id = id_of(data.simple_invoice(1000));
  constexpr int kThreads = 8;
  std::atomic<int> accepted{0};
  // Sized before the threads start, and each thread writes only its own slot, so the strings need
  // no lock.
  std::vector<std::string> refusals(kThreads);
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) {
    // n is captured by value, since the loop goes on changing it while the threads run; everything
    // else is shared by reference and outlives them.
    threads.emplace_back([&, n] {
      // answer reports success or failure in its result, so a refused payment can be collected
      // here as an ordinary outcome.
      auto a = app.answer(
          "settle_invoice_payment",
          data.settle_args(id, 300, n % 2 ? "UPI" : "Cash", nullptr, "part_payment").dump());
      if (a.ok) {
        ++accepted;
      } else {
        refusals[n] = a.body;
      }
    });
  }
  // Every thread must have finished before the counter, the refusals and the bill are read.
  for (auto& t : threads) t.join();
  Json d = detail(id);
  // Three payments make 900; a fourth would make 1200 and pass the 1000 due. Which threads win
  // does not matter.
  EXPECT_EQ(accepted.load(), 3);
  EXPECT_EQ(d["invoice"]["amountPaid"], 900.0);
  EXPECT_EQ(d["payments"].size(), 3u);
  EXPECT_EQ(d["invoice"]["paymentStatus"], "partial");
  for (const auto& r : refusals) {
    // An empty slot belongs to a thread whose payment was accepted.
    if (r.empty()) continue;
    // The balance goes 1000, 700, 400, 100, and only the last is too small for 300, so every
    // refusal must name 100.
    EXPECT_EQ(r, "Payment of 300.00 would exceed the outstanding balance of 100.00");
  }
}

TEST_F(Billing, AVoidRacingPaymentsLeavesAWholeState) {
  // The threads interleave differently from run to run, so several rounds give the race more
  // chances to take different orders.
  for (int round = 0; round < 5; ++round) {
    // 600 covers the first 100 and all three racing payments, 400 in total, so none of them can be
    // refused for overpaying.
    std::string id = id_of(data.simple_invoice(600));
    data.pay(id, 100, "Cash", nullptr, "part_payment");
    std::vector<std::thread> threads;
    for (int n = 0; n < 3; ++n) {
      threads.emplace_back([&] {
        // The answer is not looked at: a payment that arrives after the void is refused, and that
        // is a valid outcome.
        app.answer("settle_invoice_payment",
                   data.settle_args(id, 100, "UPI", nullptr, "part_payment").dump());
      });
    }
    threads.emplace_back([&] { app.answer("void_invoice", Json{{"invoiceId", id}}.dump()); });
    for (auto& t : threads) t.join();
    Json d = detail(id);
    double sum = 0;
    int payments = 0, refunds = 0;
    // Counts by sign, as refunds are stored as negative amounts beside the payments.
    for (const auto& p : d["payments"]) {
      sum += p["amount"].get<double>();
      (p["amount"].get<double>() > 0 ? payments : refunds)++;
    }
    if (d["invoice"]["paymentStatus"] == "void") {
      // Every payment that got in before the void has its refund; none came after.
      EXPECT_EQ(payments, refunds);
      EXPECT_NEAR(sum, 0, 1e-9);
      EXPECT_EQ(d["invoice"]["amountPaid"], 0.0);
    } else {
      // A bill that is not void may hold no refund at all; half a void would show up here.
      EXPECT_EQ(refunds, 0);
      // The stored amount paid must equal the sum of the rows whichever payments got in.
      EXPECT_NEAR(sum, d["invoice"]["amountPaid"].get<double>(), 1e-9);
    }
  }
}

TEST_F(Billing, ListInvoicesFiltersAndCap) {
  std::string a = data.patient("A");
  std::string b = data.patient("B");
  // 12 bills with distinct dates over sources, patients and states.
  const std::vector<std::string> types = {"OP", "IP", "LAB", "XRAY"};
  // The remainders by 4, 3 and 5 spread the sources, patients and paid bills independently:
  // patient B gets bills 0, 3, 6 and 9, and the paid ones are 0, 5 and 10.
  for (int n = 0; n < 12; ++n) {
    std::string id = id_of(data.simple_invoice(100, types[n % 4], nullptr, n % 3 ? a : b));
    // The day is padded to two digits so that the dates sort as text: n = 8 gives 09 and n = 9
    // gives 10.
    data.exec("UPDATE invoices SET invoice_date = ?2 WHERE id = ?1",
              {id, "2026-01-" + std::string(n < 9 ? "0" : "") + std::to_string(n + 1) +
                       "T08:00:00.000Z"});
    if (n % 5 == 0) data.pay(id, 100);
  }
  auto list = [&](const Json& patient, const Json& status, const Json& sources) {
    return app.invoke(
        "list_invoices",
        {{"patientId", patient}, {"paymentStatus", status}, {"sourceTypes", sources}});
  };
  // Every filter combination agrees with a plain reading of the rows.
  Json all = list(nullptr, nullptr, nullptr);
  ASSERT_EQ(all.size(), 12u);
  // Newest first, with no ties because each bill was given its own day.
  for (std::size_t n = 1; n < all.size(); ++n) {
    EXPECT_GT(all[n - 1]["invoiceDate"].get<std::string>(),
              all[n]["invoiceDate"].get<std::string>());
  }
  // An empty source list filters nothing, the same as null.
  EXPECT_EQ(list(nullptr, nullptr, Json::array()), all);
  // Tries 3 x 3 x 4 = 36 combinations. The last source list names OP twice, which must not return
  // its bills twice.
  for (const Json& patient : {Json(nullptr), Json(a), Json(b)}) {
    for (const Json& status : {Json(nullptr), Json("paid"), Json("pending")}) {
      for (const Json& sources : {Json(nullptr), Json::array({"OP", "IP"}), Json::array({"LAB"}),
                                  Json::array({"OP", "OP", "XRAY", "LAB"})}) {
        Json expected = Json::array();
        for (const auto& inv : all) {
          if (!patient.is_null() && inv["patientId"] != patient) continue;
          if (!status.is_null() && inv["paymentStatus"] != status) continue;
          if (!sources.is_null() &&
              std::find(sources.begin(), sources.end(), inv["sourceType"]) == sources.end()) {
            continue;
          }
          // Built by walking the unfiltered list, so the comparison checks the order of the
          // filtered answer as well as its contents.
          expected.push_back(inv);
        }
        EXPECT_EQ(list(patient, status, sources), expected)
            << patient << " " << status << " " << sources;
      }
    }
  }
  // An empty patient id is a filter that matches no bill here, unlike null, which means every
  // patient.
  EXPECT_EQ(list("", nullptr, nullptr), Json::array());

  // 300 more bills: the 250 newest come back.
  data.exec(
      "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 300) "
      "INSERT INTO invoices (id, invoice_number, source_type, invoice_date) "
      "SELECT 'bulk-' || k, 'B/' || k, 'OP', printf('2026-02-01T00:%02d:%02d.000Z', k / 60, k % "
      "60) "
      "FROM n");
  // The bulk bills are all dated in February, after the twelve January ones, so the cap drops the
  // January bills and the 50 oldest bulk ones.
  Json capped = list(nullptr, nullptr, Json::array({"OP", "IP"}));
  ASSERT_EQ(capped.size(), 250u);
  EXPECT_EQ(capped.front()["id"], "bulk-300");
  // 250 bills counted down from 300 end at 51.
  EXPECT_EQ(capped.back()["id"], "bulk-51");
}

TEST_F(Billing, ItemSuggestions) {
  data.invoice(Json::array({line("Consultation", 1, 400)}));
  // Differs from the first bill's line only in case and a trailing space, so the two count as one
  // description with two prices.
  Json newer =
      data.invoice(Json::array({line("consultation ", 1, 500), line("Dressing", 1, 80)}), "IP");
  // Sets the date far ahead so that this bill is the newest whatever the clock says.
  data.exec("UPDATE invoices SET invoice_date = '2999-01-01T00:00:00.000Z' WHERE id = ?1",
            {id_of(newer)});
  // LAB lines are not suggested; otherwise "Consultation lab" would be a second hit for the search
  // below.
  data.invoice(Json::array({line("Consultation lab", 1, 900)}), "LAB");
  auto suggest = [&](const std::string& q) {
    return app.invoke("list_billing_item_suggestions", {{"query", q}});
  };
  EXPECT_EQ(suggest(" a "), Json::array());
  Json cons = suggest("CONS");
  ASSERT_EQ(cons.size(), 1u);
  // The newest line supplies both the spelling, trailing space included, and the price.
  EXPECT_EQ(cons[0]["description"], "consultation ");
  EXPECT_EQ(cons[0]["unitPrice"], 500.0);
  // The text is found anywhere in a description, not just at its start.
  EXPECT_EQ(suggest("ss")[0]["description"], "Dressing");
  for (int n = 0; n < 10; ++n) {
    data.invoice(Json::array({line("Item " + std::to_string(n), 1, n)}));
  }
  // Ten descriptions match and the answer stops at eight.
  EXPECT_EQ(suggest("item").size(), 8u);
}

// The suggestions read a table of descriptions kept by triggers; whatever writes the lines or
// the bills, they answer as a search over every OP and IP line would.
TEST_F(Billing, ItemSuggestionsFollowEveryWriteToLinesAndBills) {
  // Gives a bill a fixed date, because bills made within one test would otherwise lie too close
  // together to order reliably, and hands back its id for later changes.
  auto at = [&](const Json& d, const char* when) {
    data.exec("UPDATE invoices SET invoice_date = ?2 WHERE id = ?1", {id_of(d), when});
    return id_of(d);
  };
  at(data.invoice(Json::array({line("Consultation", 1, 400), line("X-ray chest", 1, 300)})),
     "2026-01-01T10:00:00.000Z");
  std::string spaced = at(data.invoice(Json::array({line(" consultation", 1, 450)}), "IP"),
                          "2026-02-01T10:00:00.000Z");
  std::string newest =
      at(data.invoice(Json::array({line("CONSULTATION  ", 1, 420), line("x-ray Chest", 2, 310),
                                   line("Dressing", 1, 80)})),
         "2026-03-01T10:00:00.000Z");
  // The latest consultation of all, but on a lab bill, so its price of 999 must never be
  // suggested.
  at(data.invoice(Json::array({line("Consultation", 1, 999)}), "LAB"), "2026-04-01T10:00:00.000Z");
  // One instant, two bills: the line with the greater id wins.
  at(data.invoice(Json::array({line("Dressing", 1, 85)})), "2026-03-05T10:00:00.000Z");
  at(data.invoice(Json::array({line("Dressing", 1, 95)})), "2026-03-05T10:00:00.000Z");

  // The search as the suggestions are defined: every line of an OP or IP bill.
  auto reference = [&](const std::string& query) {
    Json out = Json::array();
    app.pool().with([&](kalvix::db::Connection& c) {
      for (const auto& r : c.fetch_all(
               "SELECT description, unit_price FROM (SELECT ii.description, ii.unit_price, "
               "ROW_NUMBER() OVER (PARTITION BY lower(trim(ii.description)) ORDER BY "
               "i.invoice_date DESC, ii.id DESC) AS newest FROM invoice_items ii JOIN invoices "
               "i ON i.id = ii.invoice_id WHERE i.source_type IN ('OP', 'IP') AND "
               "ii.description LIKE ?1) WHERE newest = 1 ORDER BY lower(description), "
               "description LIMIT 8",
               {"%" + query + "%"})) {
        out.push_back({{"description", r[0].as_text()}, {"unitPrice", r[1].as_real()}});
      }
      return 0;
    });
    return out;
  };
  // Wildcards and spaces can tell apart descriptions that differ only in case and padding.
  const std::vector<std::string> queries = {"co",    "CONS",  "n_", "_c",    "n %",
                                            "x-ray", "ray c", "%%", "dress", "zz"};
  // Runs all the queries after one change and compares both answers; the text passed in names that
  // change when a check fails.
  auto same_as_reference = [&](const char* after) {
    for (const auto& q : queries) {
      EXPECT_EQ(app.invoke("list_billing_item_suggestions", {{"query", q}}), reference(q))
          << "query \"" << q << "\" after " << after;
    }
  };
  same_as_reference("the bills were written");
  // A fixed price beside the comparison, so that both sides cannot be wrong in the same way: 420
  // is from the March OP bill, ahead of 450 in February and not 999 from the lab bill.
  ASSERT_EQ(app.invoke("list_billing_item_suggestions", {{"query", "cons"}})[0]["unitPrice"],
            420.0);

  // Any writer: a line removed or changed, a bill moved in time or to another source, a bill
  // removed with its lines left behind (as a bulk delete without foreign keys does).
  data.exec("DELETE FROM invoice_items WHERE description = 'CONSULTATION  '");
  same_as_reference("the newest line was deleted");
  // With the March line gone, this February line is the newest consultation, so its new price has
  // to reach the suggestions.
  data.exec("UPDATE invoice_items SET unit_price = 470 WHERE description = ' consultation'");
  same_as_reference("a price was changed");
  // The line at 95 leaves the "Dressing" group and starts one of its own, so both groups have to
  // be worked out again.
  data.exec("UPDATE invoice_items SET description = 'Dressing large' WHERE unit_price = 95");
  same_as_reference("a description was changed");
  // The February bill becomes the oldest, so the January consultation at 400 takes over although
  // no line was touched.
  data.exec("UPDATE invoices SET invoice_date = '2025-01-01T00:00:00.000Z' WHERE id = ?1",
            {spaced});
  same_as_reference("a bill was moved back in time");
  // All lines of the bill leave the suggestions at once; "X-ray chest" at 300 replaces the March
  // price of 310.
  data.exec("UPDATE invoices SET source_type = 'LAB' WHERE id = ?1", {newest});
  same_as_reference("a bill became a lab bill");
  // The way back matters as well: the lines must return without being written again.
  data.exec("UPDATE invoices SET source_type = 'OP' WHERE id = ?1", {newest});
  same_as_reference("it became an OP bill again");
  // The foreign key setting belongs to one connection, so switching it off, deleting and switching
  // it on again have to happen on the same one.
  app.pool().with([&](kalvix::db::Connection& c) {
    c.exec_script("PRAGMA foreign_keys = OFF");
    // The lines stay behind without a bill. The reference joins lines to bills and so no longer
    // sees them, and the suggestions must drop them too.
    c.execute("DELETE FROM invoices WHERE id = ?1", {newest});
    c.exec_script("PRAGMA foreign_keys = ON");
    return 0;
  });
  same_as_reference("a bill was deleted without its lines");
}

}  // namespace
