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
  return ObjectWriter(13)
      .add("id", s.id)
      .add("admissionId", s.admission_id)
      .add("status", s.status)
      .add_nullable("diagnosis", s.fields.diagnosis)
      .add_nullable("clinicalCourse", s.fields.clinical_course)
      .add_nullable("conditionAtDischarge", s.fields.condition_at_discharge)
      .add_nullable("conditionNote", s.fields.condition_note)
      .add_nullable("medications", s.fields.medications)
      .add_nullable("followUpInstructions", s.fields.follow_up_instructions)
      .add_nullable("followUpDate", s.fields.follow_up_date)
      .add_nullable("dischargingDoctor", s.fields.discharging_doctor)
      .add_nullable("dischargeType", s.fields.discharge_type)
      .add_nullable("finalizedAt", s.finalized_at)
      .done();
}

}  // namespace kalvix::records
