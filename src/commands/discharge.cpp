#include "commands/discharge.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/command.h"
#include "records/discharge_summary.h"
#include "store/discharge_summaries.h"
#include "store/ip_admissions.h"
#include "support/ids.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using app::trimmed_or_null;
using app::within_limit;
using support::TextKind;

namespace {

constexpr std::array<const char*, 4> kConditions = {"stable", "improved", "unchanged", "referred"};
constexpr std::array<const char*, 4> kDischargeTypes = {"routine", "dama", "referred", "death"};

// Coded values are compared exactly, case included; an empty text is refused like any other.
void check_coded(const char* column, const std::optional<std::string>& value,
                 const std::array<const char*, 4>& allowed) {
  if (!value) return;
  if (std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return *value == a; })) {
    return;
  }
  std::string list = "[";
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (i) list += ", ";
    list += fmt::format("\"{}\"", allowed[i]);
  }
  list += "]";
  throw CommandError(fmt::format("Invalid {} '{}', expected one of {}", column,
                                 support::clip_for_message(*value), list));
}

records::DischargeFields read_fields(CommandContext& ctx) {
  records::DischargeFields f;
  // The course, the medications and the advice are a clinical narrative: a real hospital
  // course runs past a note's length.
  const auto text = [&](const char* key, TextKind kind, std::string_view what) {
    return within_limit(trimmed_or_null(ctx.opt_str(key)), kind, what);
  };
  f.diagnosis = text("diagnosis", TextKind::note, "Diagnosis");
  f.clinical_course = text("clinicalCourse", TextKind::narrative, "Clinical course");
  // The two coded fields are taken exactly as received.
  f.condition_at_discharge = ctx.opt_str("conditionAtDischarge");
  f.condition_note = text("conditionNote", TextKind::note, "Condition note");
  f.medications = text("medications", TextKind::narrative, "Medications");
  f.follow_up_instructions =
      text("followUpInstructions", TextKind::narrative, "Follow-up instructions");
  f.follow_up_date = text("followUpDate", TextKind::name, "Follow-up date");
  f.discharging_doctor = text("dischargingDoctor", TextKind::name, "Discharging doctor");
  f.discharge_type = ctx.opt_str("dischargeType");
  return f;
}

void validate(const records::DischargeFields& f, bool finalize) {
  check_coded("condition_at_discharge", f.condition_at_discharge, kConditions);
  check_coded("discharge_type", f.discharge_type, kDischargeTypes);
  if (!finalize) return;
  if (!f.diagnosis) throw CommandError("Diagnosis is required to finalize a discharge");
  if (!f.discharging_doctor) {
    throw CommandError("Discharging doctor is required to finalize a discharge");
  }
  if (!f.discharge_type) throw CommandError("Discharge type is required to finalize a discharge");
}

// Inserts the admission's summary or replaces the fields of the one it has. A save over a final
// summary keeps it final with its first finalisation time.
void upsert(db::Connection& conn, const std::string& admission_id,
            const records::DischargeFields& f, bool finalize) {
  std::string now = support::now_iso();
  std::optional<std::string> finalized_at;
  if (finalize) finalized_at = support::now_iso();
  if (auto held = store::held_discharge_summary(conn, admission_id)) {
    store::update_discharge_summary(conn, *held, f, now, finalized_at);
  } else {
    store::insert_discharge_summary(conn, support::new_id(), admission_id, f, finalized_at);
  }
}

Json get_discharge_summary(CommandContext& ctx) {
  std::string admission_id = ctx.str("admissionId");
  auto conn = ctx.pool().acquire();
  auto summary = store::find_discharge_summary(*conn, admission_id);
  if (!summary) return nullptr;
  return records::to_json(*summary);
}

Json save_discharge_summary(CommandContext& ctx) {
  std::string admission_id = ctx.str("admissionId");
  records::DischargeFields f = read_fields(ctx);
  validate(f, false);
  auto conn = ctx.pool().acquire();
  // The look-up and the insert share the write lock: two first saves of one admission at once
  // give one summary, the later save's fields in it.
  db::Transaction tx(*conn);
  upsert(*conn, admission_id, f, false);
  tx.commit();
  auto summary = store::find_discharge_summary(*conn, admission_id);
  if (!summary) throw CommandError("Discharge summary not found after save");
  return records::to_json(*summary);
}

Json finalize_discharge_summary(CommandContext& ctx) {
  std::string admission_id = ctx.str("admissionId");
  records::DischargeFields f = read_fields(ctx);
  auto conn = ctx.pool().acquire();
  // The summary turns final and the admission is discharged together, or neither happens.
  db::Transaction tx(*conn);
  auto status = store::admission_status(*conn, admission_id);
  if (!status) throw CommandError("Admission not found");
  if (*status == "discharged") throw CommandError("Admission is already discharged");
  validate(f, true);
  upsert(*conn, admission_id, f, true);
  store::discharge_admission(*conn, admission_id, support::now_iso());
  tx.commit();
  auto summary = store::find_discharge_summary(*conn, admission_id);
  if (!summary) throw CommandError("Discharge summary not found after finalize");
  return records::to_json(*summary);
}

}  // namespace

void register_discharge_commands(app::Registry& registry) {
  registry.add_pooled("get_discharge_summary", get_discharge_summary);
  registry.add_pooled("save_discharge_summary", save_discharge_summary);
  registry.add_pooled("finalize_discharge_summary", finalize_discharge_summary);
}

}  // namespace kalvix::commands
