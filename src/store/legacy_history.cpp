/*
 * Single-row lookups with which the legacy sales import decides whether to reuse a product or
 * batch, or must pick another receipt number. They only read; the import creates what is not
 * found.
 */
#include "store/legacy_history.h"

namespace kalvix::store {

std::optional<std::string> find_active_product_named_nocase(db::Connection& conn,
                                                            const std::string& name) {
  auto row = conn.fetch_optional(
      "SELECT id FROM products WHERE archived_at IS NULL AND name = ?1 COLLATE NOCASE LIMIT 1",
      {name});
  if (!row) return std::nullopt;
  return (*row)[0].as_text();
}

std::optional<std::string> find_batch_exact(db::Connection& conn, const std::string& product_id,
                                            const std::string& batch_number,
                                            const std::string& expiry_date) {
  // Plain text equality: a batch matches only if number and expiry are written identically, letter
  // case included.
  auto row = conn.fetch_optional(
      "SELECT id FROM purchase_items WHERE product_id = ?1 AND batch_number = ?2 "
      "AND expiry_date = ?3 LIMIT 1",
      {product_id, batch_number, expiry_date});
  if (!row) return std::nullopt;
  return (*row)[0].as_text();
}

bool grn_number_taken(db::Connection& conn, const std::string& grn_number) {
  // The import calls this repeatedly, adding -2, -3 and so on until a number is free.
  return conn.fetch_optional("SELECT 1 FROM purchases WHERE grn_number = ?1", {grn_number})
      .has_value();
}

}  // namespace kalvix::store
