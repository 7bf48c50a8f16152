// Small builders for procurement tests: suppliers, products and goods receipts made through the
// commands themselves, and reads of what the database holds afterwards.
#pragma once

#include <string>
#include <vector>

#include "test_app.h"

namespace kalvix::testing {

// Anything in extra is added to the name or replaces it. A refusal throws, so the id returned is
// that of a saved supplier.
inline std::string make_supplier(TestApp& app, const std::string& name,
                                 const Json& extra = Json::object()) {
  Json args = {{"name", name}};
  for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
  return app.invoke("save_supplier", args)["id"].get<std::string>();
}

inline std::string make_product(TestApp& app, const std::string& name, int units_per_pack = 1,
                                double gst = 12) {
  // This command expects its fields wrapped in an "input" object, where save_supplier takes them
  // at the top level.
  return app
      .invoke("quick_create_product_for_grn", {{"input",
                                                {{"name", name},
                                                 {"itemTypeId", 1},
                                                 {"gstPercent", gst},
                                                 {"unitsPerPack", units_per_pack}}}})["id"]
      .get<std::string>();
}

// One GRN line; packs and per-pack prices as the goods-receipt screen sends them.
inline Json grn_line(const std::string& product_id, const std::string& batch, std::int64_t quantity,
                     double price, int free_quantity = 0, const std::string& expiry = "2027-06-30",
                     double gst = 12, double discount = 0) {
  // The MRP is set at one and a half times the purchase price: a pack bought at 100 is marked 150.
  // The sale price is left null, and price and quantity both count packs, not units.
  return {{"productId", product_id},
          {"batchNumber", batch},
          {"expiryDate", expiry},
          {"manufactureDate", nullptr},
          {"quantity", quantity},
          {"freeQuantity", free_quantity},
          {"purchasePrice", price},
          {"mrp", price * 1.5},
          {"salePrice", nullptr},
          {"gstPercent", gst},
          {"supplierDiscountPercentage", discount}};
}

// The supplier id is a Json value so that a test can pass null for a receipt without a supplier.
// The total is sent as given and not summed from the lines; the caller has to work it out, or can
// make it disagree on purpose. The received date is the invoice date.
inline Json grn_args(const Json& supplier_id, const std::vector<Json>& lines, double total,
                     const std::string& invoice = "INV-1",
                     const std::string& invoice_date = "2026-03-10") {
  return {{"supplierId", supplier_id},
          {"invoiceNumber", invoice},
          {"invoiceDate", invoice_date},
          {"receivedDate", invoice_date},
          {"notes", nullptr},
          {"totalAmount", total},
          {"discount", 0},
          {"taxAmount", 0},
          {"items", Json(lines)},
          {"organizationId", "single-org"},
          {"facilityId", "main-facility"},
          {"createdBy", "single-user"}};
}

// Receives one GRN; answers {purchaseId, grnNumber}.
inline Json receive(TestApp& app, const Json& supplier_id, const std::vector<Json>& lines,
                    double total, const std::string& invoice = "INV-1",
                    const std::string& invoice_date = "2026-03-10") {
  return app.invoke("save_purchase", grn_args(supplier_id, lines, total, invoice, invoice_date));
}

inline std::int64_t count_rows(TestApp& app, const std::string& sql) {
  // The connection is held in a local until the count has been read, and goes when the function
  // returns.
  auto conn = app.pool().acquire();
  return conn->scalar(sql).as_int();
}

// A batch is a row of purchase_items, so the ids from batch_ids can be passed straight in.
inline std::int64_t batch_stock(TestApp& app, const std::string& batch_id) {
  auto conn = app.pool().acquire();
  return conn->scalar("SELECT current_quantity FROM purchase_items WHERE id = ?1", {batch_id})
      .as_int();
}

// The batch ids of a GRN in line order.
inline std::vector<std::string> batch_ids(TestApp& app, const std::string& purchase_id) {
  // Read through the command and not by SQL, so the order is that of the items in its answer.
  auto detail = app.invoke("get_purchase_detail", {{"purchaseId", purchase_id}});
  std::vector<std::string> out;
  for (const auto& item : detail["items"]) out.push_back(item["purchaseItemId"]);
  return out;
}

}  // namespace kalvix::testing
