// Goods receipt, the purchase list and void, supplier payments, credits and returns: stock and
// money read back after every step, refusals that change nothing, concurrent payments.
#include <gtest/gtest.h>

#include <future>

#include "procurement_fixture.h"
#include "store/batches.h"
#include "support/money.h"
#include "support/periods.h"
#include "support/time.h"
#include "time_zone.h"

using kalvix::testing::batch_ids;
using kalvix::testing::batch_stock;
using kalvix::testing::count_rows;
using kalvix::testing::grn_args;
using kalvix::testing::grn_line;
using kalvix::testing::Json;
using kalvix::testing::make_product;
using kalvix::testing::make_supplier;
using kalvix::testing::receive;
using kalvix::testing::TestApp;

namespace {

// Everything a refused command must leave as it was: row counts of every table procurement
// writes, the stock, the money, the credits' remainders, the audit trail and the counters.
std::string snapshot(TestApp& app) {
  // One statement reads all the figures, so two snapshots compare as plain strings. COALESCE
  // matters because GROUP_CONCAT over no rows gives NULL, and NULL joined with || would turn the
  // whole string into NULL, making snapshots equal whatever changed.
  auto conn = app.pool().acquire();
  return conn
      ->scalar(
          "SELECT (SELECT COUNT(*) FROM purchases) || '|' || "
          "(SELECT COUNT(*) FROM purchases WHERE is_void = 1) || '|' || "
          "(SELECT COUNT(*) FROM purchase_items) || '|' || "
          "(SELECT COALESCE(SUM(current_quantity), 0) FROM purchase_items) || '|' || "
          "(SELECT COALESCE(GROUP_CONCAT(current_quantity), '') FROM purchase_items) || '|' || "
          "(SELECT COUNT(*) || ':' || COALESCE(SUM(amount), 0) FROM purchase_payments) || '|' || "
          "(SELECT COUNT(*) FROM purchase_returns) || '|' || "
          "(SELECT COUNT(*) FROM purchase_return_items) || '|' || "
          "(SELECT COALESCE(GROUP_CONCAT(remaining_amount || status), '') FROM supplier_credits) "
          "|| '|' || (SELECT COUNT(*) FROM supplier_credit_applications) || '|' || "
          "(SELECT COUNT(*) FROM supplier_credit_refunds) || '|' || "
          "(SELECT COUNT(*) FROM audit_events) || '|' || "
          "(SELECT COUNT(*) FROM audit_context) || '|' || "
          "(SELECT COALESCE(GROUP_CONCAT(counter_key || '=' || next_value), '') FROM counters)")
      .as_text();
}

// "action actor reason" of the entity's audit events in order, NULLs as "-".
std::vector<std::string> audit_trail(TestApp& app, const std::string& entity) {
  // A NULL reason and a reason stored as "-" would read the same here. Ordering by seq lets
  // callers take back() as the latest event of the entity.
  auto conn = app.pool().acquire();
  std::vector<std::string> out;
  for (const auto& r : conn->fetch_all(
           "SELECT action, COALESCE(actor, '-'), COALESCE(reason, '-') FROM audit_events "
           "WHERE entity = ?1 ORDER BY seq",
           {entity})) {
    out.push_back(r[0].as_text() + " " + r[1].as_text() + " " + r[2].as_text());
  }
  return out;
}

// The "purchase" object is copied out of the temporary answer, so callers may keep it while
// further commands run. It is a picture of that moment and has to be read again after a change.
Json purchase_summary(TestApp& app, const std::string& purchase_id) {
  return app.invoke("get_purchase_detail", {{"purchaseId", purchase_id}})["purchase"];
}

double pending_dues(TestApp& app, const std::string& supplier_name) {
  // The search may match more than one supplier, so the row is picked by its exact name and the
  // position in the answer does not matter.
  for (const auto& row : app.invoke("list_suppliers_directory", {{"search", supplier_name}})) {
    if (row["name"] == supplier_name) return row["pendingDues"].get<double>();
  }
  // ADD_FAILURE records the failure and carries on, which a function with a return value needs,
  // since the ASSERT macros can only be used where void is returned. The -1 after it matches none
  // of the dues the tests expect.
  ADD_FAILURE() << "supplier not listed: " << supplier_name;
  return -1;
}

// Stock is read through the product screen's command and not from the tables, so the sum over the
// product's batches is checked as a user would see it. The figure is in base units: two packs of
// 10 read as 20.
std::int64_t inventory_stock(TestApp& app, const std::string& product_id) {
  return app
      .invoke("get_inventory_product_detail",
              {{"productId", product_id}})["product"]["currentStock"]
      .get<std::int64_t>();
}

// A complete, acceptable set of arguments; tests override or erase single fields. The fixed date
// keeps the order of listed payments predictable, and the userId comes back as the actor in the
// audit trail.
Json pay(const std::string& purchase_id, double amount) {
  return {
      {"purchaseId", purchase_id},      {"paymentModeId", "cash"},       {"amount", amount},
      {"referenceNumber", nullptr},     {"paymentDate", "2026-03-12"},   {"notes", nullptr},
      {"organizationId", "single-org"}, {"facilityId", "main-facility"}, {"userId", "single-user"}};
}

// settledBy ends up as the actor of the application's audit event, which is why the trail reads
// "insert single-user -" after a credit is applied.
Json apply_credit(const std::string& credit_id, const std::string& purchase_id, double amount) {
  return {{"creditId", credit_id},
          {"purchaseId", purchase_id},
          {"amount", amount},
          {"settledBy", "single-user"}};
}

// Both ids are the same value because a batch is the purchase_items row itself. If the sent
// figures were used, 4 units would be credited at 4 x 999 x 1.5 = 5994, far from the 105 that the
// Betadine return expects.
Json return_line(const std::string& batch_id, std::int64_t quantity) {
  // The unit cost and GST sent are deliberately wrong: the batch decides the credit.
  return {{"purchaseItemId", batch_id},
          {"batchId", batch_id},
          {"quantity", quantity},
          {"unitCost", 999.0},
          {"gstPercent", 50.0}};
}

Json return_args(const std::string& purchase_id, const std::vector<Json>& items,
                 const Json& remarks = nullptr) {
  // Json(items) makes an array even of an empty vector, so a return without lines reaches the
  // command as [] and gets the command's own refusal.
  return {{"purchaseId", purchase_id},
          {"items", Json(items)},
          {"remarks", remarks},
          {"createdBy", "single-user"}};
}

// Quantities and prices are sent per pack of 10 and stored per unit: 2 packs become 20 units, the
// free pack 10 more, and 50 a pack becomes 5 a unit. The product row keeps the pack prices
// instead, ready to be offered for the next receipt.
TEST(Procurement, ReceiptStoresBaseUnitsAndThePackPrices) {
  TestApp app;
  auto supplier = make_supplier(app, "Medline Distributors");
  auto strip = make_product(app, "Paracetamol 650", 10);
  auto grn = receive(app, supplier,
                     {{{"productId", strip},
                       {"batchNumber", "  PX12 "},
                       {"expiryDate", "2027-01-31"},
                       {"manufactureDate", "2025-12-01"},
                       {"quantity", 2},
                       {"freeQuantity", 1},
                       {"purchasePrice", 50},
                       {"mrp", 80},
                       {"salePrice", nullptr},
                       {"gstPercent", 12},
                       {"supplierDiscountPercentage", 0}}},
                     112, "  INV-77 ");
  // The ends of the number are checked and the middle is left open, so the test does not depend on
  // the period in which it runs. The last five characters are the slash and the four-digit
  // sequence.
  std::string grn_number = grn["grnNumber"];
  EXPECT_EQ(grn_number.substr(0, 4), "GRN/");
  EXPECT_EQ(grn_number.substr(grn_number.size() - 5), "/0001");

  auto conn = app.pool().acquire();
  // No WHERE is needed because the fresh app holds one receipt with one line.
  auto b = conn->fetch_one(
      "SELECT batch_number, quantity, free_quantity, current_quantity, purchase_price, mrp, "
      "sale_price IS NULL, line_total, line_number FROM purchase_items");
  EXPECT_EQ(b[0].as_text(), "PX12");
  EXPECT_EQ(b[1].as_int(), 20);
  EXPECT_EQ(b[2].as_int(), 10);
  EXPECT_EQ(b[3].as_int(), 30);
  EXPECT_DOUBLE_EQ(b[4].as_real(), 5);
  EXPECT_DOUBLE_EQ(b[5].as_real(), 8);
  EXPECT_EQ(b[6].as_int(), 1);  // no sale price of its own: it sells at the MRP
  // 2 packs at 50, without the free pack and before GST; the 112 sent as the receipt's total
  // includes the 12 %.
  EXPECT_DOUBLE_EQ(b[7].as_real(), 100);
  EXPECT_EQ(b[8].as_int(), 1);
  auto p = conn->fetch_one(
      "SELECT last_purchase_price, last_mrp, last_sale_price IS NULL, updated_at IS NOT NULL "
      "FROM products WHERE id = ?1",
      {strip});
  // The pack price of 50 is kept here while the batch above holds 5. Mixing the two would offer a
  // tenth of the real price at the next receipt.
  EXPECT_DOUBLE_EQ(p[0].as_real(), 50);
  EXPECT_DOUBLE_EQ(p[1].as_real(), 80);
  EXPECT_EQ(p[2].as_int(), 1);
  EXPECT_EQ(p[3].as_int(), 1);
  // The surrounding blanks of the invoice number are gone. Notes must be a real NULL, and COALESCE
  // spells it out because joining a NULL would blank the whole result.
  EXPECT_EQ(conn->scalar("SELECT invoice_number || '|' || COALESCE(notes, 'null') FROM purchases")
                .as_text(),
            "INV-77|null");

  // The search offers the pack prices of the last receipt.
  auto found = app.invoke("search_products_for_grn", {{"query", " paracet "}});
  ASSERT_EQ(found.size(), 1u);
  // Comparing the dumped text is stricter than comparing the values: 12 and 12.0 are equal as JSON
  // numbers but not as text. It holds the GST and prices to being floating point and unitsPerPack
  // to being an integer.
  EXPECT_EQ(found[0].dump(), Json({{"id", strip},
                                   {"name", "Paracetamol 650"},
                                   {"itemType", "Tablet"},
                                   {"gstPercent", 12.0},
                                   {"latestPurchasePrice", 50.0},
                                   {"latestMrp", 80.0},
                                   {"latestSalePrice", nullptr},
                                   {"latestGstPercent", 12.0},
                                   {"unitsPerPack", 10}})
                                 .dump());
  // The user is recorded on the purchase's event, while the line's event carries neither actor nor
  // reason.
  EXPECT_EQ(audit_trail(app, "purchases"), std::vector<std::string>({"insert single-user -"}));
  EXPECT_EQ(audit_trail(app, "purchase_items"), std::vector<std::string>({"insert - -"}));
}

// A line's sale price per pack as sent, what the batch then holds per unit, what a unit sells
// for at the point of sale (GST included: the sale price is taken before GST and capped so that
// with GST it is at most the MRP), and the last sale price the next receipt is offered.
TEST(Procurement, ALineWithoutASalePriceSellsAtTheMrp) {
  struct Case {
    const char* name;
    // Null is a case of its own, so a discarded value serves as the marker for leaving the key out
    // of the line altogether.
    Json sale_price;        // absent when discarded
    Json batch_sale_price;  // null: none of its own, sells at the MRP
    double sells_at;
    Json last_sale_price;
  };
  // At 100 a pack, a unit is 10 before GST and 10 x 1.12 = 11.20 with it. At 120 a unit is 12,
  // which would come to 13.44 with GST, so the cap brings it back to the MRP of 12.
  const Case cases[] = {
      {"absent", Json(Json::value_t::discarded), nullptr, 12.0, nullptr},
      {"null", nullptr, nullptr, 12.0, nullptr},
      {"its own", 100.0, 10.0, 11.2, 100.0},
      {"the MRP", 120.0, 12.0, 12.0, 120.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for each case keeps one batch and one product in the tables, so the query without
    // a WHERE and the size checks below hold.
    TestApp app;
    auto vial = make_product(app, "Ceftriaxone 1g", 10);  // 12 % GST
    Json line = grn_line(vial, "CX1", 1, 80);
    // The MRP is per pack too: 120 over 10 units gives the 12 a unit that three of the four cases
    // sell at.
    line["mrp"] = 120.0;
    if (c.sale_price.is_discarded()) {
      line.erase("salePrice");
    } else {
      line["salePrice"] = c.sale_price;
    }
    receive(app, nullptr, {line}, 89.6);
    auto conn = app.pool().acquire();
    auto stored = conn->scalar("SELECT sale_price FROM purchase_items");
    // The stored column must be NULL and not a copy of the MRP, so that a batch without a price of
    // its own can be told from one priced at the MRP.
    if (c.batch_sale_price.is_null()) {
      EXPECT_TRUE(stored.is_null());
    } else {
      EXPECT_DOUBLE_EQ(stored.as_real(), c.batch_sale_price.get<double>());
    }
    auto batches = app.invoke("get_product_batches", {{"productId", vial}});
    ASSERT_EQ(batches.size(), 1u);
    // The answer holds the price before GST, so GST is put back before comparing. For a batch
    // without its own price that is about 10.714 x 1.12 = 12; the tolerance of half a paisa leaves
    // room for rounding.
    EXPECT_NEAR(batches[0]["salePrice"].get<double>() * 1.12, c.sells_at, 0.005);
    auto found = app.invoke("search_products_for_grn", {{"query", "Ceftriaxone"}});
    ASSERT_EQ(found.size(), 1u);
    // The pack price comes back as it was sent, 100 and not the batch's 10, and stays null when
    // none was given.
    EXPECT_EQ(found[0]["latestSalePrice"], c.last_sale_price);
  }
}

// A named set of save_purchase arguments with the exact message expected. The name goes into the
// failure output, since all the cases share one loop.
struct ReceiptRefusal {
  const char* name;
  Json args;
  const char* error;
};

// Each case breaks one rule in an otherwise acceptable receipt, so the message can be traced to
// that rule. The snapshot covers the counters as well as the rows, and the receipt saved at the
// end shows from the outside that no number was used up.
TEST(Procurement, ReceiptRefusalsWriteNothingAndKeepTheGrnSequence) {
  TestApp app;
  auto supplier = make_supplier(app, "Medline Distributors");
  auto tab = make_product(app, "Tab A");
  auto gone = make_product(app, "Old Syrup");
  // An archived product still has an id that was once valid, and has to be refused with the same
  // message as an id that never existed.
  app.invoke("archive_inventory_product", {{"productId", gone}});
  auto ok = grn_line(tab, "B1", 1, 10);
  // Works on a copy of the good line, so cases cannot affect one another and a case differs from
  // an accepted line in the one key named.
  auto with = [&](const char* key, Json value) {
    Json line = ok;
    line[key] = std::move(value);
    return line;
  };
  auto args = [&](std::vector<Json> lines) { return grn_args(supplier, lines, 10); };
  Json blank_invoice = args({ok});
  blank_invoice["invoiceNumber"] = "   ";
  Json bad_invoice_date = args({ok});
  bad_invoice_date["invoiceDate"] = "10/03/2026";
  Json bad_received = args({ok});
  // The shape is right but February has no 30th day, so a check of the pattern alone would let it
  // through. The expiry with month 13 below tests the same for lines.
  bad_received["receivedDate"] = "2026-02-30";

  // Changes a figure of the receipt's header, where the helper above changes one of a line.
  auto figure = [&](const char* key, double value) {
    Json a = args({ok});
    a[key] = value;
    return a;
  };

  auto big = make_product(app, "Big Pack", 10);
  // Either quantity fits a batch alone. Together they make the bound minus 1 plus 2, one unit too
  // many, so the sum has to be checked and not just its parts.
  Json sum_too_large = with("quantity", kalvix::store::kMaxBatchUnits - 1);
  sum_too_large["freeQuantity"] = 2;

  // Rows are counted from 1 in the messages, and the good lines placed before a bad one prove that
  // the right row is named. For the overflow case, 10^18 packs of 10 would be 10^19 units, more
  // than a signed 64-bit number holds; 100,000,001 packs make 1,000,000,010 units, which fit the
  // number but not a batch.
  const ReceiptRefusal cases[] = {
      {"blank invoice", blank_invoice, "Invoice number is required."},
      {"no lines", args({}), "Add at least one line item."},
      {"invoice date", bad_invoice_date, "Invoice date must be a date in YYYY-MM-DD form."},
      {"received date", bad_received, "Received date must be a date in YYYY-MM-DD form."},
      // Any payment on a negative total would be an overpayment.
      {"negative total", figure("totalAmount", -2.75), "Total amount cannot be negative."},
      {"negative discount", figure("discount", -1), "Discount cannot be negative."},
      {"negative tax", figure("taxAmount", -0.01), "Tax amount cannot be negative."},
      {"third line without quantity", args({ok, ok, with("quantity", 0)}),
       "Row 3: quantity must be greater than 0."},
      {"negative free quantity", args({ok, with("freeQuantity", -1)}),
       "Row 2: free quantity cannot be negative."},
      {"expiry not a day", args({with("expiryDate", "2026-13-01")}),
       "Row 1: expiry date must be a date in YYYY-MM-DD form."},
      {"expiry blank", args({with("expiryDate", "")}),
       "Row 1: expiry date must be a date in YYYY-MM-DD form."},
      {"manufacture date", args({with("manufactureDate", "2025-1-5")}),
       "Row 1: manufacture date must be a date in YYYY-MM-DD form."},
      {"archived product", args({with("productId", gone)}),
       "Row 1: this product has been archived or no longer exists."},
      {"unknown product", args({with("productId", "nope")}),
       "Row 1: this product has been archived or no longer exists."},
      // Packs of 10 that fit as a number overflow as units; free units likewise; and the new
      // batch's stock (units plus free units) must stay within the most a batch holds.
      {"units overflow", args({grn_line(big, "X", 1'000'000'000'000'000'000LL, 1)}),
       "Row 1: quantity is too large."},
      {"free units overflow", args({with("freeQuantity", INT64_MAX)}),
       "Row 1: free quantity is too large."},
      {"units past a batch's bound", args({grn_line(big, "X", 100'000'001, 1)}),
       "Row 1: quantity is too large."},
      {"stock past a batch's bound", args({sum_too_large}), "Row 1: free quantity is too large."},
  };
  // Taken once, after the setup. All the cases are held against the same state, so even a small
  // write by one of them shows up at once and in the cases after it.
  auto before = snapshot(app);
  for (const auto& c : cases) {
    EXPECT_EQ(app.invoke_error("save_purchase", c.args), c.error) << c.name;
    EXPECT_EQ(snapshot(app), before) << c.name;
  }

  // Refused receipts drew no number: the first saved GRN is the month's first.
  std::string number = receive(app, supplier, {ok}, 10)["grnNumber"];
  EXPECT_EQ(number.substr(number.size() - 5), "/0001");
}

// These messages come from reading the arguments, before the command's own rules are applied, and
// they name both the argument and the command. That is a different layer from the "Row 1: ..."
// refusals.
TEST(Procurement, LineArgumentsAreReadByTheBridge) {
  TestApp app;
  auto product = make_product(app, "Tab A");
  Json line = grn_line(product, "B1", 1, 10);
  // A missing expiry is refused here by the reader, while an empty one is read and then refused by
  // the command with a row number.
  line.erase("expiryDate");
  EXPECT_EQ(app.invoke_error("save_purchase", grn_args(nullptr, {line}, 10)),
            "invalid args `items` for command `save_purchase`: missing field `expiryDate`");
  line = grn_line(product, "B1", 1, 10);
  // A fraction must not be cut down to 1 without a word, as that would store a quantity nobody
  // entered.
  line["quantity"] = 1.5;
  EXPECT_EQ(app.invoke_error("save_purchase", grn_args(nullptr, {line}, 10)),
            "invalid args `items` for command `save_purchase`: invalid type: floating point "
            "`1.5`, expected i64");
  EXPECT_EQ(app.invoke_error("save_purchase", grn_args(nullptr, {Json("x")}, 10)),
            "invalid args `items` for command `save_purchase`: invalid type: string \"x\", "
            "expected struct PurchaseItemInput");
  // Neither purchase "p" nor batch "b" exists, yet the complaint is about the field, so the lines
  // are read before anything is looked up. The cost has to be sent even though the credit does not
  // depend on it.
  Json ret = return_line("b", 1);
  ret.erase("unitCost");
  EXPECT_EQ(app.invoke_error("save_purchase_return", return_args("p", {ret})),
            "invalid args `items` for command `save_purchase_return`: missing field `unitCost`");
  // Nothing was written by the refusals of the reader.
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM purchases"), 0);
}

TEST(Procurement, ProductLookupAndQuickCreate) {
  TestApp app;
  // A blank query gives an empty list and not the whole catalogue.
  EXPECT_EQ(app.invoke("search_products_for_grn", {{"query", "   "}}), Json::array());
  // With the product added below there are 31 matches, more than the 25 that are returned.
  // Three-digit numbers keep the order of the names the same as that of the numbers.
  for (int i = 0; i < 30; ++i) make_product(app, "Para " + std::to_string(100 + i));
  // Matches in the middle of the word and whatever the letter case. Sorting must ignore case as
  // well: by byte value a small "a" comes after a capital "P", so this name would fall to the end
  // and be cut off by the limit.
  make_product(app, "aPARAcetamol");
  auto found = app.invoke("search_products_for_grn", {{"query", "para"}});
  ASSERT_EQ(found.size(), 25u);
  EXPECT_EQ(found[0]["name"], "aPARAcetamol");
  EXPECT_EQ(found[1]["name"], "Para 100");
  // A product that was never received has no last price to offer, which shows as null and not as
  // 0.
  EXPECT_TRUE(found[1]["latestPurchasePrice"].is_null());

  // Input is tidied and not refused here: the name is trimmed, the unlisted item type 9 becomes
  // "Other", a blank HSN code is stored as NULL and 0 units per pack become 1, which also keeps
  // the later division by pack size possible.
  auto other = app.invoke("quick_create_product_for_grn", {{"input",
                                                            {{"name", "  Gauze  "},
                                                             {"itemTypeId", 9},
                                                             {"gstPercent", 5},
                                                             {"hsnCode", "  "},
                                                             {"unitsPerPack", 0},
                                                             {"organizationId", "single-org"}}}});
  EXPECT_EQ(other["name"], "Gauze");
  EXPECT_EQ(other["itemType"], "Other");
  EXPECT_EQ(other["unitsPerPack"], 1);
  // There is no receipt yet, so the GST offered is the one the product was created with.
  EXPECT_EQ(other["latestGstPercent"], 5.0);
  auto again = app.invoke("quick_create_product_for_grn",
                          {{"input", {{"name", "Gauze"}, {"itemTypeId", 5}, {"gstPercent", 5}}}});
  // An existing name is not reused: the second call makes another product with an id of its own.
  // One sent a blank HSN code and the other none, and both count as NULL below.
  EXPECT_NE(again["id"], other["id"]);
  EXPECT_EQ(count_rows(app,
                       "SELECT COUNT(*) FROM products WHERE name = 'Gauze' "
                       "AND hsn_code IS NULL"),
            2);
  EXPECT_EQ(app.invoke_error("quick_create_product_for_grn",
                             {{"input", {{"name", " "}, {"itemTypeId", 1}, {"gstPercent", 5}}}}),
            "Product name is required.");
  // The ids start at 1 and the list at 0, so index 3 holds id 4.
  auto types = app.invoke("list_product_item_types");
  ASSERT_EQ(types.size(), 6u);
  EXPECT_EQ(types[3].dump(), R"({"id":4,"name":"Injection"})");
  EXPECT_EQ(types[5].dump(), R"({"id":6,"name":"Other"})");
}

TEST(Procurement, BatchMatchingGroupsLiveBatchesByNumber) {
  TestApp app;
  auto s = make_supplier(app, "Medline");
  auto product = make_product(app, "Amoxicillin 500", 10);
  // The same batch number as the live receipt that follows, but voided. Its 10 units must stay
  // out, or b1 would not read 20 below.
  auto voided = receive(app, s, {grn_line(product, "B1", 1, 100)}, 100, "V-1", "2026-01-01");
  app.invoke("void_purchase", {{"purchaseId", voided["purchaseId"]},
                               {"confirmation", "void purchase"},
                               {"voidedBy", nullptr}});
  receive(app, s, {grn_line(product, "b1", 2, 100, 0, "2027-03-31")}, 200, "L-1", "2026-01-02");
  // No supplier on this January receipt, so the supplier name shown for the group has to come from
  // the February one.
  receive(app, nullptr, {grn_line(product, "X9", 3, 100, 0, "2027-01-31")}, 300, "J", "2026-01-05");
  auto feb =
      receive(app, s, {grn_line(product, "x9", 1, 120, 0, "2027-02-28")}, 120, "F", "2026-02-10");
  // Live stock of an archived product: the empty answer at the end is then due to the archiving
  // and not to a lack of batches.
  auto archived_product = make_product(app, "Archived");
  receive(app, s, {grn_line(archived_product, "Z", 1, 1)}, 1, "Z", "2026-01-03");
  app.invoke("archive_inventory_product", {{"productId", archived_product}});

  auto batches = app.invoke("list_product_batches", {{"productId", " " + product + " "}});
  // Three live receipts make two groups, since "X9" and "x9" count as one number. The product id
  // is accepted with blanks around it.
  ASSERT_EQ(batches.size(), 2u);
  // X9 (30 + 10 units) shows its February receipt, whose expiry sorts before B1's.
  EXPECT_EQ(batches[0]["batchNumber"], "x9");
  // The quantity is summed over the group, while the fields that follow describe a single receipt.
  // The price of 12 is that receipt's 120 a pack of 10, and not an average with January's 10 a
  // unit.
  EXPECT_EQ(batches[0]["currentQuantity"], 40);
  EXPECT_EQ(batches[0]["purchaseId"], feb["purchaseId"]);
  EXPECT_EQ(batches[0]["grnNumber"], feb["grnNumber"]);
  EXPECT_EQ(batches[0]["expiryDate"], "2027-02-28");
  EXPECT_DOUBLE_EQ(batches[0]["purchasePrice"].get<double>(), 12);
  EXPECT_EQ(batches[0]["supplierName"], "Medline");
  EXPECT_EQ(batches[0]["invoiceNumber"], "F");
  EXPECT_EQ(batches[1]["batchNumber"], "b1");
  EXPECT_EQ(batches[1]["currentQuantity"], 20);
  EXPECT_EQ(app.invoke("list_product_batches", {{"productId", archived_product}}), Json::array());
  EXPECT_EQ(app.invoke("list_product_batches", {{"productId", "  "}}), Json::array());
}

TEST(Procurement, PaymentStatusRule) {
  // The lambda takes the total first, while payment_status takes the paid amount first. Swapping
  // the two inside would still compile, as both are Money.
  auto payment_status_for = [](double total, double paid) {
    using kalvix::support::Money;
    return std::string(
        kalvix::support::payment_status(Money::from_rupees(paid), Money::from_rupees(total)));
  };
  // The margin of 0.009 works at both ends: up to that much paid still counts as nothing, and up
  // to that much owed counts as settled, as with 99.991 of 100.
  EXPECT_EQ(payment_status_for(100, 0.009), "pending");
  EXPECT_EQ(payment_status_for(100, 0.0091), "partial");
  EXPECT_EQ(payment_status_for(100, 99.991), "paid");
  EXPECT_EQ(payment_status_for(1000, 999.995), "paid");
  // Nothing paid on a total of nothing is pending, so the test for a payment has to come before
  // the test for a settled balance.
  EXPECT_EQ(payment_status_for(0, 0), "pending");
  EXPECT_EQ(payment_status_for(100, 0.005), "pending");
  EXPECT_EQ(payment_status_for(100, 150), "paid");
}

TEST(Procurement, PurchaseListFiltersAndSettledAmounts) {
  TestApp app;
  auto s = make_supplier(app, "Zenith Pharma");
  auto product = make_product(app, "Cetirizine");
  // Two lines of 100 and one of 800 make the 1000. The batch searched for later is on the third
  // line, so a search that looked at the first line only would miss it.
  auto march1 = receive(app, s,
                        {grn_line(product, "C-1", 10, 10), grn_line(product, "C-2", 10, 10),
                         grn_line(product, "LOT-77", 10, 80)},
                        1000, "INV-A", "2026-03-01");
  // Dated on the last day of the range asked for below, as INV-A is on the first, so both ends
  // must be included. INV-C falls one day outside.
  receive(app, nullptr, {grn_line(product, "D-1", 1, 10)}, 10, "INV-B", "2026-03-31");
  receive(app, s, {grn_line(product, "E-1", 1, 10)}, 10, "INV-C", "2026-04-01");
  {
    // An opening-stock receipt shares the tables but is no GRN.
    auto conn = app.pool().acquire();
    // Written straight into the table, since the flag is what sets the row apart. Its date lies
    // inside March on purpose: the flag has to keep it out of the list, not the date.
    conn->execute(
        "INSERT INTO purchases (id, grn_number, invoice_number, invoice_date, "
        "is_opening_stock) VALUES ('open1', 'OPEN-1', 'OPENING', '2026-03-15', 1)");
  }
  std::string id = march1["purchaseId"];
  app.invoke("record_supplier_payment", pay(id, 300));

  auto march = app.invoke("list_purchases", {{"startDate", "2026-03-01"},
                                             {"endDate", "2026-03-31"},
                                             {"search", nullptr},
                                             {"organizationId", "single-org"}});
  // INV-B comes first because the list runs from the newest invoice date to the oldest.
  ASSERT_EQ(march.size(), 2u);
  EXPECT_EQ(march[0]["invoiceNumber"], "INV-B");
  // Joining three lines with payments could multiply either figure. An item count of 3 next to 300
  // paid, and not 900, shows that they are reckoned apart.
  EXPECT_EQ(march[1].dump(), Json({{"purchaseId", id},
                                   {"grnNumber", march1["grnNumber"]},
                                   {"invoiceNumber", "INV-A"},
                                   {"invoiceDate", "2026-03-01"},
                                   {"receivedDate", "2026-03-01"},
                                   {"supplierName", "Zenith Pharma"},
                                   {"totalAmount", 1000.0},
                                   {"discount", 0.0},
                                   {"taxAmount", 0.0},
                                   {"paymentStatus", "partial"},
                                   {"itemCount", 3},
                                   {"totalPaid", 300.0},
                                   {"balanceDue", 700.0},
                                   {"isVoid", false}})
                                 .dump());
  EXPECT_EQ(app.invoke("list_purchases", Json::object()).size(), 3u);
  EXPECT_EQ(app.invoke("list_purchases", {{"search", "   "}}).size(), 3u);
  // The term is trimmed, matched in any letter case and found inside the batch number. The
  // purchase is the unit of the result, not the matching line.
  auto by_batch = app.invoke("list_purchases", {{"search", " lot-7 "}});
  ASSERT_EQ(by_batch.size(), 1u);
  EXPECT_EQ(by_batch[0]["purchaseId"], id);
  EXPECT_EQ(app.invoke("list_purchases", {{"search", "zenith"}}).size(), 2u);
  // The product name is on all three lines of INV-A, which must still be listed once, giving three
  // purchases and not five.
  EXPECT_EQ(app.invoke("list_purchases", {{"search", "cetiri"}}).size(), 3u);
  // An opening-stock receipt gets the same answer as an id that does not exist.
  EXPECT_EQ(app.invoke_error("get_purchase_detail", {{"purchaseId", "open1"}}),
            "Purchase not found.");
  EXPECT_EQ(app.invoke_error("get_purchase_detail", {{"purchaseId", "nope"}}),
            "Purchase not found.");
  auto detail = app.invoke("get_purchase_detail", {{"purchaseId", id}});
  ASSERT_EQ(detail["items"].size(), 3u);
  EXPECT_EQ(detail["items"][2]["batchNumber"], "LOT-77");
  EXPECT_EQ(detail["items"][2]["lineNumber"], 3);
  EXPECT_EQ(detail["items"][2]["currentStock"], 10);

  // 300 and 700 settle the 1000 exactly, without relying on the margin for small differences.
  app.invoke("record_supplier_payment", pay(id, 700));
  EXPECT_EQ(purchase_summary(app, id)["paymentStatus"], "paid");
  EXPECT_EQ(purchase_summary(app, id)["balanceDue"], 0.0);
}

TEST(Procurement, TheUndatedPurchaseListStopsAtTheNewest500) {
  TestApp app;
  {
    auto conn = app.pool().acquire();
    // One transaction for all 505 rows, closed together with the connection's scope before the
    // list is asked for.
    kalvix::db::Transaction tx(*conn);
    for (int i = 0; i < 505; ++i) {
      char date[16];
      // Days stop at 28, so all the dates exist. Row 335 gives month 1 + 11 and day 28, the latest
      // date of the set; from row 336 on the months start again at January, so the newest row is
      // not the last one inserted.
      std::snprintf(date, sizeof date, "2025-%02d-%02d", 1 + i / 28 % 12, 1 + i % 28);
      conn->execute(
          "INSERT INTO purchases (id, grn_number, invoice_number, invoice_date) "
          "VALUES (?1, ?1, 'INV', ?2)",
          {"g" + std::to_string(i), std::string(date)});
    }
    tx.commit();
  }
  // 505 rows with no dates asked for give 500. A bound on either side lifts the limit, even though
  // both bounds used here exclude nothing.
  auto all = app.invoke("list_purchases", Json::object());
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all[0]["invoiceDate"], "2025-12-28");
  EXPECT_EQ(app.invoke("list_purchases", {{"startDate", "2025-01-01"}}).size(), 505u);
  EXPECT_EQ(app.invoke("list_purchases", {{"endDate", "2025-12-31"}}).size(), 505u);
}

// One supplier and one GRN go through the whole cycle, so every step starts from the sums the step
// before left behind. Changing an amount early on shifts the expected dues in all that follows.
TEST(Procurement, ReceiptPaymentCreditReturnAndVoidReadBackAfterEachStep) {
  TestApp app;
  auto s = make_supplier(app, "Medline Distributors");
  auto a = make_product(app, "Amlodipine 5", 10);
  // Sold singly and with 5 % GST, unlike the other two at 12 %: the receipt comes to 112 + 262.50
  // + 56 = 430.50.
  auto b = make_product(app, "Betadine", 1, 5);
  auto c = make_product(app, "Crepe Bandage");

  // 1. Receipt: three lines, one with free units. Net 100 + 250 + 50 plus GST = 430.50.
  auto grn = receive(app, s,
                     {grn_line(a, "A1", 2, 50), grn_line(b, "B1", 10, 25, 0, "2027-06-30", 5),
                      grn_line(c, "C1", 5, 10, 1)},
                     430.5);
  std::string id = grn["purchaseId"];
  // The ids follow the order of the lines, so ids[1] is the Betadine batch returned in step 3.
  auto ids = batch_ids(app, id);
  EXPECT_EQ(inventory_stock(app, a), 20);
  EXPECT_EQ(inventory_stock(app, b), 10);
  EXPECT_EQ(inventory_stock(app, c), 6);
  EXPECT_DOUBLE_EQ(pending_dues(app, "Medline Distributors"), 430.5);
  EXPECT_EQ(purchase_summary(app, id)["paymentStatus"], "pending");
  EXPECT_EQ(audit_trail(app, "purchases"), std::vector<std::string>({"insert single-user -"}));
  EXPECT_EQ(audit_trail(app, "purchase_items"),
            std::vector<std::string>({"insert - -", "insert - -", "insert - -"}));

  // 2. Part payment.
  EXPECT_TRUE(app.invoke("record_supplier_payment", pay(id, 200)).is_null());
  auto summary = purchase_summary(app, id);
  EXPECT_EQ(summary["paymentStatus"], "partial");
  EXPECT_DOUBLE_EQ(summary["balanceDue"].get<double>(), 230.5);
  EXPECT_DOUBLE_EQ(pending_dues(app, "Medline Distributors"), 230.5);
  EXPECT_EQ(audit_trail(app, "purchase_payments"),
            std::vector<std::string>({"insert single-user -"}));

  // 3. Return 4 units of Betadine: credited at 25 + 5 % GST from the batch, whatever is sent.
  auto ret = app.invoke("save_purchase_return",
                        return_args(id, {return_line(ids[1], 4)}, "  Damaged in transit "));
  EXPECT_DOUBLE_EQ(ret["totalValue"].get<double>(), 105);
  EXPECT_EQ(std::string(ret["returnNumber"]).substr(0, 4), "PRT/");
  EXPECT_EQ(inventory_stock(app, b), 6);
  // A return takes the stock away but leaves the dues at 230.50. The supplier owes a credit, and
  // the debt falls only when that credit is applied in step 4.
  EXPECT_DOUBLE_EQ(pending_dues(app, "Medline Distributors"), 230.5);
  auto credits = app.invoke("list_supplier_credits", {{"supplierId", s}});
  ASSERT_EQ(credits.size(), 1u);
  EXPECT_EQ(credits[0]["status"], "open");
  EXPECT_EQ(credits[0]["sourceType"], "purchase_return");
  EXPECT_DOUBLE_EQ(credits[0]["remainingAmount"].get<double>(), 105);
  EXPECT_EQ(audit_trail(app, "purchase_returns"),
            std::vector<std::string>({"insert single-user Damaged in transit"}));
  EXPECT_EQ(audit_trail(app, "purchase_items").back(), "stock_change - -");
  EXPECT_EQ(audit_trail(app, "supplier_credits"), std::vector<std::string>({"insert - -"}));

  // 4. The credit note goes against the GRN's balance.
  EXPECT_TRUE(
      app.invoke("apply_credit_to_purchase", apply_credit(ret["creditId"], id, 105)).is_null());
  summary = purchase_summary(app, id);
  // An applied credit counts as paid: 200 in cash and 105 in credit make 305 of the 430.50.
  EXPECT_DOUBLE_EQ(summary["totalPaid"].get<double>(), 305);
  EXPECT_DOUBLE_EQ(summary["balanceDue"].get<double>(), 125.5);
  EXPECT_DOUBLE_EQ(pending_dues(app, "Medline Distributors"), 125.5);
  credits = app.invoke("list_supplier_credits", {{"supplierId", s}});
  EXPECT_EQ(credits[0]["status"], "used");
  EXPECT_DOUBLE_EQ(credits[0]["remainingAmount"].get<double>(), 0);
  EXPECT_EQ(audit_trail(app, "supplier_credit_applications"),
            std::vector<std::string>({"insert single-user -"}));
  // Using the credit changes its remaining amount, which is logged as an update without an actor;
  // the user is on the application's own event.
  EXPECT_EQ(audit_trail(app, "supplier_credits"),
            std::vector<std::string>({"insert - -", "update - -"}));

  // 5. A GRN with a payment, a return and a credit cannot be voided; nothing moves.
  auto before = snapshot(app);
  EXPECT_EQ(app.invoke_error("void_purchase", {{"purchaseId", id},
                                               {"confirmation", "void purchase"},
                                               {"voidedBy", "single-user"}}),
            "This GRN cannot be voided because it has a return, supplier payment, or applied "
            "credit. Create a new corrected GRN note and use Inventory adjustments to correct "
            "stock where needed.");
  EXPECT_EQ(snapshot(app), before);

  // 6. An untouched GRN can: its stock leaves and its total no longer counts as owed.
  auto second = receive(app, s, {grn_line(c, "C2", 4, 10)}, 44.8, "INV-2");
  EXPECT_EQ(inventory_stock(app, c), 10);
  EXPECT_DOUBLE_EQ(pending_dues(app, "Medline Distributors"), 125.5 + 44.8);
  auto voided = app.invoke("void_purchase", {{"purchaseId", second["purchaseId"]},
                                             {"confirmation", "  Void Purchase "},
                                             {"voidedBy", "single-user"}});
  // The void answers with the same object as the receipt did, so the caller can name the GRN
  // without another lookup.
  EXPECT_EQ(voided, second);
  EXPECT_EQ(inventory_stock(app, c), 6);
  EXPECT_DOUBLE_EQ(pending_dues(app, "Medline Distributors"), 125.5);
  EXPECT_EQ(purchase_summary(app, second["purchaseId"])["isVoid"], true);
  EXPECT_EQ(audit_trail(app, "purchases").back(), "void single-user -");
  EXPECT_EQ(audit_trail(app, "purchase_items").back(), "stock_change - -");
  EXPECT_EQ(app.invoke_error("void_purchase", {{"purchaseId", second["purchaseId"]},
                                               {"confirmation", "void purchase"}}),
            "This GRN has already been voided.");
  // After all these commands the context table has to be empty again, so nothing that one command
  // put there can reach the audit events of a later one.
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM audit_context"), 0);
}

// Every answer that shows a GRN's balance or its batches, for a live GRN and a voided one.
TEST(Procurement, AVoidedReceiptOwesNothingAndItsBatchesSaySo) {
  TestApp app;
  auto s = make_supplier(app, "Medline");
  auto p = make_product(app, "Cefixime 200");
  auto live = receive(app, s, {grn_line(p, "L1", 5, 10)}, 56, "INV-L");
  auto voided = receive(app, s, {grn_line(p, "V1", 4, 10)}, 44.8, "INV-V");
  app.invoke("void_purchase",
             {{"purchaseId", voided["purchaseId"]}, {"confirmation", "void purchase"}});

  struct Expected {
    Json grn;
    double balance;
    bool is_void;
    const char* batch;
  };
  // The voided GRN keeps its total of 44.80 but has a balance of 0, so the balance cannot be
  // derived from total and payments alone.
  const Expected cases[] = {{live, 56, false, "L1"}, {voided, 0, true, "V1"}};
  const Json listed = app.invoke("list_purchases", Json::object());
  const Json recent = app.invoke("list_supplier_recent_grns", {{"supplierId", s}});
  // A voided batch has no stock left and would not be listed without includeEmpty. The three lists
  // are read once, after the void, and used for both cases.
  Json batches = app.invoke("get_inventory_product_detail",
                            {{"productId", p}, {"includeEmpty", true}})["batches"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.batch);
    const Json id = c.grn["purchaseId"];
    // Gives back a copy of the row, as both return statements must have the same type. When the id
    // is missing it records the failure and returns null, so the comparison after it fails as
    // well.
    const auto by_id = [&](const Json& rows) {
      for (const auto& r : rows) {
        if (r["purchaseId"] == id) return r;
      }
      ADD_FAILURE() << "not listed";
      return Json();
    };
    const Json summary = purchase_summary(app, id);
    EXPECT_DOUBLE_EQ(summary["balanceDue"].get<double>(), c.balance);
    EXPECT_EQ(summary["paymentStatus"], "pending");  // what its amounts give; isVoid tells
    EXPECT_EQ(summary["isVoid"], c.is_void);
    // The row in the list and the head of the detail must agree in all their fields, not just in
    // the balance.
    EXPECT_EQ(by_id(listed), summary);
    EXPECT_DOUBLE_EQ(
        app.invoke("get_purchase_payment_detail", {{"purchaseId", id}})["balanceDue"].get<double>(),
        c.balance);
    EXPECT_EQ(by_id(recent)["isVoid"], c.is_void);
    for (const auto& b : batches) {
      if (b["batchNumber"] == c.batch) {
        EXPECT_EQ(b["receiptVoided"], c.is_void);
      }
    }
  }
  // The loop above checks nothing when a batch is missing from the answer, so the count makes sure
  // that both were there.
  EXPECT_EQ(batches.size(), 2u);
  // The 56 of the live GRN, where counting the voided one too would give 100.80.
  EXPECT_DOUBLE_EQ(pending_dues(app, "Medline"), 56);
}

// A refusal needs a GRN that breaks the rule in question, so each receipt here is prepared for one
// reason. "SH" stands on a voided and a live GRN, while "TW" stands on two live ones.
TEST(Procurement, VoidRefusalsInTheirOrder) {
  TestApp app;
  auto s = make_supplier(app, "S");
  auto p = make_product(app, "P");
  auto args = [](const Json& grn, const char* confirmation = "void purchase") {
    return Json{
        {"purchaseId", grn["purchaseId"]}, {"confirmation", confirmation}, {"voidedBy", nullptr}};
  };
  auto sold = receive(app, s, {grn_line(p, "S1", 5, 10)}, 50, "I1");
  auto earlier = receive(app, s, {grn_line(p, "SH", 5, 10)}, 50, "I2");
  app.invoke("void_purchase", args(earlier));
  auto after_void = receive(app, s, {grn_line(p, "SH", 5, 10)}, 50, "I3");
  auto shared_a = receive(app, s, {grn_line(p, "TW", 5, 10)}, 50, "I4");
  auto shared_b = receive(app, s, {grn_line(p, "TW", 5, 10)}, 50, "I5");
  auto changed = receive(app, s, {grn_line(p, "CH", 5, 10)}, 50, "I6");
  {
    auto conn = app.pool().acquire();
    conn->execute("INSERT INTO sales (id, bill_number) VALUES ('sale1', 'B-1')");
    // The sale is put into the tables without lowering the stock. The batch still holds its 5
    // units, so the refusal has to come from the sale line and not from the check for changed
    // stock.
    conn->execute(
        "INSERT INTO sale_items (id, sale_id, purchase_item_id, product_id, "
        "product_name_snapshot, batch_number, expiry_date, quantity, unit_price) "
        "VALUES ('si1', 'sale1', ?1, ?2, 'P', 'S1', '2027-06-30', 1, 15)",
        {batch_ids(app, sold["purchaseId"])[0], p});
  }
  // One unit less than was received is enough to hold the GRN, although there was no sale, payment
  // or return.
  app.invoke("adjust_batch_stock", {{"batchId", batch_ids(app, changed["purchaseId"])[0]},
                                    {"oldQuantity", 5},
                                    {"newQuantity", 4},
                                    {"reason", "Broken strip"}});
  const std::string tail =
      " Create a new corrected GRN note and use Inventory adjustments to correct stock where "
      "needed.";
  // The GRN with the sale is used on purpose: the confirmation is checked first, so a wrong word
  // hides the other reason.
  EXPECT_EQ(app.invoke_error("void_purchase", args(sold, "void")),
            "Type \u2018void purchase\u2019 to confirm this action.");
  EXPECT_EQ(app.invoke_error("void_purchase", args(sold)),
            "This GRN cannot be voided because one or more items have been sold." + tail);
  EXPECT_EQ(
      app.invoke_error("void_purchase", args(shared_a)),
      "This GRN cannot be voided because the same product batch appears in another GRN." + tail);
  EXPECT_EQ(app.invoke_error("void_purchase", args(changed)),
            "This GRN cannot be voided because its stock has already changed." + tail);
  EXPECT_EQ(app.invoke_error("void_purchase",
                             {{"purchaseId", "nope"}, {"confirmation", "void purchase"}}),
            "Purchase not found.");
  // Both GRNs that share a batch are refused. Being the earlier or the later one makes no
  // difference.
  EXPECT_EQ(
      app.invoke_error("void_purchase", args(shared_b)),
      "This GRN cannot be voided because the same product batch appears in another GRN." + tail);
  // A batch number that stands only on a voided GRN besides this one does not hold it.
  app.invoke("void_purchase", args(after_void));
  // The earlier "SH" receipt and the one voided just now. The refused GRNs are not among them.
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM purchases WHERE is_void = 1"), 2);
}

TEST(Procurement, PaymentsAndTheirLimits) {
  TestApp app;
  auto s = make_supplier(app, "S");
  auto p = make_product(app, "P");
  // The total sent is what is owed: the payments below are measured against 100, although the line
  // at 12 % GST would come to 112.
  std::string id = receive(app, s, {grn_line(p, "B", 10, 10)}, 100)["purchaseId"];
  // 0.02 over the balance is refused, where 0.01 over is let through further down.
  EXPECT_EQ(app.invoke_error("record_supplier_payment", pay(id, 100.02)),
            "Invalid payment amount.");
  EXPECT_EQ(app.invoke_error("record_supplier_payment", pay(id, 0)), "Invalid payment amount.");
  EXPECT_EQ(app.invoke_error("record_supplier_payment", pay(id, -5)), "Invalid payment amount.");
  EXPECT_EQ(app.invoke_error("record_supplier_payment", pay("nope", 5)), "Purchase not found.");

  Json first = pay(id, 40);
  // Modes are sent by id and shown by name, so this one reads "Bank transfer" in the detail.
  first["paymentModeId"] = "bank_transfer";
  first["referenceNumber"] = "  NEFT-9 ";
  first["notes"] = "";
  app.invoke("record_supplier_payment", first);
  Json second = pay(id, 30);
  second["paymentModeId"] = "Cash";  // not a listed id in this letter case: stored as its own name
  app.invoke("record_supplier_payment", second);
  Json third = pay(id, 30.01);  // 0.01 past the balance of 30 is accepted
  // A null date stands for today and puts this payment at the top of the list. The 2026-03-12 of
  // the other two is kept as sent.
  third["paymentDate"] = nullptr;
  app.invoke("record_supplier_payment", third);

  auto detail = app.invoke("get_purchase_payment_detail", {{"purchaseId", id}});
  // The paid sum keeps the extra 0.01, while the balance stops at 0 and does not show as -0.01.
  EXPECT_DOUBLE_EQ(detail["totalPaid"].get<double>(), 100.01);
  EXPECT_DOUBLE_EQ(detail["balanceDue"].get<double>(), 0);
  ASSERT_EQ(detail["payments"].size(), 3u);
  // Today's payment first, then the two of 2026-03-12, newest recorded first.
  EXPECT_EQ(detail["payments"][0]["paymentDate"],
            kalvix::support::format_date(kalvix::support::local_today()));
  EXPECT_EQ(detail["payments"][1]["paymentMode"], "Cash");
  EXPECT_EQ(detail["payments"][2]["paymentMode"], "Bank transfer");
  EXPECT_EQ(detail["payments"][2]["referenceNumber"], "NEFT-9");
  EXPECT_TRUE(detail["payments"][2]["notes"].is_null());

  // Fully paid: not even a paisa more.
  auto before = snapshot(app);
  // The 0.01 of slack belongs to an open balance. Without a separate check for a settled GRN it
  // would allow another paisa here.
  EXPECT_EQ(app.invoke_error("record_supplier_payment", pay(id, 0.01)),
            "This GRN is already fully paid.");
  EXPECT_EQ(snapshot(app), before);

  auto modes = app.invoke("list_payment_modes", {{"isOutflow", true}});
  // The isOutflow argument is accepted and makes no difference to the list.
  EXPECT_EQ(modes, app.invoke("list_payment_modes"));
  EXPECT_EQ(modes.dump(),
            R"([{"id":"cash","name":"Cash"},{"id":"upi","name":"UPI"},{"id":"card","name":"Card"},)"
            R"({"id":"bank_transfer","name":"Bank transfer"},{"id":"cheque","name":"Cheque"},)"
            R"({"id":"dd","name":"DD"}])");
}

// A payment saved without a date is dated on the clinic's own day, whatever the hour.
TEST(Procurement, APaymentWithoutADateTakesTheClinicsDay) {
  TestApp app;
  auto s = make_supplier(app, "S");
  auto p = make_product(app, "P");
  std::string id = receive(app, s, {grn_line(p, "B", 10, 10)}, 100)["purchaseId"];
  // One GRN of 100 serves all the zones with 10 a pass. With more than ten zones it would be fully
  // paid and refuse the next payment.
  for (const auto& zone : kalvix::testing::kDayApartZones) {
    SCOPED_TRACE(zone.tz);
    kalvix::testing::ZoneGuard guard(zone.tz);
    Json undated = pay(id, 10);
    // The key is left out, where the payment tests above send it as null; both mean that no date
    // was given.
    undated.erase("paymentDate");
    // Midnight may pass in the zone while the command runs, so the day is read on both sides of it
    // and either one is accepted.
    const std::string before = kalvix::testing::zone_day(zone);
    app.invoke("record_supplier_payment", undated);
    const std::string after = kalvix::testing::zone_day(zone);
    // The highest rowid is the payment just recorded. Sorting by date would not do, as the zones
    // differ in their day.
    std::string stored = app.pool()
                             .acquire()
                             ->scalar(
                                 "SELECT payment_date FROM purchase_payments "
                                 "ORDER BY rowid DESC LIMIT 1")
                             .as_text();
    EXPECT_TRUE(stored == before || stored == after) << stored << " on " << before;
  }
}

TEST(Procurement, CreditApplicationsAndRefunds) {
  TestApp app;
  auto s = make_supplier(app, "S");
  auto p = make_product(app, "P");
  // A return of 5 units at 10 with no GST makes a credit of 50.
  std::string source =
      receive(app, s, {grn_line(p, "R", 10, 10, 0, "2027-06-30", 0)}, 100, "R")["purchaseId"];
  auto credit = app.invoke("save_purchase_return",
                           return_args(source, {return_line(batch_ids(app, source)[0], 5)}));
  std::string credit_id = credit["creditId"];
  EXPECT_DOUBLE_EQ(credit["totalValue"].get<double>(), 50);
  // Its total of 20 is less than the credit of 50, so it is the GRN's balance and not the credit
  // that limits the next step.
  std::string small = receive(app, s, {grn_line(p, "G", 2, 10)}, 20, "G")["purchaseId"];

  // The GRN's balance of 20 limits the application (0.01 of slack).
  EXPECT_EQ(app.invoke_error("apply_credit_to_purchase", apply_credit(credit_id, small, 20.02)),
            "Invalid credit amount.");
  EXPECT_EQ(app.invoke_error("apply_credit_to_purchase", apply_credit(credit_id, small, 0)),
            "Invalid credit amount.");
  // An unknown credit gives the database layer's message for a missing row, and the command adds
  // no wording of its own.
  EXPECT_EQ(app.invoke_error("apply_credit_to_purchase", apply_credit("nope", small, 1)),
            "no rows returned by a query that expected to return at least one row");
  app.invoke("apply_credit_to_purchase", apply_credit(credit_id, small, 20));
  auto credits = app.invoke("list_supplier_credits", {{"supplierId", s}});
  // 50 less the 20 applied. The same amount settles the small GRN completely, as a payment in cash
  // would.
  EXPECT_DOUBLE_EQ(credits[0]["remainingAmount"].get<double>(), 30);
  EXPECT_EQ(credits[0]["status"], "partially_used");
  EXPECT_EQ(purchase_summary(app, small)["paymentStatus"], "paid");

  // Refunds: up to the remainder plus 0.01.
  EXPECT_EQ(
      app.invoke_error("record_credit_cash_refund", {{"creditId", credit_id}, {"amount", 30.02}}),
      "Invalid refund amount.");
  EXPECT_EQ(app.invoke_error("record_credit_cash_refund", {{"creditId", credit_id}, {"amount", 0}}),
            "Invalid refund amount.");
  // Had 19.995 been kept as typed, 0.005 would be left after the second refund of 10, and the
  // remainder below would not be exactly 0.
  app.invoke(
      "record_credit_cash_refund",
      {{"creditId", credit_id}, {"amount", 19.995}, {"notes", "  "}, {"settledBy", nullptr}});
  app.invoke("record_credit_cash_refund",
             {{"creditId", credit_id}, {"amount", 10}, {"notes", " Cheque 12 "}});
  credits = app.invoke("list_supplier_credits", {{"supplierId", s}});
  // Supplier money is whole paise: the 19.995 typed was refunded as 20.00, leaving nothing.
  EXPECT_EQ(credits[0]["remainingAmount"].get<double>(), 0.0);
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM supplier_credit_refunds WHERE amount = 20"), 1);
  EXPECT_EQ(credits[0]["status"], "refunded");
  // Blank notes and a null settledBy both end up as NULL. The second refund has notes, so just one
  // row matches.
  EXPECT_EQ(count_rows(app,
                       "SELECT COUNT(*) FROM supplier_credit_refunds WHERE notes IS NULL "
                       "AND settled_by IS NULL"),
            1);
  // The notes of a refund serve as the reason in its audit event, trimmed like the stored ones.
  EXPECT_EQ(audit_trail(app, "supplier_credit_refunds"),
            std::vector<std::string>({"insert - -", "insert - Cheque 12"}));
  EXPECT_EQ(app.invoke("list_supplier_credits", {{"supplierId", "nobody"}}), Json::array());
}

// The credit follows what was paid for each unit: paid units come back at their net price with
// GST, free units at nothing, and the paid ones are used up first. All returns of the GRN together
// must therefore add up to its invoice of 236.25 + 30 = 266.25.
TEST(Procurement, ReturnsCreditWhatWasInvoiced) {
  TestApp app;
  auto s = make_supplier(app, "S");
  auto p = make_product(app, "P");
  // 10 paid + 2 free units at 25 with a 10 % supplier discount and 5 % GST: one unit is
  // credited at 25 x 0.9 x 1.05 = 23.625, and the free units at nothing.
  std::string id = receive(app, s,
                           {grn_line(p, "D1", 10, 25, 2, "2027-06-30", 5, 10),
                            grn_line(p, "D2", 3, 10, 0, "2027-06-30", 0)},
                           266.25)["purchaseId"];
  auto ids = batch_ids(app, id);

  auto offered = app.invoke("get_purchase_for_return", {{"purchaseId", id}});
  ASSERT_EQ(offered["items"].size(), 2u);
  EXPECT_EQ(offered["supplierId"], s);
  // Stock and received quantity include the 2 free units, while the creditable quantity is the 10
  // paid ones. The unit cost of 22.50 is 25 less 10 %, before GST.
  EXPECT_EQ(offered["items"][0]["quantity"], 12);
  EXPECT_EQ(offered["items"][0]["purchasedQuantity"], 12);
  EXPECT_EQ(offered["items"][0]["creditableQuantity"], 10);
  EXPECT_DOUBLE_EQ(offered["items"][0]["unitCost"].get<double>(), 22.5);
  EXPECT_EQ(offered["items"][0]["purchaseItemId"], offered["items"][0]["batchId"]);

  // Two lines on one batch: 7 + 4 units, checked together and credited together; 10 of the 11
  // were paid for.
  auto first = app.invoke(
      "save_purchase_return",
      return_args(id, {return_line(ids[0], 7), return_line(ids[0], 4), return_line(ids[1], 3)}));
  // 10 of the 11 units at 23.625 make 236.25, and the three of D2 at 10 without GST add 30.
  EXPECT_NEAR(first["totalValue"].get<double>(), 10 * 23.625 + 30, 1e-9);
  EXPECT_EQ(batch_stock(app, ids[0]), 1);
  EXPECT_EQ(batch_stock(app, ids[1]), 0);
  offered = app.invoke("get_purchase_for_return", {{"purchaseId", id}});
  ASSERT_EQ(offered["items"].size(), 1u);  // D2 has no stock left
  EXPECT_EQ(offered["items"][0]["qtyReturned"], 11);
  EXPECT_EQ(offered["items"][0]["quantity"], 1);
  // One unit can still go back, but the credit for the paid units is spent, so this figure is 0
  // while the quantity is 1.
  EXPECT_EQ(offered["items"][0]["creditableQuantity"], 0);

  // The last (free) unit goes back without credit; a counted-up batch still cannot send more
  // back than the GRN received.
  auto last = app.invoke("save_purchase_return", return_args(id, {return_line(ids[0], 1)}));
  EXPECT_DOUBLE_EQ(last["totalValue"].get<double>(), 0);
  {
    auto conn = app.pool().acquire();
    // A credit note is made even for a value of 0. It starts out as "used", so it does not stand
    // among the open credits with nothing to give.
    EXPECT_EQ(conn->scalar("SELECT status FROM supplier_credits WHERE id = ?1",
                           {last["creditId"].get<std::string>()})
                  .as_text(),
              "used");
  }
  app.invoke(
      "adjust_batch_stock",
      {{"batchId", ids[0]}, {"oldQuantity", 0}, {"newQuantity", 5}, {"reason", "Found in store"}});
  // The recount gives 5 units of stock, so the stock check passes. All 12 units received have
  // already gone back, and that limit has to be checked by itself.
  EXPECT_EQ(app.invoke_error("save_purchase_return", return_args(id, {return_line(ids[0], 1)})),
            "Return quantity exceeds the quantity received on this GRN.");
  double credited = 0;
  for (const auto& c : app.invoke("list_supplier_credits", {{"supplierId", s}})) {
    credited += c["originalAmount"].get<double>();
  }
  EXPECT_NEAR(credited, 266.25, 1e-9);  // exactly what the GRN invoiced
}

TEST(Procurement, ReturnRefusalsAndNumbers) {
  TestApp app;
  auto s = make_supplier(app, "S");
  auto p = make_product(app, "P");
  std::string id = receive(app, s, {grn_line(p, "R", 10, 10)}, 100)["purchaseId"];
  std::string batch = batch_ids(app, id)[0];
  std::string no_supplier = receive(app, nullptr, {grn_line(p, "N", 1, 10)}, 10)["purchaseId"];
  // This purchase has no supplier either, yet the message is about the missing lines, so the lines
  // are checked before the supplier.
  EXPECT_EQ(app.invoke_error("save_purchase_return", return_args(no_supplier, {})),
            "Select at least one return item.");
  EXPECT_EQ(
      app.invoke_error("save_purchase_return",
                       return_args(no_supplier, {return_line(batch_ids(app, no_supplier)[0], 1)})),
      "Returns require a supplier-linked purchase.");
  EXPECT_EQ(app.invoke_error("save_purchase_return", return_args("nope", {return_line(batch, 1)})),
            "no rows returned by a query that expected to return at least one row");
  auto before = snapshot(app);
  EXPECT_EQ(app.invoke_error("save_purchase_return", return_args(id, {return_line("nope", 1)})),
            "no rows returned by a query that expected to return at least one row");
  // Zero and negative quantities share the message for too many units. INT64_MAX checks that
  // adding up the quantities does not wrap round to a small number that would pass.
  for (std::int64_t q : std::vector<std::int64_t>{0, -1, 11, INT64_MAX}) {
    EXPECT_EQ(app.invoke_error("save_purchase_return", return_args(id, {return_line(batch, q)})),
              "Return quantity exceeds current stock.")
        << q;
  }
  // Either line fits the stock of 10, but together they ask for 12.
  EXPECT_EQ(app.invoke_error("save_purchase_return",
                             return_args(id, {return_line(batch, 6), return_line(batch, 6)})),
            "Return quantity exceeds current stock.");
  EXPECT_EQ(snapshot(app), before);
  // Failed returns drew no number.
  std::string number = app.invoke("save_purchase_return",
                                  return_args(id, {return_line(batch, 10)}, "  "))["returnNumber"];
  EXPECT_EQ(number.substr(number.size() - 5), "/0001");
  EXPECT_EQ(batch_stock(app, batch), 0);
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM purchase_returns WHERE remarks IS NULL"), 1);
  EXPECT_EQ(app.invoke("get_purchase_for_return", {{"purchaseId", id}})["items"], Json::array());
}

// Unlike the receipt refusals, a case carries its command's name, so one loop can cover receipts,
// returns, payments, credits and stock edits.
struct Refusal {
  const char* name;
  const char* command;
  Json args;
  std::string error;
};

// The setup makes each case fail for a single reason. The over-credit of 78.42, for example, is
// well under the 224 owed, so it can only be refused for exceeding the credit's 78.40.
TEST(Procurement, RefusalsChangeNothing) {
  TestApp app;
  auto s1 = make_supplier(app, "First Supplier");
  auto s2 = make_supplier(app, "Second Supplier");
  auto p = make_product(app, "P");
  std::string mine = receive(app, s1, {grn_line(p, "M", 10, 10), grn_line(p, "Y", 10, 10)}, 224,
                             "M")["purchaseId"];
  auto mine_batches = batch_ids(app, mine);
  std::string theirs = receive(app, s2, {grn_line(p, "T", 10, 10)}, 112, "T")["purchaseId"];
  std::string voided = receive(app, s1, {grn_line(p, "V", 1, 10)}, 11.2, "V")["purchaseId"];
  app.invoke("void_purchase", {{"purchaseId", voided}, {"confirmation", "void purchase"}});
  // One unit at 100 without GST, paid in full, so that even 0.01 more is refused, whether it comes
  // as money or as credit.
  std::string paid =
      receive(app, s1, {grn_line(p, "PD", 1, 100, 0, "2027-06-30", 0)}, 100, "PD")["purchaseId"];
  app.invoke("record_supplier_payment", pay(paid, 100));
  // A credit for each supplier; the first supplier's returned 7 of batch Y, which was then
  // counted back up to 10.
  std::string credit1 = app.invoke(
      "save_purchase_return", return_args(mine, {return_line(mine_batches[1], 7)}))["creditId"];
  // After this the batch holds 10 units again with 7 already returned. Sending 4 back passes the
  // stock check and fails on 7 + 4 = 11 against the 10 received.
  app.invoke("adjust_batch_stock", {{"batchId", mine_batches[1]},
                                    {"oldQuantity", 3},
                                    {"newQuantity", 10},
                                    {"reason", "Recount"}});
  std::string credit2 =
      app.invoke("save_purchase_return",
                 return_args(theirs, {return_line(batch_ids(app, theirs)[0], 1)}))["creditId"];
  // Worked out here from 7 units at 10 with 12 % GST, to place the case exactly 0.02 past what
  // remains.
  const double credit1_value = 7 * 10 * 1.12;

  Json negative_free = grn_args(s1, {grn_line(p, "F", 1, 10, -1)}, 10);
  // The voided GRN's batch has no stock left either. Its refusal speaks of the void, so that check
  // has to come before the one on the stock.
  const Refusal cases[] = {
      {"negative free quantity", "save_purchase", negative_free,
       "Row 1: free quantity cannot be negative."},
      {"foreign batch", "save_purchase_return",
       return_args(mine, {return_line(batch_ids(app, theirs)[0], 1)}),
       "Return items must be batches of this GRN."},
      {"over-return on one batch in two lines", "save_purchase_return",
       return_args(mine, {return_line(mine_batches[0], 5), return_line(mine_batches[0], 6)}),
       "Return quantity exceeds current stock."},
      {"over-return counting earlier returns", "save_purchase_return",
       return_args(mine, {return_line(mine_batches[1], 4)}),
       "Return quantity exceeds the quantity received on this GRN."},
      {"over-credit past the remainder", "apply_credit_to_purchase",
       apply_credit(credit1, mine, credit1_value + 0.02), "Invalid credit amount."},
      {"payment on a voided GRN", "record_supplier_payment", pay(voided, 1),
       "This GRN has been voided and cannot take payments or credits."},
      {"credit on a voided GRN", "apply_credit_to_purchase", apply_credit(credit1, voided, 1),
       "This GRN has been voided and cannot take payments or credits."},
      {"return on a voided GRN", "save_purchase_return",
       return_args(voided, {return_line(batch_ids(app, voided)[0], 1)}),
       "This GRN has been voided and its stock cannot be returned."},
      {"cross-supplier credit", "apply_credit_to_purchase", apply_credit(credit2, mine, 1),
       "This credit belongs to another supplier."},
      {"payment on a paid GRN", "record_supplier_payment", pay(paid, 0.01),
       "This GRN is already fully paid."},
      {"credit on a paid GRN", "apply_credit_to_purchase", apply_credit(credit1, paid, 0.01),
       "This GRN is already fully paid."},
      {"edit of an unknown batch",
       "adjust_batch_stock",
       {{"batchId", "nope"}, {"oldQuantity", 1}, {"newQuantity", 2}, {"reason", "x"}},
       "Batch not found."},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, so a write by one case is reported under its own name and does not
    // repeat in those that follow.
    auto before = snapshot(app);
    EXPECT_EQ(app.invoke_error(c.command, c.args), c.error) << c.name;
    EXPECT_EQ(snapshot(app), before) << c.name;
  }
}

TEST(Procurement, ConcurrentPaymentsNeverExceedTheTotal) {
  TestApp app;
  auto s = make_supplier(app, "S");
  auto p = make_product(app, "P");
  // A race may stay hidden in a single run, so it is tried six times, on a fresh GRN each time.
  for (int round = 0; round < 6; ++round) {
    std::string id =
        receive(app, s, {grn_line(p, "B" + std::to_string(round), 10, 100, 0, "2027-06-30", 0)},
                1000, "I" + std::to_string(round))["purchaseId"];
    std::vector<std::future<kalvix::app::Answer>> payments;
    for (int i = 0; i < 4; ++i) {
      // launch::async puts the calls on threads of their own; the default policy might hold them
      // back until get() and run them one after another. The id is copied into the lambda, while
      // the app is shared, since sharing it is the point.
      payments.push_back(std::async(std::launch::async, [&app, id] {
        // The raw answer is used because a refusal is an expected outcome here and has to be
        // counted.
        return app.answer("record_supplier_payment", pay(id, 300).dump());
      }));
    }
    int accepted = 0;
    for (auto& f : payments) {
      auto a = f.get();
      if (a.ok) {
        ++accepted;
      } else {
        EXPECT_EQ(a.body, "Invalid payment amount.");
      }
    }
    // Four payments of 300 would make 1200. Three fit into 1000, and the remaining 100 is too
    // little for the fourth. If the balance were read and the payment written in separate steps,
    // more than three could get through.
    EXPECT_EQ(accepted, 3) << "round " << round;
    auto detail = app.invoke("get_purchase_payment_detail", {{"purchaseId", id}});
    EXPECT_DOUBLE_EQ(detail["totalPaid"].get<double>(), 900) << "round " << round;
  }
}

// Odd-paise part payments: balances, limits and credits are reckoned in whole millionths, so the
// balance a screen shows can be paid as shown and no answer carries a sum's binary noise.
TEST(Procurement, OddPaisePartPaymentsSettleExactly) {
  TestApp app;
  auto s = make_supplier(app, "S");
  auto p = make_product(app, "P");
  // A GRN's total is followed through its part payments up to one last attempt. The balance is the
  // figure the user sees at that point, and paying exactly that has to work.
  struct Case {
    double total;
    std::vector<double> paid;  // accepted part payments, in order
    double balance;            // what is then due, exactly
    double last;               // the payment tried next
    const char* refusal;       // null when it is accepted
    const char* status;        // after it
  };
  const char* kInvalid = "Invalid payment amount.";
  // 100.02 less twice 10.05 leaves 79.92, so 79.93 is within the 0.01 allowed and 79.94 is not. In
  // the last case three payments of 33.33 leave nothing, and the refusal is the one for a paid GRN
  // and not for an invalid amount.
  const std::vector<Case> cases = {
      {100.02, {10.05, 10.05}, 79.92, 79.93, nullptr, "paid"},  // the paisa of slack
      {100.02, {10.05, 10.05}, 79.92, 79.92, nullptr, "paid"},
      {100.02, {10.05, 10.05}, 79.92, 79.94, kInvalid, "partial"},
      {0.30, {0.10, 0.10}, 0.10, 0.10, nullptr, "paid"},
      {1000.00, {333.33, 333.33}, 333.34, 333.34, nullptr, "paid"},
      {45.10, {15.05, 15.05}, 15.00, 15.01, nullptr, "paid"},
      {45.10, {15.05, 15.05}, 15.00, 15.02, kInvalid, "partial"},
      {99.99, {33.33, 33.33}, 33.33, 33.33, nullptr, "paid"},
      {99.99, {33.33, 33.33, 33.33}, 0.0, 0.01, "This GRN is already fully paid.", "paid"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    std::string id = receive(app, s, {grn_line(p, "T" + std::to_string(n), 1, c.total)}, c.total,
                             "T" + std::to_string(n))["purchaseId"];
    ++n;
    for (double amount : c.paid) app.invoke("record_supplier_payment", pay(id, amount));
    auto detail = app.invoke("get_purchase_payment_detail", {{"purchaseId", id}});
    // Compared with EXPECT_EQ on purpose, as EXPECT_DOUBLE_EQ would forgive the last-digit noise
    // that this test is there to catch.
    EXPECT_EQ(detail["balanceDue"].get<double>(), c.balance);
    if (c.refusal) {
      EXPECT_EQ(app.invoke_error("record_supplier_payment", pay(id, c.last)), c.refusal);
    } else {
      app.invoke("record_supplier_payment", pay(id, c.last));
    }
    Json summary = purchase_summary(app, id);
    EXPECT_EQ(summary["paymentStatus"], c.status);
    // This holds for the payments that went 0.01 over as well: the balance ends at exactly 0 and
    // not below.
    if (!c.refusal) EXPECT_EQ(summary["balanceDue"].get<double>(), 0.0);
  }

  // A return of one unit at 100 with 12 % GST is a credit of 112.00, not 112.00000000000001;
  // applied in two parts of 50.05 it leaves 11.90, which is refunded to the paisa.
  std::string source =
      receive(app, s, {grn_line(p, "CR", 2, 100, 0, "2027-06-30", 12)}, 224, "CR")["purchaseId"];
  auto credit = app.invoke("save_purchase_return",
                           return_args(source, {return_line(batch_ids(app, source)[0], 1)}));
  EXPECT_EQ(credit["totalValue"].get<double>(), 112.0);
  const std::string credit_id = credit["creditId"];
  // Two GRNs of 50.05, each settled in full by the credit: 112.00 less 100.10 leaves 11.90.
  for (int i = 0; i < 2; ++i) {
    std::string grn = receive(app, s, {grn_line(p, "G" + std::to_string(i), 1, 50.05)}, 50.05,
                              "G" + std::to_string(i))["purchaseId"];
    app.invoke("apply_credit_to_purchase", apply_credit(credit_id, grn, 50.05));
    EXPECT_EQ(purchase_summary(app, grn)["paymentStatus"], "paid");
  }
  // The supplier has this one credit, so the first row is the right one before and after the
  // refund.
  Json row = app.invoke("list_supplier_credits", {{"supplierId", s}})[0];
  EXPECT_EQ(row["originalAmount"].get<double>(), 112.0);
  EXPECT_EQ(row["remainingAmount"].get<double>(), 11.9);
  // Again 0.02 over what is left, the first whole paisa past the slack.
  EXPECT_EQ(
      app.invoke_error("record_credit_cash_refund", {{"creditId", credit_id}, {"amount", 11.92}}),
      "Invalid refund amount.");
  app.invoke("record_credit_cash_refund", {{"creditId", credit_id}, {"amount", 11.9}});
  row = app.invoke("list_supplier_credits", {{"supplierId", s}})[0];
  EXPECT_EQ(row["remainingAmount"].get<double>(), 0.0);
  // The status tells how the credit came to its end: most of it was applied to GRNs, but the
  // refund took the last of it.
  EXPECT_EQ(row["status"], "refunded");
}

}  // namespace
