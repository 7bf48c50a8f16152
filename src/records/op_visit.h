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
  // Read with the row from the patient's record; none when the patient is not on file.
  std::optional<std::string> patient_name;
};

// {id, visitNumber, patientId, visitDate, doctorName, department, serviceDescription, status,
//  notes, cancelledAt, cancelReason, patientName}
template <class W>
void visit_fields(W& w, const OpVisit& v) {
  w.field("id", v.id);
  w.field("visitNumber", v.visit_number);
  w.field("patientId", v.patient_id);
  w.field("visitDate", v.visit_date);
  w.field("doctorName", v.doctor_name);
  w.field("department", v.department);
  w.field("serviceDescription", v.service_description);
  w.field("status", v.status);
  w.field("notes", v.notes);
  w.field("cancelledAt", v.cancelled_at);
  w.field("cancelReason", v.cancel_reason);
  w.field("patientName", v.patient_name);
}

}  // namespace kalvix::records
