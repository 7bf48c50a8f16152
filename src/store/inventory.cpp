#include "store/inventory.h"

#include <fmt/format.h>

namespace kalvix::store {

namespace {

// Per product, each aggregate is its own indexed lookup, so the cost follows the batches in
// stock, not the years of history: the stock figures read the in-stock index (live batches
// whose quantity is not 0; a batch at 0 adds nothing to a sum), the batch count the
// (product, archive) index, and the locations step through the short location list asking
// the (product, location) index whether a live batch points there. Expiry dates are
// "YYYY-MM-DD" texts (receipts refuse any other form), so they compare as dates.
constexpr const char* kProductSelect =
    "SELECT p.id, p.name, p.item_type, p.manufacturer_name, p.minimum_stock, "
    "p.reorder_quantity, "
    "(SELECT COALESCE(SUM(b.current_quantity), 0) FROM purchase_items b "
    "WHERE b.product_id = p.id AND b.archived_at IS NULL AND b.current_quantity <> 0) "
    "AS current_stock, "
    "(SELECT COUNT(*) FROM purchase_items b WHERE b.product_id = p.id AND b.archived_at IS NULL) "
    "AS batch_count, "
    "(SELECT COUNT(*) FROM purchase_items b WHERE b.product_id = p.id AND b.archived_at IS NULL "
    "AND b.current_quantity <> 0 AND b.current_quantity > 0 "
    "AND b.expiry_date <= date('now', '+90 day')) AS expiring, "
    "(SELECT MIN(b.expiry_date) FROM purchase_items b WHERE b.product_id = p.id "
    "AND b.archived_at IS NULL AND b.current_quantity <> 0 AND b.current_quantity > 0) "
    "AS nearest_expiry, "
    "(SELECT CAST(COALESCE(SUM(b.current_quantity * b.purchase_price), 0) AS REAL) "
    "FROM purchase_items b WHERE b.product_id = p.id AND b.archived_at IS NULL "
    "AND b.current_quantity <> 0) AS stock_value, "
    "(SELECT sl.name FROM storage_locations sl WHERE EXISTS (SELECT 1 FROM purchase_items b "
    "WHERE b.product_id = p.id AND b.archived_at IS NULL AND b.storage_location_id = sl.id) "
    "ORDER BY sl.name LIMIT 1) AS storage_location, "
    "(SELECT COUNT(*) FROM (SELECT 1 FROM storage_locations sl WHERE EXISTS (SELECT 1 "
    "FROM purchase_items b WHERE b.product_id = p.id AND b.archived_at IS NULL "
    "AND b.storage_location_id = sl.id) LIMIT 2)) AS location_count "
    "FROM products p ";

records::InventoryProductRow product_row(const db::Row& r) {
  records::InventoryProductRow p;
  p.product_id = r["id"].as_text();
  p.name = r["name"].as_text();
  p.item_type = r["item_type"].opt_text();
  p.manufacturer_name = r["manufacturer_name"].opt_text();
  p.minimum_stock = r["minimum_stock"].as_int();
  p.reorder_quantity = r["reorder_quantity"].opt_int();
  p.current_stock = r["current_stock"].as_int();
  p.batch_count = r["batch_count"].as_int();
  p.expiring_batch_count = r["expiring"].as_int();
  p.nearest_expiry_date = r["nearest_expiry"].opt_text();
  p.stock_value = r["stock_value"].as_real();
  p.is_low_stock = p.current_stock > 0 && p.current_stock <= p.minimum_stock;
  p.storage_location = r["storage_location"].opt_text();
  p.has_multiple_locations = r["location_count"].as_int() > 1;
  return p;
}

}  // namespace

std::vector<records::InventoryProductRow> list_inventory_products(
    db::Connection& conn, const std::optional<std::string>& pattern) {
  std::string sql = kProductSelect;
  sql += "WHERE p.archived_at IS NULL ";
  db::Params params;
  if (pattern) {
    sql += "AND (p.name LIKE (?1 || '') OR COALESCE(p.molecule_name, '') LIKE (?1 || '') "
           "OR COALESCE(p.manufacturer_name, '') LIKE (?1 || '') OR COALESCE(p.item_type, '') LIKE (?1 || '')) ";
    params.emplace_back(*pattern);
  }
  sql += "ORDER BY p.name COLLATE NOCASE";
  std::vector<records::InventoryProductRow> out;
  for (const auto& r : conn.fetch_all(sql, params)) out.push_back(product_row(r));
  return out;
}

std::optional<records::InventoryProductRow> find_inventory_product(db::Connection& conn,
                                                                  const std::string& product_id) {
  auto r = conn.fetch_optional(
      std::string(kProductSelect) + "WHERE p.id = ?1 AND p.archived_at IS NULL",
      {product_id});
  if (!r) return std::nullopt;
  return product_row(*r);
}

std::vector<records::InventoryBatchRow> list_inventory_batches(db::Connection& conn,
                                                               const std::string& product_id) {
  std::vector<records::InventoryBatchRow> out;
  for (const auto& r : conn.fetch_all(
           "SELECT pi.id, pi.purchase_id, pi.batch_number, pi.expiry_date, pi.current_quantity, "
           "pi.purchase_price, pi.mrp, pi.sale_price, s.name, p.invoice_number, p.invoice_date, "
           "CAST(julianday(date(pi.expiry_date)) - julianday(date('now')) AS INTEGER) AS days, "
           "pi.storage_location_id, sl.name, sl.rack, sl.shelf, sl.bin "
           "FROM purchase_items pi JOIN purchases p ON p.id = pi.purchase_id "
           "LEFT JOIN suppliers s ON s.id = p.supplier_id "
           "LEFT JOIN storage_locations sl ON sl.id = pi.storage_location_id "
           "WHERE pi.product_id = ?1 AND pi.archived_at IS NULL "
           "ORDER BY date(pi.expiry_date), pi.created_at",
           {product_id})) {
    records::InventoryBatchRow b;
    b.batch_id = r[0].as_text();
    b.purchase_id = r[1].as_text();
    b.batch_number = r[2].as_text();
    b.expiry_date = r[3].as_text();
    if (r[11].is_null()) {
      throw db::DbError(fmt::format("Batch {} has an expiry date that is not a date: {}.",
                                         b.batch_number, b.expiry_date));
    }
    b.days_to_expiry = r[11].as_int();
    b.current_quantity = r[4].as_int();
    b.purchase_price = r[5].as_real();
    b.mrp = r[6].as_real();
    b.sale_price = r[7].opt_real();
    b.supplier_name = r[8].opt_text();
    b.invoice_number = r[9].opt_text();
    b.invoice_date = r[10].opt_text();
    b.storage_location_id = r[12].opt_text();
    b.storage_location_name = r[13].opt_text();
    b.storage_rack = r[14].opt_text();
    b.storage_shelf = r[15].opt_text();
    b.storage_bin = r[16].opt_text();
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<records::StorageLocationRow> list_storage_locations(db::Connection& conn) {
  std::vector<records::StorageLocationRow> out;
  for (const auto& r : conn.fetch_all(
           "SELECT id, name, rack, shelf, bin FROM storage_locations ORDER BY name COLLATE NOCASE")) {
    out.push_back({r[0].as_text(), r[1].as_text(), r[2].opt_text(), r[3].opt_text(),
                   r[4].opt_text()});
  }
  return out;
}

}  // namespace kalvix::store
