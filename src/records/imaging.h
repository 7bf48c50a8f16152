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

template <class W>
void visit_fields(W& w, const StudyTemplate& t) {
  w.field("id", t.id);
  w.field("name", t.name);
  w.field("category", t.category);
  w.field("isBuiltin", t.is_builtin);
  w.field("defaultPrice", t.default_price);
}

template <class W>
void visit_fields(W& w, const ImagingOrderSummary& o) {
  w.field("id", o.id);
  w.field("invoiceId", o.invoice_id);
  w.field("patientId", o.patient_id);
  w.field("patientName", o.patient_name);
  w.field("patientPhone", o.patient_phone);
  w.field("printMrn", o.print_mrn);
  w.field("templateName", o.template_name);
  w.field("doctorName", o.doctor_name);
  w.field("isVoid", o.is_void);
  w.field("voidedAt", o.voided_at);
  w.field("voidReason", o.void_reason);
  w.field("createdAt", o.created_at);
  w.field("orderDate", o.order_date);
}

}  // namespace kalvix::records
