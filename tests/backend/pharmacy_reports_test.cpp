// The pharmacy reports on one fixed month of business: purchases, stock value and expiry,
// day-by-day financials, and the narcotics and schedule-drug registers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>

#include "pharmacy_sales_fixture.h"
#include "time_zone.h"

using kalvix::testing::Json;
using kalvix::testing::kCard;
using kalvix::testing::kCash;
using kalvix::testing::kUpi;
using kalvix::testing::PharmacyData;
using kalvix::testing::TestApp;

namespace {

class PharmacyReports : public ::testing::Test {
 protected:
  TestApp app;
  PharmacyData data{app};
  const Json march = {{"startDate", "2026-03-01"}, {"endDate", "2026-03-31"}};

  std::string supplier(const std::string& id, const std::string& name) {
    data.exec("INSERT INTO suppliers (id, name) VALUES (?1, ?2)", {id, name});
    return id;
  }
  // Days on the installation's own calendar, the one expiry is counted on.
  std::string days_from_today(int days) {
    return data.scalar("SELECT date('now', 'localtime', ?1)", {std::to_string(days) + " days"})
        .as_text();
  }
  // Moves a bill, its payments and its returns to the given instant.
  void date_sale(const std::string& sale_id, const std::string& at) {
    data.exec("UPDATE sales SET bill_date = ?2 WHERE id = ?1", {sale_id, at});
    data.exec("UPDATE sale_payments SET created_at = ?2 WHERE sale_id = ?1", {sale_id, at});
  }

  // The month: four receipts in March (one paid, one part-paid, one unpaid, one paid by a
  // supplier credit), an opening-stock receipt, a voided receipt, a February receipt; four
  // bills (one voided after a return), a customer return and a supplier return.
  void SetUp() override {
    const std::string s1 = supplier("s1", "Medline");
    const std::string s2 = supplier("s2", "Medline");
    const std::string s3 = supplier("s3", "Apex");
    para = data.product("Paracetamol 500", 12, {{"drugSchedule", "H"}});
    tramadol = data.product("Tramadol 50", 12, {{"drugSchedule", "H1"}, {"isNarcotic", true}});
    codeine = data.product("Codeine Syrup", 0);
    data.exec("UPDATE products SET drug_schedule = 'x' WHERE id = ?1", {codeine});
    vitamin = data.product("Vitamin C", 0);
    watch = data.product("Watch Drops", 0);
    data.product("Empty Shelf", 0);
    const std::string old = data.product("Old Stock", 0);

    p1 = data.purchase({s1, "2026-03-05", "M-1", 1000});
    p2 = data.purchase({s2, "2026-03-10", "M-2", 500});
    p3 = data.purchase({s3, "2026-03-20", "A-1", 300});
    p4 = data.purchase({std::nullopt, "2026-03-25", "L-1", 100});
    const std::string open = data.purchase({std::nullopt, "2026-03-12", "OPEN", 0, true});
    const std::string voided = data.purchase({std::nullopt, "2026-03-15", "V-1", 75, false, true});
    const std::string feb = data.purchase({s1, "2026-02-20", "M-0", 200});
    data.exec(
        "INSERT INTO purchase_payments (id, purchase_id, payment_mode_id, "
        "payment_mode_name, amount, payment_date) VALUES ('pp1', ?1, 'cash', 'Cash', 1000, "
        "'2026-03-05'), ('pp2', ?2, 'cash', 'Cash', 200, '2026-03-10')",
        {p1, p2});
    data.exec(
        "INSERT INTO supplier_credits (id, supplier_id, source_type, original_amount, "
        "remaining_amount, status) VALUES ('cr1', 's3', 'manual', 100, 0, 'used')");
    data.exec(
        "INSERT INTO supplier_credit_applications (id, credit_id, purchase_id, amount) "
        "VALUES ('ca1', 'cr1', ?1, 99.995)",
        {p4});

    para1 = data.batch({para, "PARA1", "2028-12-31", 100, 2, 6, 5.0, p1});
    tr1 = data.batch({tramadol, "TR1", "2028-12-31", 50, 10, 25, 20.0, p2, 5});
    data.exec("UPDATE purchase_items SET current_quantity = 55 WHERE id = ?1", {tr1});
    tr0 = data.batch({tramadol, "TR0", "2028-12-31", 20, 10, 25, 20.0, feb});
    trv = data.batch({tramadol, "TRV", "2028-12-31", 5, 10, 25, 20.0, voided});
    data.exec("UPDATE purchase_items SET current_quantity = 0 WHERE id = ?1", {trv});
    cd1 = data.batch({codeine, "CD1", "2028-12-31", 10, 30, 60, 50.0, p3});
    data.batch({vitamin, "VIT1", "2028-12-31", 40, 1, 3, 3.0, open});
    data.batch({old, "OLD1", "2028-12-31", 10, 1, 3, 3.0, open});
    data.exec("UPDATE products SET archived_at = '2026-03-01T00:00:00.000Z' WHERE id = ?1", {old});
    for (int days : {-1, 30, 31, 180, 181}) {
      data.batch({watch, "W" + std::to_string(days), days_from_today(days), 1, 1, 2, 2.0, open});
    }
    data.batch({watch, "WZERO", days_from_today(10), 0, 1, 2, 2.0, open});

    const std::string anil = data.patient("Anil");
    // 11 March: 10 Paracetamol at 5 and 2 Tramadol at 20, with 12 % GST: 100.8 in cash.
    s1_id = data.sell({PharmacyData::line(para1, 10, 5), PharmacyData::line(tr1, 2, 20)},
                      {PharmacyData::payment(100.8)}, 0, {{"patientId", anil}})["saleId"];
    date_sale(s1_id, "2026-03-11T10:00:00.000Z");
    // 21 March: 3 Codeine at 50 to a walk-in, by UPI.
    s2_id = data.sell({PharmacyData::line(cd1, 3, 50, 0)},
                      {PharmacyData::payment(150, kUpi)})["saleId"];
    date_sale(s2_id, "2026-03-21T10:00:00.000Z");
    // 12 March: 1 Tramadol of the February batch, by card.
    s3_id = data.sell({PharmacyData::line(tr0, 1, 20, 0)},
                      {PharmacyData::payment(20, kCard)})["saleId"];
    date_sale(s3_id, "2026-03-12T09:00:00.000Z");
    // 12 March: 4 Paracetamol in cash, one comes back the same day, then the bill is voided.
    s4_id = data.sell({PharmacyData::line(para1, 4, 5, 0)}, {PharmacyData::payment(20)})["saleId"];
    date_sale(s4_id, "2026-03-12T11:00:00.000Z");
    const std::string s4_line = data.detail(s4_id)["items"][0]["saleItemId"];
    const std::string r2 = app.invoke(
        "save_sale_return",
        data.return_args(s4_id, {PharmacyData::return_line(s4_line, 1, 5, 0)}))["returnId"];
    data.exec("UPDATE sale_returns SET created_at = '2026-03-12T12:00:00.000Z' WHERE id = ?1",
              {r2});
    app.invoke("void_sale", {{"saleId", s4_id}, {"voidReason", "Entered twice"}});
    // 13 March: one Tramadol of the first bill comes back.
    std::string tr_line;
    const Json s1_detail = data.detail(s1_id);
    for (const auto& item : s1_detail["items"]) {
      if (item["productName"] == "Tramadol 50") tr_line = item["saleItemId"];
    }
    const std::string r1 = app.invoke(
        "save_sale_return",
        data.return_args(s1_id, {PharmacyData::return_line(tr_line, 1, 20)}))["returnId"];
    data.exec("UPDATE sale_returns SET created_at = '2026-03-13T08:00:00.000Z' WHERE id = ?1",
              {r1});
    // 14 March: two Tramadol of TR1 go back to the supplier.
    data.exec(
        "INSERT INTO purchase_returns (id, return_number, purchase_id, created_at) VALUES "
        "('pr1', 'PRT/2026/03/0001', ?1, '2026-03-14T10:00:00.000Z')",
        {p2});
    data.exec(
        "INSERT INTO purchase_return_items (id, purchase_return_id, purchase_item_id, "
        "quantity, unit_cost) VALUES ('pri1', 'pr1', ?1, 2, 10)",
        {tr1});
    data.exec("UPDATE purchase_items SET current_quantity = current_quantity - 2 WHERE id = ?1",
              {tr1});
  }

  std::string para, tramadol, codeine, vitamin, watch;
  std::string p1, p2, p3, p4;
  std::string para1, tr1, tr0, trv, cd1;
  std::string s1_id, s2_id, s3_id, s4_id;
};

TEST_F(PharmacyReports, StockFiguresAfterTheMonth) {
  EXPECT_EQ(data.stock(para1), 90);  // 100 − 10 − 4 + 1 returned + 3 back by the void
  EXPECT_EQ(data.stock(tr1), 52);    // 55 − 2 sold + 1 returned − 2 to the supplier
  EXPECT_EQ(data.stock(tr0), 19);
  EXPECT_EQ(data.stock(cd1), 7);
}

TEST_F(PharmacyReports, Purchases) {
  Json r = app.invoke("get_purchases_report_lite", march);
  std::vector<std::string> rows;
  for (const auto& p : r["purchases"]) {
    rows.push_back(p["invoiceDate"].get<std::string>() + " " +
                   p["supplierName"].get<std::string>() + " " +
                   p["invoiceNumber"].get<std::string>() + " " +
                   p["paymentStatus"].get<std::string>() + " " + p["totalAmount"].dump());
  }
  EXPECT_EQ(rows,
            (std::vector<std::string>{
                "2026-03-25 No supplier L-1 paid 100.0", "2026-03-20 Apex A-1 pending 300.0",
                "2026-03-10 Medline M-2 partial 500.0", "2026-03-05 Medline M-1 paid 1000.0"}));
  EXPECT_EQ(r["supplierBreakdown"],
            (Json::array(
                {{{"supplierName", "Medline"}, {"totalSpend", 1500.0}, {"invoiceCount", 2}},
                 {{"supplierName", "Apex"}, {"totalSpend", 300.0}, {"invoiceCount", 1}},
                 {{"supplierName", "No supplier"}, {"totalSpend", 100.0}, {"invoiceCount", 1}}})));
  EXPECT_EQ(r["totalSpend"], 1900.0);
  EXPECT_EQ(r["pendingCount"], 2);
  EXPECT_EQ(r["invoiceCount"], 4);
  EXPECT_EQ(r["purchases"][0]["grnNumber"], "GRN-" + p4);

  // Open bounds: every purchase that is neither opening stock nor void.
  EXPECT_EQ(app.invoke("get_purchases_report_lite",
                       {{"startDate", nullptr}, {"endDate", nullptr}})["invoiceCount"],
            5);
  EXPECT_EQ(app.invoke("get_purchases_report_lite", {{"startDate", "not a date"}})["invoiceCount"],
            0);
}

// The legacy sales import's placeholder receipt (total 0, nothing to pay) is listed, but no
// payment is pending on it: "Pending / Partial" counts the GRNs that still owe their supplier.
TEST_F(PharmacyReports, APurchaseOfNothingIsNotPaymentPending) {
  Json imported = app.invoke("import_legacy_sales_history", {{"input",
                                                              {{"invoices",
                                                                {{{"invoiceNumber", "OLD-1"},
                                                                  {"invoiceDate", "2026-03-12"},
                                                                  {"totalAmount", 56},
                                                                  {"items",
                                                                   {{{"productName", "Old Syrup"},
                                                                     {"quantity", 1},
                                                                     {"amount", 56},
                                                                     {"gstAmount", 6}}}}}}}}}});
  ASSERT_EQ(imported["historicalBatchesCreated"], 1);
  Json r = app.invoke("get_purchases_report_lite", march);
  std::vector<std::string> placeholder;
  for (const auto& p : r["purchases"]) {
    if (p["invoiceNumber"] == "Legacy sales history") placeholder.push_back(p["paymentStatus"]);
  }
  EXPECT_EQ(placeholder, std::vector<std::string>{"pending"});
  EXPECT_EQ(r["invoiceCount"], 5);
  EXPECT_EQ(r["pendingCount"], 2);  // Apex A-1 and Medline M-2, as before the import
}

TEST_F(PharmacyReports, InventoryValuesStockAndWatchesExpiry) {
  Json r = app.invoke("get_inventory_report_lite");
  std::vector<std::string> stock;
  for (const auto& s : r["stockValue"]) {
    stock.push_back(s["productName"].get<std::string>() + " " + s["totalQty"].dump() + " " +
                    s["stockValue"].dump());
  }
  EXPECT_EQ(stock, (std::vector<std::string>{"Tramadol 50 71 710.0", "Codeine Syrup 7 210.0",
                                             "Paracetamol 500 90 180.0", "Vitamin C 40 40.0",
                                             "Watch Drops 5 5.0", "Empty Shelf 0 0.0"}));
  EXPECT_EQ(r["totalStockValue"], 1145.0);
  std::vector<std::string> watch_rows;
  for (const auto& w : r["expiryWatch"]) {
    watch_rows.push_back(w["batchNumber"].get<std::string>() + " " + w["tier"].get<std::string>());
  }
  EXPECT_EQ(watch_rows, (std::vector<std::string>{"W-1 critical", "W30 critical", "W31 warning",
                                                  "W180 warning"}));
  EXPECT_EQ(r["expiryCriticalCount"], 2);
  EXPECT_EQ(r["expiryWarningCount"], 2);
  EXPECT_EQ(r["expiryWatch"][0]["qty"], 1);
  EXPECT_EQ(r["expiryWatch"][0]["expiryDate"], days_from_today(-1));
}

// The expiry watch counts days from the clinic's own day, whatever the hour.
TEST(PharmacyReportsExpiry, TheWatchCountsFromTheClinicsDay) {
  for (const auto& zone : kalvix::testing::kDayApartZones) {
    SCOPED_TRACE(zone.tz);
    kalvix::testing::ZoneGuard guard(zone.tz);
    TestApp app;
    PharmacyData data{app};
    const std::string product = data.product("Watch Drops");
    for (int days : {30, 31, 180, 181}) {
      data.batch({product, "W" + std::to_string(days), kalvix::testing::zone_day(zone, days), 1});
    }
    const Json report = app.invoke("get_inventory_report_lite");
    std::vector<std::string> rows;
    for (const auto& w : report["expiryWatch"]) {
      rows.push_back(w["batchNumber"].get<std::string>() + " " + w["tier"].get<std::string>());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"W30 critical", "W31 warning", "W180 warning"}));
  }
}

TEST_F(PharmacyReports, FinancialsByDayWithRefundsProfitAndCollections) {
  Json r = app.invoke("get_pharmacy_financials_report", march);
  EXPECT_EQ(r["daily"], (Json::array({
                            {{"date", "2026-03-11"},
                             {"salesAmount", 100.8},
                             {"refundAmount", 0.0},
                             {"profitAmount", 50.0}},
                            {{"date", "2026-03-12"},
                             {"salesAmount", 20.0},
                             {"refundAmount", 5.0},
                             {"profitAmount", 10.0}},
                            {{"date", "2026-03-13"},
                             {"salesAmount", 0.0},
                             {"refundAmount", 22.4},
                             {"profitAmount", -10.0}},
                            {{"date", "2026-03-21"},
                             {"salesAmount", 150.0},
                             {"refundAmount", 0.0},
                             {"profitAmount", 60.0}},
                        })));
  EXPECT_EQ(r["collectionsByMode"], (Json::array({{{"paymentMode", "UPI"}, {"amount", 150.0}},
                                                  {{"paymentMode", "Cash"}, {"amount", 100.8}},
                                                  {{"paymentMode", "Card"}, {"amount", 20.0}}})));
  EXPECT_EQ(r["totalSales"], 270.8);
  EXPECT_EQ(r["totalRefunds"], 27.4);
  EXPECT_EQ(r["totalProfit"], 110.0);
  EXPECT_EQ(r["totalCollections"], 270.8);

  // A day with only a return, on its own; a period without business.
  Json one = app.invoke("get_pharmacy_financials_report",
                        {{"startDate", "2026-03-13"}, {"endDate", "2026-03-13"}});
  EXPECT_EQ(one["daily"].size(), 1u);
  EXPECT_TRUE(one["collectionsByMode"].empty());
  Json none = app.invoke("get_pharmacy_financials_report",
                         {{"startDate", "2025-01-01"}, {"endDate", "2025-01-31"}});
  EXPECT_TRUE(none["daily"].empty());
  EXPECT_EQ(none["totalSales"], 0.0);
  EXPECT_EQ(app.invoke("get_pharmacy_financials_report", Json::object())["totalSales"], 270.8);
}

// The pharmacy dashboard's "Today's revenue" is the Financials report of the installation's own
// day: its sales less its refunds. A day of a clinic in India (UTC+5:30) with a voided bill, a
// return, a bill made at 01:30 that night (still the day before in UTC) and one at 00:30 the
// next night (still the same day in UTC).
TEST_F(PharmacyReports, TodaysRevenueIsTheFinancialsOfTheLocalDay) {
  const kalvix::testing::IndiaTime india;
  const std::string p = data.product("Cough Syrup", 12);
  const std::string batch = data.batch({p, "CS", "2027-06-30", 50, 40, 200, 100.0});
  auto bill = [&](std::int64_t qty, const std::string& at) {
    const double total = static_cast<double>(qty) * 112;
    const std::string id = data.sell({PharmacyData::line(batch, qty, 100)},
                                     {PharmacyData::payment(total, kCard)})["saleId"];
    date_sale(id, at);
    return id;
  };
  bill(2, "2026-04-10T06:00:00.000Z");  // 11:30 on the 10th: 224
  const std::string voided = bill(1, "2026-04-10T07:00:00.000Z");
  app.invoke("void_sale", {{"saleId", voided}, {"voidReason", "wrong patient"}});
  const std::string returned = bill(1, "2026-04-10T08:00:00.000Z");  // 112, all of it back
  const std::string line = data.detail(returned)["items"][0]["saleItemId"];
  const std::string ret =
      app.invoke("save_sale_return",
                 data.return_args(returned, {PharmacyData::return_line(line, 1, 100)}))["returnId"];
  data.exec("UPDATE sale_returns SET created_at = '2026-04-10T09:00:00.000Z' WHERE id = ?1", {ret});
  bill(1, "2026-04-09T20:00:00.000Z");  // 01:30 on the 10th: 112
  bill(3, "2026-04-10T19:00:00.000Z");  // 00:30 on the 11th

  Json day = app.invoke("get_pharmacy_financials_report",
                        {{"startDate", "2026-04-10"}, {"endDate", "2026-04-10"}});
  EXPECT_EQ(day["totalSales"], 448.0);
  EXPECT_EQ(day["totalRefunds"], 112.0);
  ASSERT_EQ(day["daily"].size(), 1u);
  EXPECT_EQ(day["daily"][0]["date"], "2026-04-10");
  EXPECT_EQ(day["collectionsByMode"],
            (Json::array({{{"paymentMode", "Card"}, {"amount", 448.0}}})));
  // Revenue of the day: 448 of sales less 112 refunded.
  EXPECT_EQ(day["totalSales"].get<double>() - day["totalRefunds"].get<double>(), 336.0);
  Json next = app.invoke("get_pharmacy_financials_report",
                         {{"startDate", "2026-04-11"}, {"endDate", "2026-04-11"}});
  EXPECT_EQ(next["totalSales"], 336.0);
}

// The narcotics and schedule-drug registers place each bill and return on the installation's
// own day, as Financials does: in India a bill made at 02:00 on the 15th has the 14th as its
// UTC date. The receipt's invoice date is a day as typed and is taken as it stands.
TEST_F(PharmacyReports, RegistersPlaceBillsAndReturnsOnTheLocalDay) {
  const kalvix::testing::IndiaTime india;
  const std::string dec = data.purchase({std::nullopt, "2026-12-15", "D-1", 500});
  const std::string batch = data.batch({tramadol, "TRD", "2028-12-31", 40, 10, 25, 20.0, dec});
  std::map<std::string, std::string> bills;
  for (const auto& [qty, at] : std::vector<std::pair<int, std::string>>{
           {1, "2026-12-14T18:29:59.000Z"},     // 23:59:59 on the 14th
           {2, "2026-12-14T20:30:00.000Z"},     // 02:00 on the 15th
           {4, "2026-12-15T18:29:59.000Z"},     // 23:59:59 on the 15th
           {8, "2026-12-15T18:30:00.000Z"}}) {  // 00:00 on the 16th
    const std::string id = data.sell({PharmacyData::line(batch, qty, 20, 0)},
                                     {PharmacyData::payment(20.0 * qty)})["saleId"];
    date_sale(id, at);
    bills[at] = id;
  }
  const std::string early = bills["2026-12-14T20:30:00.000Z"];
  const std::string line = data.detail(early)["items"][0]["saleItemId"];
  const std::string ret =
      app.invoke("save_sale_return",
                 data.return_args(early, {PharmacyData::return_line(line, 1, 20, 0)}))["returnId"];
  data.exec("UPDATE sale_returns SET created_at = '2026-12-14T20:45:00.000Z' WHERE id = ?1", {ret});
  data.exec(
      "INSERT INTO purchase_returns (id, return_number, purchase_id, created_at) VALUES "
      "('prd', 'PRT/2026/12/0001', ?1, '2026-12-14T19:00:00.000Z')",
      {dec});
  data.exec(
      "INSERT INTO purchase_return_items (id, purchase_return_id, purchase_item_id, quantity, "
      "unit_cost) VALUES ('prid', 'prd', ?1, 1, 10)",
      {batch});

  const Json day = {{"startDate", "2026-12-15"}, {"endDate", "2026-12-15"}};
  Json narcotics = app.invoke("get_narcotics_movement_report", day);
  ASSERT_EQ(narcotics["rows"].size(), 1u);
  EXPECT_EQ(narcotics["rows"][0]["invoiceDate"], "2026-12-15");
  EXPECT_EQ(narcotics["rows"][0]["soldQty"], 6);
  EXPECT_EQ(narcotics["rows"][0]["customerReturnedQty"], 1);
  EXPECT_EQ(narcotics["rows"][0]["purchaseReturnedQty"], 1);

  Json schedule = app.invoke("get_schedule_drug_report", day);
  std::vector<std::string> rows;
  for (const auto& m : schedule["rows"]) {
    rows.push_back(m["movementType"].get<std::string>() + " " + m["date"].get<std::string>());
  }
  // Newest first by the stored date text: the day of the receipt sorts before its instants.
  EXPECT_EQ(rows, (std::vector<std::string>{"sale 2026-12-15T18:29:59.000Z", "purchase 2026-12-15",
                                            "sale 2026-12-14T20:30:00.000Z"}));
}

TEST_F(PharmacyReports, NarcoticsRegisterForTheMonth) {
  Json r = app.invoke("get_narcotics_movement_report", march);
  EXPECT_EQ(r["rows"], (Json::array({
                           {{"productName", "Codeine Syrup"},
                            {"batchNumber", "CD1"},
                            {"invoiceDate", "2026-03-20"},
                            {"inwardQty", 10},
                            {"purchaseReturnedQty", 0},
                            {"soldQty", 3},
                            {"customerReturnedQty", 0},
                            {"closingQty", 7},
                            {"supplierName", "Apex"}},
                           {{"productName", "Tramadol 50"},
                            {"batchNumber", "TRV"},
                            {"invoiceDate", "2026-03-15"},
                            {"inwardQty", 5},
                            {"purchaseReturnedQty", 0},
                            {"soldQty", 0},
                            {"customerReturnedQty", 0},
                            {"closingQty", 0},
                            {"supplierName", "No supplier"}},
                           {{"productName", "Tramadol 50"},
                            {"batchNumber", "TR1"},
                            {"invoiceDate", "2026-03-10"},
                            {"inwardQty", 55},
                            {"purchaseReturnedQty", 2},
                            {"soldQty", 2},
                            {"customerReturnedQty", 1},
                            {"closingQty", 52},
                            {"supplierName", "Medline"}},
                       })));
  EXPECT_EQ(r["inwardTotal"], 70);
  EXPECT_EQ(r["returnedTotal"], 3);
  EXPECT_EQ(r["closingTotal"], 59);

  // Movements outside the period do not count; a batch received before it is not listed.
  Json late = app.invoke("get_narcotics_movement_report",
                         {{"startDate", "2026-03-14"}, {"endDate", "2026-03-31"}});
  ASSERT_EQ(late["rows"].size(), 2u);
  Json feb = app.invoke("get_narcotics_movement_report",
                        {{"startDate", "2026-02-01"}, {"endDate", "2026-02-28"}});
  ASSERT_EQ(feb["rows"].size(), 1u);
  EXPECT_EQ(feb["rows"][0]["batchNumber"], "TR0");
  EXPECT_EQ(feb["rows"][0]["soldQty"], 0);
  EXPECT_EQ(feb["rows"][0]["closingQty"], 19);
}

TEST_F(PharmacyReports, ScheduleRegisterMergesPurchasesAndSalesNewestFirst) {
  Json r = app.invoke("get_schedule_drug_report", march);
  std::vector<std::string> rows;
  for (const auto& m : r["rows"]) {
    rows.push_back(m["movementType"].get<std::string>() + " " +
                   m["productName"].get<std::string>() + " " + m["partyName"].get<std::string>() +
                   " " + m["reference"].get<std::string>().substr(0, 3) + " " +
                   m["quantity"].dump() + "/" + m["currentStock"].dump());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "sale Codeine Syrup Walk-in / unlinked PRM 3/7",
                      "purchase Codeine Syrup Apex A-1 10/7",
                      "purchase Tramadol 50 No supplier V-1 5/0",
                      "sale Tramadol 50 Walk-in / unlinked PRM 1/19",
                      "sale Paracetamol 500 Anil PRM 10/90",
                      "sale Tramadol 50 Anil PRM 2/52",
                      "purchase Tramadol 50 Medline M-2 55/52",
                      "purchase Paracetamol 500 Medline M-1 100/90",
                  }));
  EXPECT_EQ(r["scheduleHCount"], 2);
  EXPECT_EQ(r["scheduleH1Count"], 4);
  EXPECT_EQ(r["scheduleXCount"], 2);
  EXPECT_EQ(r["rows"][0]["drugSchedule"], "x");
  EXPECT_EQ(r["rows"][0]["date"], "2026-03-21T10:00:00.000Z");

  // A schedule cleared after the sale takes the product out of every period.
  data.exec("UPDATE products SET drug_schedule = NULL WHERE id = ?1", {para});
  EXPECT_EQ(app.invoke("get_schedule_drug_report", march)["scheduleHCount"], 0);
}

// Read a page at a time, the register is the same rows in the same order, whatever the page size,
// with the counts of all of it on every page (by schedule, and its rows of each kind): through
// equal date texts of a purchase and a sale, and two batches of one product on one receipt.
TEST_F(PharmacyReports, ScheduleRegisterReadByPagesIsTheWholeRegister) {
  data.exec("UPDATE sales SET bill_date = '2026-03-10' WHERE id = ?1", {s3_id});
  data.batch({tramadol, "TR2", "2028-12-31", 7, 10, 25, 20.0, p2});
  for (const Json& period : {march, Json::object()}) {
    const Json whole = app.invoke("get_schedule_drug_report", period);
    ASSERT_GE(whole["rows"].size(), 9u);
    std::int64_t purchases = 0, sales = 0;
    for (const auto& r : whole["rows"]) ++(r["movementType"] == "purchase" ? purchases : sales);
    ASSERT_GT(purchases, 0);
    ASSERT_GT(sales, 0);
    for (int limit : {1, 2, 3, 100}) {
      SCOPED_TRACE(period.dump() + " limit " + std::to_string(limit));
      Json args = period;
      args["limit"] = limit;
      Json rows = Json::array();
      for (int pages = 0; pages < 50; ++pages) {
        const Json page = app.invoke("get_schedule_drug_report", args);
        for (const char* count : {"scheduleHCount", "scheduleH1Count", "scheduleXCount"}) {
          EXPECT_EQ(page[count], whole[count]) << count;
        }
        EXPECT_EQ(page["purchaseCount"], purchases);
        EXPECT_EQ(page["saleCount"], sales);
        EXPECT_LE(page["rows"].size(), static_cast<std::size_t>(limit));
        for (const auto& r : page["rows"]) rows.push_back(r);
        if (page["next"].is_null()) break;
        args["after"] = page["next"];
      }
      EXPECT_EQ(rows, whole["rows"]);
    }
  }
  EXPECT_EQ(app.invoke_error("get_schedule_drug_report", {{"limit", 0}}),
            "limit must be at least 1");
  const Json cursor = {
      {"date", "2026-03-10"}, {"movementType", "sale"}, {"productName", "x"}, {"id", "x"}};
  EXPECT_EQ(app.invoke_error("get_schedule_drug_report", {{"after", cursor}}),
            "after goes with limit");
  Json odd = cursor;
  odd["movementType"] = "return";
  EXPECT_EQ(app.invoke_error("get_schedule_drug_report", {{"limit", 5}, {"after", odd}}),
            "movementType must be purchase or sale");
}

// The expiry watch read a page at a time is the whole watch, with the counts of all of it on every
// page; the stock value is whole on every page.
TEST_F(PharmacyReports, ExpiryWatchReadByPagesIsTheWholeWatch) {
  // Two batches expiring the same day, of products of one name: the order goes on by batch.
  const std::string twin = data.product("Watch Drops Twin", 0);
  data.exec("UPDATE products SET name = 'Watch Drops' WHERE id = ?1", {twin});
  data.batch({twin, "TWIN", days_from_today(30), 3, 1, 2, 2.0, p1});
  data.batch({watch, "W30B", days_from_today(30), 2, 1, 2, 2.0, p1});
  const Json whole = app.invoke("get_inventory_report_lite");
  ASSERT_GE(whole["expiryWatch"].size(), 6u);
  for (int limit : {1, 2, 5, 100}) {
    SCOPED_TRACE(limit);
    Json args = {{"expiryLimit", limit}};
    Json rows = Json::array();
    for (int pages = 0; pages < 20; ++pages) {
      const Json page = app.invoke("get_inventory_report_lite", args);
      EXPECT_EQ(page["stockValue"], whole["stockValue"]);
      EXPECT_EQ(page["totalStockValue"], whole["totalStockValue"]);
      EXPECT_EQ(page["expiryCriticalCount"], whole["expiryCriticalCount"]);
      EXPECT_EQ(page["expiryWarningCount"], whole["expiryWarningCount"]);
      EXPECT_LE(page["expiryWatch"].size(), static_cast<std::size_t>(limit));
      for (const auto& r : page["expiryWatch"]) rows.push_back(r);
      if (page["expiryNext"].is_null()) break;
      args["expiryAfter"] = page["expiryNext"];
    }
    EXPECT_EQ(rows, whole["expiryWatch"]);
  }
  EXPECT_EQ(app.invoke_error("get_inventory_report_lite", {{"expiryLimit", 0}}),
            "expiryLimit must be at least 1");
  EXPECT_EQ(app.invoke_error(
                "get_inventory_report_lite",
                {{"expiryAfter", {{"day", "2026-01-01"}, {"productName", "x"}, {"batchKey", 1}}}}),
            "expiryAfter goes with expiryLimit");
}

TEST_F(PharmacyReports, AnEmptyDatabaseGivesEmptyReports) {
  TestApp empty;
  Json inv = empty.invoke("get_inventory_report_lite");
  EXPECT_TRUE(inv["stockValue"].empty());
  EXPECT_EQ(inv["totalStockValue"], 0.0);
  Json pur = empty.invoke("get_purchases_report_lite", Json::object());
  EXPECT_EQ(pur["invoiceCount"], 0);
  EXPECT_EQ(empty.invoke("get_narcotics_movement_report", Json::object())["inwardTotal"], 0);
  EXPECT_TRUE(empty.invoke("get_schedule_drug_report", Json::object())["rows"].empty());
}

}  // namespace
