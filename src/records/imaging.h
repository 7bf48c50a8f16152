// The imaging desk's records, one shape for USG and X-ray alike: a catalogue study and one
// ordered study as the order screens read it.
#pragma once

#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

// UsgTemplateSummary and XrayTemplateSummary.
struct StudyTemplate {
  std::string id;
  std::string name;
  std::optional<std::string> category;
  bool is_builtin = false;
  double default_price = 0;
};

// UsgOrderSummary and XrayOrderSummary: one order row joined with its patient.
struct ImagingOrderSummary {
  std::string id;
  std::optional<std::string> invoice_id;
  std::string patient_id;
  std::string patient_name;
  std::string patient_phone;
  std::optional<std::string> print_mrn;  // the override when set, else the patient's MRN
  std::string template_name;
  std::optional<std::string> doctor_name;
  bool is_void = false;
  std::optional<std::string> voided_at;
  std::optional<std::string> void_reason;  // cancelled or bill_voided
  std::string created_at;
  std::string order_date;
};

inline Json to_json(const StudyTemplate& t) {
  ObjectWriter out(5);
  out.add("id", t.id);
  out.add("name", t.name);
  out.add("category", nullable(t.category));
  out.add("isBuiltin", t.is_builtin);
  out.add("defaultPrice", t.default_price);
  return out.done();
}

inline Json to_json(const ImagingOrderSummary& o) {
  ObjectWriter out(13);
  out.add("id", o.id);
  out.add("invoiceId", nullable(o.invoice_id));
  out.add("patientId", o.patient_id);
  out.add("patientName", o.patient_name);
  out.add("patientPhone", o.patient_phone);
  out.add("printMrn", nullable(o.print_mrn));
  out.add("templateName", o.template_name);
  out.add("doctorName", nullable(o.doctor_name));
  out.add("isVoid", o.is_void);
  out.add("voidedAt", nullable(o.voided_at));
  out.add("voidReason", nullable(o.void_reason));
  out.add("createdAt", o.created_at);
  out.add("orderDate", o.order_date);
  return out.done();
}

}  // namespace kalvix::records
