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

SupplierOrder read_order(const db::Row& r) {
  SupplierOrder o;
  o.id = r[0].as_text();
  o.supplier_id = r[1].opt_text();
  o.supplier_name = r[2].opt_text();
  o.supplier_contact_number = r[3].opt_text();
  o.order_type = r[4].as_text();
  o.communication_mode = r[5].as_text();
  o.informed_by_user_id = r[6].as_text();
  o.informed_by_name = r[7].as_text();
  o.supplier_contact_person = r[8].opt_text();
  o.contacted_at = r[9].as_text();
  o.estimated_delivery_date = r[10].opt_text();
  o.is_received = r[11].as_int() != 0;
  o.received_at = r[12].opt_text();
  o.is_special_item = r[13].as_int() != 0;
  o.patient_name = r[14].opt_text();
  o.patient_phone = r[15].opt_text();
  o.patient_id = r[16].opt_text();
  o.notes = r[17].opt_text();
  return o;
}

}  // namespace

void insert_supplier_order(db::Connection& conn, const SupplierOrder& o) {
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
  auto row = conn.fetch_optional(fmt::format("{} WHERE o.id = ?1", kSelect), {id});
  if (!row) return std::nullopt;
  return read_order(*row);
}

std::vector<SupplierOrder> list_supplier_orders(db::Connection& conn,
                                                const std::optional<std::string>& supplier_id,
                                                bool only_open) {
  std::string where;
  db::Params params;
  if (supplier_id) {
    where = " WHERE o.supplier_id = ?1";
    params.emplace_back(*supplier_id);
  }
  if (only_open) where += where.empty() ? " WHERE o.is_received = 0" : " AND o.is_received = 0";
  std::vector<SupplierOrder> out;
  for (const auto& r : conn.fetch_all(
           fmt::format("{}{} ORDER BY o.contacted_at DESC, o.created_at DESC, o.rowid DESC",
                       kSelect, where),
           params)) {
    out.push_back(read_order(r));
  }
  return out;
}

void mark_supplier_order_received(db::Connection& conn, const std::string& id,
                                  const std::string& at) {
  conn.execute("UPDATE supplier_orders SET is_received = 1, received_at = ?2 WHERE id = ?1",
               {id, at});
}

void delete_supplier_order(db::Connection& conn, const std::string& id) {
  conn.execute("DELETE FROM supplier_orders WHERE id = ?1", {id});
}

}  // namespace kalvix::store
