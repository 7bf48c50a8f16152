// An out-patient visit; billing invoices it through the invoice's source.
#pragma once

#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

struct OpVisit {
  std::string id;
  std::string visit_number;  // "RPN/YYYY/MM/NNNN", shared with admissions and reception bills
  std::string patient_id;
  std::string visit_date;
  std::optional<std::string> doctor_name;
  std::optional<std::string> department;
  std::optional<std::string> service_description;
  std::string status;  // "open", "closed" or "cancelled"
  std::optional<std::string> notes;
  std::optional<std::string> cancelled_at;
  std::optional<std::string> cancel_reason;
};

// {id, visitNumber, patientId, visitDate, doctorName, department, serviceDescription, status,
//  notes, cancelledAt, cancelReason}
inline Json to_json(const OpVisit& v) {
  Json out = Json::object();
  out["id"] = v.id;
  out["visitNumber"] = v.visit_number;
  out["patientId"] = v.patient_id;
  out["visitDate"] = v.visit_date;
  out["doctorName"] = nullable(v.doctor_name);
  out["department"] = nullable(v.department);
  out["serviceDescription"] = nullable(v.service_description);
  out["status"] = v.status;
  out["notes"] = nullable(v.notes);
  out["cancelledAt"] = nullable(v.cancelled_at);
  out["cancelReason"] = nullable(v.cancel_reason);
  return out;
}

}  // namespace kalvix::records
