/*
 * Reads active products for a goods receipt and writes prices, archive marks and stock settings
 * back to the same `products` rows. Each write takes the caller's time as a bound parameter and
 * hands that parameter's position to next_change_stamp_sql, so the number must follow when a
 * parameter is added or moved. Receipt prices and archiving touch active products alone and tell
 * by their result whether a row changed.
 */
#include "store/grn_products.h"

#include <fmt/format.h>

#include "store/change_stamps.h"

namespace kalvix::store {

std::vector<records::ProductForGrn> search_products_for_grn(db::Connection& conn,
                                                            const std::string& pattern, int limit) {
  std::vector<records::ProductForGrn> out;
  // The pattern is used as given, so wildcards are the caller's part: "para" finds just that name,
  // "%para%" finds it anywhere in one. In SQLite a negative limit means no limit.
  for (const auto& r :
       conn.fetch_all("SELECT id, name, item_type, gst_percent, last_purchase_price, last_mrp, "
                      "last_sale_price, units_per_pack FROM products "
                      "WHERE archived_at IS NULL AND name LIKE (?1 || '') "
                      "ORDER BY name COLLATE NOCASE LIMIT ?2",
                      {pattern, limit})) {
    records::ProductForGrn p;
    p.id = r[0].as_text();
    p.name = r[1].as_text();
    p.item_type = r[2].opt_text();
    p.gst_percent = r[3].as_real();
    p.latest_purchase_price = r[4].opt_real();
    p.latest_mrp = r[5].opt_real();
    p.latest_sale_price = r[6].opt_real();
    p.units_per_pack = r[7].as_int();
    out.push_back(std::move(p));
  }
  return out;
}

std::optional<std::int64_t> active_product_pack_size(db::Connection& conn,
                                                     const std::string& product_id) {
  auto r = conn.fetch_optional(
      "SELECT units_per_pack FROM products WHERE id = ?1 AND archived_at IS NULL", {product_id});
  if (!r) return std::nullopt;
  return (*r)[0].as_int();
}

bool record_received_prices(db::Connection& conn, const std::string& product_id,
                            double purchase_price, double mrp, std::optional<double> sale_price,
                            double gst_percent, const std::string& updated_at) {
  // All four values are overwritten together, so a receipt without a sale price clears the last
  // one stored instead of keeping it.
  return conn.execute(fmt::format("UPDATE products SET last_purchase_price = ?2, last_mrp = ?3, "
                                  "last_sale_price = ?4, gst_percent = ?5, updated_at = {} "
                                  "WHERE id = ?1 AND archived_at IS NULL",
                                  next_change_stamp_sql(6)),
                      {product_id, purchase_price, mrp, sale_price, gst_percent, updated_at}) > 0;
}

bool archive_product(db::Connection& conn, const std::string& product_id,
                     const std::string& archived_at) {
  // The one time serves as both archive mark and stamp base (?2). A second call matches no row, so
  // the first archive time stays.
  return conn.execute(fmt::format("UPDATE products SET archived_at = ?2, updated_at = {} "
                                  "WHERE id = ?1 AND archived_at IS NULL",
                                  next_change_stamp_sql(2)),
                      {product_id, archived_at}) > 0;
}

void update_product_stock_settings(db::Connection& conn, const std::string& product_id,
                                   std::int64_t minimum_stock,
                                   std::optional<std::int64_t> reorder_quantity,
                                   const std::string& updated_at) {
  // Archived products are updated too, and an unknown id changes nothing without a sign to the
  // caller.
  conn.execute(fmt::format("UPDATE products SET minimum_stock = ?2, reorder_quantity = ?3, "
                           "updated_at = {} WHERE id = ?1",
                           next_change_stamp_sql(4)),
               {product_id, minimum_stock, reorder_quantity, updated_at});
}

}  // namespace kalvix::store
