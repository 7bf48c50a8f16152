/*
 * Reads and writes out-patient visits, and answers what their bills hold. The visit reads share
 * one column list, one join and one row reader, whether they return a single visit or hand a list
 * to a visitor. A visit's status moves only from open, to closed or cancelled, and the UPDATE
 * itself checks that. Bills belong to a visit through the invoice's source_type 'OP' and its
 * source_id, which link_invoice_to_visit fills and amount_paid_on_visit_bills matches on.
 */
#include "store/op_visits.h"

#include <fmt/format.h>

namespace kalvix::store {
namespace {

// Every read of a visit takes its patient's name with it, looked up by the patient's key (a
// LEFT JOIN, so the visits stay the outer loop and a list keeps walking its own index).
constexpr const char* kColumns =
    "v.id, v.visit_number, v.patient_id, v.visit_date, v.doctor_name, v.department, "
    "v.service_description, v.status, v.notes, v.cancelled_at, v.cancel_reason, pt.name";
constexpr const char* kFrom = "op_visits v LEFT JOIN patients pt ON pt.id = v.patient_id";

// The positions are those of kColumns, from v.id at 0 to pt.name at 11, so a column put in the
// middle there shifts the indexes here. The patient's name is read as optional because the LEFT
// JOIN gives NULL when no patient matches.
void read_row(const db::RowView& r, records::OpVisit& v) {
  r.text_into(0, v.id);
  r.text_into(1, v.visit_number);
  r.text_into(2, v.patient_id);
  r.text_into(3, v.visit_date);
  r.opt_text_into(4, v.doctor_name);
  r.opt_text_into(5, v.department);
  r.opt_text_into(6, v.service_description);
  r.text_into(7, v.status);
  r.opt_text_into(8, v.notes);
  r.opt_text_into(9, v.cancelled_at);
  r.opt_text_into(10, v.cancel_reason);
  r.opt_text_into(11, v.patient_name);
}

void for_each_row(db::Connection& conn, const std::string& sql, const db::Params& params,
                  const OpVisitVisitor& fn) {
  // One record serves the whole list, so a visitor that keeps a visit beyond its own call must
  // copy it.
  records::OpVisit v;
  conn.for_each(sql, params, [&](const db::RowView& r) {
    read_row(r, v);
    fn(v);
  });
}

}  // namespace

records::OpVisit get_op_visit(db::Connection& conn, const std::string& id) {
  records::OpVisit v;
  if (!conn.read_first(fmt::format("SELECT {} FROM {} WHERE v.id = ?1", kColumns, kFrom), {id},
                       [&](const db::RowView& r) { read_row(r, v); })) {
    throw db::DbError(db::kNoRowsText);
  }
  return v;
}

// SQLite reads a negative LIMIT as no limit at all.
void for_each_recent_op_visit(db::Connection& conn, const OpVisitVisitor& fn, std::int64_t limit) {
  for_each_row(
      conn, fmt::format("SELECT {} FROM {} ORDER BY v.visit_date DESC LIMIT ?1", kColumns, kFrom),
      {limit}, fn);
}

void for_each_patient_op_visit(db::Connection& conn, const std::string& patient_id,
                               const OpVisitVisitor& fn) {
  for_each_row(conn,
               fmt::format("SELECT {} FROM {} WHERE v.patient_id = ?1 "
                           "ORDER BY v.visit_date DESC",
                           kColumns, kFrom),
               {patient_id}, fn);
}

void insert_op_visit(db::Connection& conn, const NewOpVisit& v) {
  conn.execute(
      "INSERT INTO op_visits (id, visit_number, patient_id, doctor_name, department, "
      "service_description, notes, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {v.id, v.visit_number, v.patient_id, v.doctor_name, v.department, v.service_description,
       v.notes, v.status});
}

// No value means that no such visit exists, which the false of the two updates below cannot tell
// from a visit that is no longer open.
std::optional<std::string> op_visit_status(db::Connection& conn, const std::string& id) {
  auto row = conn.fetch_optional("SELECT status FROM op_visits WHERE id = ?1", {id});
  if (!row) return std::nullopt;
  return (*row)[0].as_text();
}

// The status test is part of the UPDATE, so no other change can slip in between check and write:
// of two closes of one visit, the second matches no row and returns false.
bool close_open_op_visit(db::Connection& conn, const std::string& id) {
  return conn.execute("UPDATE op_visits SET status = 'closed' WHERE id = ?1 AND status = 'open'",
                      {id}) == 1;
}

// A closed visit does not match, so it keeps its status and gets no cancellation time or reason.
// The instant is UTC text with milliseconds, such as 2024-03-05T09:30:00.123Z.
bool cancel_open_op_visit(db::Connection& conn, const std::string& id,
                          const std::optional<std::string>& reason) {
  return conn.execute(
             "UPDATE op_visits SET status = 'cancelled', "
             "cancelled_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), cancel_reason = ?2 "
             "WHERE id = ?1 AND status = 'open'",
             {id, reason}) == 1;
}

// Each amount is turned into millionths before the SUM, so that fractions do not drift: 0.10 and
// 0.20 add up as 100000 + 200000 = 300000. COALESCE gives 0 for a visit without bills, where SUM
// alone is NULL.
support::Money amount_paid_on_visit_bills(db::Connection& conn, const std::string& visit_id) {
  static const std::string sql = fmt::format(
      "SELECT COALESCE(SUM({}), 0) FROM invoices "
      "WHERE source_type = 'OP' AND source_id = ?1 AND payment_status <> 'void'",
      support::sql_micros("amount_paid"));
  return support::Money::from_micros(conn.scalar(sql, {visit_id}).as_int());
}

std::optional<InvoiceVisitSource> find_invoice_visit_source(db::Connection& conn,
                                                            const std::string& invoice_id) {
  auto row = conn.fetch_optional(
      "SELECT invoice_number, patient_id, source_type, source_id FROM invoices WHERE id = ?1",
      {invoice_id});
  if (!row) return std::nullopt;
  // The values are placed by position: the SELECT's order must stay that of the struct's fields.
  return InvoiceVisitSource{(*row)[0].as_text(), (*row)[1].opt_text(), (*row)[2].as_text(),
                            (*row)[3].opt_text()};
}

// An unknown invoice gives an empty list, as one without items does.
std::vector<std::string> invoice_item_descriptions(db::Connection& conn,
                                                   const std::string& invoice_id) {
  std::vector<std::string> out;
  for (const auto& r :
       conn.fetch_all("SELECT description FROM invoice_items WHERE invoice_id = ?1 ORDER BY id",
                      {invoice_id})) {
    out.push_back(r[0].as_text());
  }
  return out;
}

// The first link stands: a second call, even with another visit, finds source_id set and changes
// nothing. Once linked, the invoice's payments count in amount_paid_on_visit_bills.
std::int64_t link_invoice_to_visit(db::Connection& conn, const std::string& invoice_id,
                                   const std::string& visit_id) {
  return conn.execute(
      "UPDATE invoices SET source_id = ?2 "
      "WHERE id = ?1 AND source_type = 'OP' AND source_id IS NULL",
      {invoice_id, visit_id});
}

}  // namespace kalvix::store
