// Goods-received notes (GRNs) as the purchase screens show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

// The answer of a receipt and of a void.
struct SavePurchaseResult {
  std::string purchase_id;
  std::string grn_number;
};

inline Json to_json(const SavePurchaseResult& r) {
  Json out = Json::object();
  out["purchaseId"] = r.purchase_id;
  out["grnNumber"] = r.grn_number;
  return out;
}

// One GRN with what has been settled on it: cash paid plus supplier credit applied.
struct PurchaseSummary {
  std::string purchase_id;
  std::string grn_number;
  std::string invoice_number;
  std::string invoice_date;
  std::optional<std::string> received_date;
  std::optional<std::string> supplier_id;  // not sent; the settlement checks compare it
  std::optional<std::string> supplier_name;
  double total_amount = 0;
  double discount = 0;
  double tax_amount = 0;
  std::string payment_status;
  std::int64_t item_count = 0;
  double total_paid = 0;
  double balance_due = 0;
  bool is_void = false;
};

inline Json to_json(const PurchaseSummary& p) {
  Json out = Json::object();
  out["purchaseId"] = p.purchase_id;
  out["grnNumber"] = p.grn_number;
  out["invoiceNumber"] = p.invoice_number;
  out["invoiceDate"] = p.invoice_date;
  out["receivedDate"] = nullable(p.received_date);
  out["supplierName"] = nullable(p.supplier_name);
  out["totalAmount"] = p.total_amount;
  out["discount"] = p.discount;
  out["taxAmount"] = p.tax_amount;
  out["paymentStatus"] = p.payment_status;
  out["itemCount"] = p.item_count;
  out["totalPaid"] = p.total_paid;
  out["balanceDue"] = p.balance_due;
  out["isVoid"] = p.is_void;
  return out;
}

// One line (batch) of a GRN, per base unit.
struct PurchaseItemDetail {
  std::string purchase_item_id;
  std::int64_t line_number = 0;
  std::string product_name;
  std::optional<std::string> item_type;
  std::string batch_number;
  std::string expiry_date;
  std::optional<std::string> manufacture_date;
  std::int64_t quantity = 0;
  std::int64_t free_quantity = 0;
  double purchase_price = 0;
  double mrp = 0;
  std::optional<double> sale_price;
  double gst_percent = 0;
  double supplier_discount_percentage = 0;
  std::int64_t current_stock = 0;
};

inline Json to_json(const PurchaseItemDetail& i) {
  Json out = Json::object();
  out["purchaseItemId"] = i.purchase_item_id;
  out["lineNumber"] = i.line_number;
  out["productName"] = i.product_name;
  out["itemType"] = nullable(i.item_type);
  out["batchNumber"] = i.batch_number;
  out["expiryDate"] = i.expiry_date;
  out["manufactureDate"] = nullable(i.manufacture_date);
  out["quantity"] = i.quantity;
  out["freeQuantity"] = i.free_quantity;
  out["purchasePrice"] = i.purchase_price;
  out["mrp"] = i.mrp;
  out["salePrice"] = nullable(i.sale_price);
  out["gstPercent"] = i.gst_percent;
  out["supplierDiscountPercentage"] = i.supplier_discount_percentage;
  out["currentStock"] = i.current_stock;
  return out;
}

}  // namespace kalvix::records
