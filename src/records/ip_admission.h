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
  Json out = Json::object();
  out["id"] = a.id;
  out["admissionNumber"] = a.admission_number;
  out["patientId"] = a.patient_id;
  out["admittedAt"] = a.admitted_at;
  out["ward"] = nullable(a.ward);
  out["bedNumber"] = nullable(a.bed_number);
  out["admittingDoctor"] = nullable(a.admitting_doctor);
  out["reason"] = nullable(a.reason);
  out["status"] = a.status;
  out["dischargedAt"] = nullable(a.discharged_at);
  return out;
}

}  // namespace kalvix::records
