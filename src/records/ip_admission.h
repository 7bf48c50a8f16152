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
};

// {id, admissionNumber, patientId, admittedAt, ward, bedNumber, admittingDoctor, reason, status,
//  dischargedAt}
inline Json to_json(const IpAdmission& a) {
  return ObjectWriter(10)
      .add("id", a.id)
      .add("admissionNumber", a.admission_number)
      .add("patientId", a.patient_id)
      .add("admittedAt", a.admitted_at)
      .add_nullable("ward", a.ward)
      .add_nullable("bedNumber", a.bed_number)
      .add_nullable("admittingDoctor", a.admitting_doctor)
      .add_nullable("reason", a.reason)
      .add("status", a.status)
      .add_nullable("dischargedAt", a.discharged_at)
      .done();
}

}  // namespace kalvix::records
