#include "commands/lab.h"

#include <algorithm>

#include "app/command.h"
#include "commands/diagnostic_orders.h"
#include "commands/json_lists.h"
#include "store/document_numbers.h"
#include "store/invoice_writes.h"
#include "store/invoices.h"
#include "store/lab_reports.h"
#include "store/lab_templates.h"
#include "support/ids.h"

namespace kalvix::commands {

using app::CommandError;
using app::Json;
using app::trimmed_or_null;
using app::within_limit;
using records::LabTemplateSummary;
using support::TextKind;

namespace {

constexpr const char* kReportNotFound = "Lab report not found";

Json report_detail(db::Connection& conn, const std::string& id) {
  auto detail = store::load_lab_report_detail(conn, id);
  if (!detail) throw CommandError(kReportNotFound);
  return records::to_json(*detail);
}

Json order_lab_tests(app::CommandContext& ctx, const std::vector<std::string>& template_ids) {
  std::string patient_id = ctx.str("patientId");
  std::optional<std::string> doctor_name =
      within_limit(trimmed_or_null(ctx.opt_str("doctorName")), TextKind::name, "Doctor name");
  std::optional<std::string> print_mrn =
      within_limit(trimmed_or_null(ctx.opt_str("printMrn")), TextKind::name, "MRN");
  std::optional<std::string> order_date_arg = ctx.opt_str("orderDate");

  std::string order_date = normalize_order_date(order_date_arg);
  auto conn = ctx.pool().acquire();
  std::vector<LabTemplateSummary> tests;
  for (const auto& id : distinct_catalogue_ids(template_ids)) {
    auto test = store::find_lab_template(*conn, id);
    if (!test) throw CommandError("Lab test template not found");
    tests.push_back(std::move(*test));
  }
  if (tests.empty()) throw CommandError("Select at least one lab test");
  std::stable_sort(tests.begin(), tests.end(),
                   [](const LabTemplateSummary& a, const LabTemplateSummary& b) {
                     return store::lab_test_order_less(a.id, a.name, b.id, b.name);
                   });

  const std::string first_id = support::new_id();
  {
    db::Transaction tx(*conn);
    store::NewInvoice invoice;
    // Drawn on the transaction's connection: an order that fails gives its number back.
    invoice.invoice_number = store::next_document_number(*conn, "LAB");
    invoice.patient_id = patient_id;
    invoice.source_type = "LAB";
    invoice.source_id = first_id;
    for (const auto& t : tests) invoice.lines.push_back({t.name, 1, t.default_price});
    std::string invoice_id = money_step([&] { return store::insert_invoice(*conn, invoice); });
    for (std::size_t i = 0; i < tests.size(); ++i) {
      store::insert_lab_report(*conn, {i == 0 ? first_id : support::new_id(), patient_id, tests[i],
                                       doctor_name, print_mrn, invoice_id, order_date});
    }
    tx.commit();
  }
  return report_detail(*conn, first_id);
}

Json order_lab_reports(app::CommandContext& ctx) {
  std::vector<std::string> ids = ctx.str_list("templateIds");
  return order_lab_tests(ctx, ids);
}

Json order_lab_report(app::CommandContext& ctx) {
  std::string id = ctx.str("templateId");
  return order_lab_tests(ctx, {id});
}

std::string get_lab_report(app::CommandContext& ctx) {
  std::string id = ctx.str("reportId");
  auto conn = ctx.pool().acquire();
  auto detail = store::load_lab_report_detail(*conn, id);
  if (!detail) throw CommandError(kReportNotFound);
  support::JsonText out;
  records::write_json(out, *detail);
  return out.take();
}

std::string list_lab_reports(app::CommandContext& ctx) {
  std::optional<std::string> patient_id = ctx.opt_str("patientId");
  std::optional<std::string> status = ctx.opt_str("status");
  auto conn = ctx.pool().acquire();
  return json_array_text(
      [&](const auto& emit) { store::for_each_lab_report(*conn, patient_id, status, emit); });
}

struct FieldInput {
  std::string id;
  std::optional<std::string> value;
  std::optional<std::string> reference_range;
};

Json save_lab_report_fields(app::CommandContext& ctx) {
  std::string report_id = ctx.str("reportId");
  std::vector<FieldInput> fields;
  for (const app::ObjectArg& f :
       ctx.objects("fields", "LabReportFieldInput", kObjectsCheckedFirst)) {
    // A single-parameter text test (a peripheral smear, a Mantoux) carries its whole written
    // report in its one result: a note, not a name.
    fields.push_back(
        {f.str("id"), within_limit(f.opt_str("value"), TextKind::note, "Result"),
         within_limit(f.opt_str("referenceRange"), TextKind::note, "Reference range")});
  }
  auto conn = ctx.pool().acquire();
  {
    db::Transaction tx(*conn);
    // Nothing is written for a test that does not exist, and only parameters of this test are
    // ever written: a parameter id of another test changes nothing of it.
    if (!store::lab_report_state(*conn, report_id)) throw CommandError(kReportNotFound);
    const std::string now = support::now_iso();
    for (const auto& f : fields) {
      store::update_lab_report_field(*conn, report_id, f.id, f.value, f.reference_range);
      if (f.reference_range) {
        // A range saved with a result becomes the catalogue's default for later orders.
        auto link = store::lab_report_field_template_link(*conn, report_id, f.id);
        if (link) store::update_template_field_reference(*conn, *link, f.reference_range);
      }
    }
    store::touch_lab_report_progress(*conn, report_id, now);
    tx.commit();
  }
  return report_detail(*conn, report_id);
}

Json save_lab_report_notes(app::CommandContext& ctx) {
  std::string report_id = ctx.str("reportId");
  // A report written out in words (a culture and its sensitivities) is a clinical narrative.
  std::optional<std::string> notes =
      within_limit(ctx.opt_str("notes"), TextKind::narrative, "Report notes");
  auto conn = ctx.pool().acquire();
  store::set_lab_report_notes(*conn, report_id, notes, support::now_iso());
  return report_detail(*conn, report_id);
}

Json finalize_lab_report(app::CommandContext& ctx) {
  std::string report_id = ctx.str("reportId");
  auto conn = ctx.pool().acquire();
  {
    // Checked and written under one write lock: a test cancelled or finalised a moment ago is
    // refused, never finalised twice.
    db::Transaction tx(*conn);
    auto state = store::lab_report_state(*conn, report_id);
    if (!state) throw CommandError(kReportNotFound);
    if (state->status == "final") throw CommandError("Lab report is already finalized");
    if (state->is_void) throw CommandError("Cannot finalize a void lab order");
    store::finalize_lab_report(*conn, report_id, support::now_iso());
    tx.commit();
  }
  return report_detail(*conn, report_id);
}

Json rebill_lab_order(app::CommandContext& ctx) {
  std::string report_id = ctx.str("reportId");
  auto conn = ctx.pool().acquire();
  {
    // Every check runs under the write lock of the bill it leads to: of two re-bills of one
    // order, the second finds the first's bill and is refused, so one bill is made.
    db::Transaction tx(*conn);
    store::apply_lab_rebill(*conn, report_id, support::now_iso());
    tx.commit();
  }
  return report_detail(*conn, report_id);
}

}  // namespace

void register_lab_commands(app::Registry& registry) {
  registry.add_pooled("order_lab_reports", order_lab_reports);
  registry.add_pooled("order_lab_report", order_lab_report);
  registry.add_pooled_text("get_lab_report", get_lab_report);
  registry.add_pooled_text("list_lab_reports", list_lab_reports);
  registry.add_pooled("save_lab_report_fields", save_lab_report_fields);
  registry.add_pooled("save_lab_report_notes", save_lab_report_notes);
  registry.add_pooled("finalize_lab_report", finalize_lab_report);
  registry.add_pooled("rebill_lab_order", rebill_lab_order);
}

}  // namespace kalvix::commands
