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
  bool expired = false;  // its expiry day is before today's local day (store/expiry_day.h)
};
// Batches of an active product that hold stock, are not archived and were not received on a
// voided GRN, in first-expiry-first-out order among those not expired: the calendar day of the
// expiry (an unreadable one first, as it cannot be shown expired), then the batch received
// first. A batch expiring today still sells. With `with_expired`, the expired batches follow,
// in the same order, marked; they are never sold. `limit` 0: every batch.
std::vector<SellableBatch> list_sellable_batches(db::Connection& conn,
                                                 const std::string& product_id, int limit = 0,
                                                 bool with_expired = false);

struct BatchForSale {
  std::string product_id;
  std::string product_name;
  std::string batch_number;
  std::int64_t stock = 0;
  std::string expiry_date;
  double mrp = 0;                         // per unit, tax included; 0 caps nothing
  std::optional<std::string> expiry_day;  // "YYYY-MM-DD"; none when the expiry names no day
  bool voided_receipt = false;            // received on a GRN that was voided
};
// The batch with its product, both not archived; fails with db::kNoRowsText otherwise.
BatchForSale get_batch_for_sale(db::Connection& conn, const std::string& batch_id);

}  // namespace kalvix::store
