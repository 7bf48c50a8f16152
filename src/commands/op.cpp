#include "commands/op.h"

#include "app/command.h"
#include "commands/json_lists.h"
#include "records/op_visit.h"
#include "store/document_numbers.h"
#include "store/op_visits.h"
#include "support/ids.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using app::trimmed_or_null;
using app::within_limit;
using support::TextKind;

namespace {

// Visits, admissions and reception bills share one monthly sequence.
constexpr const char* kReceptionSequence = "RPN";

std::string service_description(const std::optional<std::string>& service,
                                const std::optional<std::string>& notes,
                                const std::optional<std::string>& department) {
  if (auto s = trimmed_or_null(service)) return *s;
  if (auto n = trimmed_or_null(notes)) return *n;
  if (department) return *department + " consultation";
  return "General consultation";
}

Json register_op_visit(CommandContext& ctx) {
  store::NewOpVisit v;
  v.patient_id = ctx.str("patientId");
  // Stored as received; the screen trims them and sends null for blanks.
  v.doctor_name = within_limit(ctx.opt_str("doctorName"), TextKind::name, "Doctor name");
  v.department = within_limit(ctx.opt_str("department"), TextKind::name, "Department");
  auto service =
      within_limit(ctx.opt_str("serviceDescription"), TextKind::name, "Service description");
  v.notes = within_limit(ctx.opt_str("notes"), TextKind::note, "Note");
  v.service_description = service_description(service, v.notes, v.department);
  v.id = support::new_id();

  auto conn = ctx.pool().acquire();
  // The number is drawn with the insert: a visit that fails (an unknown patient) gives it back.
  db::Transaction tx(*conn);
  v.visit_number = store::next_document_number(*conn, kReceptionSequence);
  store::insert_op_visit(*conn, v);
  tx.commit();
  return records::to_json(store::get_op_visit(*conn, v.id));
}

Json close_op_visit(CommandContext& ctx) {
  std::string id = ctx.str("visitId");
  auto conn = ctx.pool().acquire();
  // Only an open visit moves; a closed or cancelled one comes back as it is.
  store::close_open_op_visit(*conn, id);
  return records::to_json(store::get_op_visit(*conn, id));
}

Json cancel_op_visit(CommandContext& ctx) {
  std::string id = ctx.str("visitId");
  auto reason = within_limit(trimmed_or_null(ctx.opt_str("reason")), TextKind::note, "Reason");
  auto conn = ctx.pool().acquire();
  // The payment check and the cancellation run under one write lock, so a payment recorded a
  // moment earlier is always seen.
  db::Transaction tx(*conn);
  auto status = store::op_visit_status(*conn, id);
  if (!status) throw CommandError("Visit not found.");
  if (*status == "cancelled") throw CommandError("This visit is already cancelled.");
  if (*status != "open") {
    throw CommandError("Only an open visit can be cancelled. This visit has already been closed.");
  }
  // Any money at all on a live bill blocks the cancel: no tolerance here.
  if (store::amount_paid_on_visit_bills(*conn, id) > support::Money()) {
    throw CommandError(
        "This visit's bill has payments recorded against it. Void the bill first, then cancel "
        "the visit.");
  }
  store::cancel_open_op_visit(*conn, id, reason);
  tx.commit();
  return records::to_json(store::get_op_visit(*conn, id));
}

Json create_op_visit_from_invoice(CommandContext& ctx) {
  std::string invoice_id = ctx.str("invoiceId");
  auto conn = ctx.pool().acquire();
  // Everything runs under the write lock: of two calls for one invoice, the second sees the
  // link the first made and is refused.
  db::Transaction tx(*conn);
  auto invoice = store::find_invoice_visit_source(*conn, invoice_id);
  if (!invoice) throw CommandError("Invoice not found.");
  if (invoice->source_type != "OP") throw CommandError("Only OP invoices can create an OP visit.");
  if (invoice->source_id) throw CommandError("This invoice is already linked to a visit.");
  if (!invoice->patient_id) throw CommandError("This invoice has no patient.");

  store::NewOpVisit v;
  std::string service;
  for (const auto& d : store::invoice_item_descriptions(*conn, invoice_id)) {
    if (!service.empty()) service += ", ";
    service += d;
  }
  v.service_description = service.empty() ? std::string("General consultation") : service;
  v.id = support::new_id();
  v.patient_id = *invoice->patient_id;
  v.notes = "Created from invoice " + invoice->invoice_number;
  v.status = "closed";
  v.visit_number = store::next_document_number(*conn, kReceptionSequence);
  store::insert_op_visit(*conn, v);
  // The link must take exactly this invoice; anything else leaves a visit without its bill.
  if (store::link_invoice_to_visit(*conn, invoice_id, v.id) != 1) {
    throw CommandError("This invoice is already linked to a visit.");
  }
  tx.commit();
  return records::to_json(store::get_op_visit(*conn, v.id));
}

std::string list_op_visits(CommandContext& ctx) {
  auto patient_id = ctx.opt_str("patientId");
  auto conn = ctx.pool().acquire();
  // One patient's history is shown whole; the desk's list is capped.
  return json_array_text([&](const auto& emit) {
    if (patient_id) {
      store::for_each_patient_op_visit(*conn, *patient_id, emit);
    } else {
      store::for_each_recent_op_visit(*conn, emit);
    }
  });
}

Json get_op_visit(CommandContext& ctx) {
  std::string id = ctx.str("visitId");
  auto conn = ctx.pool().acquire();
  return records::to_json(store::get_op_visit(*conn, id));
}

}  // namespace

void register_op_commands(app::Registry& registry) {
  registry.add_pooled("register_op_visit", register_op_visit);
  registry.add_pooled("close_op_visit", close_op_visit);
  registry.add_pooled("cancel_op_visit", cancel_op_visit);
  registry.add_pooled("create_op_visit_from_invoice", create_op_visit_from_invoice);
  registry.add_pooled_text("list_op_visits", list_op_visits);
  registry.add_pooled("get_op_visit", get_op_visit);
}

}  // namespace kalvix::commands
