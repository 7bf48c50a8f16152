// Taking money on a patient bill (reception OP and IP, lab, X-ray and USG) and voiding one: the
// rules of a payment (the balance still owed, the half-paisa tolerance, a shortfall taken as a
// part payment or as discount) and of a void (the payment history held against the amount paid,
// one refund row per payment), applied to parsed inputs on the caller's connection inside the
// caller's transaction. The caller takes the write lock before the step (BEGIN IMMEDIATE), so two
// payments at once are checked one after the other against the figures the first one left, and
// a payment racing a void lands either before it (and is refunded) or after it (and finds the
// bill void). The commands read their JSON into these inputs; tests may apply them directly.
//
// Refusals are support::InputError with the texts below; an amount stored beyond what money
// reckons fails with std::out_of_range (money's sentence), before anything is written.
#pragma once

#include <optional>
#include <string>

#include "db/database.h"
#include "records/invoice.h"
#include "support/money.h"

namespace kalvix::store {

// The refusal of a bill, or a payment on one, for an OP visit that was cancelled.
extern const char* const kCancelledVisitText;

struct InvoicePaymentInput {
  std::string invoice_id;
  // Kept to the millionth as typed: the bill's half-paisa tolerance speaks of such amounts.
  support::Money amount;
  std::string payment_mode;
  std::optional<std::string> reference_number;
  // How a payment short of the balance by more than the tolerance is taken: "part_payment" or
  // "discount" (settlement only).
  std::optional<std::string> shortfall_action;
};

// A payment on an OP, IP, LAB, XRAY or USG bill, paying at most the balance (net less paid, at
// least 0) give or take half a paisa; the bill's amount paid and status follow it. Refuses, in
// this order: an amount not above 0 ("Payment amount must be a positive number"), a bill that
// is missing or void ("Invoice not found or void"), another source type ("This settlement flow
// is not available for this invoice type"), a cancelled OP visit (kCancelledVisitText), more
// than the balance ("Payment of {} would exceed the outstanding balance of {}"), a shortfall
// with no action ("Payment is less than the balance due. Choose whether it is a part payment or
// a discount to continue.") or an unknown one ("Unknown shortfall action '{}'"), and a payment
// above the net the discount left ("The payment would exceed the adjusted invoice total"). A
// shortfall taken as discount is added to the bill's discount and lowers its net.
void apply_invoice_settlement(db::Connection& conn, const InvoicePaymentInput& input);

// The older payment, on a bill of any source type and without a shortfall choice: refuses an
// amount not above 0 ("Payment amount must be positive"), a missing or void bill, a cancelled OP
// visit and more than the balance (texts as above).
void apply_invoice_payment(db::Connection& conn, const InvoicePaymentInput& input);

// Voids an OP, IP or LAB bill: each payment above the tolerance gets its refund row ("Refund for
// voided invoice" where it had no reference), a lab bill's tests lose their link to it so they
// can be billed again, and the bill becomes void with nothing paid. Refuses a missing bill
// ("Invoice not found"), another source type ("Only reception and lab invoices can be voided
// here"), a void one ("Invoice is already void"), a payment history more than half a paisa from
// the amount paid ("Payment history does not match the invoice total; record the refund
// manually first.") and a bill voided meanwhile ("Invoice not found or already void").
void apply_invoice_void(db::Connection& conn, const std::string& invoice_id);

// Takes a cancelled lab test's line (the first of that description) off its LAB bill, which is
// not void, unless money was collected on it ("This order has been paid for. Void the bill from
// Lab Payments to cancel a test."): the gross loses the line, the net is the new gross plus tax
// (at least 0) and the discount, given on the old total, is cleared rather than guessed at.
// Answers the discount cleared (nothing when the bill has no such line).
support::Money apply_lab_line_removal(db::Connection& conn, const records::Invoice& invoice,
                                      const std::string& description);

// Refunds each payment above the tolerance of a diagnostic bill being voided ("Refund for voided
// diagnostic order" where it had no reference) at `refunded_at`, and answers the total refunded.
// Refuses a bill with nothing collected ("Nothing has been collected on this bill. Cancel the
// order from the orders list instead.") and one whose payment history falls short of its amount
// paid by more than half a paisa ("Payment history does not match the invoice total. Record the
// refund manually before voiding this order."); a larger history is refunded in full. The caller
// voids the orders and the bill.
support::Money apply_diagnostic_refunds(db::Connection& conn, const records::Invoice& invoice,
                                        const std::string& refunded_at);

}  // namespace kalvix::store
