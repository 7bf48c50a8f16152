/*
 * Reads and edits suppliers and gathers the money figures shown beside them. The directory list
 * and the single-row lookup share one SELECT and one row mapper, while recent GRNs work out their
 * paid sums directly from payments and applied credits. Sums are taken in whole millionths and
 * turned into rupees or a status only once read, so adding many amounts gathers no floating-point
 * error. Edits can be tied to the change stamp the directory row carries.
 */
#include "store/suppliers.h"

#include <fmt/format.h>

#include "support/money.h"

namespace kalvix::store {

namespace {

using support::Money;
using support::sql_micros;

// Per supplier: its purchase figures as the GRN, payment and credit triggers keep them (in whole
// millionths; see the migration that made supplier_purchase_totals), so a directory of every
// supplier reads a row or two each, however many GRNs the years hold. The dues count only what
// is still owed on live GRNs (not voided, not opening stock), each GRN by the same rule as its
// payment status: nothing once paid + 0.009 reaches the total.
constexpr const char* kDirectorySelect =
    "SELECT s.id, s.name, s.phone, s.address, COALESCE(t.purchase_count, 0) AS purchase_count, "
    "t.last_purchase_date AS last_purchase_date, "
    "COALESCE(t.total_micros, 0) AS total_business_value, "
    "COALESCE((SELECT SUM(d.due_micros) FROM supplier_purchase_dues d "
    "WHERE d.supplier_id = s.id), 0) AS pending_dues, "
    "(SELECT COUNT(*) FROM supplier_orders o WHERE o.supplier_id = s.id AND o.is_received = 0) "
    "AS open_orders, COALESCE(s.updated_at, s.created_at) AS change_stamp "
    "FROM suppliers s LEFT JOIN supplier_purchase_totals t ON t.supplier_id = s.id ";

// Columns are looked up by name, so their order in kDirectorySelect is free but its aliases must
// stay as they are here.
records::SupplierDirectoryRow directory_row(const db::Row& r) {
  records::SupplierDirectoryRow d;
  d.id = r["id"].as_text();
  d.name = r["name"].as_text();
  d.phone = r["phone"].opt_text();
  d.address = r["address"].opt_text();
  d.purchase_count = r["purchase_count"].as_int();
  d.last_purchase_date = r["last_purchase_date"].opt_text();
  // The alias sounds like rupees but the column holds millionths: 12500000 becomes 12.5.
  d.total_business_value = Money::from_micros(r["total_business_value"].as_int()).rupees();
  d.pending_dues = Money::from_micros(r["pending_dues"].as_int()).rupees();
  d.pending_informed_orders = r["open_orders"].as_int();
  // For a supplier with no updated_at this is created_at, so a row has a stamp to compare even
  // before its first edit.
  d.updated_at = r["change_stamp"].as_text();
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
    // The pattern is used as given, so the caller supplies the wildcards. COALESCE makes a missing
    // phone or address compare as empty text, which '%' matches and '%98%' does not.
    sql +=
        "WHERE s.name LIKE (?1 || '') OR COALESCE(s.phone, '') LIKE (?1 || '') "
        "OR COALESCE(s.address, '') LIKE (?1 || '') ";
    params.emplace_back(*pattern);
  }
  // Added last because SQL wants it after any WHERE. The shared SELECT and the filter both end in
  // a space, so the pieces join cleanly.
  sql += "ORDER BY s.name COLLATE NOCASE";
  std::vector<records::SupplierDirectoryRow> out;
  for (const auto& r : conn.fetch_all(sql, params)) out.push_back(directory_row(r));
  return out;
}

std::optional<records::SupplierDirectoryRow> find_supplier_directory_row(db::Connection& conn,
                                                                         const std::string& id) {
  auto r = conn.fetch_optional(std::string(kDirectorySelect) + "WHERE s.id = ?1", {id});
  if (!r) return std::nullopt;
  return directory_row(*r);
}

std::vector<records::SupplierRecentGrnRow> list_supplier_recent_grns(db::Connection& conn,
                                                                     const std::string& supplier_id,
                                                                     int limit) {
  std::vector<records::SupplierRecentGrnRow> out;
  // Payments and credits are summed in separate subqueries because joining both tables would
  // multiply rows: payments of 300 and 200 with one credit of 100 give 600 here, but a join would
  // count the credit twice and give 700. In SQLite a negative limit means no limit.
  for (const auto& r :
       conn.fetch_all(fmt::format("SELECT p.id, p.grn_number, p.invoice_number, p.invoice_date, "
                                  "p.total_amount, {}, "
                                  "COALESCE((SELECT SUM({}) FROM purchase_payments pp "
                                  "WHERE pp.purchase_id = p.id), 0) + "
                                  "COALESCE((SELECT SUM({}) FROM supplier_credit_applications a "
                                  "WHERE a.purchase_id = p.id), 0) AS paid, p.is_void "
                                  "FROM purchases p WHERE p.supplier_id = ?1 "
                                  "ORDER BY p.invoice_date DESC, p.created_at DESC LIMIT ?2",
                                  sql_micros("p.total_amount"), sql_micros("pp.amount"),
                                  sql_micros("a.amount")),
                      {supplier_id, limit})) {
    records::SupplierRecentGrnRow g;
    g.purchase_id = r[0].as_text();
    g.grn_number = r[1].opt_text();
    g.invoice_number = r[2].as_text();
    g.invoice_date = r[3].as_text();
    // The total is selected twice: as stored for display here, and in millionths as column 5 for
    // the status below.
    g.total_amount = r[4].as_real();
    // The paid sum goes first and the total second; both are Money, so swapping them would still
    // compile. A voided GRN gets a status too, and is_void tells it apart.
    g.payment_status = support::payment_status(Money::from_micros(r[6].as_int()),
                                               Money::from_micros(r[5].as_int()));
    g.is_void = r[7].as_int() != 0;
    out.push_back(std::move(g));
  }
  return out;
}

void insert_supplier(db::Connection& conn, const std::string& id, const std::string& name,
                     const std::optional<std::string>& phone,
                     const std::optional<std::string>& address) {
  // The timestamps are left to the table, as no stamp is passed in.
  conn.execute("INSERT INTO suppliers (id, name, phone, address) VALUES (?1, ?2, ?3, ?4)",
               {id, name, phone, address});
}

EditResult update_supplier(db::Connection& conn, const std::string& id, const std::string& name,
                           const std::optional<std::string>& phone,
                           const std::optional<std::string>& address, const std::string& now,
                           const std::optional<std::string>& loaded_stamp) {
  // The stamp is tested inside the UPDATE itself, leaving no gap between check and write. The 5
  // and 6 are the parameter positions of now and loaded_stamp, so reordering the list below means
  // changing them too.
  const std::int64_t changed = conn.execute(
      fmt::format("UPDATE suppliers SET name = ?2, phone = ?3, address = ?4, updated_at = {} "
                  "WHERE id = ?1 AND {}",
                  next_change_stamp_sql(5), unchanged_since_sql(6)),
      {id, name, phone, address, now, loaded_stamp});
  // A count of 0 can mean an unknown id or a stamp that has moved on, so the id goes along with
  // the count.
  return edit_result(conn, Stamped::kSuppliers, id, changed);
}

std::int64_t count_supplier_purchases(db::Connection& conn, const std::string& id) {
  // Filters on the supplier alone, so voided GRNs are counted as well.
  return conn.scalar("SELECT COUNT(*) FROM purchases WHERE supplier_id = ?1", {id}).as_int();
}

void delete_supplier(db::Connection& conn, const std::string& id) {
  // Does not look at the supplier's purchases itself; count_supplier_purchases gives a caller that
  // figure beforehand.
  conn.execute("DELETE FROM suppliers WHERE id = ?1", {id});
}

}  // namespace kalvix::store
