/*
 * Keeps an unfinished bill in a single table row so it can be picked up again, and fetches the
 * batch texts a cart line needs. Saving and clearing act on that row whichever window wrote it,
 * while reading also asks for the window's key. A save under one key therefore replaces a draft
 * saved under another, and the earlier key then finds nothing.
 */
#include "store/pos_draft.h"

namespace kalvix::store {

// The constant key 1 makes a later save collide with the stored row, and the conflict branch
// overwrites it. A new column belongs in the insert list, the update list and the bound values
// alike; left out of the update list, it would keep its old value.
void save_pos_draft(db::Connection& conn, const PosDraftRow& r) {
  conn.execute(
      "INSERT INTO pos_session_draft (singleton_id, session_id, patient_id, doctor_id, "
      "doctor_name, items_json, payment_mode_id, payment_amount, payment_reference, updated_at) "
      "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
      "ON CONFLICT (singleton_id) DO UPDATE SET session_id = excluded.session_id, "
      "patient_id = excluded.patient_id, doctor_id = excluded.doctor_id, "
      "doctor_name = excluded.doctor_name, items_json = excluded.items_json, "
      "payment_mode_id = excluded.payment_mode_id, payment_amount = excluded.payment_amount, "
      "payment_reference = excluded.payment_reference, updated_at = excluded.updated_at",
      {r.session_id, r.patient_id, r.doctor_id, r.doctor_name, r.items_json, r.payment_mode_id,
       r.payment_amount, r.payment_reference, r.updated_at});
}

std::optional<PosDraftRow> find_pos_draft(db::Connection& conn, const std::string& session_id) {
  auto row = conn.fetch_optional(
      "SELECT session_id, patient_id, doctor_id, doctor_name, items_json, payment_mode_id, "
      "payment_amount, payment_reference, updated_at FROM pos_session_draft "
      "WHERE singleton_id = 1 AND session_id = ?1",
      {session_id});
  if (!row) return std::nullopt;
  const db::Row& r = *row;
  // Filled by position, so the select list must stay in the member order of PosDraftRow.
  return PosDraftRow{r[0].as_text(),  r[1].opt_text(), r[2].opt_text(),
                     r[3].opt_text(), r[4].as_text(),  r[5].as_text(),
                     r[6].as_text(),  r[7].as_text(),  r[8].as_text()};
}

void clear_pos_draft(db::Connection& conn) {
  conn.execute("DELETE FROM pos_session_draft WHERE singleton_id = 1");
}

// Neither table is filtered on an archive flag, so an archived batch or product still yields its
// texts.
std::optional<BatchLineTexts> find_batch_line_texts(db::Connection& conn,
                                                    const std::string& batch_id) {
  auto row = conn.fetch_optional(
      "SELECT p.name, b.batch_number, b.expiry_date FROM purchase_items b "
      "JOIN products p ON p.id = b.product_id WHERE b.id = ?1",
      {batch_id});
  if (!row) return std::nullopt;
  return BatchLineTexts{(*row)[0].as_text(), (*row)[1].as_text(), (*row)[2].as_text()};
}

}  // namespace kalvix::store
