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

inline Json to_json(const LabTemplateSummary& t) {
  ObjectWriter out(6);
  out.add("id", t.id);
  out.add("name", t.name);
  out.add("category", nullable(t.category));
  out.add("reportType", t.report_type);
  out.add("isBuiltin", t.is_builtin);
  out.add("defaultPrice", t.default_price);
  return out.done();
}

inline Json to_json(const LabTemplateField& f) {
  ObjectWriter out(7);
  out.add("id", f.id);
  out.add("templateId", f.template_id);
  out.add("sortOrder", f.sort_order);
  out.add("fieldName", f.field_name);
  out.add("unit", nullable(f.unit));
  out.add("referenceRange", nullable(f.reference_range));
  out.add("fieldType", f.field_type);
  return out.done();
}

inline Json to_json(const LabTemplateDetail& d) {
  Json out = Json::object();
  out["template"] = to_json(d.template_summary);
  Json fields = Json::array();
  for (const auto& f : d.fields) fields.push_back(to_json(f));
  out["fields"] = std::move(fields);
  return out;
}

inline Json to_json(const LabReportSummary& r) {
  ObjectWriter out(21);
  out.add("id", r.id);
  out.add("invoiceId", nullable(r.invoice_id));
  out.add("orderGroupId", nullable(r.order_group_id));
  out.add("patientId", r.patient_id);
  out.add("patientName", r.patient_name);
  out.add("patientPhone", r.patient_phone);
  out.add("patientAge", nullable(r.patient_age));
  out.add("patientSex", nullable(r.patient_sex));
  out.add("printMrn", nullable(r.print_mrn));
  out.add("templateName", r.template_name);
  out.add("reportType", r.report_type);
  out.add("doctorName", nullable(r.doctor_name));
  out.add("status", r.status);
  out.add("isVoid", r.is_void);
  out.add("voidedAt", nullable(r.voided_at));
  out.add("notes", nullable(r.notes));
  out.add("collectedAt", nullable(r.collected_at));
  out.add("reportedAt", nullable(r.reported_at));
  out.add("finalizedAt", nullable(r.finalized_at));
  out.add("createdAt", r.created_at);
  out.add("orderDate", r.order_date);
  return out.done();
}

inline Json to_json(const LabReportField& f) {
  ObjectWriter out(7);
  out.add("id", f.id);
  out.add("sortOrder", f.sort_order);
  out.add("fieldName", f.field_name);
  out.add("unit", nullable(f.unit));
  out.add("referenceRange", nullable(f.reference_range));
  out.add("value", nullable(f.value));
  out.add("fieldType", f.field_type);
  return out.done();
}

inline Json fields_json(const std::vector<LabReportField>& fields) {
  Json out = Json::array();
  for (const auto& f : fields) out.push_back(to_json(f));
  return out;
}

inline Json to_json(const LabReportDetail& d) {
  Json out = Json::object();
  out["report"] = to_json(d.report);
  out["fields"] = fields_json(d.fields);
  Json bundle = Json::array();
  for (const auto& e : d.bundle_reports) {
    Json entry = Json::object();
    entry["report"] = to_json(e.report);
    entry["fields"] = fields_json(e.fields);
    bundle.push_back(std::move(entry));
  }
  out["bundleReports"] = std::move(bundle);
  return out;
}

}  // namespace kalvix::records
