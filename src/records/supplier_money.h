// Supplier payments and supplier credits as the purchase screens show them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/json.h"

namespace kalvix::records {

struct PaymentModeRow {
  std::string id;
  std::string name;
};

inline Json to_json(const PaymentModeRow& m) {
  Json out = Json::object();
  out["id"] = m.id;
  out["name"] = m.name;
  return out;
}

struct PaymentRecord {
  std::string id;
  std::string payment_mode;  // the mode's name as stored
  double amount = 0;
  std::optional<std::string> reference_number;
  std::string payment_date;
  std::optional<std::string> notes;
};

inline Json to_json(const PaymentRecord& p) {
  Json out = Json::object();
  out["id"] = p.id;
  out["paymentMode"] = p.payment_mode;
  out["amount"] = p.amount;
  out["referenceNumber"] = nullable(p.reference_number);
  out["paymentDate"] = p.payment_date;
  out["notes"] = nullable(p.notes);
  return out;
}

struct PurchasePaymentDetail {
  std::string id;  // the purchase id
  double total_paid = 0;
  double balance_due = 0;
  std::vector<PaymentRecord> payments;
};

inline Json to_json(const PurchasePaymentDetail& d) {
  Json out = Json::object();
  out["id"] = d.id;
  out["totalPaid"] = d.total_paid;
  out["balanceDue"] = d.balance_due;
  Json list = Json::array();
  for (const auto& p : d.payments) list.push_back(to_json(p));
  out["payments"] = std::move(list);
  return out;
}

struct SupplierCreditRow {
  std::string id;
  std::string supplier_id;
  std::string supplier_name;
  std::optional<std::string> return_number;
  double original_amount = 0;
  double remaining_amount = 0;
  std::string status;
  std::optional<std::string> expires_at;
  std::string created_at;
};

inline Json to_json(const SupplierCreditRow& c) {
  Json out = Json::object();
  out["id"] = c.id;
  out["supplierId"] = c.supplier_id;
  out["supplierName"] = c.supplier_name;
  // Every credit the application writes comes from a purchase return.
  out["sourceType"] = "purchase_return";
  out["returnNumber"] = nullable(c.return_number);
  out["originalAmount"] = c.original_amount;
  out["remainingAmount"] = c.remaining_amount;
  out["status"] = c.status;
  out["expiresAt"] = nullable(c.expires_at);
  out["createdAt"] = c.created_at;
  return out;
}

}  // namespace kalvix::records
