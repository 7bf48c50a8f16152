/*
 * Holds the SQL for bills, their lines, payments and returns: single-statement writes that check
 * no business rule, and the reads behind lists, totals, details and the return and void steps. The
 * order of the writes belongs to the callers: a bill's row goes in before its local day is read
 * back and its lines are added, and a return's row before its items and its final refund. The list
 * and the single-bill view share one SELECT and one row reader, and the list and the totals share
 * one filter, so they agree on figures and on which bills match. Stored amounts are real rupees,
 * but sums are taken in whole millionths and turned back afterwards.
 */
#include "store/sales.h"

#include <fmt/format.h>

#include <string_view>

#include "store/change_clock.h"
#include "store/local_day.h"

namespace kalvix::store {

using support::Money;

using records::SaleItemDetail;
using records::SalePaymentDetail;
using records::SaleSummaryView;

namespace {

// The return figures are per-bill sub-queries, so a bill with several lines and several returns
// counts each figure once. Refunds (money handed back) and the value of the goods taken back are
// summed in millionths so the totals are exact.
const std::string& summary_select() {
  // The text ends in a space because callers append WHERE or ORDER BY directly to it. read_summary
  // takes the columns by index, so a column added in the middle shifts the ones after it and both
  // places must change together.
  static const std::string sql = fmt::format(
      "SELECT s.id, s.bill_number, s.bill_date, s.patient_name_snapshot, s.mrn_snapshot, "
      "s.doctor_name_snapshot, s.bill_status, s.payment_status, s.gross_amount, "
      "s.discount_amount, s.tax_amount, s.net_amount, s.amount_paid, "
      "(SELECT COUNT(*) FROM sale_items i WHERE i.sale_id = s.id), "
      "(SELECT COALESCE(SUM(i.quantity), 0) FROM sale_items i WHERE i.sale_id = s.id), "
      "(SELECT COALESCE(SUM(ri.quantity), 0) FROM sale_returns r "
      " JOIN sale_return_items ri ON ri.sale_return_id = r.id WHERE r.sale_id = s.id), "
      "(SELECT COUNT(*) FROM sale_returns r WHERE r.sale_id = s.id), "
      "(SELECT COALESCE(SUM({}), 0) FROM sale_returns r WHERE r.sale_id = s.id), "
      "s.round_off_amount, "
      "(SELECT COALESCE(SUM({}), 0) FROM sale_returns r "
      " JOIN sale_return_items ri ON ri.sale_return_id = r.id WHERE r.sale_id = s.id) "
      "FROM sales s ",
      support::sql_micros("r.refund_amount"), support::sql_micros("ri.line_total"));
  return sql;
}

// Columns 17 and 19 are sums in millionths and go through Money, so 12500000 becomes 12.5; the
// other amounts are rupees as stored. Reading one kind as the other would be wrong by a factor of
// a million without any error.
SaleSummaryView read_summary(const db::RowView& r) {
  SaleSummaryView s;
  s.sale_id = r.text(0);
  s.bill_number = r.text(1);
  s.bill_date = r.text(2);
  s.patient_name = r.opt_text(3);
  s.mrn = r.opt_text(4);
  s.doctor_name = r.opt_text(5);
  s.bill_status = r.text(6);
  s.payment_status = r.text(7);
  s.gross_amount = r.real(8);
  s.discount_amount = r.real(9);
  s.tax_amount = r.real(10);
  s.net_amount = r.real(11);
  s.amount_paid = r.real(12);
  s.item_count = r.int64(13);
  s.sold_quantity = r.int64(14);
  s.returned_quantity = r.int64(15);
  s.return_count = r.int64(16);
  s.refund_amount = Money::from_micros(r.int64(17)).rupees();
  s.round_off_amount = r.real(18);
  s.returned_amount = Money::from_micros(r.int64(19)).rupees();
  return s;
}

// NULL and the empty string count alike as no text, which keeps a stray space out of the
// composition built from two optional parts.
bool has_text(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

// 'completed' is a literal between ?14 and ?15, so the status has no entry in the value list and
// the numbering runs on past it. A bill without a date gets the current UTC instant to the
// millisecond, set by the database, so the caller does not know the stored date until it reads it
// back.
void insert_sale(db::Connection& conn, const NewSale& s) {
  conn.execute(
      "INSERT INTO sales (id, bill_number, patient_id, patient_name_snapshot, mrn_snapshot, "
      "phone_snapshot, doctor_id, doctor_name_snapshot, gross_amount, discount_amount, "
      "tax_amount, net_amount, amount_paid, payment_status, bill_status, created_by, bill_date, "
      "is_legacy_import, round_off_amount) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 'completed', ?15, "
      "COALESCE(?16, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')), ?17, ?18)",
      {s.id, s.bill_number, s.patient_id, s.patient_name, s.mrn, s.phone, s.doctor_id,
       s.doctor_name, s.gross_amount.rupees(), s.discount_amount.rupees(), s.tax_amount.rupees(),
       s.net_amount.rupees(), s.amount_paid.rupees(), s.payment_status, s.created_by, s.bill_date,
       s.legacy_import, s.round_off_amount.rupees()});
}

// Must follow insert_sale, as the date may have been filled in by the database and fetch_one needs
// the row. The local day can differ from the date in the stored text: 2024-03-01T20:00Z is already
// 2 March at five and a half hours ahead of UTC.
std::string sale_local_day(db::Connection& conn, const std::string& sale_id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM sales WHERE id = ?1", local_day_sql("bill_date"));
  return conn.fetch_one(sql, {sale_id})[0].as_text();
}

// The product name, batch number and expiry are copied onto the line, so later edits to the
// product or the batch leave what the bill says unchanged. The unit price arrives as a plain
// number, while tax and total are Money and are converted here.
void insert_sale_item(db::Connection& conn, const NewSaleItem& i) {
  conn.execute(
      "INSERT INTO sale_items (id, sale_id, purchase_item_id, product_id, product_name_snapshot, "
      "batch_number, expiry_date, quantity, unit_price, gst_percent, tax_amount, line_total) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
      {i.id, i.sale_id, i.purchase_item_id, i.product_id, i.product_name, i.batch_number,
       i.expiry_date, i.quantity, i.unit_price, i.gst_percent, i.tax_amount.rupees(),
       i.line_total.rupees()});
}

// is_void is not in the column list, so a new payment takes the column's default. Payments written
// within the same millisecond share created_at, which is why the listing falls back on rowid.
void insert_sale_payment(db::Connection& conn, const NewSalePayment& p) {
  conn.execute(
      "INSERT INTO sale_payments (id, sale_id, payment_mode, amount, payer_name, "
      "reference_number, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
      "COALESCE(?7, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))",
      {p.id, p.sale_id, p.payment_mode, p.amount.rupees(), p.payer_name, p.reference_number,
       p.created_at});
}

// There is no test on status, so the number of a cancelled bill still counts as taken.
bool bill_number_taken(db::Connection& conn, const std::string& bill_number) {
  return conn.fetch_optional("SELECT 1 FROM sales WHERE bill_number = ?1", {bill_number})
      .has_value();
}

// An unknown patient is an empty result, not a failure; apply_sale then leaves the name and phone
// unset and takes an MRN only from the override.
std::optional<PatientSnapshot> find_patient_snapshot(db::Connection& conn, const std::string& id) {
  auto row = conn.fetch_optional("SELECT name, mrn, phone FROM patients WHERE id = ?1", {id});
  if (!row) return std::nullopt;
  return PatientSnapshot{(*row)[0].as_text(), (*row)[1].opt_text(), (*row)[2].opt_text()};
}

namespace {
// SQLite numbers parameters from 1, so once the value is pushed the size of `params` is its own
// placeholder number. With two filter values already bound, the limit becomes ?3.
std::string bind_limit(std::int64_t limit, db::Params& params) {
  params.emplace_back(limit);
  return fmt::format("?{}", params.size());
}
}  // namespace

namespace {

// The WHERE text of a sale list's filter (empty without one), its values bound in `params`. Only
// fixed fragments enter the text.
std::string sale_filter_where(const SaleListFilter& f, db::Params& params) {
  std::vector<std::string> where;
  // Values already in `params` are counted too, so the numbers stay right whatever was bound
  // before the filter. A placeholder may be repeated in the text without binding its value again.
  auto bind = [&](const std::string& value) {
    params.emplace_back(value);
    return fmt::format("?{}", params.size());
  };
  // The bounds are the installation's calendar days, as the pharmacy's Financials takes them.
  if (f.start_date) where.push_back(local_day_from_sql("s.bill_date", bind(*f.start_date)));
  if (f.end_date) where.push_back(local_day_until_sql("s.bill_date", bind(*f.end_date)));
  // The status is tested on the rows of the date range ("+" keeps it off the status index,
  // which would read every completed bill ever made).
  if (f.bill_status) where.push_back(fmt::format("+s.bill_status = {}", bind(*f.bill_status)));
  // The pattern is matched as given, so the wildcards are the caller's to supply. COALESCE lets a
  // missing snapshot be compared as empty text instead of giving NULL.
  if (f.like_pattern) {
    const std::string p = bind(*f.like_pattern);
    where.push_back(fmt::format(
        "(s.bill_number LIKE {0} OR COALESCE(s.patient_name_snapshot, '') LIKE {0} OR "
        "COALESCE(s.mrn_snapshot, '') LIKE {0} OR COALESCE(s.doctor_name_snapshot, '') LIKE {0})",
        p));
  }
  // The cursor is the date and number of the last bill already shown. The row comparison looks at
  // the number only when the dates are equal: after bill B7, a bill of the same instant numbered
  // B6 passes, while B7 itself does not, so nothing is shown twice.
  if (f.after) {
    // Bills after the cursor in the page order below; the first term bounds the index range.
    const std::string date = bind(f.after->first);
    const std::string number = bind(f.after->second);
    where.push_back(fmt::format("date(s.bill_date) <= date({0})", date));
    where.push_back(fmt::format(
        "(date(s.bill_date), s.bill_date, s.bill_number) < (date({0}), {0}, {1})", date, number));
  }
  std::string sql;
  // With no condition the loop adds nothing, and the statement runs over the whole table.
  for (std::size_t i = 0; i < where.size(); ++i) {
    sql += i == 0 ? "WHERE " : " AND ";
    sql += where[i];
  }
  return sql;
}

}  // namespace

// Bills are handed over one at a time while the query runs, without building a list. The view
// passed to `fn` is a temporary, so a callback must copy what it wants to keep.
void for_each_sale(db::Connection& conn, const SaleListFilter& f,
                   const std::function<void(const SaleSummaryView&)>& fn) {
  db::Params params;
  std::string sql(summary_select());
  sql += sale_filter_where(f, params);
  // A cursor without a limit also takes the paged order, because its comparison is written against
  // that order.
  const bool paged = f.limit || f.after;
  if (paged) {
    // The date index gives the days in order and only one day's bills are sorted at a time, so
    // a page stops as soon as it is full. For every bill dated as the program writes dates
    // (an instant, or a day) this is the order below.
    sql += " ORDER BY date(s.bill_date) DESC, s.bill_date DESC, s.bill_number DESC";
    // The limit is bound after the filter has added its values, so that its placeholder number
    // matches its place in `params`.
    if (f.limit) sql += fmt::format(" LIMIT {}", bind_limit(*f.limit, params));
  } else {
    sql += " ORDER BY s.bill_date DESC, s.bill_number DESC";
  }
  conn.for_each(sql, params, [&](const db::RowView& r) { fn(read_summary(r)); });
}

// A cancelled bill counts in `listed` but not in `bill_count` or `net`: of two bills of 100 and 50
// with the second cancelled, the result is 2 listed, 1 counted and a net of 100. The returned
// units and refunds carry no status test, so those of a bill voided after a partial return are
// still included.
SaleTotals sale_totals(db::Connection& conn, const SaleListFilter& f) {
  // Every amount is added in whole millionths, so the figure is the same whatever the order of
  // the bills; the amounts themselves are stored in whole paise.
  db::Params params;
  // A comparison yields 0 or 1, so summing it counts the bills that match. SUM skips the NULL the
  // CASE gives for a cancelled bill, and COALESCE turns the NULL of an empty sum into 0.
  std::string sql = fmt::format(
      "SELECT COUNT(*), COALESCE(SUM(s.bill_status <> 'cancelled'), 0), "
      "COALESCE(SUM(CASE WHEN s.bill_status <> 'cancelled' THEN {} END), 0), "
      "COALESCE(SUM((SELECT COALESCE(SUM(ri.quantity), 0) FROM sale_returns r "
      " JOIN sale_return_items ri ON ri.sale_return_id = r.id WHERE r.sale_id = s.id)), 0), "
      "COALESCE(SUM((SELECT COALESCE(SUM({}), 0) FROM sale_returns r WHERE r.sale_id = s.id)), 0) "
      "FROM sales s ",
      support::sql_micros("s.net_amount"), support::sql_micros("r.refund_amount"));
  // The page is dropped from a copy of the filter so that the totals cover the whole list: with
  // pages of 50 over 120 bills, `listed` is 120 on each page. A cursor left in would shrink the
  // figures as the user pages on.
  SaleListFilter unpaged = f;
  unpaged.limit.reset();
  unpaged.after.reset();
  sql += sale_filter_where(unpaged, params);
  SaleTotals t;
  // An aggregate without GROUP BY gives exactly one row even when no bill matches, so the callback
  // runs once and the totals come out as zeros.
  conn.for_each(sql, params, [&](const db::RowView& r) {
    t.listed = r.int64(0);
    t.bill_count = r.int64(1);
    t.net = Money::from_micros(r.int64(2));
    t.returned_quantity = r.int64(3);
    t.refund = Money::from_micros(r.int64(4));
  });
  return t;
}

// For an unknown id `fn` is not called and the result is false, so the caller must check it rather
// than expect an error.
bool visit_sale_summary(db::Connection& conn, const std::string& sale_id,
                        const std::function<void(const SaleSummaryView&)>& fn) {
  bool found = false;
  conn.for_each(summary_select() + "WHERE s.id = ?1", {sale_id}, [&](const db::RowView& r) {
    found = true;
    fn(read_summary(r));
  });
  return found;
}

// The name, batch and expiry come from the bill's own copies, while the item type and composition
// are read from the product as it stands now, so editing a product changes these on old bills.
// Archived products are not filtered out, which keeps their lines on the bill.
std::vector<SaleItemDetail> list_sale_item_details(db::Connection& conn,
                                                   const std::string& sale_id) {
  auto rows = conn.fetch_all(
      "SELECT i.id, i.product_name_snapshot, p.item_type, p.molecule_name, "
      "p.composition_strength, i.batch_number, i.expiry_date, i.quantity, i.unit_price, "
      "i.tax_amount, i.line_total, "
      "(SELECT COALESCE(SUM(ri.quantity), 0) FROM sale_return_items ri "
      " WHERE ri.sale_item_id = i.id), i.gst_percent "
      "FROM sale_items i JOIN products p ON p.id = i.product_id "
      "WHERE i.sale_id = ?1 ORDER BY i.id",
      {sale_id});
  std::vector<SaleItemDetail> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    SaleItemDetail d;
    d.sale_item_id = r[0].as_text();
    d.product_name = r[1].as_text();
    d.item_type = r[2].opt_text();
    const auto molecule = r[3].opt_text();
    const auto strength = r[4].opt_text();
    // "Paracetamol" and "500 mg" join as "Paracetamol 500 mg"; one part alone is shown by itself,
    // and with neither the composition stays unset.
    if (has_text(molecule) && has_text(strength)) {
      d.composition = *molecule + " " + *strength;
    } else if (has_text(molecule)) {
      d.composition = molecule;
    } else if (has_text(strength)) {
      d.composition = strength;
    }
    d.batch_number = r[5].as_text();
    d.expiry_date = r[6].as_text();
    d.quantity = r[7].as_int();
    d.unit_price = r[8].as_real();
    d.tax_amount = r[9].as_real();
    d.line_total = r[10].as_real();
    d.qty_returned = r[11].as_int();
    d.gst_percent = r[12].as_real();
    out.push_back(std::move(d));
  }
  return out;
}

// Voided payments are listed as well, marked by the last field, so anyone adding up the amounts
// has to skip them. The reference comes before the payer here, the reverse of the insert, and both
// are optional text, so swapping them would still compile.
std::vector<SalePaymentDetail> list_sale_payment_details(db::Connection& conn,
                                                         const std::string& sale_id) {
  auto rows = conn.fetch_all(
      "SELECT id, payment_mode, amount, reference_number, payer_name, is_void "
      "FROM sale_payments WHERE sale_id = ?1 ORDER BY created_at, rowid",
      {sale_id});
  std::vector<SalePaymentDetail> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back({r[0].as_text(), r[1].as_text(), r[2].as_real(), r[3].opt_text(), r[4].opt_text(),
                   r[5].as_int() != 0});
  }
  return out;
}

// The two return figures differ: goods worth 200 taken back with no money handed over add 200 to
// `returned_total` and nothing to `refunded_total`. apply_sale_return calls this before writing
// its own return, so the figures cover earlier returns only. An unknown bill gives no value,
// leaving the error to the caller.
std::optional<SaleMoney> find_sale_money(db::Connection& conn, const std::string& sale_id) {
  auto row = conn.fetch_optional(
      fmt::format("SELECT s.bill_status, {}, {}, "
                  "(SELECT COALESCE(SUM({}), 0) FROM sale_items i WHERE i.sale_id = s.id), "
                  "(SELECT COALESCE(SUM({}), 0) FROM sale_returns r WHERE r.sale_id = s.id), "
                  "s.is_legacy_import, "
                  "(SELECT COALESCE(SUM({}), 0) FROM sale_returns r "
                  " JOIN sale_return_items ri ON ri.sale_return_id = r.id WHERE r.sale_id = s.id) "
                  "FROM sales s WHERE s.id = ?1",
                  support::sql_micros("s.net_amount"), support::sql_micros("s.amount_paid"),
                  support::sql_micros("i.line_total"), support::sql_micros("r.refund_amount"),
                  support::sql_micros("ri.line_total")),
      {sale_id});
  if (!row) return std::nullopt;
  SaleMoney m;
  m.bill_status = (*row)[0].as_text();
  m.net_amount = Money::from_micros((*row)[1].as_int());
  m.amount_paid = Money::from_micros((*row)[2].as_int());
  m.lines_total = Money::from_micros((*row)[3].as_int());
  m.refunded_total = Money::from_micros((*row)[4].as_int());
  m.legacy_import = (*row)[5].as_int() != 0;
  m.returned_total = Money::from_micros((*row)[6].as_int());
  return m;
}

namespace {

// Returned units are summed from the return items at each read, with no counter on the line to
// keep in step. A read made after insert_sale_return_item therefore includes the new units, which
// is why apply_sale_return takes its lines first.
constexpr std::string_view kLineSelect =
    "SELECT i.id, i.purchase_item_id, i.quantity, "
    "(SELECT COALESCE(SUM(ri.quantity), 0) FROM sale_return_items ri "
    " JOIN sale_returns r ON r.id = ri.sale_return_id WHERE ri.sale_item_id = i.id), "
    "i.line_total, i.gst_percent, i.unit_price FROM sale_items i ";

// The last three values are all doubles, in the order line total, GST, unit price; a swap here or
// in kLineSelect would compile and silently mix up the money.
SaleLine read_line(const db::Row& r) {
  return {r[0].as_text(), r[1].as_text(), r[2].as_int(), r[3].as_int(),
          r[4].as_real(), r[5].as_real(), r[6].as_real()};
}

}  // namespace

// Both ids are tested, so a line that belongs to another bill is reported as not found.
std::optional<SaleLine> find_sale_line(db::Connection& conn, const std::string& sale_id,
                                       const std::string& sale_item_id) {
  auto row = conn.fetch_optional(std::string(kLineSelect) + "WHERE i.id = ?1 AND i.sale_id = ?2",
                                 {sale_item_id, sale_id});
  if (!row) return std::nullopt;
  return read_line(*row);
}

// apply_sale_return uses positions in this list as line indexes for its return money, so its
// entries must refer to the same list. The order is by rowid, unlike the id order of
// list_sale_item_details, so positions do not carry over between the two.
std::vector<SaleLine> list_sale_lines(db::Connection& conn, const std::string& sale_id) {
  std::vector<SaleLine> out;
  for (const auto& r : conn.fetch_all(
           std::string(kLineSelect) + "WHERE i.sale_id = ?1 ORDER BY i.rowid", {sale_id})) {
    out.push_back(read_line(r));
  }
  return out;
}

// Amount and status are stored as given, so the caller must work out both from the same figures.
// An id that matches no bill changes nothing and raises no error; apply_sale_return has found the
// bill beforehand.
void set_sale_payment_state(db::Connection& conn, const std::string& sale_id, Money amount_paid,
                            const std::string& payment_status) {
  conn.execute("UPDATE sales SET amount_paid = ?2, payment_status = ?3 WHERE id = ?1",
               {sale_id, amount_paid.rupees(), payment_status});
}

// The payment rows and their amounts stay in place; only the flag changes, and setting it again
// has no further effect.
void void_sale_payments(db::Connection& conn, const std::string& sale_id) {
  conn.execute("UPDATE sale_payments SET is_void = 1 WHERE sale_id = ?1", {sale_id});
}

// The current status is not tested, so a second call would overwrite the first reason and time;
// apply_sale_void refuses a cancelled bill before it gets here. The bill's amounts are left
// untouched.
void cancel_sale(db::Connection& conn, const std::string& sale_id, const std::string& reason,
                 const std::string& voided_at) {
  conn.execute(
      "UPDATE sales SET bill_status = 'cancelled', payment_status = 'refunded', "
      "void_reason = ?2, voided_at = ?3 WHERE id = ?1",
      {sale_id, reason, voided_at});
}

// The refund starts at 0 because it is worked out only after this row exists;
// set_sale_return_refund puts in the final figure.
void insert_sale_return(db::Connection& conn, const NewSaleReturn& r) {
  conn.execute(
      "INSERT INTO sale_returns (id, return_number, sale_id, remarks, refund_amount, "
      "refund_mode, refund_reference, created_by) VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, ?7)",
      {r.id, r.return_number, r.sale_id, r.remarks, r.refund_mode, r.refund_reference,
       r.created_by});
}

// `line_total` is the value of the goods taken back, not the cash refunded, and later returns on
// the bill read it through `returned_total`. The quantity is stored as a positive count, which the
// returned-units sums rely on.
void insert_sale_return_item(db::Connection& conn, const NewSaleReturnItem& i) {
  conn.execute(
      "INSERT INTO sale_return_items (id, sale_return_id, sale_item_id, quantity, unit_price, "
      "gst_percent, line_total) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      {i.id, i.sale_return_id, i.sale_item_id, i.quantity, i.unit_price, i.gst_percent,
       i.line_total.rupees()});
}

// The amount and updated_at move in one statement, so a changed refund cannot keep its old change
// time. This runs even when no money is handed back.
void set_sale_return_refund(db::Connection& conn, const std::string& return_id, Money refund) {
  static const std::string sql =
      fmt::format("UPDATE sale_returns SET refund_amount = ?2, updated_at = {} WHERE id = ?1",
                  kNextChangeTimeSql);
  conn.execute(sql, {return_id, refund.rupees()});
}

// An unknown bill number fails in fetch_one before any line is read. The status is neither tested
// nor returned, since refusing a voided bill is left to apply_sale_return.
SaleForReturn get_sale_for_return(db::Connection& conn, const std::string& bill_number) {
  auto head = conn.fetch_one(
      "SELECT id, bill_number, bill_date, patient_name_snapshot, net_amount FROM sales "
      "WHERE bill_number = ?1",
      {bill_number});
  SaleForReturn out;
  out.sale_id = head[0].as_text();
  out.bill_number = head[1].as_text();
  out.bill_date = head[2].as_text();
  out.patient_name = head[3].opt_text();
  out.net_amount = head[4].as_real();
  // Fully returned lines are listed too. The reader gets units sold and units returned side by
  // side and subtracts: 10 sold with 4 returned leaves 6.
  for (const auto& r : conn.fetch_all(
           "SELECT i.id, i.product_name_snapshot, i.batch_number, i.expiry_date, i.quantity, "
           "(SELECT COALESCE(SUM(ri.quantity), 0) FROM sale_return_items ri "
           " JOIN sale_returns r ON r.id = ri.sale_return_id WHERE ri.sale_item_id = i.id), "
           "i.unit_price, i.gst_percent FROM sale_items i WHERE i.sale_id = ?1 ORDER BY i.id",
           {out.sale_id})) {
    out.items.push_back({r[0].as_text(), r[1].as_text(), r[2].as_text(), r[3].as_text(),
                         r[4].as_int(), r[5].as_int(), r[6].as_real(), r[7].as_real()});
  }
  return out;
}

}  // namespace kalvix::store
