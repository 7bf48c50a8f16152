// The point of sale's parked bill: its cart lines and the bill panel's inputs as typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.h"

namespace kalvix::records {

// One cart line of the point of sale.
struct PosDraftItem {
  std::string batch_id;
  std::string product_id;
  std::string product_name;
  std::string batch_number;
  std::string expiry;
  std::int64_t quantity = 0;
  double unit_price = 0;
  double gst_percent = 0;
  std::int64_t stock_qty = 0;
  // The batch's MRP, tax included, when known: a line at its MRP totals quantity × MRP.
  std::optional<double> mrp;
};

inline Json to_json(const PosDraftItem& i) {
  Json out = Json::object();
  out["batchId"] = i.batch_id;
  out["productId"] = i.product_id;
  out["productName"] = i.product_name;
  out["batchNumber"] = i.batch_number;
  out["expiry"] = i.expiry;
  out["quantity"] = i.quantity;
  out["unitPrice"] = i.unit_price;
  out["gstPercent"] = i.gst_percent;
  out["stockQty"] = i.stock_qty;
  if (i.mrp) out["mrp"] = *i.mrp;
  return out;
}

struct PosSessionDraft {
  std::optional<std::string> patient_id;
  std::optional<std::string> doctor_id;
  std::string doctor_name;
  std::vector<PosDraftItem> items;
  std::string payment_mode_id;
  std::string payment_amount;
  std::string payment_reference;
  std::string updated_at;
};

inline Json to_json(const PosSessionDraft& d) {
  Json out = Json::object();
  out["patientId"] = nullable(d.patient_id);
  out["doctorId"] = nullable(d.doctor_id);
  out["doctorName"] = d.doctor_name;
  Json items = Json::array();
  for (const auto& i : d.items) items.push_back(to_json(i));
  out["items"] = std::move(items);
  out["paymentModeId"] = d.payment_mode_id;
  out["paymentAmount"] = d.payment_amount;
  out["paymentReference"] = d.payment_reference;
  out["updatedAt"] = d.updated_at;
  return out;
}

}  // namespace kalvix::records
