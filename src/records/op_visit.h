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
  return ObjectWriter(11)
      .add("id", v.id)
      .add("visitNumber", v.visit_number)
      .add("patientId", v.patient_id)
      .add("visitDate", v.visit_date)
      .add_nullable("doctorName", v.doctor_name)
      .add_nullable("department", v.department)
      .add_nullable("serviceDescription", v.service_description)
      .add("status", v.status)
      .add_nullable("notes", v.notes)
      .add_nullable("cancelledAt", v.cancelled_at)
      .add_nullable("cancelReason", v.cancel_reason)
      .done();
}

}  // namespace kalvix::records
