/*
 * Records payments, credits and purchase returns, and reads payments and credits back. Amounts are
 * written as rupee doubles, but a credit's remainder is read for decisions and reduced in whole
 * millionths. A credit is opened by insert_credit, looked up by find_credit and drawn down by
 * spend_credit. The application and refund inserts leave the remainder alone, so the caller pairs
 * each with spend_credit. No function here begins a transaction, so writes that must stand or fall
 * together need one from the caller.
 */
#include "store/supplier_money.h"

#include <fmt/format.h>

namespace kalvix::store {

using support::kPharmacyTolerance;
using support::Money;
using support::sql_micros;

void insert_payment(db::Connection& conn, const NewPayment& p) {
  // The mode's name is stored beside its id, so list_payments shows the name as it was given at
  // payment without a join.
  conn.execute(
      "INSERT INTO purchase_payments (id, purchase_id, payment_mode_id, payment_mode_name, "
      "amount, reference_number, payment_date, notes, created_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {p.id, p.purchase_id, p.payment_mode_id, p.payment_mode_name, p.amount.rupees(),
       p.reference_number, p.payment_date, p.notes, p.created_by});
}

std::vector<records::PaymentRecord> list_payments(db::Connection& conn,
                                                  const std::string& purchase_id) {
  std::vector<records::PaymentRecord> out;
  // insert_payment binds no created_at, so the order within one payment date rests on what the
  // table itself fills in.
  for (const auto& r :
       conn.fetch_all("SELECT id, payment_mode_name, amount, reference_number, payment_date, notes "
                      "FROM purchase_payments WHERE purchase_id = ?1 "
                      "ORDER BY payment_date DESC, created_at DESC",
                      {purchase_id})) {
    records::PaymentRecord p;
    p.id = r[0].as_text();
    p.payment_mode = r[1].as_text();
    p.amount = r[2].as_real();
    p.reference_number = r[3].opt_text();
    p.payment_date = r[4].as_text();
    p.notes = r[5].opt_text();
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<records::SupplierCreditRow> list_supplier_credits(db::Connection& conn,
                                                              const std::string& supplier_id) {
  std::vector<records::SupplierCreditRow> out;
  // The inner join supplies the supplier's current name; a credit whose supplier row is absent is
  // not listed.
  for (const auto& r :
       conn.fetch_all("SELECT c.id, c.supplier_id, s.name, c.return_number, c.original_amount, "
                      "c.remaining_amount, c.status, c.expires_at, c.created_at "
                      "FROM supplier_credits c JOIN suppliers s ON s.id = c.supplier_id "
                      "WHERE c.supplier_id = ?1 ORDER BY c.created_at DESC",
                      {supplier_id})) {
    records::SupplierCreditRow c;
    c.id = r[0].as_text();
    c.supplier_id = r[1].as_text();
    c.supplier_name = r[2].as_text();
    c.return_number = r[3].opt_text();
    c.original_amount = r[4].as_real();
    c.remaining_amount = r[5].as_real();
    c.status = r[6].as_text();
    c.expires_at = r[7].opt_text();
    c.created_at = r[8].as_text();
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<CreditState> find_credit(db::Connection& conn, const std::string& credit_id) {
  // Uses the same sql_micros expression that spend_credit subtracts from, so a caller compares
  // amounts with the very integer the update will work on. A remainder of 29.5 comes back as
  // 29500000 micros.
  auto r =
      conn.fetch_optional(fmt::format("SELECT supplier_id, {} FROM supplier_credits WHERE id = ?1",
                                      sql_micros("remaining_amount")),
                          {credit_id});
  // An unknown id gives none, which keeps it distinct from a credit with nothing left.
  if (!r) return std::nullopt;
  return CreditState{(*r)[0].as_text(), Money::from_micros((*r)[1].as_int())};
}

void insert_credit(db::Connection& conn, const std::string& id, const std::string& supplier_id,
                   const std::string& return_number, Money amount) {
  // ?4 is bound once and used twice, so the original and remaining amounts start out identical.
  // The row is written even for a tiny amount: 0.009 is stored as 'used', 0.01 as 'open'.
  conn.execute(
      "INSERT INTO supplier_credits (id, supplier_id, source_type, return_number, "
      "original_amount, remaining_amount, status) "
      "VALUES (?1, ?2, 'purchase_return', ?3, ?4, ?4, ?5)",
      {id, supplier_id, return_number, amount.rupees(),
       amount <= kPharmacyTolerance ? "used" : "open"});
}

void insert_credit_application(db::Connection& conn, const std::string& id,
                               const std::string& credit_id, const std::string& purchase_id,
                               Money amount, const std::optional<std::string>& settled_by) {
  conn.execute(
      "INSERT INTO supplier_credit_applications (id, credit_id, purchase_id, amount, settled_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      {id, credit_id, purchase_id, amount.rupees(), settled_by});
}

void insert_credit_refund(db::Connection& conn, const std::string& id, const std::string& credit_id,
                          Money amount, const std::optional<std::string>& notes,
                          const std::optional<std::string>& settled_by) {
  conn.execute(
      "INSERT INTO supplier_credit_refunds (id, credit_id, amount, notes, settled_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      {id, credit_id, amount.rupees(), notes, settled_by});
}

// The amount must not exceed the remainder find_credit gives, since the update has no floor and
// would store a negative remainder.
void spend_credit(db::Connection& conn, const std::string& credit_id, Money amount,
                  const char* status_when_spent) {
  // The remainder is reckoned in whole millionths and written back as the double nearest to
  // them (an integer over 1000000.0 is one correctly rounded division, as Money::rupees), so a
  // credit spent in parts never shows 29.999999999999996.
  const std::string remaining = sql_micros("remaining_amount");
  // Both uses of {0} read the remainder from before the update, so the status test does not
  // subtract twice. From 50.00, spending 20.00 leaves 30000000 micros, stored as 30.0 and
  // 'partially_used'; spending 30.00 more leaves 0 and sets the caller's status. A leftover within
  // the tolerance stays in remaining_amount although the credit counts as spent.
  conn.execute(fmt::format("UPDATE supplier_credits SET remaining_amount = ({0} - ?2) / 1000000.0, "
                           "status = CASE WHEN {0} - ?2 <= ?4 THEN ?3 ELSE 'partially_used' END "
                           "WHERE id = ?1",
                           remaining),
               {credit_id, amount.micros(), status_when_spent, kPharmacyTolerance.micros()});
}

void insert_purchase_return(db::Connection& conn, const std::string& id,
                            const std::string& return_number, const std::string& purchase_id,
                            const std::optional<std::string>& remarks, Money total_value,
                            const std::optional<std::string>& created_by) {
  // The total is stored as given, not summed from the lines, so the caller keeps the two in step.
  conn.execute(
      "INSERT INTO purchase_returns (id, return_number, purchase_id, remarks, total_value, "
      "created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      {id, return_number, purchase_id, remarks, total_value.rupees(), created_by});
}

void insert_purchase_return_line(db::Connection& conn, const std::string& return_id,
                                 const NewReturnLine& line) {
  // batch_id is stored as purchase_item_id, so it must be the id of a purchase item. Unit cost and
  // GST percent go in as plain doubles; only the line total is Money.
  conn.execute(
      "INSERT INTO purchase_return_items (id, purchase_return_id, purchase_item_id, quantity, "
      "unit_cost, gst_percent, line_total) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      {line.id, return_id, line.batch_id, line.quantity, line.unit_cost, line.gst_percent,
       line.line_total.rupees()});
}

}  // namespace kalvix::store
