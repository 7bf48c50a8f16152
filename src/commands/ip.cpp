#include "commands/ip.h"

#include "app/command.h"
#include "commands/json_lists.h"
#include "records/ip_admission.h"
#include "store/document_numbers.h"
#include "store/ip_admissions.h"
#include "support/ids.h"

namespace kalvix::commands {

using app::CommandContext;
using app::Json;
using app::within_limit;
using support::TextKind;

namespace {

Json admit_patient(CommandContext& ctx) {
  store::NewAdmission a;
  a.patient_id = ctx.str("patientId");
  // Stored as received; the screen trims them and sends null for blanks.
  a.ward = within_limit(ctx.opt_str("ward"), TextKind::name, "Ward");
  a.bed_number = within_limit(ctx.opt_str("bedNumber"), TextKind::name, "Bed number");
  a.admitting_doctor =
      within_limit(ctx.opt_str("admittingDoctor"), TextKind::name, "Admitting doctor");
  a.reason = within_limit(ctx.opt_str("reason"), TextKind::note, "Reason");
  a.id = support::new_id();

  auto conn = ctx.pool().acquire();
  // Admissions share the monthly "RPN" sequence with visits and reception bills; the number is
  // drawn with the insert, so an admission that fails gives it back.
  db::Transaction tx(*conn);
  a.admission_number = store::next_document_number(*conn, "RPN");
  store::insert_admission(*conn, a);
  tx.commit();
  return records::to_json(store::get_admission(*conn, a.id));
}

std::string list_admissions(CommandContext& ctx) {
  auto patient_id = ctx.opt_str("patientId");
  auto status = ctx.opt_str("status");
  auto conn = ctx.pool().acquire();
  return json_array_text(
      [&](const auto& emit) { store::for_each_admission(*conn, patient_id, status, emit); });
}

Json get_admission(CommandContext& ctx) {
  std::string id = ctx.str("admissionId");
  auto conn = ctx.pool().acquire();
  return records::to_json(store::get_admission(*conn, id));
}

}  // namespace

void register_ip_commands(app::Registry& registry) {
  registry.add_pooled("admit_patient", admit_patient);
  registry.add_pooled_text("list_admissions", list_admissions);
  registry.add_pooled("get_admission", get_admission);
}

}  // namespace kalvix::commands
