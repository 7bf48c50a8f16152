#include "store/suppliers.h"

#include "store/purchases.h"

namespace kalvix::store {

namespace {

// Per supplier: its purchases with their figures. The dues count only what is still owed on
// live GRNs (not voided, not opening stock), each GRN by the same rule as its payment status:
// nothing once paid + 0.009 reaches the total.
constexpr const char* kDirectorySelect =
    "SELECT s.id, s.name, s.phone, s.address, COUNT(p.id) AS purchase_count, "
    "MAX(p.invoice_date) AS last_purchase_date, "
    "COALESCE(SUM(p.total_amount), 0.0) AS total_business_value, "
    "COALESCE(SUM(CASE WHEN p.is_void = 0 AND p.is_opening_stock = 0 "
    "AND p.paid + 0.009 < p.total_amount THEN p.total_amount - p.paid END), 0.0) AS pending_dues, "
    "(SELECT COUNT(*) FROM supplier_orders o WHERE o.supplier_id = s.id AND o.is_received = 0) "
    "AS open_orders "
    "FROM suppliers s LEFT JOIN ("
    "SELECT x.id, x.supplier_id, x.invoice_date, x.total_amount, x.is_void, x.is_opening_stock, "
    "COALESCE((SELECT SUM(pp.amount) FROM purchase_payments pp WHERE pp.purchase_id = x.id), 0) + "
    "COALESCE((SELECT SUM(a.amount) FROM supplier_credit_applications a "
    "WHERE a.purchase_id = x.id), 0) AS paid "
    "FROM purchases x) p ON p.supplier_id = s.id ";

records::SupplierDirectoryRow directory_row(const db::Row& r) {
  records::SupplierDirectoryRow d;
  d.id = r["id"].as_text();
  d.name = r["name"].as_text();
  d.phone = r["phone"].opt_text();
  d.address = r["address"].opt_text();
  d.purchase_count = r["purchase_count"].as_int();
  d.last_purchase_date = r["last_purchase_date"].opt_text();
  d.total_business_value = r["total_business_value"].as_real();
  d.pending_dues = r["pending_dues"].as_real();
  d.pending_informed_orders = r["open_orders"].as_int();
  return d;
}

}  // namespace

std::vector<records::SupplierRow> list_suppliers(db::Connection& conn) {
  std::vector<records::SupplierRow> out;
  for (const auto& r :
       conn.fetch_all("SELECT id, name FROM suppliers ORDER BY name COLLATE NOCASE")) {
    out.push_back({r[0].as_text(), r[1].as_text()});
  }
  return out;
}

std::vector<records::SupplierDirectoryRow> list_supplier_directory(
    db::Connection& conn, const std::optional<std::string>& pattern) {
  std::string sql = kDirectorySelect;
  db::Params params;
  if (pattern) {
    sql +=
        "WHERE s.name LIKE (?1 || '') OR COALESCE(s.phone, '') LIKE (?1 || '') "
        "OR COALESCE(s.address, '') LIKE (?1 || '') ";
    params.emplace_back(*pattern);
  }
  sql += "GROUP BY s.id ORDER BY s.name COLLATE NOCASE";
  std::vector<records::SupplierDirectoryRow> out;
  for (const auto& r : conn.fetch_all(sql, params)) out.push_back(directory_row(r));
  return out;
}

std::optional<records::SupplierDirectoryRow> find_supplier_directory_row(db::Connection& conn,
                                                                         const std::string& id) {
  auto r =
      conn.fetch_optional(std::string(kDirectorySelect) + "WHERE s.id = ?1 GROUP BY s.id", {id});
  if (!r) return std::nullopt;
  return directory_row(*r);
}

std::vector<records::SupplierRecentGrnRow> list_supplier_recent_grns(db::Connection& conn,
                                                                     const std::string& supplier_id,
                                                                     int limit) {
  std::vector<records::SupplierRecentGrnRow> out;
  for (const auto& r : conn.fetch_all(
           "SELECT p.id, p.grn_number, p.invoice_number, p.invoice_date, p.total_amount, "
           "COALESCE((SELECT SUM(pp.amount) FROM purchase_payments pp "
           "WHERE pp.purchase_id = p.id), 0) + "
           "COALESCE((SELECT SUM(a.amount) FROM supplier_credit_applications a "
           "WHERE a.purchase_id = p.id), 0) AS paid "
           "FROM purchases p WHERE p.supplier_id = ?1 "
           "ORDER BY p.invoice_date DESC, p.created_at DESC LIMIT ?2",
           {supplier_id, limit})) {
    records::SupplierRecentGrnRow g;
    g.purchase_id = r[0].as_text();
    g.grn_number = r[1].opt_text();
    g.invoice_number = r[2].as_text();
    g.invoice_date = r[3].as_text();
    g.total_amount = r[4].as_real();
    g.payment_status = payment_status_for(g.total_amount, r[5].as_real());
    out.push_back(std::move(g));
  }
  return out;
}

void insert_supplier(db::Connection& conn, const std::string& id, const std::string& name,
                     const std::optional<std::string>& phone,
                     const std::optional<std::string>& address) {
  conn.execute("INSERT INTO suppliers (id, name, phone, address) VALUES (?1, ?2, ?3, ?4)",
               {id, name, phone, address});
}

void update_supplier(db::Connection& conn, const std::string& id, const std::string& name,
                     const std::optional<std::string>& phone,
                     const std::optional<std::string>& address, const std::string& updated_at) {
  conn.execute(
      "UPDATE suppliers SET name = ?2, phone = ?3, address = ?4, updated_at = ?5 WHERE id = ?1",
      {id, name, phone, address, updated_at});
}

std::int64_t count_supplier_purchases(db::Connection& conn, const std::string& id) {
  return conn.scalar("SELECT COUNT(*) FROM purchases WHERE supplier_id = ?1", {id}).as_int();
}

void delete_supplier(db::Connection& conn, const std::string& id) {
  conn.execute("DELETE FROM suppliers WHERE id = ?1", {id});
}

}  // namespace kalvix::store
