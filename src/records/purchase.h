// Goods-received notes (GRNs) as the purchase screens show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.h"
#include "support/money.h"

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
  // Not sent: the same figures in whole millionths, which the settlement checks reckon with.
  support::Money total_money;
  support::Money paid_money;
  support::Money balance_money;
};

template <class W>
void visit_fields(W& w, const PurchaseSummary& p) {
  w.field("purchaseId", p.purchase_id);
  w.field("grnNumber", p.grn_number);
  w.field("invoiceNumber", p.invoice_number);
  w.field("invoiceDate", p.invoice_date);
  w.field("receivedDate", p.received_date);
  w.field("supplierName", p.supplier_name);
  w.field("totalAmount", p.total_amount);
  w.field("discount", p.discount);
  w.field("taxAmount", p.tax_amount);
  w.field("paymentStatus", p.payment_status);
  w.field("itemCount", p.item_count);
  w.field("totalPaid", p.total_paid);
  w.field("balanceDue", p.balance_due);
  w.field("isVoid", p.is_void);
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

template <class W>
void visit_fields(W& w, const PurchaseItemDetail& i) {
  w.field("purchaseItemId", i.purchase_item_id);
  w.field("lineNumber", i.line_number);
  w.field("productName", i.product_name);
  w.field("itemType", i.item_type);
  w.field("batchNumber", i.batch_number);
  w.field("expiryDate", i.expiry_date);
  w.field("manufactureDate", i.manufacture_date);
  w.field("quantity", i.quantity);
  w.field("freeQuantity", i.free_quantity);
  w.field("purchasePrice", i.purchase_price);
  w.field("mrp", i.mrp);
  w.field("salePrice", i.sale_price);
  w.field("gstPercent", i.gst_percent);
  w.field("supplierDiscountPercentage", i.supplier_discount_percentage);
  w.field("currentStock", i.current_stock);
}

// A GRN with its lines: {purchase, items}.
struct PurchaseDetail {
  PurchaseSummary purchase;
  std::vector<PurchaseItemDetail> items;
};

template <class W>
void visit_fields(W& w, const PurchaseDetail& d) {
  w.field("purchase", d.purchase);
  w.field("items", d.items);
}

}  // namespace kalvix::records
