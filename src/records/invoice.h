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
  return ObjectWriter(12)
      .add("id", i.id)
      .add("invoiceNumber", i.invoice_number)
      .add_nullable("patientId", i.patient_id)
      .add("sourceType", i.source_type)
      .add_nullable("sourceId", i.source_id)
      .add("invoiceDate", i.invoice_date)
      .add("grossAmount", i.gross_amount)
      .add("discountAmount", i.discount_amount)
      .add("taxAmount", i.tax_amount)
      .add("netAmount", i.net_amount)
      .add("amountPaid", i.amount_paid)
      .add("paymentStatus", i.payment_status)
      .done();
}

inline Json to_json(const InvoiceItem& i) {
  return ObjectWriter(6)
      .add("id", i.id)
      .add("invoiceId", i.invoice_id)
      .add("description", i.description)
      .add("quantity", i.quantity)
      .add("unitPrice", i.unit_price)
      .add("amount", i.amount)
      .done();
}

inline Json to_json(const InvoicePayment& p) {
  return ObjectWriter(6)
      .add("id", p.id)
      .add("invoiceId", p.invoice_id)
      .add("amount", p.amount)
      .add("paymentMode", p.payment_mode)
      .add_nullable("referenceNumber", p.reference_number)
      .add("paidAt", p.paid_at)
      .done();
}

inline Json to_json(const InvoiceDetail& d) {
  Json items = Json::array();
  for (const auto& i : d.items) items.push_back(to_json(i));
  Json payments = Json::array();
  for (const auto& p : d.payments) payments.push_back(to_json(p));
  return ObjectWriter(3)
      .add("invoice", to_json(d.invoice))
      .add("items", std::move(items))
      .add("payments", std::move(payments))
      .done();
}

}  // namespace kalvix::records
