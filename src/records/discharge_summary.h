// The clinical close of one admission; at most one per admission.
#pragma once

#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

// The nine fields a reception user writes.
struct DischargeFields {
  std::optional<std::string> diagnosis;
  std::optional<std::string> clinical_course;
  std::optional<std::string> condition_at_discharge;  // stable, improved, unchanged, referred
  std::optional<std::string> condition_note;
  std::optional<std::string> medications;
  std::optional<std::string> follow_up_instructions;
  std::optional<std::string> follow_up_date;
  std::optional<std::string> discharging_doctor;
  std::optional<std::string> discharge_type;  // routine, dama, referred, death
};

struct DischargeSummary {
  std::string id;
  std::string admission_id;
  std::string status;  // "draft" or "final"
  DischargeFields fields;
  std::optional<std::string> finalized_at;
};

// {id, admissionId, status, diagnosis, clinicalCourse, conditionAtDischarge, conditionNote,
//  medications, followUpInstructions, followUpDate, dischargingDoctor, dischargeType, finalizedAt}
inline Json to_json(const DischargeSummary& s) {
  Json out = Json::object();
  out["id"] = s.id;
  out["admissionId"] = s.admission_id;
  out["status"] = s.status;
  out["diagnosis"] = nullable(s.fields.diagnosis);
  out["clinicalCourse"] = nullable(s.fields.clinical_course);
  out["conditionAtDischarge"] = nullable(s.fields.condition_at_discharge);
  out["conditionNote"] = nullable(s.fields.condition_note);
  out["medications"] = nullable(s.fields.medications);
  out["followUpInstructions"] = nullable(s.fields.follow_up_instructions);
  out["followUpDate"] = nullable(s.fields.follow_up_date);
  out["dischargingDoctor"] = nullable(s.fields.discharging_doctor);
  out["dischargeType"] = nullable(s.fields.discharge_type);
  out["finalizedAt"] = nullable(s.finalized_at);
  return out;
}

}  // namespace kalvix::records
