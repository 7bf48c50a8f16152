// The batches (`purchase_items`) as the point of sale reads them: the product's billing facts,
// its sellable batches first-expiry-first-out and the batch a bill line sells from. The stock a
// sale, return or void takes or gives back moves through store::change_batch_stock
// (store/batches.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace kalvix::store {

struct BillingProductFacts {
  std::string id;
  std::string name;
  std::optional<std::string> item_type;
  std::optional<std::string> hsn_code;
  double gst_percent = 0;
};
// The active product with that id; fails with db::kNoRowsText when none (or archived).
BillingProductFacts get_billing_product(db::Connection& conn, const std::string& product_id);

struct SellableBatch {
  std::string id;
  std::string batch_number;
  std::string expiry_date;
  // The batch's sale price (else its MRP) as a unit sells before GST: never above what, with the
  // product's GST, makes the MRP (support::mrp_capped_unit_price).
  double sale_price = 0;
  double mrp = 0;
  std::int64_t stock = 0;
  std::optional<std::string> storage_location;
};
// Batches of an active product that hold stock and are not archived, in first-expiry-first-out
// order: the calendar date of the expiry (an unreadable one first), then the batch received
// first. Expired batches are included; they come first. `limit` 0: every batch.
std::vector<SellableBatch> list_sellable_batches(db::Connection& conn,
                                                 const std::string& product_id, int limit = 0);

struct BatchForSale {
  std::string product_id;
  std::string product_name;
  std::string batch_number;
  std::int64_t stock = 0;
  std::string expiry_date;
  double mrp = 0;  // per unit, tax included; 0 caps nothing
};
// The batch with its product, both not archived; fails with db::kNoRowsText otherwise.
BatchForSale get_batch_for_sale(db::Connection& conn, const std::string& batch_id);

}  // namespace kalvix::store
