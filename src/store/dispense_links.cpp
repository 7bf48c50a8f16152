/*
 * Stores links between a pharmacy sale and the visit or admission it served, and reads them back.
 * Both functions share one column list and one row reader, so an inserted link and a listed one
 * are built alike.
 */
#include "store/dispense_links.h"

namespace kalvix::store {

using records::PharmacyDispenseLink;

namespace {

// read_link takes these columns by position, so a change of order must be made in both. Callers
// append a clause that begins with a space.
constexpr const char* kSelect =
    "SELECT id, patient_id, source_type, source_id, pharmacy_sale_reference, invoice_id, notes, "
    "linked_at FROM pharmacy_dispense_links";

PharmacyDispenseLink read_link(const db::Row& r) {
  return {r[0].as_text(), r[1].as_text(),  r[2].as_text(),  r[3].as_text(),
          r[4].as_text(), r[5].opt_text(), r[6].opt_text(), r[7].as_text()};
}

}  // namespace

PharmacyDispenseLink insert_dispense_link(db::Connection& conn, const PharmacyDispenseLink& l) {
  conn.execute(
      "INSERT INTO pharmacy_dispense_links (id, patient_id, source_type, source_id, "
      "pharmacy_sale_reference, invoice_id, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      {l.id, l.patient_id, l.source_type, l.source_id, l.pharmacy_sale_reference, l.invoice_id,
       l.notes});
  // The insert leaves linked_at to the table, so only this read can return it.
  return read_link(conn.fetch_one(std::string(kSelect) + " WHERE id = ?1", {l.id}));
}

std::vector<PharmacyDispenseLink> list_dispense_links(db::Connection& conn,
                                                      const std::string& source_type,
                                                      const std::string& source_id) {
  std::vector<PharmacyDispenseLink> out;
  // For links with equal linked_at, rowid puts the later insert first.
  for (const auto& r :
       conn.fetch_all(std::string(kSelect) + " WHERE source_type = ?1 AND source_id = ?2 "
                                             "ORDER BY linked_at DESC, rowid DESC",
                      {source_type, source_id})) {
    out.push_back(read_link(r));
  }
  return out;
}

}  // namespace kalvix::store
