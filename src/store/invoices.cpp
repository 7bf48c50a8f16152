#include "store/invoices.h"

#include <fmt/format.h>

#include <algorithm>

#include "support/ids.h"

namespace kalvix::store {

using records::Invoice;
using records::InvoiceDetail;
using records::InvoiceItem;
using records::InvoicePayment;
using support::Money;

namespace {

// Every read of an invoice takes its patient's names with it, looked up by the patient's key (a
// LEFT JOIN, so the invoices stay the outer loop and a list keeps walking its own index).
constexpr const char* kInvoiceColumns =
    "i.id, i.invoice_number, i.patient_id, i.source_type, i.source_id, i.invoice_date, "
    "i.gross_amount, i.discount_amount, i.tax_amount, i.net_amount, i.amount_paid, "
    "i.payment_status, pt.name, pt.legal_name";
constexpr const char* kInvoiceFrom = "invoices i LEFT JOIN patients pt ON pt.id = i.patient_id";

void read_invoice(const db::RowView& r, Invoice& i) {
  r.text_into(0, i.id);
  r.text_into(1, i.invoice_number);
  r.opt_text_into(2, i.patient_id);
  r.text_into(3, i.source_type);
  r.opt_text_into(4, i.source_id);
  r.text_into(5, i.invoice_date);
  i.gross_amount = r.as_real(6);
  i.discount_amount = r.as_real(7);
  i.tax_amount = r.as_real(8);
  i.net_amount = r.as_real(9);
  i.amount_paid = r.as_real(10);
  r.text_into(11, i.payment_status);
  r.opt_text_into(12, i.patient_name);
  r.opt_text_into(13, i.patient_legal_name);
}

InvoicePayment payment_from_row(const db::Row& r) {
  InvoicePayment p;
  p.id = r[0].as_text();
  p.invoice_id = r[1].as_text();
  p.amount = r[2].as_real();
  p.payment_mode = r[3].as_text();
  p.reference_number = r[4].opt_text();
  p.paid_at = r[5].as_text();
  return p;
}

constexpr const char* kPaymentColumns =
    "id, invoice_id, amount, payment_mode, reference_number, paid_at";

}  // namespace

std::string insert_invoice(db::Connection& conn, const NewInvoice& invoice) {
  // Every amount is reckoned before the first write, so an amount out of range writes nothing.
  std::vector<Money> line_amounts;
  line_amounts.reserve(invoice.lines.size());
  Money gross;
  for (const auto& line : invoice.lines) {
    Money amount = support::line_amount(line.quantity, line.unit_price);
    line_amounts.push_back(amount);
    gross += amount;
  }
  const Money discount = invoice.discount_amount;
  const Money tax = invoice.tax_amount;
  Money net = std::max(gross - discount + tax, Money());
  // A sum of many in-range lines can itself leave the range.
  (void)Money::from_rupees(gross.rupees());
  (void)Money::from_rupees(net.rupees());

  std::string id = support::new_id();
  conn.execute(
      "INSERT INTO invoices (id, invoice_number, patient_id, source_type, source_id, "
      "gross_amount, discount_amount, tax_amount, net_amount) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {id, invoice.invoice_number, invoice.patient_id, invoice.source_type, invoice.source_id,
       gross.rupees(), discount.rupees(), tax.rupees(), net.rupees()});
  for (std::size_t n = 0; n < invoice.lines.size(); ++n) {
    const auto& line = invoice.lines[n];
    conn.execute(
        "INSERT INTO invoice_items (id, invoice_id, description, quantity, unit_price, amount) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {support::new_id(), id, line.description, line.quantity, line.unit_price,
         line_amounts[n].rupees()});
  }
  return id;
}

std::optional<Invoice> find_invoice(db::Connection& conn, const std::string& id) {
  Invoice i;
  if (!conn.read_first(
          fmt::format("SELECT {} FROM {} WHERE i.id = ?1", kInvoiceColumns, kInvoiceFrom), {id},
          [&](const db::RowView& r) { read_invoice(r, i); })) {
    return std::nullopt;
  }
  return i;
}

InvoiceDetail get_invoice_detail(db::Connection& conn, const std::string& id) {
  InvoiceDetail d;
  auto invoice = find_invoice(conn, id);
  if (!invoice) throw db::DbError(db::kNoRowsText);
  d.invoice = std::move(*invoice);
  for (const auto& r : conn.fetch_all(
           "SELECT id, invoice_id, description, quantity, unit_price, amount FROM invoice_items "
           "WHERE invoice_id = ?1 ORDER BY rowid",
           {id})) {
    InvoiceItem item;
    item.id = r[0].as_text();
    item.invoice_id = r[1].as_text();
    item.description = r[2].as_text();
    item.quantity = r[3].as_real();
    item.unit_price = r[4].as_real();
    item.amount = r[5].as_real();
    d.items.push_back(std::move(item));
  }
  // rowid breaks ties of one instant: a void writes its refunds at one instant, and they must
  // stay in the order of the payments they give back.
  for (const auto& r :
       conn.fetch_all(fmt::format("SELECT {} FROM invoice_payments WHERE invoice_id = ?1 "
                                  "ORDER BY paid_at, rowid",
                                  kPaymentColumns),
                      {id})) {
    d.payments.push_back(payment_from_row(r));
  }
  return d;
}

namespace {

void read_payment(const db::RowView& r, InvoicePayment& p) {
  r.text_into(0, p.id);
  r.text_into(1, p.invoice_id);
  p.amount = r.as_real(2);
  r.text_into(3, p.payment_mode);
  r.opt_text_into(4, p.reference_number);
  r.text_into(5, p.paid_at);
}

// The list's query, newest invoice_date first, at most filter.limit rows, reading `columns`. It
// walks an index that already holds that order, so it stops after `limit` rows even with a
// million invoices:
// - with a patient: (patient_id, invoice_date); the other terms are written with a unary + so
//   the planner does not trade that index for a less selective one;
// - else with a status: (source_type, payment_status, invoice_date) or
//   (payment_status, invoice_date);
// - else (source_type, invoice_date) or (invoice_date).
// Several source types are one branch each, merged: an IN list over one index would read every
// matching row before sorting.
// `columns` name the invoice as `i`; `from` is "invoices i" or a join onto it.
std::string invoice_list_sql(const InvoiceListFilter& filter, const char* columns, const char* from,
                             db::Params& params) {
  std::vector<std::string> types;
  for (const auto& t : filter.source_types) {
    if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
  }
  auto bind = [&](const db::Value& v) {
    params.push_back(v);
    return fmt::format("?{}", params.size());
  };
  auto branch = [&](const std::optional<std::string>& type) {
    std::vector<std::string> terms;
    std::string other = filter.patient_id ? "+" : "";
    if (filter.patient_id) terms.push_back("i.patient_id = " + bind(*filter.patient_id));
    if (type) terms.push_back(other + "i.source_type = " + bind(*type));
    if (filter.payment_status) {
      terms.push_back(other + "i.payment_status = " + bind(*filter.payment_status));
    }
    std::string where = "1 = 1";
    for (const auto& t : terms) where += " AND " + t;
    return fmt::format("SELECT {} FROM {} WHERE {} ORDER BY i.invoice_date DESC LIMIT {}", columns,
                       from, where, filter.limit);
  };
  if (types.size() <= 1) {
    return branch(types.empty() ? std::nullopt : std::optional<std::string>(types.front()));
  }
  std::string branches;
  for (const auto& t : types) {
    if (!branches.empty()) branches += " UNION ALL ";
    branches += "SELECT * FROM (" + branch(t) + ")";
  }
  return fmt::format("SELECT * FROM ({}) ORDER BY invoice_date DESC LIMIT {}", branches,
                     filter.limit);
}

}  // namespace

void for_each_payment_of_invoices(db::Connection& conn, const std::string& invoice_ids,
                                  const InvoicePaymentVisitor& fn) {
  // json_each gives the ids back in their order (`key`), each looked up through the invoice's
  // payment index.
  InvoicePayment p;
  conn.for_each(
      "SELECT p.id, p.invoice_id, p.amount, p.payment_mode, p.reference_number, p.paid_at "
      "FROM json_each(?1) AS j JOIN invoice_payments AS p ON p.invoice_id = j.value "
      "ORDER BY j.key, p.paid_at, p.rowid",
      {invoice_ids}, [&](const db::RowView& r) {
        read_payment(r, p);
        fn(p);
      });
}

void for_each_payment_of_listed_invoices(db::Connection& conn, const InvoiceListFilter& filter,
                                         const InvoicePaymentVisitor& fn) {
  // The list's own query numbers its rows in its order; only the bills with something paid are
  // looked up, each through the invoice's payment index.
  db::Params params;
  const std::string list =
      invoice_list_sql(filter, "i.id, i.amount_paid, i.invoice_date", "invoices i", params);
  InvoicePayment p;
  conn.for_each(
      fmt::format("SELECT p.id, p.invoice_id, p.amount, p.payment_mode, p.reference_number, "
                  "p.paid_at FROM (SELECT ROW_NUMBER() OVER () AS n, id FROM ({}) "
                  "WHERE amount_paid > 0) AS l "
                  "JOIN invoice_payments AS p ON p.invoice_id = l.id "
                  "ORDER BY l.n, p.paid_at, p.rowid",
                  list),
      params, [&](const db::RowView& r) {
        read_payment(r, p);
        fn(p);
      });
}

void for_each_invoice(db::Connection& conn, const InvoiceListFilter& filter,
                      const InvoiceVisitor& fn) {
  db::Params params;
  const std::string sql = invoice_list_sql(filter, kInvoiceColumns, kInvoiceFrom, params);
  Invoice invoice;
  conn.for_each(sql, params, [&](const db::RowView& r) {
    read_invoice(r, invoice);
    fn(invoice);
  });
}

std::vector<InvoicePayment> list_refundable_payments(db::Connection& conn,
                                                     const std::string& invoice_id) {
  std::vector<InvoicePayment> out;
  for (const auto& r : conn.fetch_all(
           fmt::format("SELECT {} FROM invoice_payments WHERE invoice_id = ?1 AND {} > ?2 "
                       "ORDER BY paid_at, rowid",
                       kPaymentColumns, support::sql_micros("amount")),
           {invoice_id, support::kBillingTolerance.micros()})) {
    out.push_back(payment_from_row(r));
  }
  return out;
}

void insert_invoice_payment(db::Connection& conn, const InvoicePayment& p) {
  conn.execute(
      "INSERT INTO invoice_payments (id, invoice_id, amount, payment_mode, reference_number, "
      "paid_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      {p.id, p.invoice_id, p.amount, p.payment_mode, p.reference_number, p.paid_at});
}

Money insert_refunds(db::Connection& conn, const std::string& invoice_id,
                     const std::vector<InvoicePayment>& payments,
                     const std::string& fallback_reference, const std::string& paid_at) {
  Money total;
  for (const auto& p : payments) {
    InvoicePayment refund;
    refund.id = support::new_id();
    refund.invoice_id = invoice_id;
    refund.amount = -p.amount;
    refund.payment_mode = p.payment_mode + " refund";
    refund.reference_number =
        p.reference_number ? "Refund for " + *p.reference_number : fallback_reference;
    refund.paid_at = paid_at;
    insert_invoice_payment(conn, refund);
    total += Money::from_rupees(p.amount);
  }
  return total;
}

void update_invoice_settlement(db::Connection& conn, const std::string& id,
                               std::optional<Money> discount_amount,
                               std::optional<Money> net_amount, Money amount_paid,
                               const std::string& payment_status) {
  const auto rupees = [](std::optional<Money> m) -> db::Value {
    if (!m) return nullptr;
    return m->rupees();
  };
  conn.execute(
      "UPDATE invoices SET discount_amount = COALESCE(?2, discount_amount), "
      "net_amount = COALESCE(?3, net_amount), amount_paid = ?4, payment_status = ?5 WHERE id = ?1",
      {id, rupees(discount_amount), rupees(net_amount), amount_paid.rupees(), payment_status});
}

void update_invoice_amount_paid(db::Connection& conn, const std::string& id, Money amount_paid,
                                const std::string& payment_status) {
  conn.execute("UPDATE invoices SET amount_paid = ?2, payment_status = ?3 WHERE id = ?1",
               {id, amount_paid.rupees(), payment_status});
}

bool mark_invoice_void(db::Connection& conn, const std::string& id) {
  return conn.execute(
             "UPDATE invoices SET payment_status = 'void', amount_paid = 0 "
             "WHERE id = ?1 AND payment_status != 'void'",
             {id}) == 1;
}

void unlink_lab_reports(db::Connection& conn, const std::string& invoice_id) {
  conn.execute("UPDATE lab_reports SET invoice_id = NULL WHERE invoice_id = ?1", {invoice_id});
}

std::optional<InvoiceItem> find_invoice_item_by_description(db::Connection& conn,
                                                            const std::string& invoice_id,
                                                            const std::string& description) {
  auto r = conn.fetch_optional(
      "SELECT id, invoice_id, description, quantity, unit_price, amount FROM invoice_items "
      "WHERE invoice_id = ?1 AND description = ?2 ORDER BY rowid LIMIT 1",
      {invoice_id, description});
  if (!r) return std::nullopt;
  InvoiceItem item;
  item.id = (*r)[0].as_text();
  item.invoice_id = (*r)[1].as_text();
  item.description = (*r)[2].as_text();
  item.quantity = (*r)[3].as_real();
  item.unit_price = (*r)[4].as_real();
  item.amount = (*r)[5].as_real();
  return item;
}

void delete_invoice_item(db::Connection& conn, const std::string& item_id) {
  conn.execute("DELETE FROM invoice_items WHERE id = ?1", {item_id});
}

void update_invoice_totals(db::Connection& conn, const std::string& id, Money gross_amount,
                           Money discount_amount, Money net_amount) {
  conn.execute(
      "UPDATE invoices SET gross_amount = ?2, discount_amount = ?3, net_amount = ?4 WHERE id = ?1",
      {id, gross_amount.rupees(), discount_amount.rupees(), net_amount.rupees()});
}

void set_invoice_source_id(db::Connection& conn, const std::string& id,
                           const std::optional<std::string>& source_id) {
  conn.execute("UPDATE invoices SET source_id = ?2 WHERE id = ?1", {id, source_id});
}

void set_invoice_status_void(db::Connection& conn, const std::string& id) {
  conn.execute(
      "UPDATE invoices SET payment_status = 'void' WHERE id = ?1 AND payment_status != 'void'",
      {id});
}

Money sum_invoice_payments(db::Connection& conn, const std::string& invoice_id) {
  return Money::from_micros(
      conn.scalar(
              fmt::format("SELECT COALESCE(SUM({}), 0) FROM invoice_payments WHERE invoice_id = ?1",
                          support::sql_micros("amount")),
              {invoice_id})
          .as_int());
}

std::vector<BillingItemSuggestion> billing_item_suggestions(db::Connection& conn,
                                                            const std::string& pattern, int limit) {
  // billing_item_descriptions holds, for each distinct description, its newest OP or IP line
  // (kept by triggers), so this reads one row per description the clinic has billed rather
  // than every line of its history. Grouping the matching descriptions by their trimmed,
  // lower-cased text and keeping the newest gives the newest matching line of each group.
  std::vector<BillingItemSuggestion> out;
  conn.for_each(
      "SELECT description, unit_price FROM ("
      " SELECT description, unit_price, ROW_NUMBER() OVER ("
      "   PARTITION BY item_key ORDER BY invoice_date DESC, item_id DESC) AS newest"
      " FROM billing_item_descriptions WHERE description LIKE ?1"
      ") WHERE newest = 1 ORDER BY lower(description), description LIMIT ?2",
      {pattern, limit}, [&](const db::RowView& r) {
        BillingItemSuggestion& s = out.emplace_back();
        r.text_into(0, s.description);
        s.unit_price = r.as_real(1);
      });
  return out;
}

}  // namespace kalvix::store
