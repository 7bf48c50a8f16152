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
  // Read with the row from the patient's record; none for a bill without a patient or one whose
  // patient is not on file. The legal name is the one a printed bill carries.
  std::optional<std::string> patient_name;
  std::optional<std::string> patient_legal_name;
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

// One suggestion of the bill form's item field: a description billed before, with the price
// of its newest line.
struct BillingItemSuggestion {
  std::string description;
  double unit_price = 0;
};

template <class W>
void visit_fields(W& w, const BillingItemSuggestion& s) {
  w.field("description", s.description);
  w.field("unitPrice", s.unit_price);
}

template <class W>
void visit_fields(W& w, const Invoice& i) {
  w.field("id", i.id);
  w.field("invoiceNumber", i.invoice_number);
  w.field("patientId", i.patient_id);
  w.field("sourceType", i.source_type);
  w.field("sourceId", i.source_id);
  w.field("invoiceDate", i.invoice_date);
  w.field("grossAmount", i.gross_amount);
  w.field("discountAmount", i.discount_amount);
  w.field("taxAmount", i.tax_amount);
  w.field("netAmount", i.net_amount);
  w.field("amountPaid", i.amount_paid);
  w.field("paymentStatus", i.payment_status);
  w.field("patientName", i.patient_name);
  w.field("patientLegalName", i.patient_legal_name);
}

template <class W>
void visit_fields(W& w, const InvoiceItem& i) {
  w.field("id", i.id);
  w.field("invoiceId", i.invoice_id);
  w.field("description", i.description);
  w.field("quantity", i.quantity);
  w.field("unitPrice", i.unit_price);
  w.field("amount", i.amount);
}

template <class W>
void visit_fields(W& w, const InvoicePayment& p) {
  w.field("id", p.id);
  w.field("invoiceId", p.invoice_id);
  w.field("amount", p.amount);
  w.field("paymentMode", p.payment_mode);
  w.field("referenceNumber", p.reference_number);
  w.field("paidAt", p.paid_at);
}

template <class W>
void visit_fields(W& w, const InvoiceDetail& d) {
  w.field("invoice", d.invoice);
  w.field("items", d.items);
  w.field("payments", d.payments);
}

}  // namespace kalvix::records
