// A GRN's batches as the return form offers them, and the answer of a saved return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.h"

namespace kalvix::records {

struct ReturnableItem {
  std::string purchase_item_id;
  std::string product_name;
  std::string batch_number;
  std::string expiry_date;
  std::int64_t quantity = 0;      // the batch's stock now, in base units
  std::int64_t qty_returned = 0;  // units of this batch already returned
  double purchase_price = 0;      // per unit, as received
  double gst_percent = 0;
  std::int64_t purchased_quantity = 0;   // received units, free units included
  double unit_cost = 0;                  // what one returned unit is credited at, before GST
  std::int64_t creditable_quantity = 0;  // paid units not yet returned: only these earn credit
};

inline Json to_json(const ReturnableItem& i) {
  Json out = Json::object();
  out["purchaseItemId"] = i.purchase_item_id;
  out["batchId"] = i.purchase_item_id;
  out["productName"] = i.product_name;
  out["batchNumber"] = i.batch_number;
  out["expiryDate"] = i.expiry_date;
  out["quantity"] = i.quantity;
  out["qtyReturned"] = i.qty_returned;
  out["purchasePrice"] = i.purchase_price;
  out["gstPercent"] = i.gst_percent;
  out["purchasedQuantity"] = i.purchased_quantity;
  out["unitCost"] = i.unit_cost;
  out["creditableQuantity"] = i.creditable_quantity;
  return out;
}

struct PurchaseForReturn {
  std::string purchase_id;
  std::string grn_number;
  std::string invoice_number;
  std::string invoice_date;
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
  std::vector<ReturnableItem> items;
};

inline Json to_json(const PurchaseForReturn& p) {
  Json out = Json::object();
  out["purchaseId"] = p.purchase_id;
  out["grnNumber"] = p.grn_number;
  out["invoiceNumber"] = p.invoice_number;
  out["invoiceDate"] = p.invoice_date;
  out["supplierId"] = nullable(p.supplier_id);
  out["supplierName"] = nullable(p.supplier_name);
  Json list = Json::array();
  for (const auto& i : p.items) list.push_back(to_json(i));
  out["items"] = std::move(list);
  return out;
}

struct PurchaseReturnResult {
  std::string purchase_return_id;
  std::string return_number;
  double total_value = 0;
  std::string credit_id;
};

inline Json to_json(const PurchaseReturnResult& r) {
  Json out = Json::object();
  out["purchaseReturnId"] = r.purchase_return_id;
  out["returnNumber"] = r.return_number;
  out["totalValue"] = r.total_value;
  out["creditId"] = r.credit_id;
  return out;
}

}  // namespace kalvix::records
