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
  ObjectWriter out(2);
  out.add("purchaseId", r.purchase_id);
  out.add("grnNumber", r.grn_number);
  return out.done();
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
  ObjectWriter out(14);
  out.add("purchaseId", p.purchase_id);
  out.add("grnNumber", p.grn_number);
  out.add("invoiceNumber", p.invoice_number);
  out.add("invoiceDate", p.invoice_date);
  out.add("receivedDate", nullable(p.received_date));
  out.add("supplierName", nullable(p.supplier_name));
  out.add("totalAmount", p.total_amount);
  out.add("discount", p.discount);
  out.add("taxAmount", p.tax_amount);
  out.add("paymentStatus", p.payment_status);
  out.add("itemCount", p.item_count);
  out.add("totalPaid", p.total_paid);
  out.add("balanceDue", p.balance_due);
  out.add("isVoid", p.is_void);
  return out.done();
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
  ObjectWriter out(15);
  out.add("purchaseItemId", i.purchase_item_id);
  out.add("lineNumber", i.line_number);
  out.add("productName", i.product_name);
  out.add("itemType", nullable(i.item_type));
  out.add("batchNumber", i.batch_number);
  out.add("expiryDate", i.expiry_date);
  out.add("manufactureDate", nullable(i.manufacture_date));
  out.add("quantity", i.quantity);
  out.add("freeQuantity", i.free_quantity);
  out.add("purchasePrice", i.purchase_price);
  out.add("mrp", i.mrp);
  out.add("salePrice", nullable(i.sale_price));
  out.add("gstPercent", i.gst_percent);
  out.add("supplierDiscountPercentage", i.supplier_discount_percentage);
  out.add("currentStock", i.current_stock);
  return out.done();
}

}  // namespace kalvix::records
