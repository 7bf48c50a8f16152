/*
 * Reads products and purchase batches for the sale side and writes nothing. The list query decides
 * in SQL which batches are offered and in what order, and the C++ loop only caps the prices. The
 * single-batch read hands back the expiry day and a voided-receipt flag instead of filtering on
 * them, so that apply_sale can refuse the line with a message naming the batch.
 */
#include "store/sale_batches.h"

#include <fmt/format.h>

#include "store/expiry_day.h"
#include "support/money.h"

namespace kalvix::store {

BillingProductFacts get_billing_product(db::Connection& conn, const std::string& product_id) {
  auto r = conn.fetch_one(
      "SELECT id, name, item_type, hsn_code, gst_percent FROM products "
      "WHERE id = ?1 AND archived_at IS NULL",
      {product_id});
  return {r[0].as_text(), r[1].as_text(), r[2].opt_text(), r[3].opt_text(), r[4].as_real()};
}

std::vector<SellableBatch> list_sellable_batches(db::Connection& conn,
                                                 const std::string& product_id, int limit,
                                                 bool with_expired) {
  // The stock test is a range of the (product, archived, stock) index, so a product received
  // hundreds of times reads only the few batches it still holds; each one's GRN is then one
  // lookup by its key.
  const std::string expired = expired_sql("b.expiry_date");
  // The optional expiry test carries its own trailing space, which keeps it apart from ORDER BY.
  // `expired` is 0 or 1, so sorting on it first puts unexpired batches ahead.
  std::string sql = fmt::format(
      "SELECT b.id, b.batch_number, b.expiry_date, COALESCE(b.sale_price, b.mrp), b.mrp, "
      "b.current_quantity, l.name, p.gst_percent, {0} AS expired "
      "FROM purchase_items b "
      "JOIN products p ON p.id = b.product_id "
      "JOIN purchases g ON g.id = b.purchase_id "
      "LEFT JOIN storage_locations l ON l.id = b.storage_location_id "
      "WHERE b.product_id = ?1 AND p.archived_at IS NULL AND b.archived_at IS NULL "
      "AND b.current_quantity > 0 AND g.is_void = 0 {1}"
      "ORDER BY expired, {2}, b.created_at, b.rowid",
      expired, with_expired ? "" : fmt::format("AND {} = 0 ", expired),
      expiry_day_sql("b.expiry_date"));
  db::Params params{product_id};
  // Zero or a negative limit adds no LIMIT. As expired batches sort last, a limit cuts them off
  // first.
  if (limit > 0) {
    sql += " LIMIT ?2";
    params.emplace_back(limit);
  }
  std::vector<SellableBatch> out;
  for (const auto& r : conn.fetch_all(sql, params)) {
    const double mrp = r[4].as_real();
    // The cap works on the price before GST: with an MRP of 112 and 12 percent GST, a unit sells
    // at no more than 100.
    out.push_back({r[0].as_text(), r[1].as_text(), r[2].as_text(),
                   support::mrp_capped_unit_price(r[3].as_real(), mrp, r[7].as_real()), mrp,
                   r[5].as_int(), r[6].opt_text(), r[8].as_int() != 0});
  }
  return out;
}

BatchForSale get_batch_for_sale(db::Connection& conn, const std::string& batch_id) {
  // EXISTS gives 0 when the batch has no purchase row, so such a batch counts as not voided here,
  // while the inner join in list_sellable_batches leaves it out.
  static const std::string sql = fmt::format(
      "SELECT b.product_id, p.name, b.batch_number, b.current_quantity, "
      "b.expiry_date, b.mrp, {}, "
      "EXISTS (SELECT 1 FROM purchases g WHERE g.id = b.purchase_id AND g.is_void) "
      "FROM purchase_items b JOIN products p ON p.id = b.product_id "
      "WHERE b.id = ?1 AND b.archived_at IS NULL AND p.archived_at IS NULL",
      expiry_day_sql("b.expiry_date"));
  auto r = conn.fetch_one(sql, {batch_id});
  return {r[0].as_text(), r[1].as_text(), r[2].as_text(),  r[3].as_int(),
          r[4].as_text(), r[5].as_real(), r[6].opt_text(), r[7].as_int() != 0};
}

}  // namespace kalvix::store
