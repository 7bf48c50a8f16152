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
  ObjectWriter out(2);
  out.add("id", m.id);
  out.add("name", m.name);
  return out.done();
}

struct PaymentRecord {
  std::string id;
  // This is text, not the id of a PaymentModeRow, so a reader that wants the mode's row has to
  // match it by name.
  std::string payment_mode;  // the mode's name as stored
  double amount = 0;
  std::optional<std::string> reference_number;
  std::string payment_date;
  std::optional<std::string> notes;
};

inline Json to_json(const PaymentRecord& p) {
  ObjectWriter out(6);
  out.add("id", p.id);
  out.add("paymentMode", p.payment_mode);
  out.add("amount", p.amount);
  out.add("referenceNumber", nullable(p.reference_number));
  out.add("paymentDate", p.payment_date);
  out.add("notes", nullable(p.notes));
  return out.done();
}

struct PurchasePaymentDetail {
  std::string id;  // the purchase id
  // Both figures are written out as given: nothing here derives them from the payments list, so
  // the code that fills the record must keep the three in agreement.
  double total_paid = 0;
  double balance_due = 0;
  std::vector<PaymentRecord> payments;
};

inline Json to_json(const PurchasePaymentDetail& d) {
  ObjectWriter out(4);
  out.add("id", d.id);
  out.add("totalPaid", d.total_paid);
  out.add("balanceDue", d.balance_due);
  // Starting from an array makes a purchase without payments give an empty list rather than null;
  // entries keep the vector's order and go through the PaymentRecord overload above.
  Json list = Json::array();
  for (const auto& p : d.payments) list.push_back(to_json(p));
  out.add("payments", std::move(list));
  return out.done();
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
  // Ten fields come from a record of nine members, because sourceType is a constant with no member
  // behind it; the count has to include it.
  ObjectWriter out(10);
  out.add("id", c.id);
  out.add("supplierId", c.supplier_id);
  out.add("supplierName", c.supplier_name);
  // Every credit the application writes comes from a purchase return.
  out.add("sourceType", "purchase_return");
  out.add("returnNumber", nullable(c.return_number));
  out.add("originalAmount", c.original_amount);
  out.add("remainingAmount", c.remaining_amount);
  out.add("status", c.status);
  // A credit without an expiry date still gets its expiresAt key, so the object has the same keys
  // for each credit.
  out.add("expiresAt", nullable(c.expires_at));
  out.add("createdAt", c.created_at);
  return out.done();
}

}  // namespace kalvix::records
