/*
 * Keeps stock batches through single SQL statements on the caller's connection. A batch starts
 * with its whole receipt in stock; afterwards its stock moves by a delta, is set outright, or
 * drops to zero with its purchase. The edits of one batch tell from the number of rows touched
 * whether the id exists. Whether a receipt is void is stored on the purchase, not the batch, so
 * the reads that depend on it join purchases.
 */
#include "store/batches.h"

#include <fmt/format.h>

namespace kalvix::store {

std::string batch_units_sql(std::string_view column) {
  // With two arguments, SQLite's MIN and MAX are scalar functions, so the text can stand inside
  // SUM. The inner MAX lifts values below the negative bound and the outer MIN cuts those above
  // it: were the bound 1000, 1500 would count as 1000 and -1500 as -1000. The column is pasted in
  // as SQL, so it must be fixed text from the code, never user input.
  return fmt::format("MIN(MAX({0}, -{1}), {1})", column, kMaxBatchUnits);
}

void insert_batch(db::Connection& conn, const NewBatch& b) {
  // Sixteen columns take fifteen values, because current_quantity is computed from ?8 and ?9: 100
  // received with 10 free starts at 110. A column added in the middle shifts the parameter numbers
  // after it.
  conn.execute(
      "INSERT INTO purchase_items (id, purchase_id, line_number, product_id, batch_number, "
      "expiry_date, manufacture_date, quantity, free_quantity, current_quantity, purchase_price, "
      "mrp, sale_price, gst_percent, supplier_discount_percentage, line_total) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?8 + ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
      {b.id, b.purchase_id, b.line_number, b.product_id, b.batch_number, b.expiry_date,
       b.manufacture_date, b.quantity, b.free_quantity, b.purchase_price, b.mrp, b.sale_price,
       b.gst_percent, b.supplier_discount_percentage, b.line_total.rupees()});
}

std::optional<Batch> find_batch(db::Connection& conn, const std::string& batch_id) {
  // The fields below are read by position, so this column order and the indexes must change
  // together.
  auto r = conn.fetch_optional(
      "SELECT id, purchase_id, product_id, batch_number, expiry_date, quantity, free_quantity, "
      "current_quantity, purchase_price, mrp, sale_price, gst_percent, "
      "supplier_discount_percentage, archived_at IS NOT NULL FROM purchase_items WHERE id = ?1",
      {batch_id});
  if (!r) return std::nullopt;
  Batch b;
  b.id = (*r)[0].as_text();
  b.purchase_id = (*r)[1].as_text();
  b.product_id = (*r)[2].as_text();
  b.batch_number = (*r)[3].as_text();
  b.expiry_date = (*r)[4].as_text();
  b.quantity = (*r)[5].as_int();
  b.free_quantity = (*r)[6].as_int();
  b.current_quantity = (*r)[7].as_int();
  b.purchase_price = (*r)[8].as_real();
  b.mrp = (*r)[9].as_real();
  b.sale_price = (*r)[10].opt_real();
  b.gst_percent = (*r)[11].as_real();
  b.supplier_discount_percentage = (*r)[12].as_real();
  b.archived = (*r)[13].as_int() != 0;
  return b;
}

bool batch_receipt_voided(db::Connection& conn, const std::string& batch_id) {
  // EXISTS yields one row holding 0 or 1, so an unknown batch id gives false, just like a batch on
  // a live receipt.
  return conn.scalar(
                 "SELECT EXISTS (SELECT 1 FROM purchase_items b JOIN purchases g "
                 "ON g.id = b.purchase_id WHERE b.id = ?1 AND g.is_void)",
                 {batch_id})
             .as_int() != 0;
}

bool change_batch_stock(db::Connection& conn, const std::string& batch_id, std::int64_t delta) {
  // The sum is done inside the UPDATE, on the stock as stored at that moment. A delta of 0 still
  // touches the row and so returns true.
  return conn.execute(
             "UPDATE purchase_items SET current_quantity = current_quantity + ?1 "
             "WHERE id = ?2",
             {delta, batch_id}) > 0;
}

bool set_batch_stock(db::Connection& conn, const std::string& batch_id, std::int64_t quantity) {
  return conn.execute("UPDATE purchase_items SET current_quantity = ?1 WHERE id = ?2",
                      {quantity, batch_id}) > 0;
}

bool set_batch_sale_price(db::Connection& conn, const std::string& batch_id,
                          std::optional<double> sale_price) {
  // Without a price the column becomes NULL, which find_batch gives back as an empty sale_price.
  return conn.execute("UPDATE purchase_items SET sale_price = ?1 WHERE id = ?2",
                      {sale_price, batch_id}) > 0;
}

bool set_batch_storage_location(db::Connection& conn, const std::string& batch_id,
                                const std::optional<std::string>& location_id) {
  return conn.execute("UPDATE purchase_items SET storage_location_id = ?1 WHERE id = ?2",
                      {location_id, batch_id}) > 0;
}

void clear_purchase_stock(db::Connection& conn, const std::string& purchase_id) {
  // Only the stock is zeroed; the received and free quantities stay as the record of the receipt.
  // Archived batches of the purchase are included.
  conn.execute("UPDATE purchase_items SET current_quantity = 0 WHERE purchase_id = ?1",
               {purchase_id});
}

void archive_product_batches(db::Connection& conn, const std::string& product_id,
                             const std::string& archived_at) {
  // The IS NULL condition keeps the first archive instant when a product is archived again.
  conn.execute(
      "UPDATE purchase_items SET archived_at = ?2 WHERE product_id = ?1 AND archived_at IS NULL",
      {product_id, archived_at});
}

std::vector<records::ExistingBatchMatch> list_product_batch_matches(db::Connection& conn,
                                                                    const std::string& product_id) {
  // With exactly one MAX() aggregate, SQLite takes the other bare columns from the row holding
  // that maximum: the group's latest receipt represents it. Among receipts of the same date
  // the row read last by the (product, archive) index wins, which is stable for a database.
  std::vector<records::ExistingBatchMatch> out;
  // The stock is summed over the whole group, while ids, prices and expiry come from its latest
  // receipt: 30 units of "ab1" and a later 20 of "AB1" give one entry of 50 at the later price.
  // The `latest` column is not read below, but removing it would leave the choice of row
  // undefined. LIMIT counts groups, not receipts.
  for (const auto& r : conn.fetch_all(
           "SELECT pi.id, pi.purchase_id, p.grn_number, pi.batch_number, pi.expiry_date, "
           "pi.purchase_price, pi.mrp, pi.sale_price, SUM(" +
               batch_units_sql("pi.current_quantity") +
               ") AS stock, "
               "s.name, p.invoice_number, MAX(p.invoice_date) AS latest "
               "FROM purchase_items pi JOIN purchases p ON p.id = pi.purchase_id "
               "LEFT JOIN suppliers s ON s.id = p.supplier_id "
               "WHERE pi.product_id = ?1 AND pi.archived_at IS NULL AND p.is_void = 0 "
               "GROUP BY lower(pi.batch_number) "
               "ORDER BY date(pi.expiry_date), pi.batch_number LIMIT 200",
           {product_id})) {
    records::ExistingBatchMatch m;
    m.purchase_item_id = r[0].as_text();
    m.purchase_id = r[1].as_text();
    m.grn_number = r[2].as_text();
    m.batch_number = r[3].as_text();
    m.expiry_date = r[4].as_text();
    m.purchase_price = r[5].as_real();
    m.mrp = r[6].as_real();
    m.sale_price = r[7].opt_real();
    m.current_quantity = r[8].as_int();
    // The LEFT JOIN keeps batches whose purchase has no matching supplier, so the name can be
    // missing.
    m.supplier_name = r[9].opt_text();
    m.invoice_number = r[10].opt_text();
    out.push_back(std::move(m));
  }
  return out;
}

std::map<std::string, std::int64_t> returned_units_by_batch(db::Connection& conn,
                                                            const std::string& purchase_id) {
  std::map<std::string, std::int64_t> out;
  // The inner join leaves out batches without returns: a batch missing from the map has 0 units
  // returned.
  for (const auto& r :
       conn.fetch_all("SELECT ri.purchase_item_id, SUM(ri.quantity) FROM purchase_items pi "
                      "JOIN purchase_return_items ri ON ri.purchase_item_id = pi.id "
                      "WHERE pi.purchase_id = ?1 GROUP BY ri.purchase_item_id",
                      {purchase_id})) {
    out[r[0].as_text()] = r[1].as_int();
  }
  return out;
}

}  // namespace kalvix::store
