// Out-patient visits (`op_visits`) and what reception asks of their bills.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/op_visit.h"
#include "support/money.h"

namespace kalvix::store {

inline constexpr std::int64_t kVisitListLimit = 250;

// Fails with the no-rows text when no visit has that id.
records::OpVisit get_op_visit(db::Connection& conn, const std::string& id);
// Each visit of a list in turn; the record is reused from row to row.
using OpVisitVisitor = std::function<void(const records::OpVisit&)>;
// The newest visits of all patients, at most `limit`.
void for_each_recent_op_visit(db::Connection& conn, const OpVisitVisitor& fn,
                              std::int64_t limit = kVisitListLimit);
// Every visit of one patient, newest first.
void for_each_patient_op_visit(db::Connection& conn, const std::string& patient_id,
                               const OpVisitVisitor& fn);

struct NewOpVisit {
  std::string id;
  std::string visit_number;
  std::string patient_id;
  std::optional<std::string> doctor_name;
  std::optional<std::string> department;
  std::optional<std::string> service_description;
  std::optional<std::string> notes;
  std::string status = "open";
};
// visit_date and created_at take the table's defaults (now).
void insert_op_visit(db::Connection& conn, const NewOpVisit& visit);

std::optional<std::string> op_visit_status(db::Connection& conn, const std::string& id);
// Moves an open visit to closed; returns whether it did.
bool close_open_op_visit(db::Connection& conn, const std::string& id);
// Moves an open visit to cancelled with the database's current instant; returns whether it did.
bool cancel_open_op_visit(db::Connection& conn, const std::string& id,
                          const std::optional<std::string>& reason);

// Money collected on the visit's OP bills that are not void, summed in whole millionths.
support::Money amount_paid_on_visit_bills(db::Connection& conn, const std::string& visit_id);

// The invoice fields that decide whether a visit can be made from it.
struct InvoiceVisitSource {
  std::string invoice_number;
  std::optional<std::string> patient_id;
  std::string source_type;
  std::optional<std::string> source_id;
};
std::optional<InvoiceVisitSource> find_invoice_visit_source(db::Connection& conn,
                                                            const std::string& invoice_id);
// The invoice's item descriptions in creation order.
std::vector<std::string> invoice_item_descriptions(db::Connection& conn,
                                                   const std::string& invoice_id);
// Points an OP invoice that has no visit at this one; returns the rows changed (0 when the
// invoice is already linked or is not an OP bill).
std::int64_t link_invoice_to_visit(db::Connection& conn, const std::string& invoice_id,
                                   const std::string& visit_id);

}  // namespace kalvix::store
