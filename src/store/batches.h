// Stock batches (`purchase_items`): every row is one batch of one product and its
// `current_quantity`, in base units, is the only place stock lives. Goods receipt creates them;
// sales, returns, voids and the audited batch edits change them. Each function works on the
// caller's connection so several compose inside one transaction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "records/grn_product.h"
#include "support/counts.h"
#include "support/money.h"

namespace kalvix::store {

// The most units one batch may hold (the one bound of a count, support::kMostUnits): far beyond
// any pharmacy's stock of a product, and small enough that the stock of many batches summed in
// SQL never leaves a 64-bit integer. Goods receipt and the stock count refuse a batch beyond it.
inline constexpr std::int64_t kMaxBatchUnits = support::kMostUnits;

// SQL text of a batch's stock to put in a sum: the column held to ±kMaxBatchUnits, so that a
// count stored before that bound was kept cannot make a product's sum overflow. Use as
// fmt::format("SUM({})", batch_units_sql("b.current_quantity")).
std::string batch_units_sql(std::string_view column);

struct NewBatch {
  std::string id;
  std::string purchase_id;
  std::int64_t line_number = 0;
  std::string product_id;
  std::string batch_number;
  std::string expiry_date;
  std::optional<std::string> manufacture_date;
  std::int64_t quantity = 0;       // base units received
  std::int64_t free_quantity = 0;  // base units free
  double purchase_price = 0;       // per base unit
  double mrp = 0;
  std::optional<double> sale_price;
  double gst_percent = 0;
  double supplier_discount_percentage = 0;
  support::Money line_total;
};

// Inserts the batch with its whole receipt (quantity plus free quantity) in stock.
void insert_batch(db::Connection& conn, const NewBatch& b);

struct Batch {
  std::string id;
  std::string purchase_id;
  std::string product_id;
  std::string batch_number;
  std::string expiry_date;
  std::int64_t quantity = 0;
  std::int64_t free_quantity = 0;
  std::int64_t current_quantity = 0;
  double purchase_price = 0;
  double mrp = 0;
  std::optional<double> sale_price;
  double gst_percent = 0;
  double supplier_discount_percentage = 0;
  bool archived = false;
};

std::optional<Batch> find_batch(db::Connection& conn, const std::string& batch_id);

// Whether the batch was received on a GRN that has since been voided: its receipt is
// cancelled, so it holds no stock to sell, return or count back in.
bool batch_receipt_voided(db::Connection& conn, const std::string& batch_id);

// Adds delta (negative to take stock out) to the batch's stock; false for an unknown batch.
// The stock is not range-checked here: callers check what they take against what they read
// inside the same transaction.
bool change_batch_stock(db::Connection& conn, const std::string& batch_id, std::int64_t delta);

// The audited batch edits; each returns false when no batch has that id.
bool set_batch_stock(db::Connection& conn, const std::string& batch_id, std::int64_t quantity);
bool set_batch_sale_price(db::Connection& conn, const std::string& batch_id,
                          std::optional<double> sale_price);
bool set_batch_storage_location(db::Connection& conn, const std::string& batch_id,
                                const std::optional<std::string>& location_id);

// Takes every batch of a purchase out of stock (its void).
void clear_purchase_stock(db::Connection& conn, const std::string& purchase_id);
// Archives the product's live batches with the given instant; their stock stays recorded.
void archive_product_batches(db::Connection& conn, const std::string& product_id,
                             const std::string& archived_at);

// The product's batch numbers in stock on live GRNs, one entry per number (letter case
// ignored), earliest expiry first, at most 200.
std::vector<records::ExistingBatchMatch> list_product_batch_matches(db::Connection& conn,
                                                                    const std::string& product_id);

// Units already returned per batch of a purchase.
std::map<std::string, std::int64_t> returned_units_by_batch(db::Connection& conn,
                                                            const std::string& purchase_id);

}  // namespace kalvix::store
