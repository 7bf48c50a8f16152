// Point-of-sale bills: saving against batches, returns, voids, the batch lookup, the sales list
// and the bill detail. Stock and money are read back after every step.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <thread>

#include "pharmacy_sales_fixture.h"
#include "support/time.h"

using kalvix::testing::Json;
using kalvix::testing::kCard;
using kalvix::testing::kCash;
using kalvix::testing::PharmacyData;
using kalvix::testing::TestApp;

namespace {

class PharmacySales : public ::testing::Test {
 protected:
  TestApp app;
  PharmacyData data{app};

  // Document numbers take the UTC month.
  std::string month_prefix() {
    return "PRM/" + kalvix::support::format_utc(std::chrono::system_clock::now(), "%Y/%m") + "/";
  }
};

TEST_F(PharmacySales, SaleReturnOverReturnAndVoidWithStockAndMoneyAfterEachStep) {
  const std::string p = data.product(
      "Amoxicillin 500", 12,
      {{"moleculeName", "Amoxicillin"}, {"compositionStrength", "500mg"}, {"itemType", "Capsule"}});
  const std::string batch = data.batch({p, "AMX1", "2027-01-31", 10});
  const std::string patient = data.patient("Asha Rao", "P-000042");

  // Sale: 4 units at 50 with 12 % GST = 224, paid in cash.
  Json saved = data.sell({PharmacyData::line(batch, 4, 50)}, {PharmacyData::payment(224)}, 0,
                         {{"patientId", patient}, {"doctorName", "  Dr. Mehta  "}});
  const std::string sale_id = saved["saleId"];
  EXPECT_EQ(saved["billNumber"], month_prefix() + "0001");
  EXPECT_EQ(data.stock(batch), 6);
  Json d = data.detail(sale_id);
  EXPECT_EQ(d["sale"]["patientName"], "Asha Rao");
  EXPECT_EQ(d["sale"]["mrn"], "P-000042");
  EXPECT_EQ(d["sale"]["doctorName"], "Dr. Mehta");
  EXPECT_EQ(d["sale"]["paymentStatus"], "paid");
  EXPECT_EQ(d["sale"]["billStatus"], "completed");
  EXPECT_EQ(d["sale"]["amountPaid"], 224.0);
  EXPECT_EQ(d["sale"]["soldQuantity"], 4);
  EXPECT_EQ(d["items"][0]["composition"], "Amoxicillin 500mg");
  EXPECT_EQ(d["items"][0]["itemType"], "Capsule");
  EXPECT_EQ(d["items"][0]["batchNumber"], "AMX1");
  EXPECT_EQ(d["items"][0]["expiryDate"], "2027-01-31");
  EXPECT_EQ(d["items"][0]["qtyRemaining"], 4);
  EXPECT_EQ(d["payments"][0]["paymentMode"], "Cash");
  EXPECT_EQ(data.scalar("SELECT phone_snapshot FROM sales WHERE id = ?1", {sale_id}).as_text(),
            "9876543210");
  const std::string line_id = d["items"][0]["saleItemId"];

  // Return 1 unit: 56 back, the batch holds 7, the bill shows 168 paid of 224.
  Json ret = app.invoke("save_sale_return",
                        data.return_args(sale_id, {PharmacyData::return_line(line_id, 1, 50)}));
  EXPECT_EQ(ret["refundAmount"], 56.0);
  EXPECT_EQ(ret["returnNumber"].get<std::string>().substr(0, 4), "SRT/");
  EXPECT_EQ(data.stock(batch), 7);
  d = data.detail(sale_id);
  EXPECT_EQ(d["sale"]["amountPaid"], 168.0);
  EXPECT_EQ(d["sale"]["paymentStatus"], "partial");
  EXPECT_EQ(d["sale"]["returnedQuantity"], 1);
  EXPECT_EQ(d["sale"]["returnCount"], 1);
  EXPECT_EQ(d["sale"]["refundAmount"], 56.0);
  EXPECT_EQ(d["sale"]["netAmount"], 224.0);
  EXPECT_EQ(d["items"][0]["qtyReturned"], 1);
  EXPECT_EQ(d["items"][0]["qtyRemaining"], 3);

  // Four more cannot come back: three remain. Nothing of the refused return stays.
  EXPECT_EQ(
      app.invoke_error("save_sale_return",
                       data.return_args(sale_id, {PharmacyData::return_line(line_id, 4, 50)})),
      "Return quantity exceeds remaining sold quantity.");
  EXPECT_EQ(data.stock(batch), 7);
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM sale_returns").as_int(), 1);
  EXPECT_EQ(data.detail(sale_id)["sale"]["amountPaid"], 168.0);

  // The void puts the three units still out back, voids the payment, keeps the money figures.
  EXPECT_EQ(app.invoke_error("void_sale", {{"saleId", sale_id}, {"voidReason", "   "}}),
            "A void reason is required.");
  EXPECT_TRUE(app.invoke("void_sale", {{"saleId", sale_id},
                                       {"voidedBy", "pharmacy"},
                                       {"voidReason", "  Wrong patient  "}})
                  .is_null());
  EXPECT_EQ(data.stock(batch), 10);
  d = data.detail(sale_id);
  EXPECT_EQ(d["sale"]["billStatus"], "cancelled");
  EXPECT_EQ(d["sale"]["paymentStatus"], "refunded");
  EXPECT_EQ(d["sale"]["amountPaid"], 168.0);
  EXPECT_EQ(d["payments"][0]["isVoid"], true);
  EXPECT_EQ(data.scalar("SELECT void_reason FROM sales WHERE id = ?1", {sale_id}).as_text(),
            "Wrong patient");

  // A voided bill takes no return and no second void; stock stays where it is.
  EXPECT_EQ(
      app.invoke_error("save_sale_return",
                       data.return_args(sale_id, {PharmacyData::return_line(line_id, 1, 50)})),
      "This bill has been voided; its items cannot be returned.");
  EXPECT_EQ(app.invoke_error("void_sale", {{"saleId", sale_id}, {"voidReason", "again"}}),
            "This bill has already been voided.");
  EXPECT_EQ(data.stock(batch), 10);
  EXPECT_EQ(app.invoke_error("void_sale", {{"saleId", "nope"}, {"voidReason", "x"}}),
            "no rows returned by a query that expected to return at least one row");
}

TEST_F(PharmacySales, TwoSalesAtOnceOnTheLastUnitsOfABatch) {
  const std::string p = data.product("Insulin Glargine");
  for (int round = 0; round < 4; ++round) {
    // MRP 120: 100 a unit with 12 % GST is 112, within it.
    const std::string batch =
        data.batch({p, "INS" + std::to_string(round), "2027-01-31", 5, 30, 120});
    constexpr int kWindows = 6;
    std::atomic<int> sold{0};
    std::vector<std::string> refusals(kWindows);
    std::vector<std::thread> windows;
    for (int n = 0; n < kWindows; ++n) {
      windows.emplace_back([&, n] {
        auto a =
            app.answer("save_sale", PharmacyData::sale_args({PharmacyData::line(batch, 2, 100)},
                                                            {PharmacyData::payment(224)})
                                        .dump());
        if (a.ok) {
          ++sold;
        } else {
          refusals[n] = a.body;
        }
      });
    }
    for (auto& w : windows) w.join();
    EXPECT_EQ(sold.load(), 2);
    EXPECT_EQ(data.stock(batch), 1);
    for (const auto& r : refusals) {
      if (!r.empty())
        EXPECT_EQ(r, "Insufficient stock for batch INS" + std::to_string(round) + ".");
    }
  }
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM purchase_items WHERE current_quantity < 0").as_int(),
            0);
}

TEST_F(PharmacySales, SaveRefusalsLeaveNothingBehind) {
  const std::string p = data.product("Paracetamol 650");
  const std::string a = data.batch({p, "PA", "2027-01-31", 5});
  const std::string b = data.batch({p, "PB", "2027-02-28", 2});

  EXPECT_EQ(app.invoke_error("save_sale", PharmacyData::sale_args({}, {})),
            "Cannot save a bill with no items");
  // Two lines on one batch of 5 asking 3 and 3: the second sees what the first left.
  EXPECT_EQ(app.invoke_error("save_sale", PharmacyData::sale_args({PharmacyData::line(a, 3, 10),
                                                                   PharmacyData::line(a, 3, 10)},
                                                                  {PharmacyData::payment(67.2)})),
            "Insufficient stock for batch PA.");
  EXPECT_EQ(
      app.invoke_error("save_sale", PharmacyData::sale_args({PharmacyData::line(a, 0, 10)}, {})),
      "Insufficient stock for batch PA.");
  // A failure on the third line leaves no header, line, payment or decrement.
  EXPECT_EQ(app.invoke_error("save_sale", PharmacyData::sale_args({PharmacyData::line(a, 1, 10),
                                                                   PharmacyData::line(b, 1, 10),
                                                                   PharmacyData::line(b, 5, 10)},
                                                                  {PharmacyData::payment(78.4)})),
            "Insufficient stock for batch PB.");
  data.exec("UPDATE purchase_items SET archived_at = '2026-01-01T00:00:00.000Z' WHERE id = ?1",
            {b});
  EXPECT_EQ(
      app.invoke_error("save_sale", PharmacyData::sale_args({PharmacyData::line(b, 1, 10)}, {})),
      "no rows returned by a query that expected to return at least one row");
  EXPECT_EQ(app.invoke_error("save_sale", PharmacyData::sale_args({PharmacyData::line(a, 1, 10)},
                                                                  {PharmacyData::payment(-1)})),
            "A payment amount cannot be negative.");
  EXPECT_EQ(
      app.invoke_error("save_sale", PharmacyData::sale_args({PharmacyData::line(a, 1, 10)}, {}, 0,
                                                            {{"patientId", "no-such-patient"}})),
      "FOREIGN KEY constraint failed");
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM sales").as_int(), 0);
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM sale_items").as_int(), 0);
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM sale_payments").as_int(), 0);
  EXPECT_EQ(data.stock(a), 5);
  EXPECT_EQ(data.stock(b), 2);

  // The failed bills gave their numbers back: the first bill that saves is number 1, and
  // exactly the batch's stock empties it.
  Json ok = data.sell({PharmacyData::line(a, 5, 10)}, {});
  EXPECT_EQ(ok["billNumber"], month_prefix() + "0001");
  EXPECT_EQ(data.stock(a), 0);

  // Argument errors come from the command layer before anything runs.
  Json fractional = PharmacyData::sale_args({PharmacyData::line(a, 1, 10)}, {});
  fractional["items"][0]["quantity"] = 1.5;
  EXPECT_EQ(app.invoke_error("save_sale", fractional),
            "invalid args `items` for command `save_sale`: invalid type: floating point `1.5`, "
            "expected i64");
  Json text_amount = PharmacyData::sale_args({PharmacyData::line(a, 1, 10)}, {});
  text_amount["netAmount"] = "11.2";
  EXPECT_EQ(app.invoke_error("save_sale", text_amount),
            "invalid args `netAmount` for command `save_sale`: invalid type: string \"11.2\", "
            "expected f64");
}

TEST_F(PharmacySales, PaymentStatusAndStoredTexts) {
  const std::string p = data.product("Cetirizine");
  const std::string batch = data.batch({p, "C1", "2027-01-31", 100});
  struct Case {
    double net;
    std::vector<Json> payments;
    const char* status;
    double paid;
  };
  const Case cases[] = {
      {100, {}, "pending", 0},
      {0, {}, "pending", 0},
      {100, {PharmacyData::payment(100)}, "paid", 100},
      // Payments are whole paise: what is typed finer is taken to the nearest paisa.
      {100, {PharmacyData::payment(99.995)}, "paid", 100},
      {100, {PharmacyData::payment(99.99)}, "partial", 99.99},
      {100, {PharmacyData::payment(0.004)}, "pending", 0},
      {100, {PharmacyData::payment(0.009)}, "partial", 0.01},
      {100, {PharmacyData::payment(0.0091)}, "partial", 0.01},
      {100, {PharmacyData::payment(0)}, "pending", 0},
      {100, {PharmacyData::payment(60, kCash), PharmacyData::payment(40, kCard)}, "paid", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Json(c.payments).dump());
    // A bill of the case's net: five units at a fifth of it, without GST.
    Json args = PharmacyData::sale_args({PharmacyData::line(batch, 5, c.net / 5, 0)}, c.payments);
    const std::string id = app.invoke("save_sale", args)["saleId"];
    Json s = data.detail(id)["sale"];
    EXPECT_EQ(s["paymentStatus"], c.status);
    EXPECT_DOUBLE_EQ(s["amountPaid"].get<double>(), c.paid);
    EXPECT_EQ(data.detail(id)["payments"].size(), c.payments.size());
  }

  // Texts: the mode by exact identifier, trimmed snapshots, blank texts as NULL.
  const std::string patient = data.patient("Ravi", "P-000007");
  Json pay = PharmacyData::payment(11.2, "019F05AD-C2F4-7C3B-B37E-005655C479E2", "   ");
  pay["payerName"] = "  ";
  // Totals that do not add up to the lines are refused, not stored as sent.
  EXPECT_EQ(app.invoke_error("save_sale",
                             PharmacyData::sale_args({PharmacyData::line(batch, 1, 10)}, {pay}, 0,
                                                     {{"grossAmount", 999}, {"taxAmount", 0.5}})),
            "The bill's totals do not add up to its lines: gross 999.00, tax 0.50 and net 11.20 "
            "were sent for lines of 10.00 before tax and 1.20 tax.");
  const std::string id =
      data.sell({PharmacyData::line(batch, 1, 10)}, {pay}, 0,
                {{"patientId", patient}, {"mrnOverride", "  "}, {"doctorName", ""}})["saleId"];
  Json d = data.detail(id);
  EXPECT_EQ(d["payments"][0]["paymentMode"], "Other");
  EXPECT_TRUE(d["payments"][0]["referenceNumber"].is_null());
  EXPECT_TRUE(d["payments"][0]["payerName"].is_null());
  EXPECT_EQ(d["sale"]["mrn"], "P-000007");
  EXPECT_TRUE(d["sale"]["doctorName"].is_null());
  // Totals are stored as sent once they agree with the lines, never recomputed.
  EXPECT_EQ(d["sale"]["grossAmount"], 10.0);
  EXPECT_EQ(d["sale"]["taxAmount"], 1.2);
  const std::string overridden =
      data.sell({PharmacyData::line(batch, 1, 10)}, {}, 0,
                {{"patientId", patient}, {"mrnOverride", "  RX-9 "}})["saleId"];
  EXPECT_EQ(data.detail(overridden)["sale"]["mrn"], "RX-9");
}

// A cash bill's rounding is part of its discount but kept apart, so that the bill prints it as
// a round-off and not as discount given; a bill sent without it keeps none.
TEST_F(PharmacySales, CashRoundOffIsKeptApartWithinTheDiscount) {
  const std::string p = data.product("Azithral 500");
  const std::string batch = data.batch({p, "AZ", "2027-01-31", 20});
  // 10 × 12.375 + 12 % GST = 138.60; 5 off and the rounding of 133.60 to 133: 5.60 in all.
  const Json line = PharmacyData::line(batch, 10, 12.375);
  const std::string id =
      data.sell({line}, {PharmacyData::payment(133)}, 5.6, {{"roundOffAmount", 0.6}})["saleId"];
  Json sale = data.detail(id)["sale"];
  EXPECT_EQ(sale["discountAmount"], 5.6);
  EXPECT_EQ(sale["roundOffAmount"], 0.6);
  EXPECT_EQ(sale["paymentStatus"], "paid");
  // The list answers it too, and a bill sent without one has none.
  const std::string plain = data.sell({PharmacyData::line(batch, 1, 10)}, {}, 0)["saleId"];
  EXPECT_EQ(data.detail(plain)["sale"]["roundOffAmount"], 0.0);
  Json listed = app.invoke(
      "list_sales",
      {{"startDate", nullptr}, {"endDate", nullptr}, {"status", "all"}, {"search", nullptr}});
  std::map<std::string, double> round_offs;
  for (const auto& row : listed) round_offs[row["saleId"]] = row["roundOffAmount"].get<double>();
  EXPECT_EQ(round_offs, (std::map<std::string, double>{{id, 0.6}, {plain, 0.0}}));

  // Below 0, a rupee or more, or beyond the discount: refused, and nothing is written.
  for (const auto& [discount, round_off] :
       std::vector<std::pair<double, double>>{{5.6, -0.01}, {5.6, 1.0}, {0.5, 0.6}}) {
    SCOPED_TRACE(round_off);
    EXPECT_EQ(
        app.invoke_error("save_sale", PharmacyData::sale_args({line}, {}, discount,
                                                              {{"roundOffAmount", round_off}})),
        "The cash round-off must be at least 0, under one rupee and within the discount.");
  }
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM sales").as_int(), 2);
  EXPECT_EQ(data.stock(batch), 9);
}

TEST_F(PharmacySales, BillNumbersSkipNumbersAlreadyTaken) {
  const std::string p = data.product("Azithromycin");
  const std::string batch = data.batch({p, "AZ", "2027-01-31", 10});
  // An imported legacy bill that happens to carry the next two counter numbers.
  for (const char* n : {"0001", "0002"}) {
    data.exec(
        "INSERT INTO sales (id, bill_number, net_amount, amount_paid, payment_status) "
        "VALUES (?1, ?2, 0, 0, 'paid')",
        {std::string("legacy-") + n, month_prefix() + n});
  }
  EXPECT_EQ(data.sell({PharmacyData::line(batch, 1, 10)}, {})["billNumber"],
            month_prefix() + "0003");
  EXPECT_EQ(data.sell({PharmacyData::line(batch, 1, 10)}, {})["billNumber"],
            month_prefix() + "0004");
}

TEST_F(PharmacySales, ReturnsCheckEachLineTogetherAndCapTheRefund) {
  const std::string p = data.product("Metformin");
  const std::string batch = data.batch({p, "MF", "2027-01-31", 20});

  // Two lines on one batch, 3 and 2 units: both can come back in one return.
  std::string id = data.sell({PharmacyData::line(batch, 3, 10), PharmacyData::line(batch, 2, 10)},
                             {PharmacyData::payment(56)})["saleId"];
  // Lines of one bill are listed by id; each goes back with what it sold.
  Json items = data.detail(id)["items"];
  std::vector<Json> back;
  for (const auto& item : items) {
    back.push_back(PharmacyData::return_line(item["saleItemId"], item["quantity"], 10));
  }
  Json r = app.invoke("save_sale_return", data.return_args(id, back));
  EXPECT_DOUBLE_EQ(r["refundAmount"].get<double>(), 56.0);
  EXPECT_EQ(data.stock(batch), 20);
  Json s = data.detail(id)["sale"];
  EXPECT_EQ(s["paymentStatus"], "refunded");
  EXPECT_EQ(s["amountPaid"], 0.0);

  // Two entries for one line, 2 and 2, against 3 remaining: checked together, nothing stays.
  id = data.sell({PharmacyData::line(batch, 3, 10)}, {PharmacyData::payment(33.6)})["saleId"];
  std::string line = data.detail(id)["items"][0]["saleItemId"];
  EXPECT_EQ(app.invoke_error("save_sale_return",
                             data.return_args(id, {PharmacyData::return_line(line, 2, 10),
                                                   PharmacyData::return_line(line, 2, 10)})),
            "Return quantity exceeds remaining sold quantity.");
  EXPECT_EQ(app.invoke_error("save_sale_return",
                             data.return_args(id, {PharmacyData::return_line(line, 0, 10)})),
            "Return quantity exceeds remaining sold quantity.");
  EXPECT_EQ(app.invoke_error("save_sale_return", data.return_args(id, {})),
            "Select at least one return item.");
  EXPECT_EQ(app.invoke_error(
                "save_sale_return",
                data.return_args(id, {PharmacyData::return_line(items[0]["saleItemId"], 1, 10)})),
            "no rows returned by a query that expected to return at least one row");
  EXPECT_EQ(data.stock(batch), 17);
  EXPECT_EQ(data.detail(id)["sale"]["returnCount"], 0);

  // 2 units at 10 with 12 %: 22.4 back, as the only line.
  r = app.invoke("save_sale_return",
                 data.return_args(id, {PharmacyData::return_line(line, 2, 10)}));
  EXPECT_DOUBLE_EQ(r["refundAmount"].get<double>(), 22.4);

  // A bill with a 10 % discount (net 100.8 for lines of 112): one unit of two is worth 50.4
  // paid, never the 56 its price and tax say.
  id =
      data.sell({PharmacyData::line(batch, 2, 50)}, {PharmacyData::payment(100.8)}, 11.2)["saleId"];
  line = data.detail(id)["items"][0]["saleItemId"];
  r = app.invoke("save_sale_return",
                 data.return_args(id, {PharmacyData::return_line(line, 1, 50)}));
  EXPECT_DOUBLE_EQ(r["refundAmount"].get<double>(), 50.4);
  r = app.invoke("save_sale_return",
                 data.return_args(id, {PharmacyData::return_line(line, 1, 50)}));
  EXPECT_DOUBLE_EQ(r["refundAmount"].get<double>(), 50.4);
  s = data.detail(id)["sale"];
  EXPECT_EQ(s["amountPaid"], 0.0);
  EXPECT_EQ(s["paymentStatus"], "refunded");
  EXPECT_DOUBLE_EQ(s["refundAmount"].get<double>(), 100.8);

  // Texts of the return header.
  Json args = data.return_args(id, {});
  id = data.sell({PharmacyData::line(batch, 1, 10)}, {PharmacyData::payment(11.2)})["saleId"];
  line = data.detail(id)["items"][0]["saleItemId"];
  args = data.return_args(id, {PharmacyData::return_line(line, 1, 10)});
  args["remarks"] = "   ";
  args["refundReference"] = "  UPI-77 ";
  args["refundModeId"] = kCard;
  const std::string ret_id = app.invoke("save_sale_return", args)["returnId"];
  EXPECT_TRUE(data.scalar("SELECT remarks FROM sale_returns WHERE id = ?1", {ret_id}).is_null());
  EXPECT_EQ(
      data.scalar("SELECT refund_reference FROM sale_returns WHERE id = ?1", {ret_id}).as_text(),
      "UPI-77");
  EXPECT_EQ(data.scalar("SELECT refund_mode FROM sale_returns WHERE id = ?1", {ret_id}).as_text(),
            "Card");
}

TEST_F(PharmacySales, ReturnsMoveMoneyOnlyForWhatWasPaid) {
  const std::string p = data.product("Pantoprazole", 0);
  const std::string batch = data.batch({p, "PT", "2027-01-31", 100});
  struct Step {
    std::int64_t units;
    double paid_after;
    const char* status;
  };
  struct Case {
    const char* name;
    double paid;
    std::vector<Step> steps;  // returns of 10-unit lines worth 10 each, net 100
  };
  const Case cases[] = {
      {"fully paid", 100, {{3, 70, "partial"}, {7, 0, "refunded"}}},
      // Money still owed: a return lowers what is owed and refunds nothing.
      {"credit sale", 0, {{3, 0, "pending"}, {7, 0, "refunded"}}},
      // Paid 40 of 100: returning 60 worth leaves 40 of goods, already paid for.
      {"part paid", 40, {{6, 40, "partial"}, {4, 0, "refunded"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Json> payments;
    if (c.paid > 0) payments.push_back(PharmacyData::payment(c.paid));
    const std::string id = data.sell({PharmacyData::line(batch, 10, 10, 0)}, payments)["saleId"];
    const std::string line = data.detail(id)["items"][0]["saleItemId"];
    for (const auto& step : c.steps) {
      app.invoke("save_sale_return",
                 data.return_args(id, {PharmacyData::return_line(line, step.units, 10, 0)}));
      Json s = data.detail(id)["sale"];
      EXPECT_DOUBLE_EQ(s["amountPaid"].get<double>(), step.paid_after);
      EXPECT_EQ(s["paymentStatus"], step.status);
    }
  }
}

TEST_F(PharmacySales, VoidRestocksOnlyWhatIsStillOut) {
  const std::string p = data.product("Losartan");
  const std::string batch = data.batch({p, "LS", "2027-01-31", 20});
  // 10 units, 4 returned: the void gives 6 back.
  std::string id =
      data.sell({PharmacyData::line(batch, 10, 10)}, {PharmacyData::payment(112)})["saleId"];
  std::string line = data.detail(id)["items"][0]["saleItemId"];
  app.invoke("save_sale_return", data.return_args(id, {PharmacyData::return_line(line, 4, 10)}));
  EXPECT_EQ(data.stock(batch), 14);
  app.invoke("void_sale", {{"saleId", id}, {"voidedBy", nullptr}, {"voidReason", "x"}});
  EXPECT_EQ(data.stock(batch), 20);
  // Every unit returned: the void changes no batch. Two lines on one batch: 3 + 2 back.
  id = data.sell({PharmacyData::line(batch, 2, 10)}, {})["saleId"];
  line = data.detail(id)["items"][0]["saleItemId"];
  app.invoke("save_sale_return", data.return_args(id, {PharmacyData::return_line(line, 2, 10)}));
  app.invoke("void_sale", {{"saleId", id}, {"voidReason", "x"}});
  EXPECT_EQ(data.stock(batch), 20);
  id =
      data.sell({PharmacyData::line(batch, 3, 10), PharmacyData::line(batch, 2, 10)}, {})["saleId"];
  EXPECT_EQ(data.stock(batch), 15);
  app.invoke("void_sale", {{"saleId", id}, {"voidReason", "x"}});
  EXPECT_EQ(data.stock(batch), 20);
  EXPECT_EQ(data.detail(id)["sale"]["paymentStatus"], "refunded");

  // Two voids at once: one restocks, the other is refused.
  id = data.sell({PharmacyData::line(batch, 5, 10)}, {PharmacyData::payment(56)})["saleId"];
  std::atomic<int> voided{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < 4; ++n) {
    threads.emplace_back([&] {
      if (app.answer("void_sale", Json{{"saleId", id}, {"voidReason", "race"}}.dump()).ok) ++voided;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(voided.load(), 1);
  EXPECT_EQ(data.stock(batch), 20);
}

TEST_F(PharmacySales, BatchLookupOffersFirstExpiryThenFirstReceived) {
  const std::string p = data.product("Dolo 650", 12, {{"itemType", "Tablet"}, {"hsnCode", "3004"}});
  data.exec("INSERT INTO storage_locations (id, name) VALUES ('loc1', 'Rack A')");
  const std::string late = data.batch({p, "LATE", "2028-06-30", 4, 30, 60, std::nullopt, "", 0,
                                       "2024-01-01T00:00:00.000Z", false, "loc1"});
  const std::string tie_second =
      data.batch({p, "TIE2", "2027-01-31", 3, 30, 60, 45.0, "", 0, "2024-02-02T00:00:00.000Z"});
  const std::string tie_first =
      data.batch({p, "TIE1", "2027-01-31", 2, 30, 60, 45.0, "", 0, "2024-02-01T00:00:00.000Z"});
  data.batch({p, "EMPTY", "2024-01-31", 0});
  data.batch({p, "ARCH", "2024-01-31", 9, 30, 60, 45.0, "", 0, "", true});
  const std::string unreadable = data.batch({p, "ODD", "someday", 1});

  Json first = app.invoke("get_product_for_billing", {{"productId", p}, {"facilityId", nullptr}});
  EXPECT_EQ(first, (Json{{"productId", p},
                         {"productName", "Dolo 650"},
                         {"specs", "Tablet"},
                         {"hsnCode", "3004"},
                         {"gstPercent", 12.0},
                         {"batchId", unreadable},
                         {"batchNumber", "ODD"},
                         {"expiry", "someday"},
                         {"salePrice", 50.0},
                         {"mrp", 60.0},
                         {"stockQty", 1}}));
  Json batches = app.invoke("get_product_batches", {{"productId", p}, {"facilityId", nullptr}});
  std::vector<std::string> order;
  for (const auto& b : batches) order.push_back(b["batchNumber"]);
  EXPECT_EQ(order, (std::vector<std::string>{"ODD", "TIE1", "TIE2", "LATE"}));
  // A batch without a sale price sells at its MRP, tax included (60 with 12 % GST is 53.571429
  // before GST, to the millionth); its location is named.
  EXPECT_EQ(batches[3], (Json{{"batchId", late},
                              {"batchNumber", "LATE"},
                              {"expiry", "2028-06-30"},
                              {"salePrice", 53.571429},
                              {"mrp", 60.0},
                              {"stockQty", 4},
                              {"storageLocation", "Rack A"},
                              {"isExpired", false}}));
  (void)tie_first;
  (void)tie_second;

  const std::string bare = data.product("No Stock Syrup", 5);
  data.exec("UPDATE products SET item_type = NULL WHERE id = ?1", {bare});
  Json none = app.invoke("get_product_for_billing", {{"productId", bare}});
  EXPECT_EQ(none["specs"], "General");
  EXPECT_TRUE(none["batchId"].is_null());
  EXPECT_EQ(none["salePrice"], 0.0);
  EXPECT_EQ(none["stockQty"], 0);
  EXPECT_EQ(app.invoke("get_product_batches", {{"productId", bare}}), Json::array());

  data.exec("UPDATE products SET archived_at = '2026-01-01T00:00:00.000Z' WHERE id = ?1", {p});
  EXPECT_EQ(app.invoke_error("get_product_for_billing", {{"productId", p}}),
            "no rows returned by a query that expected to return at least one row");
  EXPECT_EQ(app.invoke("get_product_batches", {{"productId", p}}), Json::array());
  EXPECT_EQ(app.invoke("get_patient_deposits_for_billing", {{"patientId", "anyone"}}),
            Json::array());
}

// The installation's calendar day moved by an SQLite modifier ("-1 day"), as the program
// reckons expiry; `format` "%Y-%m" gives the month form an older record may hold.
std::string local_day(PharmacyData& data, const std::string& modifier,
                      const std::string& format = "%Y-%m-%d") {
  return data.scalar("SELECT strftime(?2, 'now', 'localtime', ?1)", {modifier, format}).as_text();
}

TEST_F(PharmacySales, ExpiredBatchesAreOfferedLastAndNeverSold) {
  const std::string p = data.product("Cetirizine 10", 12);
  const std::string other = data.product("Zinc 20", 12);
  const std::string good = data.batch({other, "Z1", local_day(data, "+1 year"), 10});
  struct Case {
    std::string number;
    std::string expiry;
    std::string refusal;  // empty: the line sells
  };
  const std::vector<Case> cases = {
      {"YDAY", local_day(data, "-1 day"),
       "Line 2 (Cetirizine 10, batch YDAY) expired on " + local_day(data, "-1 day", "%d/%m/%Y") +
           "."},
      {"TODAY", local_day(data, "+0 day"), ""},
      {"TMRW", local_day(data, "+1 day"), ""},
      {"ODD", "someday", ""},  // names no day, so it cannot be shown expired
      // "YYYY-MM" of two months back means the end of that month: the day before last month.
      {"OLDM",
       data.scalar("SELECT strftime('%Y-%m', 'now', 'localtime', 'start of month', '-2 months')")
           .as_text(),
       "Line 2 (Cetirizine 10, batch OLDM) expired on " +
           data.scalar("SELECT strftime('%d/%m/%Y', 'now', 'localtime', 'start of month', "
                       "'-1 month', '-1 day')")
               .as_text() +
           "."},
  };
  std::map<std::string, std::string> ids;
  for (const auto& c : cases) ids[c.number] = data.batch({p, c.number, c.expiry, 5});

  // Not expired first, first expiry first (an unreadable expiry before every day); the expired
  // ones last, marked, for the batch menu to show and not offer.
  std::vector<std::string> order;
  for (const auto& b : app.invoke("get_product_batches", {{"productId", p}})) {
    order.push_back(b["batchNumber"].get<std::string>() + (b["isExpired"] ? " expired" : ""));
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"ODD", "TODAY", "TMRW", "OLDM expired", "YDAY expired"}));

  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const std::int64_t bills = data.scalar("SELECT COUNT(*) FROM sales").as_int();
    const std::int64_t good_stock = data.stock(good);
    const Json args = PharmacyData::sale_args(
        {PharmacyData::line(good, 1, 50), PharmacyData::line(ids[c.number], 1, 50)},
        {PharmacyData::payment(112)});
    if (c.refusal.empty()) {
      app.invoke("save_sale", args);
      EXPECT_EQ(data.stock(ids[c.number]), 4);
      EXPECT_EQ(data.stock(good), good_stock - 1);
    } else {
      EXPECT_EQ(app.invoke_error("save_sale", args), c.refusal);
      // Nothing changed: no bill, no stock taken from either line.
      EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM sales").as_int(), bills);
      EXPECT_EQ(data.stock(ids[c.number]), 5);
      EXPECT_EQ(data.stock(good), good_stock);
    }
  }

  // The billing lookup names the first batch not expired, even when an expired one is older.
  const std::string mixed = data.product("Levocet 5", 12);
  data.batch({mixed, "OLD", local_day(data, "-3 days"), 5});
  data.batch({mixed, "NEW", local_day(data, "+0 day"), 5});
  EXPECT_EQ(app.invoke("get_product_for_billing", {{"productId", mixed}})["batchNumber"], "NEW");
  // A product whose only stock has expired has no batch to bill, and its batch shows expired.
  const std::string stale = data.product("Expired Only Syrup", 12);
  data.batch({stale, "GONE", local_day(data, "-1 day"), 5});
  EXPECT_TRUE(app.invoke("get_product_for_billing", {{"productId", stale}})["batchId"].is_null());
  Json only = app.invoke("get_product_batches", {{"productId", stale}});
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0]["isExpired"], true);
}

TEST_F(PharmacySales, BatchOfAVoidedReceiptIsNeitherOfferedNorSold) {
  const std::string p = data.product("Pantoprazole 40", 12);
  PharmacyData::Purchase cancelled;
  cancelled.is_void = true;
  // Stock on a voided GRN: written by an older version that let a batch edit count it back in.
  const std::string batch =
      data.batch({p, "VOID1", "2028-06-30", 8, 30, 60, 50.0, data.purchase(cancelled)});
  EXPECT_EQ(app.invoke("get_product_batches", {{"productId", p}}), Json::array());
  EXPECT_TRUE(app.invoke("get_product_for_billing", {{"productId", p}})["batchId"].is_null());
  EXPECT_EQ(
      app.invoke_error("save_sale", PharmacyData::sale_args({PharmacyData::line(batch, 2, 50)},
                                                            {PharmacyData::payment(112)})),
      "Line 1 (Pantoprazole 40, batch VOID1) was received on a voided GRN and cannot be "
      "sold.");
  EXPECT_EQ(data.stock(batch), 8);
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM sales").as_int(), 0);
}

TEST_F(PharmacySales, SalesListFiltersAndFigures) {
  const std::string p = data.product("Vitamin D3");
  const std::string batch = data.batch({p, "VD", "2027-01-31", 100});
  const std::string pa = data.patient("Kiran Shah", "P-000100");
  const std::string a = data.sell({PharmacyData::line(batch, 5, 10)}, {PharmacyData::payment(56)},
                                  0, {{"patientId", pa}, {"doctorName", "Dr. Iyer"}})["saleId"];
  const std::string b = data.sell({PharmacyData::line(batch, 1, 10)}, {})["saleId"];
  const std::string c = data.sell({PharmacyData::line(batch, 1, 10)}, {})["saleId"];
  app.invoke("void_sale", {{"saleId", c}, {"voidReason", "dup"}});
  data.exec("UPDATE sales SET bill_date = '2026-03-01T10:00:00.000Z' WHERE id = ?1", {a});
  data.exec("UPDATE sales SET bill_date = '2026-03-02T23:59:59.000Z' WHERE id = ?1", {b});
  data.exec("UPDATE sales SET bill_date = '2026-03-02T00:00:00.000Z' WHERE id = ?1", {c});
  const std::string line = data.detail(a)["items"][0]["saleItemId"];
  app.invoke("save_sale_return", data.return_args(a, {PharmacyData::return_line(line, 1, 10)}));
  app.invoke("save_sale_return", data.return_args(a, {PharmacyData::return_line(line, 2, 10)}));

  auto ids = [&](Json args) {
    std::vector<std::string> out;
    for (const auto& s : app.invoke("list_sales", args)) out.push_back(s["saleId"]);
    return out;
  };
  Json base = {{"organizationId", nullptr}, {"facilityId", nullptr}, {"startDate", "2026-03-01"},
               {"endDate", "2026-03-02"},   {"status", "all"},       {"search", nullptr}};
  EXPECT_EQ(ids(base), (std::vector<std::string>{b, c, a}));
  Json only = base;
  only["startDate"] = "2026-03-02";
  EXPECT_EQ(ids(only), (std::vector<std::string>{b, c}));
  only["status"] = "cancelled";
  EXPECT_EQ(ids(only), (std::vector<std::string>{c}));
  only["status"] = "Completed";
  EXPECT_TRUE(ids(only).empty());
  only["status"] = nullptr;
  only["startDate"] = "";
  EXPECT_TRUE(ids(only).empty());
  Json search = base;
  search["search"] = "  kiran ";
  EXPECT_EQ(ids(search), (std::vector<std::string>{a}));
  search["search"] = " prm/ ";
  EXPECT_EQ(ids(search).size(), 3u);
  search["search"] = "iyer";
  EXPECT_EQ(ids(search), (std::vector<std::string>{a}));
  search["search"] = "   ";
  EXPECT_EQ(ids(search).size(), 3u);

  Json row = app.invoke("list_sales", base)[2];
  EXPECT_EQ(row["itemCount"], 1);
  EXPECT_EQ(row["soldQuantity"], 5);
  EXPECT_EQ(row["returnedQuantity"], 3);
  EXPECT_EQ(row["returnCount"], 2);
  EXPECT_DOUBLE_EQ(row["refundAmount"].get<double>(), 33.6);
  EXPECT_EQ(row["mrn"], "P-000100");
  Json other = app.invoke("list_sales", base)[0];
  EXPECT_EQ(other["returnedQuantity"], 0);
  EXPECT_EQ(other["returnCount"], 0);
  EXPECT_EQ(other["refundAmount"], 0.0);

  EXPECT_EQ(app.invoke_error("get_sale_detail", {{"saleId", "missing"}}), "Sale not found.");
  std::string upper = a;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(app.invoke_error("get_sale_detail", {{"saleId", upper}}), "Sale not found.");

  // The bill found by its number, every line with its returned units.
  Json fr =
      app.invoke("get_sale_for_return", {{"billNumber", data.detail(a)["sale"]["billNumber"]}});
  EXPECT_EQ(fr["saleId"], a);
  EXPECT_EQ(fr["items"][0]["qtySold"], 5);
  EXPECT_EQ(fr["items"][0]["qtyReturned"], 3);
  EXPECT_EQ(app.invoke_error("get_sale_for_return", {{"billNumber", "prm/none"}}),
            "no rows returned by a query that expected to return at least one row");
}

// A long range read a page at a time: the pages, each continuing after the last bill of the one
// before, are the whole list in its order, across days and across bills of one instant, and
// every filter holds on each page.
TEST_F(PharmacySales, SalesListReadAPageAtATime) {
  const std::string p = data.product("Zinc");
  const std::string batch = data.batch({p, "ZN", "2027-01-31", 100});
  const std::vector<std::string> dates = {"2026-03-01T09:00:00.000Z", "2026-03-01T09:00:00.000Z",
                                          "2026-03-01T18:30:00.000Z", "2026-03-02T00:00:00.000Z",
                                          "2026-03-02T00:00:00.000Z", "2026-03-02T00:00:00.000Z",
                                          "2026-03-03T12:00:00.000Z", "2026-02-28T23:59:59.000Z"};
  for (const auto& date : dates) {
    const std::string id = data.sell({PharmacyData::line(batch, 1, 10)}, {})["saleId"];
    data.exec("UPDATE sales SET bill_date = ?1 WHERE id = ?2", {date, id});
  }
  Json base = {{"organizationId", nullptr}, {"facilityId", nullptr}, {"startDate", "2026-03-01"},
               {"endDate", "2026-03-02"},   {"status", "all"},       {"search", nullptr}};
  auto pages = [&](Json args, int size) {
    std::vector<std::string> out;
    args["limit"] = size;
    for (int n = 0; n < 20; ++n) {
      Json page = app.invoke("list_sales", args);
      EXPECT_LE(page.size(), static_cast<std::size_t>(size));
      for (const auto& s : page) out.push_back(s["saleId"]);
      if (page.size() < static_cast<std::size_t>(size)) break;
      args["afterBillDate"] = page.back()["billDate"];
      args["afterBillNumber"] = page.back()["billNumber"];
    }
    return out;
  };
  auto whole = [&](const Json& args) {
    std::vector<std::string> out;
    for (const auto& s : app.invoke("list_sales", args)) out.push_back(s["saleId"]);
    return out;
  };
  ASSERT_EQ(whole(base).size(), 6u);
  for (int size : {1, 2, 4, 6, 50}) EXPECT_EQ(pages(base, size), whole(base)) << size;
  Json search = base;
  search["search"] = "PRM";
  search["status"] = "completed";
  EXPECT_EQ(pages(search, 4), whole(search));
  EXPECT_EQ(app.invoke_error("list_sales", {{"limit", 0}}), "limit must be at least 1");
  EXPECT_EQ(app.invoke_error("list_sales", {{"afterBillDate", dates[0]}}),
            "afterBillDate and afterBillNumber go together");
}

// The totals of a list in one answer: the figures a screen would add up from the bills that
// list_sales gives for the same filter (each net and refund to the paisa), whatever the filter:
// the bills and net sales of those that stand (a voided bill sold nothing, as Financials counts),
// the units returned and the refunds of all.
TEST_F(PharmacySales, SalesTotalsAreTheSumsOfTheListedBills) {
  const std::string p = data.product("Cetirizine");
  const std::string batch = data.batch({p, "CT", "2027-01-31", 200});
  const std::string pa = data.patient("Meena Rao", "P-000200");
  std::vector<std::string> ids;
  for (int n = 0; n < 5; ++n) {
    Json extra = n == 1 ? Json{{"patientId", pa}} : Json::object();
    ids.push_back(data.sell({PharmacyData::line(batch, n + 2, 10.05)}, {PharmacyData::payment(5)},
                            0, extra)["saleId"]);
  }
  app.invoke("void_sale", {{"saleId", ids[4]}, {"voidReason", "dup"}});
  const std::vector<std::string> dates = {"2026-03-01T10:00:00.000Z", "2026-03-02T09:00:00.000Z",
                                          "2026-03-02T18:00:00.000Z", "2026-03-05T12:00:00.000Z",
                                          "2026-03-02T11:00:00.000Z"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    data.exec("UPDATE sales SET bill_date = ?1 WHERE id = ?2", {dates[i], ids[i]});
  }
  for (const std::string& sale : {ids[1], ids[2]}) {
    const std::string line = data.detail(sale)["items"][0]["saleItemId"];
    app.invoke("save_sale_return",
               data.return_args(sale, {PharmacyData::return_line(line, 1, 10.05)}));
  }
  const std::string line = data.detail(ids[1])["items"][0]["saleItemId"];
  app.invoke("save_sale_return",
             data.return_args(ids[1], {PharmacyData::return_line(line, 2, 10.05)}));

  auto paise = [](double amount) { return static_cast<std::int64_t>(std::llround(amount * 100)); };
  Json base = {{"organizationId", nullptr}, {"facilityId", nullptr}, {"startDate", "2026-03-01"},
               {"endDate", "2026-03-02"},   {"status", "all"},       {"search", nullptr}};
  std::vector<Json> filters;
  filters.push_back(base);
  Json all_time = base;
  all_time["startDate"] = nullptr;
  all_time["endDate"] = nullptr;
  filters.push_back(all_time);
  Json completed = base;
  completed["status"] = "completed";
  filters.push_back(completed);
  Json search = base;
  search["search"] = " meena ";
  filters.push_back(search);
  Json none = base;
  none["startDate"] = "2025-01-01";
  none["endDate"] = "2025-01-31";
  filters.push_back(none);
  for (const Json& args : filters) {
    std::int64_t listed = 0, bills = 0, net = 0, returned = 0, refunded = 0;
    for (const auto& s : app.invoke("list_sales", args)) {
      ++listed;
      if (s["billStatus"] != "cancelled") {
        ++bills;
        net += paise(s["netAmount"].get<double>());
      }
      returned += s["returnedQuantity"].get<std::int64_t>();
      refunded += paise(s["refundAmount"].get<double>());
    }
    Json expected = {{"billCount", bills},
                     {"listedCount", listed},
                     {"netAmount", static_cast<double>(net) / 100.0},
                     {"returnedQuantity", returned},
                     {"refundAmount", static_cast<double>(refunded) / 100.0}};
    EXPECT_EQ(app.invoke("get_sales_totals", args), expected) << args.dump();
  }
  Json totals = app.invoke("get_sales_totals", base);
  EXPECT_EQ(totals["billCount"], 3);
  EXPECT_EQ(totals["returnedQuantity"], 4);
  EXPECT_GT(totals["refundAmount"].get<double>(), 0);
  EXPECT_EQ(app.invoke("get_sales_totals", none)["billCount"], 0);
}

// What the sales list says of each bill after its payments, returns and void, and what the
// register's figures make of them. A paid bill with part of it returned is stored "partial" with
// what stays paid, but owes nothing (net less the goods back less what is paid), which the
// screens read as "paid · return partial"; a voided bill is listed, and counts among neither the
// bills nor the net sales.
TEST_F(PharmacySales, StatusesAndFiguresOfEachKindOfBill) {
  const std::string p = data.product("Pantoprazole", 0);
  const std::string batch = data.batch({p, "PN", "2027-01-31", 100});
  struct Case {
    const char* bill;
    std::optional<double> paid;  // none: on credit
    std::int64_t returned;       // of its 2 units
    bool voided;
    // billStatus, paymentStatus, amountPaid, returnedQuantity, returnedAmount, refundAmount,
    // what it still owes
    Json listed;
  };
  const std::vector<Case> cases = {
      {"paid", 100.0, 0, false, {"completed", "paid", 100.0, 0, 0.0, 0.0, 0.0}},
      {"paid, one returned", 100.0, 1, false, {"completed", "partial", 50.0, 1, 50.0, 50.0, 0.0}},
      {"paid, all returned", 100.0, 2, false, {"completed", "refunded", 0.0, 2, 100.0, 100.0, 0.0}},
      {"part paid", 40.0, 0, false, {"completed", "partial", 40.0, 0, 0.0, 0.0, 60.0}},
      {"part paid, one returned",
       40.0,
       1,
       false,
       {"completed", "partial", 40.0, 1, 50.0, 0.0, 10.0}},
      {"on credit", std::nullopt, 0, false, {"completed", "pending", 0.0, 0, 0.0, 0.0, 100.0}},
      {"voided", 100.0, 0, true, {"cancelled", "refunded", 100.0, 0, 0.0, 0.0, 0.0}},
      {"voided after a return",
       100.0,
       1,
       true,
       {"cancelled", "refunded", 50.0, 1, 50.0, 50.0, 0.0}},
  };
  std::int64_t standing = 0, returned = 0;
  double refunded = 0;
  for (const Case& c : cases) {
    std::vector<Json> payments;
    if (c.paid) payments.push_back(PharmacyData::payment(*c.paid));
    const std::string id = data.sell({PharmacyData::line(batch, 2, 50, 0)}, payments, 0,
                                     {{"doctorName", c.bill}})["saleId"];
    if (c.returned > 0) {
      const std::string line = data.detail(id)["items"][0]["saleItemId"];
      app.invoke("save_sale_return",
                 data.return_args(id, {PharmacyData::return_line(line, c.returned, 50, 0)}));
    }
    if (c.voided) app.invoke("void_sale", {{"saleId", id}, {"voidReason", "entered twice"}});

    const Json s = data.detail(id)["sale"];
    const double owes = s["netAmount"].get<double>() - s["returnedAmount"].get<double>() -
                        s["amountPaid"].get<double>();
    EXPECT_EQ((Json{s["billStatus"], s["paymentStatus"], s["amountPaid"], s["returnedQuantity"],
                    s["returnedAmount"], s["refundAmount"], c.voided ? 0.0 : owes}),
              c.listed)
        << c.bill;
    if (!c.voided) ++standing;
    returned += c.returned;
    refunded += c.listed[5].get<double>();
  }
  const Json all = {
      {"startDate", nullptr}, {"endDate", nullptr}, {"status", "all"}, {"search", nullptr}};
  EXPECT_EQ(app.invoke("list_sales", all).size(), cases.size());
  EXPECT_EQ(app.invoke("get_sales_totals", all),
            (Json{{"billCount", standing},
                  {"listedCount", cases.size()},
                  {"netAmount", 100.0 * static_cast<double>(standing)},
                  {"returnedQuantity", returned},
                  {"refundAmount", refunded}}));
}

// The list and its totals take their dates as the installation's calendar days, as the
// Financials report does: in India a bill made at 02:00 is on that day, though its UTC date is
// the day before. The day's totals of completed bills are the Financials report's, and the
// day's bills read a page at a time across the UTC date boundary are the whole list.
TEST_F(PharmacySales, SalesListAndTotalsKeepTheLocalCalendarDay) {
  const kalvix::testing::IndiaTime india;
  const std::string p = data.product("Cough Syrup", 12);
  const std::string batch = data.batch({p, "CS", "2027-06-30", 100, 40, 200, 100.0});
  std::map<std::string, std::string> bills;
  auto bill = [&](const std::string& name, std::int64_t qty, const std::string& at) {
    const double total = static_cast<double>(qty) * 112;
    const std::string id = data.sell({PharmacyData::line(batch, qty, 100)},
                                     {PharmacyData::payment(total, kCard)})["saleId"];
    data.exec("UPDATE sales SET bill_date = ?2 WHERE id = ?1", {id, at});
    data.exec("UPDATE sale_payments SET created_at = ?2 WHERE sale_id = ?1", {id, at});
    bills[name] = id;
  };
  bill("23:59:59 on the 14th", 1, "2026-12-14T18:29:59.000Z");
  bill("02:00", 2, "2026-12-14T20:30:00.000Z");
  bill("03:30, voided", 7, "2026-12-14T22:00:00.000Z");
  bill("06:00", 6, "2026-12-15T00:30:00.000Z");
  bill("11:30, one returned", 3, "2026-12-15T06:00:00.000Z");
  bill("23:59:59", 4, "2026-12-15T18:29:59.000Z");
  bill("00:00 on the 16th", 5, "2026-12-15T18:30:00.000Z");
  app.invoke("void_sale", {{"saleId", bills["03:30, voided"]}, {"voidReason", "wrong patient"}});
  const std::string returned = bills["11:30, one returned"];
  const std::string line = data.detail(returned)["items"][0]["saleItemId"];
  const std::string ret =
      app.invoke("save_sale_return",
                 data.return_args(returned, {PharmacyData::return_line(line, 1, 100)}))["returnId"];
  data.exec("UPDATE sale_returns SET created_at = '2026-12-15T07:00:00.000Z' WHERE id = ?1", {ret});

  Json day = {{"organizationId", nullptr}, {"facilityId", nullptr}, {"startDate", "2026-12-15"},
              {"endDate", "2026-12-15"},   {"status", "all"},       {"search", nullptr}};
  auto ids = [&](const Json& args) {
    std::vector<std::string> out;
    for (const auto& s : app.invoke("list_sales", args)) out.push_back(s["saleId"]);
    return out;
  };
  const std::vector<std::string> listed = {bills["23:59:59"], bills["11:30, one returned"],
                                           bills["06:00"], bills["03:30, voided"], bills["02:00"]};
  EXPECT_EQ(ids(day), listed);
  // Each bound on its own holds the same day.
  Json from = day;
  from["endDate"] = nullptr;
  EXPECT_EQ(ids(from).size(), 6u);
  EXPECT_EQ(ids(from).back(), bills["02:00"]);
  Json until = day;
  until["startDate"] = nullptr;
  EXPECT_EQ(ids(until).size(), 6u);
  EXPECT_EQ(ids(until).front(), bills["23:59:59"]);

  for (int size : {1, 2, 3, 4}) {
    Json args = day;
    args["limit"] = size;
    std::vector<std::string> paged;
    for (int n = 0; n < 10; ++n) {
      Json page = app.invoke("list_sales", args);
      for (const auto& s : page) paged.push_back(s["saleId"]);
      if (page.size() < static_cast<std::size_t>(size)) break;
      args["afterBillDate"] = page.back()["billDate"];
      args["afterBillNumber"] = page.back()["billNumber"];
    }
    EXPECT_EQ(paged, listed) << size;
  }

  // Completed bills of the day: 2 + 6 + 3 + 4 units at 112, one unit refunded.
  Json completed = day;
  completed["status"] = "completed";
  Json totals = app.invoke("get_sales_totals", completed);
  EXPECT_EQ(totals, (Json{{"billCount", 4},
                          {"listedCount", 4},
                          {"netAmount", 1680.0},
                          {"returnedQuantity", 1},
                          {"refundAmount", 112.0}}));
  // The voided bill is listed, but counts among neither the bills nor the sales.
  Json with_voided = totals;
  with_voided["listedCount"] = listed.size();
  EXPECT_EQ(app.invoke("get_sales_totals", day), with_voided);
  Json financials = app.invoke("get_pharmacy_financials_report",
                               {{"startDate", "2026-12-15"}, {"endDate", "2026-12-15"}});
  EXPECT_EQ(totals["netAmount"], financials["totalSales"]);
  EXPECT_EQ(totals["refundAmount"], financials["totalRefunds"]);
}

TEST_F(PharmacySales, PosDraftBelongsToTheWindowThatSavedItLast) {
  Json item = {{"batchId", "b1"},      {"productId", "p1"},      {"productName", "Crocin"},
               {"batchNumber", "CR1"}, {"expiry", "2027-01-31"}, {"quantity", 2},
               {"unitPrice", 12.5},    {"gstPercent", 12},       {"stockQty", 9}};
  Json args = {
      {"sessionId", "A"},           {"patientId", nullptr},         {"doctorId", nullptr},
      {"doctorName", "  Dr. Rao "}, {"items", Json::array({item})}, {"paymentModeId", kCash},
      {"paymentAmount", ""},        {"paymentReference", " r "}};
  EXPECT_TRUE(app.invoke("get_pos_session_draft", {{"sessionId", "A"}}).is_null());
  app.invoke("save_pos_session_draft", args);
  Json got = app.invoke("get_pos_session_draft", {{"sessionId", "A"}});
  EXPECT_EQ(got["doctorName"], "Dr. Rao");
  EXPECT_EQ(got["items"], Json::array({item}));
  EXPECT_EQ(got["paymentAmount"], "");
  EXPECT_EQ(got["paymentReference"], " r ");
  EXPECT_EQ(
      data.scalar("SELECT items_json FROM pos_session_draft").as_text(),
      R"([{"batchId":"b1","productId":"p1","productName":"Crocin","batchNumber":"CR1","expiry":"2027-01-31","quantity":2,"unitPrice":12.5,"gstPercent":12.0,"stockQty":9}])");

  Json b = args;
  b["sessionId"] = "B";
  b["doctorName"] = "   ";
  app.invoke("save_pos_session_draft", b);
  EXPECT_TRUE(app.invoke("get_pos_session_draft", {{"sessionId", "A"}}).is_null());
  EXPECT_EQ(app.invoke("get_pos_session_draft", {{"sessionId", "B"}})["doctorName"], "");
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM pos_session_draft").as_int(), 1);

  Json empty = args;
  empty["items"] = Json::array();
  EXPECT_EQ(app.invoke_error("save_pos_session_draft", empty),
            "Add at least one item before saving a draft.");
  EXPECT_FALSE(app.invoke("get_pos_session_draft", {{"sessionId", "B"}}).is_null());
  Json fractional = args;
  fractional["items"][0]["quantity"] = 1.5;
  EXPECT_EQ(app.invoke_error("save_pos_session_draft", fractional),
            "invalid args `items` for command `save_pos_session_draft`: invalid type: floating "
            "point `1.5`, expected i64");
  Json missing = args;
  missing["items"][0].erase("stockQty");
  EXPECT_EQ(app.invoke_error("save_pos_session_draft", missing),
            "invalid args `items` for command `save_pos_session_draft`: missing field `stockQty`");

  EXPECT_TRUE(app.invoke("clear_pos_session_draft").is_null());
  EXPECT_TRUE(app.invoke("get_pos_session_draft", {{"sessionId", "B"}}).is_null());
  EXPECT_TRUE(app.invoke("clear_pos_session_draft").is_null());

  data.exec(
      "INSERT INTO pos_session_draft (singleton_id, session_id, items_json, "
      "payment_mode_id) VALUES (1, 'C', '[{\"batchId\":\"x\"}]', 'm')");
  EXPECT_EQ(app.invoke_error("get_pos_session_draft", {{"sessionId", "C"}}),
            "missing field `productId`");
}

// A parked cart line's product name, batch number and expiry, copied from the batch it sells, are
// held to a name's length like every stored text: a megabyte in any of them is refused with the
// rule's sentence, and the cart parked before stays as it was. A longer text is taken only when it
// is the batch's own on file (a product named before names were held), so that product's cart is
// parked like any other. A cart an older build parked, its lines as that build wrote them (no
// MRP, a longer name, a batch since gone), restores whole, and parks again.
TEST_F(PharmacySales, AParkedCartHoldsItsCopiedTextsToANamesLengthAndAnOlderCartStillRestores) {
  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += "\xE0\xA4\xA8";  // 300 Devanagari letters
  const std::string p = data.product("Crocin", 12);
  data.exec("UPDATE products SET name = ?1 WHERE id = ?2", {long_name, p});
  const std::string batch = data.batch({.product_id = p,
                                        .batch_number = "CR1",
                                        .expiry = "2027-06-30",
                                        .stock = 9,
                                        .mrp = 20.0,
                                        .sale_price = 12.5});
  const Json line = {{"batchId", batch},     {"productId", p},         {"productName", long_name},
                     {"batchNumber", "CR1"}, {"expiry", "2027-06-30"}, {"quantity", 2},
                     {"unitPrice", 12.5},    {"gstPercent", 12},       {"stockQty", 9}};
  const auto park = [&](const Json& items) {
    return app.answer("save_pos_session_draft", Json{{"sessionId", "A"},
                                                     {"patientId", nullptr},
                                                     {"doctorId", nullptr},
                                                     {"doctorName", ""},
                                                     {"items", items},
                                                     {"paymentModeId", kCash},
                                                     {"paymentAmount", ""},
                                                     {"paymentReference", ""}}
                                                    .dump());
  };
  const auto parked = [&] {
    return data.scalar("SELECT items_json FROM pos_session_draft").as_text();
  };

  // The batch's own longer name is parked.
  ASSERT_TRUE(park(Json::array({line})).ok);
  const auto before = parked();
  EXPECT_EQ(app.invoke("get_pos_session_draft", {{"sessionId", "A"}})["items"][0]["productName"],
            long_name);

  const std::string megabyte(1 << 20, 'x');
  struct Case {
    const char* key;
    std::string text;
    std::string refusal;  // empty: parked
  };
  const std::vector<Case> cases = {
      {"productName", megabyte, "Line 2 product name is longer than 200 characters"},
      {"batchNumber", megabyte, "Line 2 batch number is longer than 200 characters"},
      {"expiry", megabyte, "Line 2 expiry is longer than 200 characters"},
      // Longer than a name and not what the batch carries: another product's, or one more letter.
      {"productName", long_name + "\xE0\xA4\xA8",
       "Line 2 product name is longer than 200 characters"},
      {"batchNumber", long_name, "Line 2 batch number is longer than 200 characters"},
      {"productName", std::string(201, 'P'), "Line 2 product name is longer than 200 characters"},
      // Exactly a name's length, whatever the batch carries.
      {"productName", std::string(200, 'P'), ""},
      {"batchNumber", std::string(200, 'B'), ""},
      {"expiry", std::string(200, 'E'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " of " + std::to_string(c.text.size()) + " bytes");
    Json other = line;
    other[c.key] = c.text;
    const auto answer = park(Json::array({line, other}));
    if (c.refusal.empty()) {
      EXPECT_TRUE(answer.ok) << answer.body;
      ASSERT_TRUE(park(Json::array({line})).ok);
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.body, c.refusal);
    }
    EXPECT_EQ(parked(), before);
  }
  // A line on a batch not on file has no longer text of its own.
  Json gone = line;
  gone["batchId"] = "no-such-batch";
  EXPECT_EQ(park(Json::array({gone})).body, "Line 1 product name is longer than 200 characters");
  EXPECT_EQ(parked(), before);

  // A cart parked by an older build: its lines without the MRP, one of them on a batch since
  // gone with a name longer than the rule takes.
  Json older_gone = line;
  older_gone["batchId"] = "batch-of-an-older-build";
  older_gone["productName"] = std::string(5000, 'N');
  Json older_line = line;
  older_line["gstPercent"] = 12.0;
  const Json older = Json::array({older_line, older_gone});
  data.exec("DELETE FROM pos_session_draft");
  data.exec(
      "INSERT INTO pos_session_draft (singleton_id, session_id, patient_id, doctor_id, "
      "doctor_name, items_json, payment_mode_id) VALUES (1, 'A', NULL, NULL, 'Dr. Rao', ?1, ?2)",
      {older.dump(), kCash});
  const Json restored = app.invoke("get_pos_session_draft", {{"sessionId", "A"}});
  ASSERT_EQ(restored["items"].size(), 2u);
  Json with_mrp = older_line;
  with_mrp["mrp"] = 20.0;
  EXPECT_EQ(restored["items"][0], with_mrp);
  EXPECT_EQ(restored["items"][1], older_gone);
  EXPECT_EQ(restored["doctorName"], "Dr. Rao");
  // Parked again from the counter: the line on file goes back, the one whose batch is gone
  // must be taken off first.
  EXPECT_EQ(park(restored["items"]).body, "Line 2 product name is longer than 200 characters");
  Json kept = Json::array({restored["items"][0]});
  ASSERT_TRUE(park(kept).ok);
  EXPECT_EQ(app.invoke("get_pos_session_draft", {{"sessionId", "A"}})["items"], kept);
}

}  // namespace

namespace {

// A bill line as the point of sale sends it: the price before GST and the GST each to the paisa,
// or, for a line at its MRP, the total quantity × MRP with the GST the rest.
Json pos_line(const std::string& batch_id, std::int64_t qty, double unit_price, double gst,
              std::optional<double> at_mrp = std::nullopt) {
  auto paise = [](double v) { return std::round(v * 100) / 100; };
  // At the MRP the price includes tax: the taxable value is the total ÷ (1 + GST/100).
  const double total = at_mrp ? paise(static_cast<double>(qty) * *at_mrp)
                              : paise(static_cast<double>(qty) * unit_price) +
                                    paise(static_cast<double>(qty) * unit_price * gst / 100);
  const double gross =
      at_mrp ? paise(total / (1 + gst / 100)) : paise(static_cast<double>(qty) * unit_price);
  return {{"batchId", batch_id},        {"quantity", qty},
          {"unitPrice", unit_price},    {"gstPercent", gst},
          {"taxAmount", total - gross}, {"lineTotal", total}};
}

}  // namespace

// MRP is the most a customer may be charged for a unit, tax included. The lookup offers each
// batch at the price before GST that its MRP allows; save_sale refuses a line above it.
TEST_F(PharmacySales, NoLineIsChargedAboveItsBatchMrp) {
  struct Case {
    const char* what;
    double gst;
    double mrp;
    std::optional<double> sale_price;
    double offered;     // salePrice of the lookup
    std::int64_t qty;   // sold at the offered price, as the point of sale sends it
    double line_total;  // what the customer pays for the line
  };
  const std::vector<Case> cases = {
      {"no sale price, 12 %", 12, 22.40, std::nullopt, 20.00, 10, 224.00},
      {"no sale price, 0 %", 0, 10.00, std::nullopt, 10.00, 3, 30.00},
      {"sale price above the MRP, 5 %", 5, 22.40, 25.00, 21.333333, 3, 67.20},
      {"sale price with GST above the MRP, 18 %", 18, 100.00, 90.00, 84.745763, 7, 700.00},
      {"MRP not a whole price before GST, 12 %", 12, 10.00, std::nullopt, 8.928571, 7, 70.00},
      {"sale price below the MRP, 18 %", 18, 22.40, 18.00, 18.00, 5, 106.20},
      {"sale price below the MRP, 12 %", 12, 60.00, 50.00, 50.00, 2, 112.00},
      {"no MRP, 12 %", 12, 0, 80.00, 80.00, 1, 89.60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = data.product(std::string("Drug ") + c.what, c.gst);
    const std::string batch =
        data.batch({p, "M1", "2027-06-30", 20, 5, c.mrp, c.sale_price, "", 0, "", false});
    Json first = app.invoke("get_product_for_billing", {{"productId", p}, {"facilityId", nullptr}});
    EXPECT_DOUBLE_EQ(first["salePrice"].get<double>(), c.offered);
    Json offered = app.invoke("get_product_batches", {{"productId", p}, {"facilityId", nullptr}});
    EXPECT_DOUBLE_EQ(offered[0]["salePrice"].get<double>(), c.offered);

    const bool capped = c.mrp > 0 && c.offered * (1 + c.gst / 100) >= c.mrp - 0.0065;
    Json line = pos_line(batch, c.qty, c.offered, c.gst,
                         capped ? std::optional<double>(c.mrp) : std::nullopt);
    EXPECT_DOUBLE_EQ(line["lineTotal"].get<double>(), c.line_total);
    const std::string id = data.sell({line}, {})["saleId"];
    EXPECT_DOUBLE_EQ(data.detail(id)["items"][0]["lineTotal"].get<double>(), c.line_total);
    EXPECT_EQ(data.stock(batch), 20 - c.qty);
  }

  // 10 units at MRP 22.40 with 12 % GST: GST on top of the MRP (250.88) is refused, naming the
  // line and the MRP, and nothing is written; at the MRP (224.00) the bill saves.
  const std::string p = data.product("Cetirizine 10", 12);
  const std::string ok = data.batch({p, "C1", "2027-06-30", 50, 5, 30, 20.0});
  const std::string batch = data.batch({p, "C2", "2027-06-30", 50, 5, 22.40, std::nullopt});
  const auto bills = data.scalar("SELECT COUNT(*) FROM sales").as_int();
  EXPECT_EQ(app.invoke_error("save_sale", PharmacyData::sale_args({pos_line(ok, 1, 20, 12),
                                                                   pos_line(batch, 10, 22.40, 12)},
                                                                  {PharmacyData::payment(273.28)})),
            "Line 2 (Cetirizine 10, batch C2) is priced above its MRP of 22.40 a unit, tax "
            "included.");
  EXPECT_EQ(data.scalar("SELECT COUNT(*) FROM sales").as_int(), bills);
  EXPECT_EQ(data.stock(ok), 50);
  EXPECT_EQ(data.stock(batch), 50);
  // A price before GST that makes the MRP only with rounding: within a paisa of the line's MRP
  // total is the rounding of a screen; beyond it is above the MRP.
  EXPECT_FALSE(data.sell({pos_line(batch, 10, 20, 12)}, {})["saleId"].is_null());
  Json over = pos_line(batch, 7, 20, 12);
  over["lineTotal"] = 156.81;
  over["taxAmount"] = 16.81;
  EXPECT_FALSE(data.sell({over}, {})["saleId"].is_null());
  over["lineTotal"] = 156.82;
  over["taxAmount"] = 16.82;
  EXPECT_EQ(app.invoke_error("save_sale", PharmacyData::sale_args({over}, {})),
            "Line 1 (Cetirizine 10, batch C2) is priced above its MRP of 22.40 a unit, tax "
            "included.");
  // A unit price above the MRP is refused whatever total is sent with it.
  Json unit = pos_line(batch, 1, 25, 12);
  unit["lineTotal"] = 22.40;
  unit["taxAmount"] = 0;
  // (The bill's own totals agree with the line as sent, so only its price is at fault.)
  EXPECT_EQ(app.invoke_error("save_sale",
                             PharmacyData::sale_args(
                                 {unit}, {}, 0, {{"grossAmount", 22.40}, {"netAmount", 22.40}})),
            "Line 1 (Cetirizine 10, batch C2) is priced above its MRP of 22.40 a unit, tax "
            "included.");
  EXPECT_EQ(data.stock(batch), 33);

  // A parked bill comes back at the price its batch's MRP allows, with the MRP.
  Json item = {{"batchId", batch},    {"productId", p},         {"productName", "Cetirizine 10"},
               {"batchNumber", "C2"}, {"expiry", "2027-06-30"}, {"quantity", 10},
               {"unitPrice", 22.40},  {"gstPercent", 12},       {"stockQty", 33}};
  app.invoke("save_pos_session_draft", {{"sessionId", "W"},
                                        {"patientId", nullptr},
                                        {"doctorId", nullptr},
                                        {"doctorName", ""},
                                        {"items", Json::array({item})},
                                        {"paymentModeId", kCash},
                                        {"paymentAmount", ""},
                                        {"paymentReference", ""}});
  Json parked = app.invoke("get_pos_session_draft", {{"sessionId", "W"}})["items"][0];
  EXPECT_DOUBLE_EQ(parked["unitPrice"].get<double>(), 20.00);
  EXPECT_DOUBLE_EQ(parked["mrp"].get<double>(), 22.40);
}

// A return is refunded to the paisa, as its sale line was charged: 2 × 82.41 with 12 % GST is
// 164.82 + 19.78 = 184.60, back whole in one return or in two, never 184.5984.
TEST_F(PharmacySales, RefundsAreWholePaise) {
  const std::string p = data.product("Pantoprazole 40", 12);
  const std::string batch = data.batch({p, "PN", "2027-06-30", 20, 40, 100, 82.41});
  // Each return sends the line's price and GST rate.
  auto back = [](const std::string& line, std::int64_t qty) {
    return PharmacyData::return_line(line, qty, 82.41, 12);
  };
  for (const std::vector<std::int64_t>& parts :
       {std::vector<std::int64_t>{2}, std::vector<std::int64_t>{1, 1}}) {
    const std::string id = data.sell({pos_line(batch, 2, 82.41, 12)},
                                     {PharmacyData::payment(184.60, kCard)})["saleId"];
    const std::string line = data.detail(id)["items"][0]["saleItemId"];
    EXPECT_DOUBLE_EQ(data.detail(id)["items"][0]["lineTotal"].get<double>(), 184.60);
    double refunded = 0;
    for (std::int64_t qty : parts) {
      Json r = app.invoke("save_sale_return", data.return_args(id, {back(line, qty)}));
      const double refund = r["refundAmount"].get<double>();
      EXPECT_DOUBLE_EQ(refund, std::round(refund * 100) / 100);
      refunded += refund;
    }
    EXPECT_DOUBLE_EQ(refunded, 184.60);
    Json s = data.detail(id)["sale"];
    EXPECT_EQ(s["amountPaid"], 0.0);
    EXPECT_EQ(s["paymentStatus"], "refunded");
    EXPECT_DOUBLE_EQ(s["refundAmount"].get<double>(), 184.60);
  }
  // Lines of a cash bill rounded down to the rupee (net 184.00): the refund is what was paid,
  // in whole paise, and adds up to it over two returns.
  const std::string id =
      data.sell({pos_line(batch, 2, 82.41, 12)}, {PharmacyData::payment(184)}, 0.60)["saleId"];
  const std::string line = data.detail(id)["items"][0]["saleItemId"];
  EXPECT_DOUBLE_EQ(
      app.invoke("save_sale_return", data.return_args(id, {back(line, 1)}))["refundAmount"]
          .get<double>(),
      92.00);
  EXPECT_DOUBLE_EQ(
      app.invoke("save_sale_return", data.return_args(id, {back(line, 1)}))["refundAmount"]
          .get<double>(),
      92.00);
  EXPECT_EQ(data.detail(id)["sale"]["amountPaid"], 0.0);
}

// A return gives back in money only what was paid beyond what the goods kept are worth; on a bill
// not fully paid the rest lowers what is owed. The return stores the money handed back as its
// refund, so the Financials report's collections less its refunds are the drawer.
TEST_F(PharmacySales, ReturnsHandBackOnlyWhatWasPaidAndTheDayCloseAddsUp) {
  const std::string p = data.product("Ondansetron 4", 28);
  const std::string batch = data.batch({p, "ON", "2027-06-30", 100, 10, 60, 23.38});
  const std::string other = data.batch({data.product("Ranitidine", 0), "RN", "2027-06-30", 100});

  // A credit bill of 119.71 returned whole: nothing handed back, nothing owed.
  const std::string credit = data.sell({pos_line(batch, 4, 23.38, 28)}, {})["saleId"];
  std::string line = data.detail(credit)["items"][0]["saleItemId"];
  Json r = app.invoke("save_sale_return",
                      data.return_args(credit, {PharmacyData::return_line(line, 4, 23.38, 28)}));
  EXPECT_EQ(r["refundAmount"], 0.0);
  Json s = data.detail(credit)["sale"];
  EXPECT_EQ(s["paymentStatus"], "refunded");
  EXPECT_EQ(s["amountPaid"], 0.0);
  EXPECT_EQ(s["refundAmount"], 0.0);
  EXPECT_DOUBLE_EQ(s["returnedAmount"].get<double>(), 119.71);

  // A paid bill of 59.85: one unit of two hands back 29.93.
  const std::string paid =
      data.sell({pos_line(batch, 2, 23.38, 28)}, {PharmacyData::payment(59.85)})["saleId"];
  line = data.detail(paid)["items"][0]["saleItemId"];
  r = app.invoke("save_sale_return",
                 data.return_args(paid, {PharmacyData::return_line(line, 1, 23.38, 28)}));
  EXPECT_DOUBLE_EQ(r["refundAmount"].get<double>(), 29.93);

  // Paid 40 of 100: 60 worth back hands back nothing, the last 40 worth hands back the 40.
  const std::string part =
      data.sell({PharmacyData::line(other, 10, 10, 0)}, {PharmacyData::payment(40)})["saleId"];
  line = data.detail(part)["items"][0]["saleItemId"];
  for (const auto& [units, refund] : {std::pair{6, 0.0}, std::pair{4, 40.0}}) {
    r = app.invoke("save_sale_return",
                   data.return_args(part, {PharmacyData::return_line(line, units, 10, 0)}));
    EXPECT_DOUBLE_EQ(r["refundAmount"].get<double>(), refund);
  }

  // Collections 59.85 + 40, refunds 29.93 + 40: the drawer holds 29.92.
  Json f =
      app.invoke("get_pharmacy_financials_report", {{"startDate", nullptr}, {"endDate", nullptr}});
  auto paise = [](const Json& v) { return std::llround(v.get<double>() * 100); };
  EXPECT_EQ(paise(f["totalCollections"]), 9985);
  EXPECT_EQ(paise(f["totalRefunds"]), 6993);
  EXPECT_EQ(paise(f["totalCollections"]) - paise(f["totalRefunds"]), 2992);
  std::int64_t daily_refunds = 0;
  for (const auto& d : f["daily"]) daily_refunds += paise(d["refundAmount"]);
  EXPECT_EQ(daily_refunds, 6993);
}

// The sales history once sent a rate worked out from the line's amounts (12.0009707559762 for a
// 12 % line); a return line keeps the rate its sale line was sold at, whatever rate is sent.
TEST_F(PharmacySales, AReturnLineKeepsItsSaleLinesGstRate) {
  const std::string p = data.product("Azithromycin 500", 12);
  const std::string batch = data.batch({p, "AZ", "2027-06-30", 20, 30, 200, 103.03});
  const std::string id =
      data.sell({pos_line(batch, 3, 103.03, 12)}, {PharmacyData::payment(346.18, kCard)})["saleId"];
  const Json item = data.detail(id)["items"][0];
  EXPECT_EQ(item["gstPercent"], 12.0);
  app.invoke("save_sale_return",
             data.return_args(
                 id, {PharmacyData::return_line(item["saleItemId"], 1, 103.03, 12.0009707559762)}));
  EXPECT_EQ(data.scalar("SELECT gst_percent FROM sale_return_items").as_real(), 12.0);
}

// A bill's lines come back in the order they were rung up, on the bill and on its return form,
// however many are written within one millisecond.
TEST_F(PharmacySales, LinesComeBackInTheOrderTheyWereRungUp) {
  std::vector<std::string> batches;
  for (int i = 0; i < 6; ++i) {
    const std::string p = data.product("Line drug " + std::to_string(i), 12);
    batches.push_back(data.batch({p, "L" + std::to_string(i), "2027-06-30", 1000, 5, 0, 10.0}));
  }
  const std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {3, 0, 5, 1, 4, 2}, {1, 3, 5, 0, 2, 4},
      {4, 2, 0, 5, 3, 1}, {2, 5, 1, 4, 0, 3}, {0, 5, 1, 4, 2, 3}, {5, 0, 4, 1, 3, 2},
      {1, 0, 3, 2, 5, 4}, {4, 5, 2, 3, 0, 1}, {2, 4, 0, 3, 1, 5}, {3, 1, 4, 0, 5, 2}};
  for (const auto& order : orders) {
    std::vector<Json> lines;
    for (int k : order) lines.push_back(pos_line(batches[k], k + 1, 10, 12));
    const std::string id = data.sell(lines, {})["saleId"];
    Json items = data.detail(id)["items"];
    Json form =
        app.invoke("get_sale_for_return", {{"billNumber", data.detail(id)["sale"]["billNumber"]}});
    ASSERT_EQ(items.size(), order.size());
    ASSERT_EQ(form["items"].size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(items[i]["batchNumber"], "L" + std::to_string(order[i])) << "bill line " << i;
      EXPECT_EQ(items[i]["quantity"], order[i] + 1) << "bill line " << i;
      EXPECT_EQ(form["items"][i]["qtySold"], order[i] + 1) << "return form line " << i;
    }
  }
}
