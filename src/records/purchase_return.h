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
  ObjectWriter out(12);
  out.add("purchaseItemId", i.purchase_item_id);
  out.add("batchId", i.purchase_item_id);
  out.add("productName", i.product_name);
  out.add("batchNumber", i.batch_number);
  out.add("expiryDate", i.expiry_date);
  out.add("quantity", i.quantity);
  out.add("qtyReturned", i.qty_returned);
  out.add("purchasePrice", i.purchase_price);
  out.add("gstPercent", i.gst_percent);
  out.add("purchasedQuantity", i.purchased_quantity);
  out.add("unitCost", i.unit_cost);
  out.add("creditableQuantity", i.creditable_quantity);
  return out.done();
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
  ObjectWriter out(7);
  out.add("purchaseId", p.purchase_id);
  out.add("grnNumber", p.grn_number);
  out.add("invoiceNumber", p.invoice_number);
  out.add("invoiceDate", p.invoice_date);
  out.add("supplierId", nullable(p.supplier_id));
  out.add("supplierName", nullable(p.supplier_name));
  Json list = Json::array();
  for (const auto& i : p.items) list.push_back(to_json(i));
  out.add("items", std::move(list));
  return out.done();
}

struct PurchaseReturnResult {
  std::string purchase_return_id;
  std::string return_number;
  double total_value = 0;
  std::string credit_id;
};

inline Json to_json(const PurchaseReturnResult& r) {
  ObjectWriter out(4);
  out.add("purchaseReturnId", r.purchase_return_id);
  out.add("returnNumber", r.return_number);
  out.add("totalValue", r.total_value);
  out.add("creditId", r.credit_id);
  return out.done();
}

}  // namespace kalvix::records
