#include "store/inventory.h"

#include <fmt/format.h>

#include "store/batches.h"
#include "store/expiry_day.h"
#include "support/money.h"

namespace kalvix::store {

namespace {

// Per product, each aggregate is its own indexed lookup, so the cost follows the batches in
// stock, not the years of history: the stock figures read the in-stock index (live batches
// whose quantity is not 0; a batch at 0 adds nothing to a sum), and the batch count and the
// locations the product's few rows of `product_live_batches` (its live batches counted per
// storage location, kept by triggers), not its emptied batches of every year. Expiry is the
// day store/expiry_day reads from the text (an older or imported "YYYY-MM" is the end of its
// month, which its text would sort before), counted from the installation's calendar day, the
// one its bills are placed on, as the point of sale and the expiry watch count it: the window
// holds the batches whose day is at most 90 days on, and the nearest expiry is the text of the
// batch whose day comes first (a text that names no day comes last), read off the in-stock index
// as the others are ("+": the stock index holds no expiry, so through it each batch would cost a
// read of its row).
const std::string kProductSelect = fmt::format(
    "SELECT p.id, p.name, p.item_type, p.manufacturer_name, p.minimum_stock, "
    "p.reorder_quantity, "
    "(SELECT COALESCE(SUM({2}), 0) FROM purchase_items b "
    "WHERE b.product_id = p.id AND b.archived_at IS NULL AND b.current_quantity <> 0) "
    "AS current_stock, "
    "(SELECT COALESCE(SUM(x.batch_count), 0) FROM product_live_batches x "
    "WHERE x.product_id = p.id) AS batch_count, "
    "(SELECT COUNT(*) FROM purchase_items b WHERE b.product_id = p.id AND b.archived_at IS NULL "
    "AND b.current_quantity <> 0 AND b.current_quantity > 0 "
    "AND {4} <= date({0}, '+90 day')) AS expiring, "
    "(SELECT b.expiry_date FROM purchase_items b WHERE b.product_id = p.id "
    "AND b.archived_at IS NULL AND b.current_quantity <> 0 AND +b.current_quantity > 0 "
    "ORDER BY {4} IS NULL, {4}, b.expiry_date LIMIT 1) AS nearest_expiry, "
    "(SELECT COALESCE(SUM({3}), 0) "
    "FROM purchase_items b WHERE b.product_id = p.id AND b.archived_at IS NULL "
    "AND b.current_quantity <> 0) AS stock_value, "
    "(SELECT MIN(sl.name) FROM product_live_batches x JOIN storage_locations sl "
    "ON sl.id = x.storage_location_id WHERE x.product_id = p.id) AS storage_location, "
    "(SELECT COUNT(*) FROM product_live_batches x JOIN storage_locations sl "
    "ON sl.id = x.storage_location_id WHERE x.product_id = p.id) AS location_count, "
    "(SELECT COUNT(*) FROM purchase_items b WHERE b.product_id = p.id AND b.archived_at IS NULL "
    "AND b.current_quantity <> 0 AND b.current_quantity > 0 AND {1}) AS expired, "
    "(SELECT COALESCE(SUM({2}), 0) FROM purchase_items b "
    "WHERE b.product_id = p.id AND b.archived_at IS NULL AND b.current_quantity <> 0 "
    "AND b.current_quantity > 0 AND {1}) AS expired_stock "
    "FROM products p ",
    local_today_sql(), expired_sql("b.expiry_date"), batch_units_sql("b.current_quantity"),
    support::sql_micros(batch_units_sql("b.current_quantity") + " * b.purchase_price"),
    expiry_day_sql("b.expiry_date"));

void read_product_row(const db::RowView& r, records::InventoryProductRow& p) {
  r.text_into(0, p.product_id);
  r.text_into(1, p.name);
  r.opt_text_into(2, p.item_type);
  r.opt_text_into(3, p.manufacturer_name);
  p.minimum_stock = r.as_int(4);
  p.reorder_quantity = r.opt_int(5);
  p.current_stock = r.as_int(6);
  p.batch_count = r.as_int(7);
  p.expiring_batch_count = r.as_int(8);
  r.opt_text_into(9, p.nearest_expiry_date);
  p.stock_value = support::Money::from_micros(r.as_int(10)).rupees();
  p.is_low_stock = p.current_stock > 0 && p.current_stock <= p.minimum_stock;
  r.opt_text_into(11, p.storage_location);
  p.has_multiple_locations = r.as_int(12) > 1;
  p.expired_batch_count = r.as_int(13);
  p.expired_stock = r.as_int(14);
}

}  // namespace

void for_each_inventory_product(db::Connection& conn, const std::optional<std::string>& pattern,
                                const InventoryProductVisitor& fn) {
  std::string sql = kProductSelect;
  sql += "WHERE p.archived_at IS NULL ";
  db::Params params;
  if (pattern) {
    sql +=
        "AND (p.name LIKE (?1 || '') OR COALESCE(p.molecule_name, '') LIKE (?1 || '') "
        "OR COALESCE(p.manufacturer_name, '') LIKE (?1 || '') OR COALESCE(p.item_type, '') LIKE "
        "(?1 || '')) ";
    params.emplace_back(*pattern);
  }
  sql += "ORDER BY p.name COLLATE NOCASE";
  records::InventoryProductRow row;
  conn.for_each(sql, params, [&](const db::RowView& r) {
    read_product_row(r, row);
    fn(row);
  });
}

std::optional<records::InventoryProductRow> find_inventory_product(db::Connection& conn,
                                                                   const std::string& product_id) {
  records::InventoryProductRow row;
  if (!conn.read_first(kProductSelect + "WHERE p.id = ?1 AND p.archived_at IS NULL", {product_id},
                       [&](const db::RowView& r) { read_product_row(r, row); })) {
    return std::nullopt;
  }
  return row;
}

void for_each_inventory_batch(db::Connection& conn, const std::string& product_id,
                              BatchesWanted wanted, const InventoryBatchVisitor& fn) {
  records::InventoryBatchRow b;
  // Days counted from the installation's own calendar day, as the point of sale counts expiry.
  // "<> 0" names the in-stock index's own condition, so that it serves the read.
  const auto query = [](const char* stock) {
    return fmt::format(
        "SELECT pi.id, pi.purchase_id, pi.batch_number, pi.expiry_date, pi.current_quantity, "
        "pi.purchase_price, pi.mrp, pi.sale_price, s.name, p.invoice_number, p.invoice_date, "
        "CAST(julianday({0}) - julianday({1}) AS INTEGER) AS days, "
        "pi.storage_location_id, sl.name, sl.rack, sl.shelf, sl.bin, p.is_void "
        "FROM purchase_items pi JOIN purchases p ON p.id = pi.purchase_id "
        "LEFT JOIN suppliers s ON s.id = p.supplier_id "
        "LEFT JOIN storage_locations sl ON sl.id = pi.storage_location_id "
        "WHERE pi.product_id = ?1 AND pi.archived_at IS NULL {2}"
        "ORDER BY {0}, pi.created_at",
        expiry_day_sql("pi.expiry_date"), local_today_sql(), stock);
  };
  static const std::string all = query("");
  static const std::string in_stock =
      query("AND pi.current_quantity <> 0 AND pi.current_quantity > 0 ");
  conn.for_each(
      wanted == BatchesWanted::kInStock ? in_stock : all, {product_id}, [&](const db::RowView& r) {
        r.text_into(0, b.batch_id);
        r.text_into(1, b.purchase_id);
        r.text_into(2, b.batch_number);
        r.text_into(3, b.expiry_date);
        if (r.is_null(11)) {
          throw db::DbError(fmt::format("Batch {} has an expiry date that is not a date: {}.",
                                        b.batch_number, b.expiry_date));
        }
        b.days_to_expiry = r.as_int(11);
        b.current_quantity = r.as_int(4);
        b.purchase_price = r.as_real(5);
        b.mrp = r.as_real(6);
        b.sale_price = r.opt_real(7);
        r.opt_text_into(8, b.supplier_name);
        r.opt_text_into(9, b.invoice_number);
        r.opt_text_into(10, b.invoice_date);
        r.opt_text_into(12, b.storage_location_id);
        r.opt_text_into(13, b.storage_location_name);
        r.opt_text_into(14, b.storage_rack);
        r.opt_text_into(15, b.storage_shelf);
        r.opt_text_into(16, b.storage_bin);
        b.receipt_voided = r.as_int(17) != 0;
        fn(b);
      });
}

std::vector<records::StorageLocationRow> list_storage_locations(db::Connection& conn) {
  std::vector<records::StorageLocationRow> out;
  for (const auto& r : conn.fetch_all("SELECT id, name, rack, shelf, bin FROM storage_locations "
                                      "ORDER BY name COLLATE NOCASE")) {
    out.push_back(
        {r[0].as_text(), r[1].as_text(), r[2].opt_text(), r[3].opt_text(), r[4].opt_text()});
  }
  return out;
}

}  // namespace kalvix::store
