/*
 * Reads and writes purchase (GRN) rows and answers the questions asked about one before it is
 * returned or voided. The list and the single lookup share one SELECT and one row reader, so both
 * reckon paid amount, balance and status alike; the sums are made in whole millionths and turned
 * into rupees only at the end. Both leave out opening-stock purchases, whereas the head, the lines
 * and the yes/no checks take whatever id they are given. Nothing here opens a transaction, so a
 * caller that checks and then writes must hold both in its own.
 */
#include "store/purchases.h"

#include <fmt/format.h>

#include <algorithm>

#include "support/money.h"

namespace kalvix::store {

using support::Money;
using support::sql_micros;

namespace {

// One row per GRN with its settled amounts, in whole millionths. Payments and applied credit are
// summed in their own subqueries (each by its purchase index), so no payment is counted twice by
// a join.
const std::string& summary_select() {
  // Built once, on the first call. The column order is a contract with read_summary, which reads
  // by position, so a new column goes at the end or the indexes there move too. The text ends in a
  // space after the joins so that callers can append their WHERE. The LEFT JOIN keeps a GRN
  // without a supplier, and COALESCE turns the NULL sum of a GRN with no payments into 0.
  static const std::string sql = fmt::format(
      "SELECT p.id, p.grn_number, p.invoice_number, p.invoice_date, p.received_date, "
      "p.supplier_id, s.name AS supplier_name, p.total_amount, p.discount, p.tax_amount, "
      "(SELECT COUNT(*) FROM purchase_items pi WHERE pi.purchase_id = p.id) AS item_count, "
      "COALESCE((SELECT SUM({}) FROM purchase_payments pp WHERE pp.purchase_id = p.id), 0) "
      "AS cash_paid, "
      "COALESCE((SELECT SUM({}) FROM supplier_credit_applications a "
      "WHERE a.purchase_id = p.id), 0) AS credit_applied, "
      "p.is_void, {} AS total_micros "
      "FROM purchases p LEFT JOIN suppliers s ON s.id = p.supplier_id ",
      sql_micros("pp.amount"), sql_micros("a.amount"), sql_micros("p.total_amount"));
  return sql;
}

void read_summary(const db::RowView& r, records::PurchaseSummary& s) {
  r.text_into(0, s.purchase_id);
  r.text_into(1, s.grn_number);
  r.text_into(2, s.invoice_number);
  r.text_into(3, s.invoice_date);
  r.opt_text_into(4, s.received_date);
  r.opt_text_into(5, s.supplier_id);
  r.opt_text_into(6, s.supplier_name);
  s.total_amount = r.as_real(7);
  s.discount = r.as_real(8);
  s.tax_amount = r.as_real(9);
  s.item_count = r.as_int(10);
  s.is_void = r.as_int(13) != 0;
  s.total_money = Money::from_micros(r.as_int(14));
  // Cash and applied credit count alike. With a total of 1000, 600 in cash and 300 in credit, paid
  // is 900 and the balance 100; with 1050 paid the balance is held at 0 rather than going to -50.
  s.paid_money = Money::from_micros(r.as_int(11) + r.as_int(12));
  // A voided GRN is owed nothing: its goods went back out of stock with the void.
  s.balance_money = s.is_void ? Money() : std::max(Money(), s.total_money - s.paid_money);
  s.total_paid = s.paid_money.rupees();
  s.balance_due = s.balance_money.rupees();
  // Judged from paid and total, not from the balance, so voiding a GRN does not by itself change
  // its status.
  s.payment_status = support::payment_status(s.paid_money, s.total_money);
}

}  // namespace

// A remainder of exactly the tolerance counts as settled; only more than that is outstanding.
bool payment_outstanding(Money paid, Money total) {
  return total - paid > support::kPharmacyTolerance;
}

// The same boundary as payment_outstanding seen from the other side: the two give opposite answers
// for the same amounts. The void flag plays no part.
bool is_fully_paid(const records::PurchaseSummary& s) {
  return s.paid_money + support::kPharmacyTolerance >= s.total_money;
}

// Must run before the GRN's batches are inserted, since they carry its id. Columns not named here,
// the void and opening-stock flags among them, take the table's defaults.
void insert_purchase(db::Connection& conn, const NewPurchase& p) {
  conn.execute(
      "INSERT INTO purchases (id, grn_number, supplier_id, invoice_number, invoice_date, "
      "received_date, notes, total_amount, discount, tax_amount, created_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      {p.id, p.grn_number, p.supplier_id, p.invoice_number, p.invoice_date, p.received_date,
       p.notes, p.total_amount.rupees(), p.discount.rupees(), p.tax_amount.rupees(), p.created_by});
}

void for_each_purchase_summary(db::Connection& conn, const PurchaseFilter& filter,
                               const PurchaseSummaryVisitor& fn) {
  // The bounds are added only when given, so the invoice-date index serves both the range
  // and the order; the clauses are fixed texts and every value is bound.
  std::string sql = summary_select();
  // (The "+" keeps the planner off the opening-stock flag's index: nearly every row passes it,
  // and the invoice-date index gives the order and the range.)
  sql += "WHERE +p.is_opening_stock = 0 ";
  // Each value is pushed before its placeholder is written, so the size of the list is its number.
  // With only an end date, a pattern and a limit given, they become ?1, ?2 and ?3.
  db::Params params;
  // Both bounds are inclusive. They compare as text, which follows the calendar only while dates
  // are kept as YYYY-MM-DD.
  if (!filter.start_date.empty()) {
    params.emplace_back(filter.start_date);
    sql += "AND p.invoice_date >= ?" + std::to_string(params.size()) + " ";
  }
  if (!filter.end_date.empty()) {
    params.emplace_back(filter.end_date);
    sql += "AND p.invoice_date <= ?" + std::to_string(params.size()) + " ";
  }
  // The pattern is bound as it comes, so the caller supplies any % wildcards.
  if (filter.pattern) {
    params.emplace_back(*filter.pattern);
    // (A bare parameter on the right of LIKE makes SQLite prepare the statement again once the
    // value is bound; the concatenation keeps it a plain comparison.)
    std::string n = "(?" + std::to_string(params.size()) + " || '')";
    // One bound value serves all five comparisons. The lines are searched through EXISTS, not a
    // join, so a GRN with several matching lines is still listed once. A missing supplier name
    // compares as NULL and leaves the other alternatives to decide.
    sql += "AND (p.grn_number LIKE " + n + " OR p.invoice_number LIKE " + n + " OR s.name LIKE " +
           n +
           " OR EXISTS (SELECT 1 FROM purchase_items pi JOIN products pr ON pr.id = pi.product_id "
           "WHERE pi.purchase_id = p.id AND (pr.name LIKE " +
           n + " OR pi.batch_number LIKE " + n + "))) ";
  }
  sql += "ORDER BY p.invoice_date DESC, p.created_at DESC";
  if (filter.limit) {
    params.emplace_back(*filter.limit);
    sql += " LIMIT ?" + std::to_string(params.size());
  }
  // One record is refilled for each row, so the visitor must copy whatever it keeps beyond its
  // call.
  records::PurchaseSummary summary;
  conn.for_each(sql, params, [&](const db::RowView& r) {
    read_summary(r, summary);
    fn(summary);
  });
}

std::optional<records::PurchaseSummary> find_purchase_summary(db::Connection& conn,
                                                              const std::string& purchase_id) {
  records::PurchaseSummary s;
  // An opening-stock purchase gives no result, just like an unknown id; a voided one is returned
  // with its flag set.
  if (!conn.read_first(summary_select() + "WHERE p.id = ?1 AND p.is_opening_stock = 0",
                       {purchase_id}, [&](const db::RowView& r) { read_summary(r, s); })) {
    return std::nullopt;
  }
  return s;
}

// Quantities and prices are per base unit, as apply_receipt stores them: 3 packs of 10 at 50 a
// pack read back as 30 units at 5. Archived products are not filtered out, so old lines keep
// showing. An unknown id gives an empty list.
std::vector<records::PurchaseItemDetail> list_purchase_lines(db::Connection& conn,
                                                             const std::string& purchase_id) {
  std::vector<records::PurchaseItemDetail> out;
  conn.for_each(
      "SELECT pi.id, pi.line_number, pr.name, pr.item_type, pi.batch_number, pi.expiry_date, "
      "pi.manufacture_date, pi.quantity, pi.free_quantity, pi.purchase_price, pi.mrp, "
      "pi.sale_price, pi.gst_percent, pi.supplier_discount_percentage, pi.current_quantity "
      "FROM purchase_items pi JOIN products pr ON pr.id = pi.product_id "
      "WHERE pi.purchase_id = ?1 ORDER BY pi.line_number",
      {purchase_id}, [&](const db::RowView& r) {
        // The reference is good only within this row, as the next emplace_back may move the
        // elements.
        records::PurchaseItemDetail& d = out.emplace_back();
        r.text_into(0, d.purchase_item_id);
        d.line_number = r.as_int(1);
        r.text_into(2, d.product_name);
        r.opt_text_into(3, d.item_type);
        r.text_into(4, d.batch_number);
        r.text_into(5, d.expiry_date);
        r.opt_text_into(6, d.manufacture_date);
        d.quantity = r.as_int(7);
        d.free_quantity = r.as_int(8);
        d.purchase_price = r.as_real(9);
        d.mrp = r.as_real(10);
        d.sale_price = r.opt_real(11);
        d.gst_percent = r.as_real(12);
        d.supplier_discount_percentage = r.as_real(13);
        d.current_stock = r.as_int(14);
      });
  return out;
}

std::optional<PurchaseHead> find_purchase_head(db::Connection& conn,
                                               const std::string& purchase_id) {
  auto r = conn.fetch_optional(
      "SELECT grn_number, supplier_id, is_void, is_opening_stock FROM purchases WHERE id = ?1",
      {purchase_id});
  if (!r) return std::nullopt;
  PurchaseHead h;
  h.grn_number = (*r)[0].as_text();
  h.supplier_id = (*r)[1].opt_text();
  h.is_void = (*r)[2].as_int() != 0;
  h.is_opening_stock = (*r)[3].as_int() != 0;
  return h;
}

// The existence of a sale line is enough; its quantity is not looked at.
bool purchase_has_sold_batches(db::Connection& conn, const std::string& purchase_id) {
  return conn
      .fetch_optional(
          "SELECT 1 FROM purchase_items pi WHERE pi.purchase_id = ?1 AND EXISTS "
          "(SELECT 1 FROM sale_items si WHERE si.purchase_item_id = pi.id) LIMIT 1",
          {purchase_id})
      .has_value();
}

// Adds up rows, not amounts: one return and two payments give 3.
std::int64_t count_purchase_settlements(db::Connection& conn, const std::string& purchase_id) {
  return conn
      .scalar(
          "SELECT (SELECT COUNT(*) FROM purchase_returns WHERE purchase_id = ?1) + "
          "(SELECT COUNT(*) FROM purchase_payments WHERE purchase_id = ?1) + "
          "(SELECT COUNT(*) FROM supplier_credit_applications WHERE purchase_id = ?1)",
          {purchase_id})
      .as_int();
}

// Looks for the same product and batch number on another GRN that is not voided. A batch repeated
// within this GRN does not count.
bool purchase_shares_batches(db::Connection& conn, const std::string& purchase_id) {
  return conn
      .fetch_optional(
          "SELECT 1 FROM purchase_items mine WHERE mine.purchase_id = ?1 AND EXISTS ("
          "SELECT 1 FROM purchase_items other JOIN purchases op ON op.id = other.purchase_id "
          "WHERE other.batch_number = mine.batch_number AND other.product_id = mine.product_id "
          "AND other.purchase_id <> ?1 AND op.is_void = 0) LIMIT 1",
          {purchase_id})
      .has_value();
}

// Compares net figures: 30 paid and 10 free units with 40 in stock are unchanged, with 39 changed.
// Units taken out and later put back therefore leave no trace here.
bool purchase_stock_changed(db::Connection& conn, const std::string& purchase_id) {
  return conn
      .fetch_optional(
          "SELECT 1 FROM purchase_items WHERE purchase_id = ?1 "
          "AND current_quantity <> quantity + free_quantity LIMIT 1",
          {purchase_id})
      .has_value();
}

// Sets the flag and its stamps only; batch stock is left for the caller to take out. From then on
// read_summary reports no balance and apply_purchase_return refuses the GRN. A second call
// overwrites the stamps.
void mark_purchase_void(db::Connection& conn, const std::string& purchase_id,
                        const std::string& voided_at, const std::optional<std::string>& voided_by) {
  conn.execute("UPDATE purchases SET is_void = 1, voided_at = ?2, voided_by = ?3 WHERE id = ?1",
               {purchase_id, voided_at, voided_by});
}

}  // namespace kalvix::store
