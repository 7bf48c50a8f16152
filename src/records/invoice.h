// The one billing model of every module: an invoice header with its lines and its payments
// (refunds are negative payment rows whose mode ends in " refund").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/json.h"

namespace kalvix::records {

// The six source types, in the order messages list them.
inline const std::vector<std::string>& invoice_source_types() {
  static const std::vector<std::string> types = {"OP", "IP", "PHARMACY", "LAB", "XRAY", "USG"};
  return types;
}

struct Invoice {
  std::string id;
  std::string invoice_number;
  std::optional<std::string> patient_id;
  std::string source_type;
  std::optional<std::string> source_id;
  std::string invoice_date;
  double gross_amount = 0;
  double discount_amount = 0;
  double tax_amount = 0;
  double net_amount = 0;
  double amount_paid = 0;
  std::string payment_status;  // pending, partial, paid or void
};

struct InvoiceItem {
  std::string id;
  std::string invoice_id;
  std::string description;
  double quantity = 0;
  double unit_price = 0;
  double amount = 0;
};

struct InvoicePayment {
  std::string id;
  std::string invoice_id;
  double amount = 0;  // negative for a refund row
  std::string payment_mode;
  std::optional<std::string> reference_number;
  std::string paid_at;
};

struct InvoiceDetail {
  Invoice invoice;
  std::vector<InvoiceItem> items;        // in the order they were written
  std::vector<InvoicePayment> payments;  // oldest first; same instant: in the order written
};

inline Json to_json(const Invoice& i) {
  Json out = Json::object();
  out["id"] = i.id;
  out["invoiceNumber"] = i.invoice_number;
  out["patientId"] = nullable(i.patient_id);
  out["sourceType"] = i.source_type;
  out["sourceId"] = nullable(i.source_id);
  out["invoiceDate"] = i.invoice_date;
  out["grossAmount"] = i.gross_amount;
  out["discountAmount"] = i.discount_amount;
  out["taxAmount"] = i.tax_amount;
  out["netAmount"] = i.net_amount;
  out["amountPaid"] = i.amount_paid;
  out["paymentStatus"] = i.payment_status;
  return out;
}

inline Json to_json(const InvoiceItem& i) {
  Json out = Json::object();
  out["id"] = i.id;
  out["invoiceId"] = i.invoice_id;
  out["description"] = i.description;
  out["quantity"] = i.quantity;
  out["unitPrice"] = i.unit_price;
  out["amount"] = i.amount;
  return out;
}

inline Json to_json(const InvoicePayment& p) {
  Json out = Json::object();
  out["id"] = p.id;
  out["invoiceId"] = p.invoice_id;
  out["amount"] = p.amount;
  out["paymentMode"] = p.payment_mode;
  out["referenceNumber"] = nullable(p.reference_number);
  out["paidAt"] = p.paid_at;
  return out;
}

inline Json to_json(const InvoiceDetail& d) {
  Json out = Json::object();
  out["invoice"] = to_json(d.invoice);
  Json items = Json::array();
  for (const auto& i : d.items) items.push_back(to_json(i));
  out["items"] = std::move(items);
  Json payments = Json::array();
  for (const auto& p : d.payments) payments.push_back(to_json(p));
  out["payments"] = std::move(payments);
  return out;
}

}  // namespace kalvix::records
