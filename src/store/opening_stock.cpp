/*
 * Writes the import record and the opening receipt of an opening-stock import, each in two steps:
 * a row first, its totals once they are known. The receipt carries the import's id, so the import
 * record is made before it.
 */
#include "store/opening_stock.h"

namespace kalvix::store {

bool any_batch_exists(db::Connection& conn) {
  // EXISTS stops at the first row, so the cost does not grow with the stock.
  return conn.scalar("SELECT EXISTS (SELECT 1 FROM purchase_items)").as_int() != 0;
}

void insert_opening_stock_import(db::Connection& conn, const std::string& id,
                                 const std::optional<std::string>& source_file_name) {
  conn.execute("INSERT INTO opening_stock_imports (id, source_file_name) VALUES (?1, ?2)",
               {id, source_file_name});
}

void finish_opening_stock_import(db::Connection& conn, const std::string& id,
                                 std::int64_t imported_rows, std::int64_t skipped_rows) {
  conn.execute(
      "UPDATE opening_stock_imports SET imported_rows = ?2, skipped_rows = ?3 WHERE id = ?1",
      {id, imported_rows, skipped_rows});
}

void insert_opening_receipt(db::Connection& conn, const std::string& id,
                            const std::string& grn_number, const std::string& invoice_number,
                            const std::string& date, const std::string& import_id) {
  // The one date serves as both invoice and received date (?4 twice).
  conn.execute(
      "INSERT INTO purchases (id, grn_number, invoice_number, invoice_date, received_date, "
      "total_amount, is_opening_stock, opening_stock_import_id) "
      "VALUES (?1, ?2, ?3, ?4, ?4, 0, 1, ?5)",
      {id, grn_number, invoice_number, date, import_id});
}

// Replaces the 0 written with the receipt; an id that matches no purchase changes nothing and is
// not reported.
void finish_opening_receipt(db::Connection& conn, const std::string& id,
                            support::Money total_amount) {
  conn.execute("UPDATE purchases SET total_amount = ?2 WHERE id = ?1", {id, total_amount.rupees()});
}

}  // namespace kalvix::store
