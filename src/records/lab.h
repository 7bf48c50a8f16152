// The lab's records: catalogue tests with their parameters, and ordered tests with their result
// parameters and the order (bundle) they belong to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.h"

namespace kalvix::records {

struct LabTemplateSummary {
  std::string id;
  std::string name;
  std::optional<std::string> category;
  std::string report_type;  // panel or freetext
  bool is_builtin = false;
  double default_price = 0;
};

struct LabTemplateField {
  std::string id;
  std::string template_id;
  std::int64_t sort_order = 0;
  std::string field_name;
  std::optional<std::string> unit;
  std::optional<std::string> reference_range;
  std::string field_type;  // numeric or text
};

struct LabTemplateDetail {
  LabTemplateSummary template_summary;
  std::vector<LabTemplateField> fields;  // in sort order; empty for a freetext test
};

// One ordered test as every lab screen reads it, joined with its patient.
struct LabReportSummary {
  std::string id;
  std::optional<std::string> invoice_id;
  std::optional<std::string> order_group_id;  // the group key: order group, else bill, else id
  std::string patient_id;
  std::string patient_name;
  std::string patient_phone;
  std::optional<std::int64_t> patient_age;
  std::optional<std::string> patient_sex;
  std::optional<std::string> print_mrn;  // the override when set, else the patient's MRN
  std::string template_name;
  std::string report_type;
  std::optional<std::string> doctor_name;
  std::string status;  // ordered, in_progress or final
  bool is_void = false;
  std::optional<std::string> voided_at;
  std::optional<std::string> notes;
  std::optional<std::string> collected_at;
  std::optional<std::string> reported_at;
  std::optional<std::string> finalized_at;
  std::string created_at;
  std::string order_date;
  // Not answered: read so the lab test order can be computed.
  std::string template_id;
};

struct LabReportField {
  std::string id;
  std::int64_t sort_order = 0;
  std::string field_name;
  std::optional<std::string> unit;
  std::optional<std::string> reference_range;
  std::optional<std::string> value;
  std::string field_type;
};

struct LabReportBundleEntry {
  LabReportSummary report;
  std::vector<LabReportField> fields;
};

// The answer of every command that reads or changes a test: the test, its parameters and every
// test of its order (cancelled ones included), in lab test order.
struct LabReportDetail {
  LabReportSummary report;
  std::vector<LabReportField> fields;
  std::vector<LabReportBundleEntry> bundle_reports;
};

template <class W>
void visit_fields(W& w, const LabTemplateSummary& t) {
  w.field("id", t.id);
  w.field("name", t.name);
  w.field("category", t.category);
  w.field("reportType", t.report_type);
  w.field("isBuiltin", t.is_builtin);
  w.field("defaultPrice", t.default_price);
}

template <class W>
void visit_fields(W& w, const LabTemplateField& f) {
  w.field("id", f.id);
  w.field("templateId", f.template_id);
  w.field("sortOrder", f.sort_order);
  w.field("fieldName", f.field_name);
  w.field("unit", f.unit);
  w.field("referenceRange", f.reference_range);
  w.field("fieldType", f.field_type);
}

template <class W>
void visit_fields(W& w, const LabTemplateDetail& d) {
  w.field("template", d.template_summary);
  w.field("fields", d.fields);
}

template <class W>
void visit_fields(W& w, const LabReportSummary& r) {
  w.field("id", r.id);
  w.field("invoiceId", r.invoice_id);
  w.field("orderGroupId", r.order_group_id);
  w.field("patientId", r.patient_id);
  w.field("patientName", r.patient_name);
  w.field("patientPhone", r.patient_phone);
  w.field("patientAge", r.patient_age);
  w.field("patientSex", r.patient_sex);
  w.field("printMrn", r.print_mrn);
  w.field("templateName", r.template_name);
  w.field("reportType", r.report_type);
  w.field("doctorName", r.doctor_name);
  w.field("status", r.status);
  w.field("isVoid", r.is_void);
  w.field("voidedAt", r.voided_at);
  w.field("notes", r.notes);
  w.field("collectedAt", r.collected_at);
  w.field("reportedAt", r.reported_at);
  w.field("finalizedAt", r.finalized_at);
  w.field("createdAt", r.created_at);
  w.field("orderDate", r.order_date);
}

template <class W>
void visit_fields(W& w, const LabReportField& f) {
  w.field("id", f.id);
  w.field("sortOrder", f.sort_order);
  w.field("fieldName", f.field_name);
  w.field("unit", f.unit);
  w.field("referenceRange", f.reference_range);
  w.field("value", f.value);
  w.field("fieldType", f.field_type);
}

template <class W>
void visit_fields(W& w, const LabReportBundleEntry& e) {
  w.field("report", e.report);
  w.field("fields", e.fields);
}

template <class W>
void visit_fields(W& w, const LabReportDetail& d) {
  w.field("report", d.report);
  w.field("fields", d.fields);
  w.field("bundleReports", d.bundle_reports);
}

}  // namespace kalvix::records
