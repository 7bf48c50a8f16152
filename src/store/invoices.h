// Invoices, their lines and their payments (`invoices`, `invoice_items`, `invoice_payments`):
// the data functions every module's billing composes inside its own transaction.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/invoice.h"
#include "support/money.h"

namespace kalvix::store {

// A line's unit price is a rate as typed, not an amount: the line's amount is the product of
// quantity and price rounded once (so 3 × ⅓ is 1), which a price rounded first would not give.
struct NewInvoiceLine {
  std::string description;
  double quantity = 0;
  double unit_price = 0;
};

struct NewInvoice {
  std::string invoice_number;
  std::optional<std::string> patient_id;
  std::string source_type;
  std::optional<std::string> source_id;
  std::vector<NewInvoiceLine> lines;
  support::Money discount_amount;
  support::Money tax_amount;
};

// Inserts the header and its lines (in the order given) and returns the new invoice's id. Line
// amount = quantity × unit price; gross = Σ line amounts; net = max(gross − discount + tax, 0),
// all reckoned in millionths (support/money.h). Invoice date, amount paid 0 and status
// 'pending' come from the column defaults. Throws std::out_of_range for amounts beyond money's
// range, before anything is written.
std::string insert_invoice(db::Connection& conn, const NewInvoice& invoice);

std::optional<records::Invoice> find_invoice(db::Connection& conn, const std::string& id);
// The header with its lines and payments; a missing invoice fails with db::kNoRowsText.
records::InvoiceDetail get_invoice_detail(db::Connection& conn, const std::string& id);

struct InvoiceListFilter {
  std::optional<std::string> patient_id;
  std::optional<std::string> payment_status;
  std::vector<std::string> source_types;  // empty: every source type
  int limit = 250;
};
// Each invoice of a list in turn; the record is reused from row to row.
using InvoiceVisitor = std::function<void(const records::Invoice&)>;
// Newest invoice_date first, at most filter.limit rows, each filter compared exactly.
void for_each_invoice(db::Connection& conn, const InvoiceListFilter& filter,
                      const InvoiceVisitor& fn);

// The payment rows of several invoices in one read: invoice by invoice in the order of
// `invoice_ids`, a JSON array of distinct ids as text (an unknown id has none), each invoice's
// rows oldest first as in get_invoice_detail.
using InvoicePaymentVisitor = std::function<void(const records::InvoicePayment&)>;
void for_each_payment_of_invoices(db::Connection& conn, const std::string& invoice_ids,
                                  const InvoicePaymentVisitor& fn);

// The payment rows of the invoices that for_each_invoice lists for `filter` and that have
// something paid (amount_paid above 0), in one read: invoice by invoice in the list's order, each
// invoice's rows oldest first. The same rows as for_each_payment_of_invoices given the ids of
// those invoices, without waiting for the list first.
void for_each_payment_of_listed_invoices(db::Connection& conn, const InvoiceListFilter& filter,
                                         const InvoicePaymentVisitor& fn);

// Payments that a void gives back: rows above the tolerance, oldest first, rows of one instant
// in the order they were written (so each refund pairs with its own payment).
std::vector<records::InvoicePayment> list_refundable_payments(db::Connection& conn,
                                                              const std::string& invoice_id);
void insert_invoice_payment(db::Connection& conn, const records::InvoicePayment& payment);
// One refund row per payment, in the order given: minus its amount, mode "<mode> refund",
// reference "Refund for <reference>" or `fallback_reference` when it had none. Returns the
// refunded total in millionths.
support::Money insert_refunds(db::Connection& conn, const std::string& invoice_id,
                              const std::vector<records::InvoicePayment>& payments,
                              const std::string& fallback_reference, const std::string& paid_at);

// Writes the settlement state of an invoice in one statement; a discount or net amount of none
// stays as stored.
void update_invoice_settlement(db::Connection& conn, const std::string& id,
                               std::optional<support::Money> discount_amount,
                               std::optional<support::Money> net_amount, support::Money amount_paid,
                               const std::string& payment_status);
void update_invoice_amount_paid(db::Connection& conn, const std::string& id,
                                support::Money amount_paid, const std::string& payment_status);
// Sets status 'void' and amount paid 0 on an invoice that is not void yet; false when no row
// changed (missing, or voided meanwhile).
bool mark_invoice_void(db::Connection& conn, const std::string& id);

// Clears the bill link of the lab tests it billed (`lab_reports.invoice_id`).
void unlink_lab_reports(db::Connection& conn, const std::string& invoice_id);

// --- Taking diagnostic orders off a bill ---------------------------------------------------

// The first line of the invoice (in the order written) whose description is exactly this text.
std::optional<records::InvoiceItem> find_invoice_item_by_description(
    db::Connection& conn, const std::string& invoice_id, const std::string& description);
void delete_invoice_item(db::Connection& conn, const std::string& item_id);
void update_invoice_totals(db::Connection& conn, const std::string& id, support::Money gross_amount,
                           support::Money discount_amount, support::Money net_amount);
void set_invoice_source_id(db::Connection& conn, const std::string& id,
                           const std::optional<std::string>& source_id);
// Sets status 'void' on an invoice that is not void yet; the amounts stay as they are.
void set_invoice_status_void(db::Connection& conn, const std::string& id);
// The sum of every payment row of the invoice, refunds included, in millionths.
support::Money sum_invoice_payments(db::Connection& conn, const std::string& invoice_id);

using records::BillingItemSuggestion;
// Distinct descriptions (trimmed, case folded) of OP and IP lines matching LIKE `pattern`, each
// with the price of its newest line, ordered by description without regard to case.
std::vector<BillingItemSuggestion> billing_item_suggestions(db::Connection& conn,
                                                            const std::string& pattern, int limit);

}  // namespace kalvix::store
