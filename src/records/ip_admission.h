// An in-patient stay, from admission until the discharge summary is finalised.
#pragma once

#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

struct IpAdmission {
  std::string id;
  std::string admission_number;  // "RPN/YYYY/MM/NNNN", shared with visits and reception bills
  std::string patient_id;
  std::string admitted_at;
  std::optional<std::string> ward;
  std::optional<std::string> bed_number;
  std::optional<std::string> admitting_doctor;
  std::optional<std::string> reason;
  std::string status;  // "admitted" or "discharged"
  std::optional<std::string> discharged_at;
  // Read with the row from the patient's record; none when the patient is not on file.
  std::optional<std::string> patient_name;
};

// {id, admissionNumber, patientId, admittedAt, ward, bedNumber, admittingDoctor, reason, status,
//  dischargedAt, patientName}
template <class W>
void visit_fields(W& w, const IpAdmission& a) {
  w.field("id", a.id);
  w.field("admissionNumber", a.admission_number);
  w.field("patientId", a.patient_id);
  w.field("admittedAt", a.admitted_at);
  w.field("ward", a.ward);
  w.field("bedNumber", a.bed_number);
  w.field("admittingDoctor", a.admitting_doctor);
  w.field("reason", a.reason);
  w.field("status", a.status);
  w.field("dischargedAt", a.discharged_at);
  w.field("patientName", a.patient_name);
}

}  // namespace kalvix::records
