// Taking money on a patient bill (reception OP and IP, lab, X-ray and USG), voiding one, and the
// diagnostics bills' cancellations and re-bill: the rules of a payment (the balance still owed,
// the half-paisa tolerance, a shortfall taken as a part payment or as discount), of a void (the
// payment history held against the amount paid, one refund row per payment) and of a
// cancellation (nothing collected on the bill), applied to parsed inputs on the caller's
// connection inside the caller's transaction. The caller takes the write lock before the step
// (BEGIN IMMEDIATE), so two payments at once are checked one after the other against the figures
// the first one left, and a payment racing a void or a cancellation lands either before it (and
// is refunded, or refuses the cancellation) or after it (and finds the bill void). The commands
// read their JSON into these inputs (or hand over the ids they were sent); tests may apply them
// directly.
//
// Refusals are support::InputError with the texts below; an amount stored beyond what money
// reckons fails with std::out_of_range (money's sentence), before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"
#include "records/invoice.h"
#include "store/imaging.h"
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

// Whether nothing was collected on a bill, the one rule of the diagnostics cancellations: its
// amount paid and the sum of its payment rows (refunds included) are each at most the tolerance.
// A payment row that the amount paid does not show is money taken all the same.
bool nothing_collected(db::Connection& conn, const records::Invoice& invoice);

// Takes a cancelled lab test's line (the first of that description) off its LAB bill, which is
// not void, unless money was collected on it (nothing_collected; "This order has been paid for.
// Void the bill from Lab Payments to cancel a test."): the gross loses the line, the net is the
// new gross plus tax (at least 0) and the discount, given on the old total, is cleared rather
// than guessed at. Answers the discount cleared (nothing when the bill has no such line).
support::Money apply_lab_line_removal(db::Connection& conn, const records::Invoice& invoice,
                                      const std::string& description);

// Cancels one lab test (the report `report_id`) at `cancelled_at`. When it is billed on a bill
// that is not void, its line comes off that bill (apply_lab_line_removal, with its refusal) and a
// bill whose source was this test takes the order's first live test left as its source; once no
// test of its order group is live, its bill becomes void. Refuses, in this order, a test that is
// missing or void ("Lab test not found or already cancelled") and a bill that is missing or not a
// lab bill ("Lab order invoice not found"). Answers the discount cleared.
support::Money apply_lab_test_cancel(db::Connection& conn, const std::string& report_id,
                                     const std::string& cancelled_at);

// Voids a paid lab, X-ray or USG bill: each payment above the tolerance gets its refund row
// ("Refund for voided diagnostic order" where it had no reference) at `voided_at`, the orders
// come off the bill (lab tests lose their link to it and stay live in their order group, so they
// can be billed again; studies are marked void, "bill_voided"), and the bill becomes void with
// nothing paid. Answers the total refunded. Refuses, in this order, another source type ("Only
// lab, X-ray, and USG orders can be voided here"), a void bill ("This diagnostic order is already
// voided"), a bill with nothing collected ("Nothing has been collected on this bill. Cancel the
// order from the orders list instead."), one whose payment history falls short of its amount
// paid by more than half a paisa ("Payment history does not match the invoice total. Record the
// refund manually before voiding this order."; a larger history is refunded in full) and one
// without a live order ("No active order records were found for this invoice").
support::Money apply_diagnostic_void(db::Connection& conn, const records::Invoice& invoice,
                                     const std::string& voided_at);

// Cancels the lab order billed on a LAB bill that nothing was collected on: every live test of
// the bill is voided at `cancelled_at` and, when there was one, the bill becomes void, its
// figures as stored. Refuses a bill with money collected on it (nothing_collected; "A paid lab
// order must be voided from Lab Payments first"). Answers the tests voided (none when the order
// was cancelled already; the caller says so).
std::int64_t apply_lab_order_cancel(db::Connection& conn, const records::Invoice& invoice,
                                    const std::string& cancelled_at);

// Cancels the X-ray or USG order (of modality `m`) billed on a bill that nothing was collected
// on: its live studies are marked void ("cancelled") at `cancelled_at` and the bill becomes void,
// its figures as stored. Refuses, in this order, a void bill ("This order is already
// cancelled"), a bill with money collected on it (nothing_collected; "A paid order cannot be
// cancelled here. Void the bill from the payments screen so the refund is recorded -- that
// cancels the order too.") and one without a live study ("No active order records were found
// for this invoice").
void apply_imaging_order_cancel(db::Connection& conn, const records::Invoice& invoice, Modality m,
                                const std::string& cancelled_at);

// Bills again the studies (of modality `m`) of a voided X-ray or USG bill: a new bill numbered
// with the bill's source type, one line per study at the catalogue's price now, added up by
// insert_invoice, and the studies moved to it, live again. Refuses, in this order, a bill that
// is not void ("This order already has a live bill"), one with a cancelled study ("A cancelled
// order cannot be rebilled. Order the studies again instead.") and one with no study left ("This
// order has no studies left to bill"); a price beyond what money reckons fails once the bill's
// number is drawn, which the caller's rollback takes back. Answers the new bill's id.
std::string apply_imaging_rebill(db::Connection& conn, const records::Invoice& voided, Modality m);

// Bills the lab order of the test `report_id` that has no bill (its bill was voided): a new LAB
// bill, one line per live unbilled test of the order group at the catalogue's price now, in the
// order the tests are listed, added up by insert_invoice, with those tests linked to it at
// `billed_at`. Refuses, in this order, a missing test ("Lab report not found"), one with a bill
// ("This lab order already has a bill"), a cancelled one ("A cancelled lab order cannot be
// billed") and an order with no test left to bill ("This lab order has no tests left to bill");
// a price beyond what money reckons fails once the bill's number is drawn, which the caller's
// rollback takes back. Answers the new bill's id.
std::string apply_lab_rebill(db::Connection& conn, const std::string& report_id,
                             const std::string& billed_at);

}  // namespace kalvix::store
