// A reception bill in progress, kept until it becomes an invoice or is discarded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/json.h"

namespace kalvix::records {

struct DraftLineItem {
  std::string description;
  double quantity = 0;
  double unit_price = 0;
};

struct BillingDraft {
  std::string id;
  std::optional<std::string> patient_id;
  std::string source_type;  // OP or IP
  std::optional<std::string> source_id;
  std::vector<DraftLineItem> items;
  double discount_amount = 0;
  double tax_amount = 0;
  std::string created_at;
  std::string updated_at;
  // Read with the row from the patient's record; none without a patient or when the patient is
  // not on file.
  std::optional<std::string> patient_name;
};

// {description, quantity, unitPrice}; numbers always written as doubles (1 as 1.0).
inline Json to_json(const DraftLineItem& l) {
  Json out = Json::object();
  out["description"] = l.description;
  out["quantity"] = l.quantity;
  out["unitPrice"] = l.unit_price;
  return out;
}

inline Json to_json(const BillingDraft& d) {
  Json out = Json::object();
  out["id"] = d.id;
  out["patientId"] = nullable(d.patient_id);
  out["sourceType"] = d.source_type;
  out["sourceId"] = nullable(d.source_id);
  Json items = Json::array();
  for (const auto& l : d.items) items.push_back(to_json(l));
  out["items"] = std::move(items);
  out["discountAmount"] = d.discount_amount;
  out["taxAmount"] = d.tax_amount;
  out["createdAt"] = d.created_at;
  out["updatedAt"] = d.updated_at;
  out["patientName"] = nullable(d.patient_name);
  return out;
}

}  // namespace kalvix::records
