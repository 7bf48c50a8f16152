/*
 * Keeps supplier orders, from logging through receipt to deletion. Both reads build on one SELECT
 * and one positional row reader, adding only their own conditions, so a single order and a listed
 * one are filled alike. An order is inserted open, and a separate update turns it received. Each
 * function runs one statement on the caller's connection.
 */
#include "store/supplier_orders.h"

#include <fmt/format.h>

#include <string_view>

namespace kalvix::store {

using records::SupplierOrder;

namespace {

// Orders logged against the supplier list carry no typed name; the listing names the supplier.
constexpr std::string_view kSelect =
    "SELECT o.id, o.supplier_id, COALESCE(o.supplier_name, s.name), o.supplier_contact_number, "
    "o.order_type, o.communication_mode, o.informed_by_user_id, o.informed_by_name, "
    "o.supplier_contact_person, o.contacted_at, o.estimated_delivery_date, o.is_received, "
    "o.received_at, o.is_special_item, o.patient_name, o.patient_phone, o.patient_id, o.notes "
    "FROM supplier_orders o LEFT JOIN suppliers s ON s.id = o.supplier_id";

// The numbers are column positions in kSelect, so a column added or moved there must be matched
// here. All 18 columns are read on each call, which matters because the listing passes the same
// record for every row.
void read_order(const db::RowView& r, SupplierOrder& o) {
  r.text_into(0, o.id);
  r.opt_text_into(1, o.supplier_id);
  r.opt_text_into(2, o.supplier_name);
  r.opt_text_into(3, o.supplier_contact_number);
  r.text_into(4, o.order_type);
  r.text_into(5, o.communication_mode);
  r.text_into(6, o.informed_by_user_id);
  r.text_into(7, o.informed_by_name);
  r.opt_text_into(8, o.supplier_contact_person);
  r.text_into(9, o.contacted_at);
  r.opt_text_into(10, o.estimated_delivery_date);
  o.is_received = r.as_int(11) != 0;
  r.opt_text_into(12, o.received_at);
  o.is_special_item = r.as_int(13) != 0;
  r.opt_text_into(14, o.patient_name);
  r.opt_text_into(15, o.patient_phone);
  r.opt_text_into(16, o.patient_id);
  r.opt_text_into(17, o.notes);
}

}  // namespace

void insert_supplier_order(db::Connection& conn, const SupplierOrder& o) {
  // The literal 0 for is_received takes no parameter, so is_special_item, the thirteenth column,
  // binds ?12. received_at is not in the list: whatever the given record holds in is_received or
  // received_at is not stored.
  conn.execute(
      "INSERT INTO supplier_orders (id, supplier_id, supplier_name, supplier_contact_number, "
      "order_type, communication_mode, informed_by_user_id, informed_by_name, "
      "supplier_contact_person, contacted_at, estimated_delivery_date, is_received, "
      "is_special_item, patient_name, patient_phone, patient_id, notes) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, ?12, ?13, ?14, ?15, ?16)",
      {o.id, o.supplier_id, o.supplier_name, o.supplier_contact_number, o.order_type,
       o.communication_mode, o.informed_by_user_id, o.informed_by_name, o.supplier_contact_person,
       o.contacted_at, o.estimated_delivery_date, o.is_special_item, o.patient_name,
       o.patient_phone, o.patient_id, o.notes});
}

std::optional<SupplierOrder> find_supplier_order(db::Connection& conn, const std::string& id) {
  SupplierOrder o;
  // The callback fills the record only if a row is found; otherwise the untouched record is
  // dropped and the answer is empty.
  if (!conn.read_first(fmt::format("{} WHERE o.id = ?1", kSelect), {id},
                       [&](const db::RowView& r) { read_order(r, o); })) {
    return std::nullopt;
  }
  return o;
}

void for_each_supplier_order(db::Connection& conn, const std::optional<std::string>& supplier_id,
                             bool only_open, const SupplierOrderVisitor& fn) {
  std::string where;
  db::Params params;
  if (supplier_id) {
    where = " WHERE o.supplier_id = ?1";
    // Bound only together with the condition that uses ?1, so the statement and its parameters
    // stay in step. Without a supplier the list is empty.
    params.emplace_back(*supplier_id);
  }
  // Starts the WHERE clause or extends it. With a supplier and only_open the result is " WHERE
  // o.supplier_id = ?1 AND o.is_received = 0"; with only_open alone it begins at WHERE.
  if (only_open) where += where.empty() ? " WHERE o.is_received = 0" : " AND o.is_received = 0";
  // One record serves the whole loop, so a visitor that wants to keep an order must copy it before
  // returning.
  SupplierOrder o;
  // The rowid comes last to settle the order of rows whose contact and creation times are both
  // equal.
  conn.for_each(fmt::format("{}{} ORDER BY o.contacted_at DESC, o.created_at DESC, o.rowid DESC",
                            kSelect, where),
                params, [&](const db::RowView& r) {
                  read_order(r, o);
                  fn(o);
                });
}

void mark_supplier_order_received(db::Connection& conn, const std::string& id,
                                  const std::string& at) {
  conn.execute("UPDATE supplier_orders SET is_received = 1, received_at = ?2 WHERE id = ?1",
               {id, at});
}

void delete_supplier_order(db::Connection& conn, const std::string& id) {
  // Deletes open and received orders alike; an id that matches nothing removes no row and raises
  // no error.
  conn.execute("DELETE FROM supplier_orders WHERE id = ?1", {id});
}

}  // namespace kalvix::store
