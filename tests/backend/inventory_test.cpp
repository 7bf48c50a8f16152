// Inventory: products with their stock aggregates, a product's batches, archiving, storage
// locations, and the audited edits of one batch.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>

#include "db/migrate.h"
#include "pharmacy_sales_fixture.h"
#include "procurement_fixture.h"
#include "time_zone.h"

using kalvix::testing::batch_ids;
using kalvix::testing::batch_stock;
using kalvix::testing::count_rows;
using kalvix::testing::grn_line;
using kalvix::testing::Json;
using kalvix::testing::make_product;
using kalvix::testing::make_supplier;
using kalvix::testing::PharmacyData;
using kalvix::testing::receive;
using kalvix::testing::TempDir;
using kalvix::testing::TestApp;

namespace {

// Gives the UTC day, because system_clock counts from the UTC epoch; a negative argument gives a
// past date. The installation's own day can differ from it by one, so it suits batches far from a
// limit, such as 30 days past or 200 ahead against the 90-day window. Where the exact day decides
// the result, the tests take it from local_day or zone_day instead.
std::string days_from_today(int days) {
  auto conn_date = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) +
                   std::chrono::days(days);
  std::chrono::year_month_day ymd(conn_date);
  // A date such as 2027-01-31 takes ten characters and the terminator, so sixteen bytes hold a
  // four-digit year with room to spare.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

// Scans the rows for the first match and returns a copy, so the result outlives the list it came
// from. A product that is not listed gives a null Json, which places_of tests for.
Json row_of(const Json& rows, const std::string& product_id) {
  for (const auto& r : rows) {
    if (r["productId"] == product_id) return r;
  }
  return nullptr;
}

// Keeps the order of the rows, so comparing the result with a vector checks the sorting of the
// list as well as its members.
std::vector<std::string> names(const Json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["name"]);
  return out;
}

// Inserts Cold Room before Aisle 1, so a listing that starts with Aisle 1 has been sorted rather
// than read in insertion order. The NULL racks, shelves and bins let the tests see how missing
// parts are answered.
void add_locations(TestApp& app) {
  auto conn = app.pool().acquire();
  conn->execute(
      "INSERT INTO storage_locations (id, name, rack, shelf, bin) VALUES "
      "('loc-b', 'Cold Room', NULL, NULL, NULL), ('loc-a', 'Aisle 1', 'R2', 'S1', NULL)");
}

// "action actor reason before after" of the batch's audit events, NULLs as "-".
std::vector<std::string> batch_events(TestApp& app, const std::string& batch_id) {
  // The insert event is left out, so the result starts with the first change after the receipt.
  // Ordering by seq gives the events in the order they were recorded, and the tests compare the
  // whole sequence.
  auto conn = app.pool().acquire();
  std::vector<std::string> out;
  for (const auto& r :
       conn->fetch_all("SELECT action, COALESCE(actor, '-'), COALESCE(reason, '-'), "
                       "json_extract(before_json, '$.currentQuantity'), "
                       "json_extract(after_json, '$.currentQuantity') FROM audit_events "
                       "WHERE entity = 'purchase_items' AND record_id = ?1 AND action <> 'insert' "
                       "ORDER BY seq",
                       {batch_id})) {
    // For a count corrected from 10 to 7 this gives "stock_change single-user Physical count
    // 10>7". The reason goes in untrimmed, so spaces that were stored with it stay visible in the
    // comparison.
    out.push_back(r[0].as_text() + " " + r[1].as_text() + " " + r[2].as_text() + " " +
                  r[3].as_text() + ">" + r[4].as_text());
  }
  return out;
}

TEST(Inventory, ListAggregatesAndStatusFilters) {
  TestApp app;
  add_locations(app);
  auto s = make_supplier(app, "Medline");
  auto empty = make_product(app, "Zinc Syrup");
  auto low = make_product(app, "Azithromycin");
  auto expiring = make_product(app, "Betadine");
  auto located = make_product(app, "Cough Drops");
  // The six lines give batch ids in line order: 0 is L1, 1 and 2 are E1 and E2, and 3 to 5 are P1
  // to P3. The steps below pick batches by these positions, so a line added in the middle would
  // shift them.
  auto grn = receive(app, s,
                     {grn_line(low, "L1", 5, 10, 0, "2028-01-31"),
                      grn_line(expiring, "E1", 4, 10, 0, days_from_today(-30)),
                      grn_line(expiring, "E2", 0 + 1, 10, 0, days_from_today(200)),
                      grn_line(located, "P1", 2, 20, 0, "2028-05-31"),
                      grn_line(located, "P2", 3, 20, 0, "2028-02-29"),
                      grn_line(located, "P3", 1, 20, 0, "2027-12-31")},
                     0);
  auto ids = batch_ids(app, grn["purchaseId"]);
  app.invoke("update_product_stock_settings",
             {{"productId", low}, {"minimumStock", 5}, {"reorderQuantity", 20}});
  app.invoke("update_batch_storage_location",
             {{"batchId", ids[3]}, {"storageLocationId", "loc-b"}});
  app.invoke("update_batch_storage_location",
             {{"batchId", ids[4]}, {"storageLocationId", "loc-a"}});

  // Zinc Syrup was created first and comes last here, which shows that the list is sorted by name.
  auto all = app.invoke("list_inventory_products", {{"organizationId", "single-org"}});
  EXPECT_EQ(names(all),
            std::vector<std::string>({"Azithromycin", "Betadine", "Cough Drops", "Zinc Syrup"}));
  // A product without batches is still listed, with zero counts and null for what has no value.
  // Comparing dumped text is stricter than comparing Json values: 0 and 0.0 differ in it, so the
  // stock value has to stay a floating-point number and the counts integers.
  EXPECT_EQ(row_of(all, empty).dump(), Json({{"productId", empty},
                                             {"name", "Zinc Syrup"},
                                             {"itemType", "Tablet"},
                                             {"manufacturerName", nullptr},
                                             {"currentStock", 0},
                                             {"minimumStock", 0},
                                             {"reorderQuantity", nullptr},
                                             {"batchCount", 0},
                                             {"expiringBatchCount", 0},
                                             {"expiredBatchCount", 0},
                                             {"expiredStock", 0},
                                             {"nearestExpiryDate", nullptr},
                                             {"stockValue", 0.0},
                                             {"isLowStock", false},
                                             {"storageLocation", nullptr},
                                             {"hasMultipleLocations", false}})
                                           .dump());
  // Five units against a minimum of five: stock equal to the minimum already counts as low.
  auto low_row = row_of(all, low);
  EXPECT_EQ(low_row["isLowStock"], true);
  EXPECT_EQ(low_row["reorderQuantity"], 20);
  // The batch that expired 30 days ago counts as expiring and is the nearest expiry, while the one
  // 200 days ahead is outside the window. The value covers both, expired stock included: 4 x 10 +
  // 1 x 10 = 50.
  auto exp_row = row_of(all, expiring);
  EXPECT_EQ(exp_row["expiringBatchCount"], 1);
  EXPECT_EQ(exp_row["nearestExpiryDate"], days_from_today(-30));
  EXPECT_DOUBLE_EQ(exp_row["stockValue"].get<double>(), 50);
  // P1 lies in Cold Room, P2 in Aisle 1 and P3 nowhere. The row can show one name, here Aisle 1,
  // and the flag tells that there are others; the batch count takes in the unlocated batch too.
  auto loc_row = row_of(all, located);
  EXPECT_EQ(loc_row["storageLocation"], "Aisle 1");
  EXPECT_EQ(loc_row["hasMultipleLocations"], true);
  EXPECT_EQ(loc_row["batchCount"], 3);

  // Asks for the list anew on each call, so the same helper shows the effect of the stock changes
  // made further down.
  auto status = [&](const char* s) {
    return names(app.invoke("list_inventory_products", {{"status", s}}));
  };
  EXPECT_EQ(status("low"), std::vector<std::string>({"Azithromycin"}));
  EXPECT_EQ(status("out"), std::vector<std::string>({"Zinc Syrup"}));
  // A low product still has stock, so Azithromycin is found under this status as well as under
  // "low".
  EXPECT_EQ(status("in_stock"),
            std::vector<std::string>({"Azithromycin", "Betadine", "Cough Drops"}));
  EXPECT_EQ(status("expiring"), std::vector<std::string>({"Betadine"}));
  // These values filter nothing: the four products come back, the empty one included, instead of
  // an error or an empty list.
  for (const char* any : {"dead_stock", "ALL", "", "slow_moving"})
    EXPECT_EQ(status(any).size(), 4u);

  // Low stock needs at least one unit: one more unit, or none, is not low.
  app.invoke("adjust_batch_stock",
             {{"batchId", ids[0]}, {"oldQuantity", 5}, {"newQuantity", 6}, {"reason", "Count"}});
  EXPECT_EQ(status("low"), std::vector<std::string>());
  // Takes the remaining six units to zero. The minimum of five still stands, but the product moves
  // to "out" and does not return to "low".
  app.invoke("expire_batch_stock", {{"batchId", ids[0]}});
  EXPECT_EQ(status("low"), std::vector<std::string>());
  EXPECT_EQ(status("out"), std::vector<std::string>({"Azithromycin", "Zinc Syrup"}));
  // An expired batch with no stock is neither expiring nor the nearest expiry.
  app.invoke("expire_batch_stock", {{"batchId", ids[1]}});
  // With E1 emptied only E2 counts, and at 200 days it lies beyond the window, so the expiring
  // count drops to zero while the nearest expiry moves on to it.
  exp_row = row_of(app.invoke("list_inventory_products"), expiring);
  EXPECT_EQ(exp_row["expiringBatchCount"], 0);
  EXPECT_EQ(exp_row["nearestExpiryDate"], days_from_today(200));
  // One batch located and one not: a single location.
  app.invoke("update_batch_storage_location", {{"batchId", ids[3]}});
  // Leaving out storageLocationId clears the place of P1. P2 in Aisle 1 is then the one located
  // batch, and the unlocated P1 and P3 do not count as a second place.
  EXPECT_EQ(row_of(app.invoke("list_inventory_products"), located)["hasMultipleLocations"], false);

  // The search trims and matches name, molecule, manufacturer or item type in any case.
  {
    // The molecule and manufacturer are written straight to the table, as make_product was given
    // only a name. The block ends the use of this connection before the next commands run.
    auto conn = app.pool().acquire();
    conn->execute(
        "UPDATE products SET molecule_name = 'Povidone iodine', "
        "manufacturer_name = 'Win-Medicare' WHERE id = ?1",
        {expiring});
  }
  EXPECT_EQ(names(app.invoke("list_inventory_products", {{"search", "  IODINE "}})),
            std::vector<std::string>({"Betadine"}));
  EXPECT_EQ(row_of(app.invoke("list_inventory_products", {{"search", "win-"}}),
                   expiring)["manufacturerName"],
            "Win-Medicare");
  // The four products share the item type Tablet, and none has the word in its name, so this
  // result can come only from the item type.
  EXPECT_EQ(app.invoke("list_inventory_products", {{"search", "tablet"}}).size(), 4u);
  // A search of blanks is empty once trimmed and filters nothing.
  EXPECT_EQ(app.invoke("list_inventory_products", {{"search", "   "}}).size(), 4u);
}

TEST(Inventory, DetailArchiveAndLocations) {
  TestApp app;
  // With no locations stored the answer is an empty array, not null.
  EXPECT_EQ(app.invoke("list_storage_locations"), Json::array());
  add_locations(app);
  auto locations = app.invoke("list_storage_locations", {{"facilityId", "main-facility"}});
  EXPECT_EQ(locations.dump(),
            R"([{"id":"loc-a","name":"Aisle 1","rack":"R2","shelf":"S1","bin":null},)"
            R"({"id":"loc-b","name":"Cold Room","rack":null,"shelf":null,"bin":null}])");
  auto s = make_supplier(app, "Medline");
  auto product = make_product(app, "Amoxicillin", 10);
  // The product has ten units to a pack, so one pack of LATE gives 10 units and two packs of SOON
  // give 20. SOON is received second but expires first, which lets the order of the batches below
  // be told from the order of the lines.
  auto grn = receive(app, s,
                     {grn_line(product, "LATE", 1, 100, 0, "2028-06-30"),
                      grn_line(product, "SOON", 2, 100, 0, "2027-01-31")},
                     300, "INV-9", "2026-04-02");
  auto ids = batch_ids(app, grn["purchaseId"]);
  app.invoke("expire_batch_stock", {{"batchId", ids[1]}, {"reason", "Damaged"}});
  app.invoke("update_batch_storage_location",
             {{"batchId", ids[0]}, {"storageLocationId", "loc-a"}});

  // The batches in stock, and how many hold nothing; the emptied ones only when asked for.
  auto detail = app.invoke("get_inventory_product_detail", {{"productId", product}});
  // Writing off SOON removed its 20 units and left the 10 of LATE. The emptied batch still belongs
  // to the product's batch count of 2, though it is missing from the batches returned by default.
  EXPECT_EQ(detail["product"]["currentStock"], 10);
  EXPECT_EQ(detail["product"]["batchCount"], 2);
  ASSERT_EQ(detail["batches"].size(), 1u);
  EXPECT_EQ(detail["batches"][0]["batchNumber"], "LATE");
  EXPECT_EQ(detail["emptyBatchCount"], 1);
  // Sending false has to give the same answer, field for field, as leaving the argument out.
  EXPECT_EQ(
      app.invoke("get_inventory_product_detail", {{"productId", product}, {"includeEmpty", false}})
          .dump(),
      detail.dump());
  detail =
      app.invoke("get_inventory_product_detail", {{"productId", product}, {"includeEmpty", true}});
  ASSERT_EQ(detail["batches"].size(), 2u);
  EXPECT_EQ(detail["emptyBatchCount"], 1);
  // Earliest expiry first, with no stock too.
  EXPECT_EQ(detail["batches"][0]["batchNumber"], "SOON");
  EXPECT_EQ(detail["batches"][0]["currentQuantity"], 0);
  auto late = detail["batches"][1];
  EXPECT_EQ(late["batchId"], ids[0]);
  EXPECT_EQ(late["purchaseItemId"], ids[0]);
  EXPECT_EQ(late["purchaseId"], grn["purchaseId"]);
  // The stock is counted in units but the price of 100 is for a pack of ten: 10 units / 10 x 100 =
  // 100, not 1000.
  EXPECT_DOUBLE_EQ(late["stockValue"].get<double>(), 100);
  EXPECT_EQ(late["supplierName"], "Medline");
  EXPECT_EQ(late["invoiceNumber"], "INV-9");
  EXPECT_EQ(late["invoiceDate"], "2026-04-02");
  EXPECT_EQ(late["storageLocationName"], "Aisle 1");
  EXPECT_EQ(late["storageRack"], "R2");
  EXPECT_TRUE(late["storageBin"].is_null());
  // Only a lower bound is checked, because the number of days falls as the date of the run moves
  // on.
  EXPECT_GT(late["daysToExpiry"].get<int>(), 300);

  EXPECT_EQ(app.invoke_error("get_inventory_product_detail", {{"productId", "nope"}}),
            "Product not found.");
  // Archiving answers null the first time and is refused the second, so a repeated request cannot
  // pass for a fresh success. From then on the product is gone from the detail, the list and the
  // search used for receipts.
  EXPECT_TRUE(app.invoke("archive_inventory_product", {{"productId", product}}).is_null());
  EXPECT_EQ(app.invoke_error("archive_inventory_product", {{"productId", product}}),
            "This product has already been archived or no longer exists.");
  EXPECT_EQ(app.invoke_error("get_inventory_product_detail", {{"productId", product}}),
            "Product not found.");
  EXPECT_EQ(app.invoke("list_inventory_products"), Json::array());
  EXPECT_EQ(app.invoke("search_products_for_grn", {{"query", "amox"}}), Json::array());
  // The batches keep their stock and share the product's archive instant.
  EXPECT_EQ(count_rows(app,
                       "SELECT COUNT(*) FROM purchase_items pi JOIN products p "
                       "ON p.id = pi.product_id WHERE pi.archived_at = p.archived_at"),
            2);
  EXPECT_EQ(batch_stock(app, ids[0]), 10);

  // Stock settings of an unknown product change nothing and answer null.
  EXPECT_TRUE(
      app.invoke("update_product_stock_settings", {{"productId", "nope"}, {"minimumStock", 3}})
          .is_null());
}

// "batchCount storageLocation hasMultipleLocations" of a product in the list, or "not listed".
std::string places_of(TestApp& app, const std::string& product_id) {
  // The values are dumped as JSON, so a location appears in quotes and a missing one as null: 3
  // "Cold Room" false, or 1 null false.
  Json row = row_of(app.invoke("list_inventory_products"), product_id);
  if (row.is_null()) return "not listed";
  return row["batchCount"].dump() + " " + row["storageLocation"].dump() + " " +
         row["hasMultipleLocations"].dump();
}

// The live batches kept per product and place that differ from those counted from the batches.
std::int64_t kept_counts_astray(TestApp& app) {
  // The full join keeps groups found on one side only, so both a missing count and a leftover one
  // show up. IS NOT compares NULL as a value, where <> would give NULL and drop exactly those
  // rows. A kept row of zero with no live batch also counts as a difference, so counts that reach
  // zero must lose their row.
  return count_rows(
      app,
      "WITH c AS (SELECT product_id, COALESCE(storage_location_id, '') AS place, COUNT(*) AS n "
      "FROM purchase_items WHERE archived_at IS NULL GROUP BY 1, 2) "
      "SELECT COUNT(*) FROM c FULL JOIN product_live_batches k "
      "ON k.product_id = c.product_id AND k.storage_location_id = c.place "
      "WHERE c.n IS NOT k.batch_count");
}

// The batch count and the locations are kept per product as batches are written, emptied ones
// included: each write that adds, moves, empties or archives a batch shows in the list.
TEST(Inventory, BatchCountsAndLocationsFollowEveryWriteOfABatch) {
  TestApp app;
  add_locations(app);
  auto s = make_supplier(app, "Medline");
  auto cream = make_product(app, "Cetrimide Cream");
  auto drops = make_product(app, "Moxifloxacin Drops");
  // Filled by the first step and used by the later ones. The steps capture it by reference, so it
  // has to be declared before them and they have to run in the order written.
  std::vector<std::string> b;
  std::string voided;
  using Step = std::tuple<const char*, std::function<void()>, std::string, std::string>;
  // Each step holds a label for failures, the write, and the expected text for the cream and for
  // the drops after it. The expectations build on one another, and the product not written to is
  // checked too, so a count put against the wrong product is noticed.
  const Step steps[] = {
      {"received",
       [&] {
         // Three batches for the cream and one for the drops, none with a place yet, which
         // explains 3 and 1 with null locations.
         auto grn = receive(app, s,
                            {grn_line(cream, "C1", 3, 10), grn_line(cream, "C2", 2, 10),
                             grn_line(cream, "C3", 1, 10), grn_line(drops, "D1", 4, 10)},
                            0);
         b = batch_ids(app, grn["purchaseId"]);
       },
       "3 null false", "1 null false"},
      {"one moved to a place",
       [&] {
         app.invoke("update_batch_storage_location",
                    {{"batchId", b[0]}, {"storageLocationId", "loc-b"}});
       },
       R"(3 "Cold Room" false)", "1 null false"},
      {"another to a second place",
       [&] {
         app.invoke("update_batch_storage_location",
                    {{"batchId", b[1]}, {"storageLocationId", "loc-a"}});
       },
       R"(3 "Aisle 1" true)", "1 null false"},
      {"that one back to none",
       [&] {
         // Clearing the second place has to take it out of the kept counts, so that the row falls
         // back from Aisle 1 with the flag set to Cold Room alone.
         app.invoke("update_batch_storage_location", {{"batchId", b[1]}});
       },
       R"(3 "Cold Room" false)", "1 null false"},
      {"the located one emptied",
       [&] {
         // An empty batch keeps its place and stays counted, so this write must leave both texts
         // as they were.
         app.invoke("expire_batch_stock", {{"batchId", b[0]}});
       },
       R"(3 "Cold Room" false)", "1 null false"},
      {"a receipt voided",
       [&] {
         // Receiving D2 raises the drops from one batch to two, and voiding the receipt does not
         // take it back: the batch loses its stock but is not archived.
         auto grn = receive(app, s, {grn_line(drops, "D2", 2, 10)}, 20, "INV-2");
         voided = grn["purchaseId"];
         app.invoke(
             "void_purchase",
             {{"purchaseId", voided}, {"confirmation", "void purchase"}, {"voidedBy", nullptr}});
       },
       R"(3 "Cold Room" false)", "2 null false"},
      {"a product archived",
       [&] {
         // Archives the three cream batches along with the product, so their kept counts must go
         // although no batch was edited by itself.
         app.invoke("archive_inventory_product", {{"productId", cream}});
       },
       "not listed", "2 null false"},
  };
  for (const auto& [what, write, cream_places, drops_places] : steps) {
    // The checks come after every single write, not once at the end, so that two errors cancelling
    // each other cannot go unnoticed and the label names the step that failed.
    write();
    EXPECT_EQ(places_of(app, cream), cream_places) << what;
    EXPECT_EQ(places_of(app, drops), drops_places) << what;
    EXPECT_EQ(kept_counts_astray(app), 0) << what;
  }
  // An archived product's batches are no longer counted anywhere; a reset empties the counts.
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM product_live_batches WHERE product_id = '" +
                                cream + "'"),
            0);
  // The drops still have two live batches at this point, so the table is not empty before the
  // reset and the check proves something.
  app.invoke("reset_local_data");
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM product_live_batches"), 0);
}

// A file written before the counts were kept: its upgrade counts the live batches it holds.
TEST(Inventory, AnUpgradedFileCountsTheBatchesItHolds) {
  // Declared before the app so that it is destroyed after it: the directory is removed once the
  // app using the database in it is gone.
  TempDir dir;
  const std::filesystem::path path = dir.path() / "older.db";
  {
    // This connection lives only in the block, so the file is closed before TestApp opens it.
    kalvix::db::Connection conn(path, {});
    std::vector<kalvix::db::Migration> before;
    // Takes only the migrations older than the one named by this version, which leaves a schema
    // that does not keep the counts. The rows below therefore go in uncounted, and the remaining
    // migrations have to count them when the app opens the file.
    for (const auto& m : kalvix::db::embedded_migrations()) {
      if (m.version < 20261218090000LL) before.push_back(m);
    }
    kalvix::db::run_migrations(conn, before);
    conn.execute(
        "INSERT INTO storage_locations (id, name) VALUES ('loc-b', 'Cold Room'), "
        "('loc-a', 'Aisle 1')");
    conn.execute(
        "INSERT INTO products (id, name) VALUES ('p1', 'Cetrimide Cream'), "
        "('p2', 'Moxifloxacin Drops'), ('p3', 'Zinc Syrup')");
    conn.execute(
        "INSERT INTO purchases (id, grn_number, invoice_number, invoice_date) VALUES "
        "('g1', 'GRN/2026/01/0001', 'INV-1', '2026-01-05')");
    // For p1, b1 to b3 are live, b2 with no stock, and b4 is archived. For p2, b5 is archived and
    // b6 is live but empty. Together they tell the rule for counting, not archived, from the one
    // that must not be used, in stock.
    conn.execute(
        "INSERT INTO purchase_items (id, purchase_id, line_number, product_id, batch_number, "
        "expiry_date, quantity, current_quantity, storage_location_id, archived_at) VALUES "
        "('b1', 'g1', 1, 'p1', 'C1', '2028-01-31', 3, 3, 'loc-b', NULL), "
        "('b2', 'g1', 2, 'p1', 'C2', '2028-01-31', 3, 0, 'loc-a', NULL), "
        "('b3', 'g1', 3, 'p1', 'C3', '2028-01-31', 3, 3, NULL, NULL), "
        "('b4', 'g1', 4, 'p1', 'C4', '2028-01-31', 3, 3, 'loc-a', '2026-01-01T00:00:00.000Z'), "
        "('b5', 'g1', 5, 'p2', 'D1', '2028-01-31', 3, 3, 'loc-b', '2026-01-01T00:00:00.000Z'), "
        "('b6', 'g1', 6, 'p2', 'D2', '2028-01-31', 3, 0, NULL, NULL)");
  }
  TestApp::Options opts;
  opts.db_path = path;
  TestApp app(opts);
  // Aisle 1 comes from b2, which is empty but live; the archived b4 in the same place adds nothing
  // to the 3. For p2 the place of the archived b5 must not appear, and p3 without batches has to
  // read as 0 rather than be missing from the list.
  EXPECT_EQ(places_of(app, "p1"), R"(3 "Aisle 1" true)");
  EXPECT_EQ(places_of(app, "p2"), "1 null false");
  EXPECT_EQ(places_of(app, "p3"), "0 null false");
  EXPECT_EQ(kept_counts_astray(app), 0);
}

TEST(Inventory, BatchEditsAreAuditedWithActorAndReason) {
  TestApp app;
  add_locations(app);
  auto s = make_supplier(app, "Medline");
  auto product = make_product(app, "Ondansetron");
  auto grn = receive(app, s, {grn_line(product, "OND1", 10, 10)}, 100);
  std::string batch = batch_ids(app, grn["purchaseId"])[0];
  // Takes the arguments by value, so the user fields are added to its own copy. Edits made through
  // it carry an actor in the audit; commands sent with app.invoke directly do not.
  auto edit = [&](const char* command, Json args) {
    args["userId"] = "single-user";
    args["userName"] = "Owner";
    args["sessionType"] = "standard";
    return app.invoke(command, args);
  };

  // The blanks around this reason are trimmed, and the event reads "Physical count". The reason of
  // a move, further down, keeps its blanks.
  edit("adjust_batch_stock", {{"batchId", batch},
                              {"productId", product},
                              {"oldQuantity", 10},
                              {"newQuantity", 7},
                              {"reason", "  Physical count  "}});
  // The same quantity again is no change and leaves no event.
  edit("adjust_batch_stock",
       {{"batchId", batch}, {"oldQuantity", 99}, {"newQuantity", 7}, {"reason", "again"}});
  EXPECT_EQ(app.invoke_error(
                "adjust_batch_stock",
                {{"batchId", batch}, {"oldQuantity", 7}, {"newQuantity", -1}, {"reason", "x"}}),
            "Quantity cannot be negative.");
  // purchaseItemId decides which batch is edited even when batchId is sent with another value. A
  // null reason is accepted and stored as NULL.
  edit("update_batch_sale_price", {{"purchaseItemId", batch},
                                   {"batchId", "ignored"},
                                   {"salePrice", 12.5},
                                   {"reason", nullptr}});
  // With no salePrice given the price set just before is cleared, which the query at the end of
  // the test confirms. It counts as an edit and leaves an event of its own, though the quantity
  // stays 7.
  edit("update_batch_sale_price", {{"purchaseItemId", batch}});
  edit(
      "update_batch_storage_location",
      {{"batchId", batch}, {"storageLocationId", "loc-a"}, {"reason", " Moved "}});  // kept as sent
  // The count is taken before a move that breaks the foreign key, to show that the failed edit
  // leaves no audit event behind.
  auto before_bad = count_rows(app, "SELECT COUNT(*) FROM audit_events");
  EXPECT_EQ(app.invoke_error("update_batch_storage_location",
                             {{"batchId", batch}, {"storageLocationId", "no-such-place"}}),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM audit_events"), before_bad);
  edit("expire_batch_stock", {{"batchId", batch}, {"productId", product}});
  // Stock taken out by a return afterwards is audited without the edits' actor or reason.
  edit("adjust_batch_stock",
       {{"batchId", batch}, {"oldQuantity", 0}, {"newQuantity", 2}, {"reason", "Found"}});
  // The return goes through another command with no user fields. If an earlier edit had left its
  // actor or reason in the audit context, this stock change would be recorded under them.
  app.invoke("save_purchase_return", {{"purchaseId", grn["purchaseId"]},
                                      {"items", Json::array({{{"purchaseItemId", batch},
                                                              {"batchId", batch},
                                                              {"quantity", 1},
                                                              {"unitCost", 0},
                                                              {"gstPercent", 0}}})}});

  // Seven events for the seven writes that went through. The unchanged count, the negative one and
  // the move to an unknown place are absent. The double spaces around "Moved" are the separator
  // plus the blank stored with the reason.
  EXPECT_EQ(batch_events(app, batch),
            std::vector<std::string>(
                {"stock_change single-user Physical count 10>7", "batch_edit single-user - 7>7",
                 "batch_edit single-user - 7>7", "batch_edit single-user  Moved  7>7",
                 "stock_change single-user - 7>0", "stock_change single-user Found 0>2",
                 "stock_change - - 2>1"}));
  // The context row must be gone once an edit is done, since later writes would otherwise pick it
  // up.
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM audit_context"), 0);
  {
    auto conn = app.pool().acquire();
    auto r = conn->fetch_one(
        "SELECT sale_price IS NULL, storage_location_id FROM purchase_items WHERE id = ?1",
        {batch});
    EXPECT_EQ(r[0].as_int(), 1);
    EXPECT_EQ(r[1].as_text(), "loc-a");
  }

  // An unknown batch is refused, for every edit, and leaves neither event nor context row.
  auto events = count_rows(app, "SELECT COUNT(*) FROM audit_events");
  // This command reports the unknown batch instead of answering null, as the stock settings do for
  // an unknown product.
  EXPECT_EQ(app.invoke_error("expire_batch_stock", {{"batchId", "nope"}}), "Batch not found.");
  EXPECT_EQ(
      app.invoke_error("update_batch_sale_price", {{"purchaseItemId", "nope"}, {"salePrice", 1}}),
      "Batch not found.");
  EXPECT_EQ(app.invoke_error("update_batch_storage_location", {{"batchId", "nope"}}),
            "Batch not found.");
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM audit_events"), events);
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM audit_context"), 0);
  // The fraction is refused while the arguments are read, not rounded to 1 or 2. The text is
  // compared in full, so the wording of these argument errors is part of what callers get.
  EXPECT_EQ(app.invoke_error(
                "adjust_batch_stock",
                {{"batchId", batch}, {"oldQuantity", 1}, {"newQuantity", 1.5}, {"reason", "x"}}),
            "invalid args `newQuantity` for command `adjust_batch_stock`: invalid type: floating "
            "point `1.5`, expected i64");
  EXPECT_EQ(app.invoke_error("adjust_batch_stock",
                             {{"batchId", batch}, {"oldQuantity", 1}, {"newQuantity", 1}}),
            "invalid args `reason` for command `adjust_batch_stock`: command adjust_batch_stock "
            "missing required key reason");
}

// Expiry reckoned on the installation's calendar day, as SQLite's local clock gives it.
std::string local_day(TestApp& app, const std::string& modifier) {
  // SQLite applies modifiers from left to right, so the time is first turned into local time and
  // then shifted. The other order could change the day near midnight or across a clock change.
  auto conn = app.pool().acquire();
  return conn->scalar("SELECT date('now', 'localtime', ?1)", {modifier}).as_text();
}

TEST(Inventory, ExpiredStockIsCountedApartAndStillGoesBackToTheSupplier) {
  TestApp app;
  auto s = make_supplier(app, "Medline");
  auto product = make_product(app, "Ranitidine");
  // Eleven months past, yesterday, today and in a year; the last one holds no stock.
  auto grn = receive(app, s,
                     {grn_line(product, "OLD", 4, 10, 0, local_day(app, "-11 months")),
                      grn_line(product, "YDAY", 3, 10, 0, local_day(app, "-1 day")),
                      grn_line(product, "TODAY", 2, 10, 0, local_day(app, "+0 day")),
                      grn_line(product, "NEXT", 1, 10, 0, local_day(app, "+1 year"))},
                     100);
  auto ids = batch_ids(app, grn["purchaseId"]);
  auto row = row_of(app.invoke("list_inventory_products"), product);
  // OLD and YDAY are expired, with 4 + 3 = 7 units. TODAY is not: a batch can still be sold on its
  // expiry day and expires the day after. The current stock stays at 10, as expired units are
  // counted apart but not taken out.
  EXPECT_EQ(row["expiredBatchCount"], 2);
  EXPECT_EQ(row["expiredStock"], 7);  // of the 10 units held, 3 can still be sold
  EXPECT_EQ(row["currentStock"], 10);
  // OLD, YDAY and TODAY; NEXT is a year ahead and outside the window.
  EXPECT_EQ(row["expiringBatchCount"], 3);  // the expired ones are within the window too
  auto days = [&] {
    std::map<std::string, int> out;
    // Held in a named variable because the loop walks a reference into it. Looping over the field
    // of a temporary result could leave that reference dangling.
    const Json detail = app.invoke("get_inventory_product_detail", {{"productId", product}});
    for (const auto& b : detail["batches"]) {
      out[b["batchNumber"].get<std::string>()] = b["daysToExpiry"].get<int>();
    }
    return out;
  };
  EXPECT_EQ(days()["YDAY"], -1);
  EXPECT_EQ(days()["TODAY"], 0);

  // Expired stock leaves through a return to the supplier.
  app.invoke("save_purchase_return", {{"purchaseId", grn["purchaseId"]},
                                      {"items", Json::array({{{"purchaseItemId", ids[0]},
                                                              {"batchId", ids[0]},
                                                              {"quantity", 4},
                                                              {"unitCost", 10.0},
                                                              {"gstPercent", 12.0}}})},
                                      {"remarks", "Expired"},
                                      {"createdBy", "single-user"}});
  EXPECT_EQ(batch_stock(app, ids[0]), 0);
  // The return took the 4 units of OLD, so 7 - 4 = 3 remain expired, those of YDAY. Writing these
  // off next brings both expired figures to zero.
  EXPECT_EQ(row_of(app.invoke("list_inventory_products"), product)["expiredStock"], 3);
  app.invoke("expire_batch_stock", {{"batchId", ids[1]}, {"reason", "Expired"}});
  row = app.invoke("get_inventory_product_detail", {{"productId", product}})["product"];
  EXPECT_EQ(row["expiredBatchCount"], 0);
  EXPECT_EQ(row["expiredStock"], 0);
}

TEST(Inventory, ABatchOfAVoidedReceiptCannotBeCountedBackIntoStock) {
  TestApp app;
  auto s = make_supplier(app, "Medline");
  auto product = make_product(app, "Omeprazole");
  auto grn = receive(app, s, {grn_line(product, "VX1", 6, 10)}, 60);
  const std::string batch = batch_ids(app, grn["purchaseId"])[0];
  app.invoke("void_purchase", {{"purchaseId", grn["purchaseId"]},
                               {"confirmation", "void purchase"},
                               {"voidedBy", nullptr}});
  ASSERT_EQ(batch_stock(app, batch), 0);
  // Taken after the void, which itself changed the stock, so that the comparison below shows what
  // the refused edit alone added: nothing.
  const auto events = batch_events(app, batch);
  EXPECT_EQ(app.invoke_error("adjust_batch_stock", {{"batchId", batch},
                                                    {"oldQuantity", 0},
                                                    {"newQuantity", 6},
                                                    {"userId", "u1"},
                                                    {"reason", "Found on shelf"}}),
            "This batch's GRN has been voided and its stock cannot be restored.");
  EXPECT_EQ(batch_stock(app, batch), 0);
  EXPECT_EQ(batch_events(app, batch), events);
  EXPECT_EQ(count_rows(app, "SELECT COUNT(*) FROM audit_context"), 0);
  // Nothing in stock may still be written off, and a live GRN's batch is counted as before.
  app.invoke("adjust_batch_stock",
             {{"batchId", batch}, {"oldQuantity", 0}, {"newQuantity", 0}, {"reason", "Count"}});
  // The same product on a receipt that was not voided: raising 2 to 5 goes through, so the refusal
  // depends on the batch's receipt and not on the product.
  auto live = receive(app, s, {grn_line(product, "LV1", 2, 10)}, 20, "INV-2");
  const std::string live_batch = batch_ids(app, live["purchaseId"])[0];
  app.invoke(
      "adjust_batch_stock",
      {{"batchId", live_batch}, {"oldQuantity", 2}, {"newQuantity", 5}, {"reason", "Count"}});
  EXPECT_EQ(batch_stock(app, live_batch), 5);
}

// A batch's expiry is one day wherever it is read: the inventory's expiring window, nearest
// expiry, expired count and days to expiry, the expiry watch and the point of sale take a stored
// "YYYY-MM" (an older file's, or an import's) as the end of its month, not as text that sorts
// before every day of that month, counted from the installation's own day. Run in two zones a
// day or two apart: one of them is not the UTC day, and the day 90 days on is a month's last day
// in one of them at most.
TEST(Inventory, ExpiryIsTheSameDayInTheListTheWatchAndTheSale) {
  for (const auto& zone : kalvix::testing::kDayApartZones) {
    SCOPED_TRACE(zone.tz);
    // Set before the app is built, so that it starts and runs in this zone. Being declared first
    // it is also destroyed last, after the app has gone.
    kalvix::testing::ZoneGuard guard(zone.tz);
    TestApp app;
    PharmacyData data{app};
    const auto month_of = [](const std::string& day) { return day.substr(0, 7); };
    const auto day_sql = [&](const char* sql, const std::string& day) {
      return data.scalar(sql, {day}).as_text();
    };
    const std::string window_end = kalvix::testing::zone_day(zone, 90);
    // Moves to the first of the month, on to the first of the next and back one day, which gives
    // the right last day for months of any length. For 2027-02-10 that is 2027-02-28.
    const std::string window_month_end =
        day_sql("SELECT date(?1, 'start of month', '+1 month', '-1 day')", window_end);
    const std::string last_month = month_of(
        day_sql("SELECT date(?1, 'start of month', '-1 day')", kalvix::testing::zone_day(zone)));
    // Two hundred days ahead, so even the first day of that month is about 170 days away and well
    // outside the 90-day window.
    const std::string later_month = month_of(kalvix::testing::zone_day(zone, 200));

    // The window: its last day is in it, the day after is not, and the window's month is in it
    // only when its last day is the window's.
    const std::string window = data.product("Window Drops", 0);
    const std::map<std::string, std::string> window_batches = {
        {"IN90", window_end},
        {"OUT91", kalvix::testing::zone_day(zone, 91)},
        {"MONTH", month_of(window_end)}};
    for (const auto& [number, expiry] : window_batches) data.batch({window, number, expiry, 2});
    // The nearest: the month's first day comes before the month, which ends it; a text that
    // names no day comes last.
    const std::string nearest = data.product("Nearest Syrup", 0);
    data.batch({nearest, "LATER", later_month, 2});
    data.batch({nearest, "FIRST", later_month + "-01", 2});
    data.batch({nearest, "ODD", "someday", 2});
    // Last month, expired by its last day.
    const std::string past = data.product("Past Tabs", 0);
    const std::string past_batch = data.batch({past, "PASTM", last_month, 3});

    const Json list = app.invoke("list_inventory_products");
    // True only when the day 90 days on ends its month. If the window ends on 2027-04-30, the
    // batch stored as 2027-04 falls on that day and two batches are expiring; if it ends on
    // 2027-04-12, that batch is 18 days too late and only IN90 counts.
    const bool month_in_window = window_month_end == window_end;
    EXPECT_EQ(row_of(list, window)["expiringBatchCount"], month_in_window ? 2 : 1)
        << "the window ends " << window_end << ", its month " << window_month_end;
    // (On a tie of days, the text that sorts first.)
    EXPECT_EQ(row_of(list, window)["nearestExpiryDate"],
              month_in_window ? month_of(window_end) : window_end);
    EXPECT_EQ(row_of(list, nearest)["nearestExpiryDate"], later_month + "-01");
    EXPECT_EQ(row_of(list, nearest)["expiringBatchCount"], 0);
    EXPECT_EQ(row_of(list, past)["expiringBatchCount"], 1);
    EXPECT_EQ(row_of(list, past)["expiredBatchCount"], 1);
    EXPECT_EQ(row_of(list, past)["expiredStock"], 3);
    EXPECT_EQ(row_of(list, past)["nearestExpiryDate"], last_month);

    // The product's batches count the days to the same day.
    std::map<std::string, int> days;
    const Json detail = app.invoke("get_inventory_product_detail", {{"productId", window}});
    for (const auto& b : detail["batches"]) {
      days[b["batchNumber"].get<std::string>()] = b["daysToExpiry"].get<int>();
    }
    EXPECT_EQ(days["IN90"], 90);
    EXPECT_EQ(days["OUT91"], 91);
    // The month cannot end before the window's last day, which lies in it, so 90 days or fewer
    // here means exactly 90, the case where the two days coincide.
    EXPECT_EQ(days["MONTH"] <= 90, month_in_window) << days["MONTH"];

    // The watch lists the month batches by the end of their month, as stored.
    std::map<std::string, std::string> watched;
    const Json report = app.invoke("get_inventory_report_lite");
    for (const auto& w : report["expiryWatch"]) {
      watched[w["batchNumber"].get<std::string>()] =
          w["expiryDate"].get<std::string>() + " " + w["tier"].get<std::string>();
    }
    // Both dates are shown as stored, without a day added. MONTH ends 90 to 120 days from today,
    // so the watch has to list it as a warning even when it is outside the inventory's window. ODD
    // names no day and is left out.
    EXPECT_EQ(watched["PASTM"], last_month + " critical");
    EXPECT_EQ(watched["MONTH"], month_of(window_end) + " warning");
    EXPECT_EQ(watched.count("ODD"), 0u);

    // And the point of sale has it expired.
    const Json batches = app.invoke("get_product_batches", {{"productId", past}});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["batchId"], past_batch);
    EXPECT_EQ(batches[0]["isExpired"], true);
  }
}

TEST(Inventory, AnExpiryThatIsNotADateIsNamedNotMisread) {
  TestApp app;
  auto product = make_product(app, "Legacy Tab");
  // This receipt has no supplier, and its single batch is the only one in the database, so the
  // update below needs no condition to reach it.
  auto grn = receive(app, nullptr, {grn_line(product, "OLD1", 1, 10)}, 10);
  {
    // Only a write from outside the receipt can store such a value.
    auto conn = app.pool().acquire();
    conn->execute("UPDATE purchase_items SET expiry_date = '31/12/2027'");
  }
  // The detail has to work out days to expiry for each batch, which this text does not allow, so
  // it fails with the batch number and the stored text. The list goes on working, and one such
  // value does not hide the products.
  EXPECT_EQ(app.invoke_error("get_inventory_product_detail", {{"productId", product}}),
            "Batch OLD1 has an expiry date that is not a date: 31/12/2027.");
  EXPECT_EQ(app.invoke("list_inventory_products").size(), 1u);
  (void)grn;
}

}  // namespace
