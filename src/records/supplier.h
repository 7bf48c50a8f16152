// Suppliers as the pickers and the supplier directory show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

struct SupplierRow {
  std::string id;
  std::string name;
};

inline Json to_json(const SupplierRow& s) {
  Json out = Json::object();
  out["id"] = s.id;
  out["name"] = s.name;
  return out;
}

struct SupplierDirectoryRow {
  std::string id;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> address;
  std::int64_t purchase_count = 0;
  std::optional<std::string> last_purchase_date;
  double total_business_value = 0;
  double pending_dues = 0;  // what is still owed on the supplier's live GRNs
  std::int64_t pending_informed_orders = 0;
};

inline Json to_json(const SupplierDirectoryRow& s) {
  Json out = Json::object();
  out["id"] = s.id;
  out["name"] = s.name;
  out["phone"] = nullable(s.phone);
  out["address"] = nullable(s.address);
  out["purchaseCount"] = s.purchase_count;
  out["lastPurchaseDate"] = nullable(s.last_purchase_date);
  out["totalBusinessValue"] = s.total_business_value;
  out["pendingDues"] = s.pending_dues;
  out["pendingInformedOrders"] = s.pending_informed_orders;
  return out;
}

struct SupplierRecentGrnRow {
  std::string purchase_id;
  std::optional<std::string> grn_number;
  std::string invoice_number;
  std::string invoice_date;
  double total_amount = 0;
  std::string payment_status;
};

inline Json to_json(const SupplierRecentGrnRow& g) {
  Json out = Json::object();
  out["purchaseId"] = g.purchase_id;
  out["grnNumber"] = nullable(g.grn_number);
  out["invoiceNumber"] = g.invoice_number;
  out["invoiceDate"] = g.invoice_date;
  out["totalAmount"] = g.total_amount;
  out["paymentStatus"] = g.payment_status;
  return out;
}

}  // namespace kalvix::records
