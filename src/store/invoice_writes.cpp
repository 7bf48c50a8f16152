/*
 * Checks and applies changes to stored patient bills: taking a payment, voiding with refunds,
 * cancelling diagnostic orders and billing them again. Each step compares figures as Money, throws
 * InputError on a refusal and then writes through the store functions. No transaction is opened
 * here, and some refusals come after rows have been written, so the caller must roll back when a
 * step throws. Steps handed an Invoice trust that copy's figures and status, so it must be read
 * inside the same transaction. A void puts the bill in the state the re-bill steps start from,
 * while a cancellation ends the order.
 */
#include "store/invoice_writes.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "records/invoice.h"
#include "store/document_numbers.h"
#include "store/imaging.h"
#include "store/invoices.h"
#include "store/lab_reports.h"
#include "store/lab_templates.h"
#include "store/op_visits.h"
#include "support/errors.h"
#include "support/ids.h"
#include "support/time.h"
#include "support/unicode.h"

namespace kalvix::store {

using support::format_amount;
using support::InputError;
using support::kBillingTolerance;
using support::Money;

const char* const kCancelledVisitText = "This OP visit was cancelled and can no longer be billed.";

namespace {

// The live bill, or the refusal every payment gives.
records::Invoice payable_invoice(db::Connection& conn, const std::string& invoice_id) {
  // Read afresh from the database, so the caller computes its balance from the figures as they
  // stand in this transaction.
  std::optional<records::Invoice> inv = find_invoice(conn, invoice_id);
  if (!inv || inv->payment_status == "void") throw InputError("Invoice not found or void");
  return *inv;
}

// A cancelled visit cannot be billed or paid; any other state, or no such visit, passes.
void refuse_cancelled_op_visit(db::Connection& conn, const records::Invoice& inv) {
  // Bills of other source types pass without a lookup, and so does an OP bill that names no visit.
  if (inv.source_type != "OP" || !inv.source_id) return;
  auto status = op_visit_status(conn, *inv.source_id);
  if (status && *status == "cancelled") throw InputError(kCancelledVisitText);
}

// A bill's state after a payment: at most half a paisa short is paid.
const char* status_after_payment(Money paid, Money net) {
  return support::payment_status(paid, net, kBillingTolerance);
}

// The row has to go in together with the matching change to the bill's amount paid.
// apply_invoice_void later compares the two and refuses the bill if they drift apart.
void insert_payment_row(db::Connection& conn, const InvoicePaymentInput& in) {
  records::InvoicePayment p;
  p.id = support::new_id();
  p.invoice_id = in.invoice_id;
  p.amount = in.amount.rupees();
  p.payment_mode = in.payment_mode;
  p.reference_number = in.reference_number;
  p.paid_at = support::now_iso();
  insert_invoice_payment(conn, p);
}

}  // namespace

// All figures are read and checked before the first write, so a refusal here leaves the bill
// untouched. The new totals are worked out in memory and then written in one update, followed by
// the payment row.
void apply_invoice_settlement(db::Connection& conn, const InvoicePaymentInput& in) {
  const Money pay = in.amount;
  // Less than a millionth of a rupee is no payment either.
  if (pay <= Money()) throw InputError("Payment amount must be a positive number");
  const records::Invoice inv = payable_invoice(conn, in.invoice_id);
  static const std::vector<std::string> settleable = {"OP", "IP", "LAB", "XRAY", "USG"};
  if (std::find(settleable.begin(), settleable.end(), inv.source_type) == settleable.end()) {
    throw InputError("This settlement flow is not available for this invoice type");
  }
  refuse_cancelled_op_visit(conn, inv);

  const Money gross = Money::from_rupees(inv.gross_amount);
  const Money discount = Money::from_rupees(inv.discount_amount);
  const Money tax = Money::from_rupees(inv.tax_amount);
  Money net = Money::from_rupees(inv.net_amount);
  const Money paid = Money::from_rupees(inv.amount_paid);
  // Held at zero so that an overpaid bill owes nothing: net 100 with 120 paid gives 0, not -20.
  const Money balance = std::max(net - paid, Money());
  // With a balance of 100, a payment of 100.005 still passes and 100.006 is refused.
  if (pay > balance + kBillingTolerance) {
    throw InputError(fmt::format("Payment of {} would exceed the outstanding balance of {}",
                                 format_amount(pay), format_amount(balance)));
  }
  // Unchanged unless the shortfall is taken as discount: the stored figures stay as they are.
  std::optional<Money> new_discount, new_net;
  // Slightly negative when the payment runs over the balance within the tolerance; the test below
  // then treats the bill as fully settled.
  const Money shortfall = balance - pay;
  // Only a real shortfall needs a choice. Paying 99.995 on a balance of 100 gets past without one,
  // and a shortfall_action sent with it is not even looked at.
  if (shortfall > kBillingTolerance) {
    if (!in.shortfall_action) {
      throw InputError(
          "Payment is less than the balance due. Choose whether it is a part payment or a "
          "discount to continue.");
    }
    if (*in.shortfall_action == "discount") {
      // For gross 1000, discount 100, no tax and 300 already paid, the balance is 600. Paying 500
      // as a discount leaves a shortfall of 100, so the discount becomes 200, the net 800 and the
      // amount paid 800, which settles the bill.
      new_discount = discount + shortfall;
      // The local net is replaced too, because the check and the status further down must use the
      // lowered total. For a part payment it stays at the stored net, so the bill remains partly
      // owed.
      net = std::max(gross - *new_discount + tax, Money());
      new_net = net;
    } else if (*in.shortfall_action != "part_payment") {
      throw InputError(fmt::format("Unknown shortfall action '{}'",
                                   support::clip_for_message(*in.shortfall_action)));
    }
  }
  const Money new_paid = paid + pay;
  // The new net is rebuilt from gross, discount and tax, not from the stored net, so it can fall
  // below what is paid when those figures disagree. With gross 500, no discount or tax, a stored
  // net of 600 and a payment of 550, the net becomes 450 and the payment is refused.
  if (new_paid > net + kBillingTolerance) {
    throw InputError("The payment would exceed the adjusted invoice total");
  }
  // An empty new_discount or new_net keeps the stored column, as the update falls back to the
  // existing value for a null.
  update_invoice_settlement(conn, in.invoice_id, new_discount, new_net, new_paid,
                            status_after_payment(new_paid, net));
  insert_payment_row(conn, in);
}

// Any amount up to the balance is accepted as it is: shortfall_action is not read, and discount
// and net are left alone.
void apply_invoice_payment(db::Connection& conn, const InvoicePaymentInput& in) {
  const Money pay = in.amount;
  if (pay <= Money()) throw InputError("Payment amount must be positive");
  const records::Invoice inv = payable_invoice(conn, in.invoice_id);
  refuse_cancelled_op_visit(conn, inv);
  const Money net = Money::from_rupees(inv.net_amount);
  const Money paid = Money::from_rupees(inv.amount_paid);
  if (paid + pay > net + kBillingTolerance) {
    throw InputError(fmt::format("Payment of {} would exceed the outstanding balance of {}",
                                 format_amount(pay), format_amount(net - paid)));
  }
  // Written as an absolute figure, not added in SQL, so the read above and this update must share
  // one transaction or a payment in between would be lost.
  const Money new_paid = paid + pay;
  update_invoice_amount_paid(conn, in.invoice_id, new_paid, status_after_payment(new_paid, net));
  insert_payment_row(conn, in);
}

void apply_invoice_void(db::Connection& conn, const std::string& invoice_id) {
  std::optional<records::Invoice> inv = find_invoice(conn, invoice_id);
  if (!inv) throw InputError("Invoice not found");
  // X-ray and USG bills are turned away here; apply_diagnostic_void handles those, since their
  // studies must be voided along with the bill.
  if (inv->source_type != "OP" && inv->source_type != "IP" && inv->source_type != "LAB") {
    throw InputError("Only reception and lab invoices can be voided here");
  }
  if (inv->payment_status == "void") throw InputError("Invoice is already void");
  // Only rows above the tolerance are listed, so earlier refunds, stored as negative amounts, are
  // neither refunded again nor subtracted from the sum.
  const std::vector<records::InvoicePayment> payments = list_refundable_payments(conn, invoice_id);
  Money collected;
  for (const auto& p : payments) collected += Money::from_rupees(p.amount);
  const Money paid = Money::from_rupees(inv->amount_paid);
  // The difference counts in both directions. Payments of 300 and 200 match an amount paid of 500,
  // while 300 alone does not. An unpaid bill with no payments matches at zero and is voided
  // without refund rows.
  if (abs(collected - paid) > kBillingTolerance) {
    throw InputError(
        "Payment history does not match the invoice total; record the refund manually first.");
  }
  insert_refunds(conn, invoice_id, payments, "Refund for voided invoice", support::now_iso());
  if (inv->source_type == "LAB") {
    // The tests stay ordered and in their group; only their link to this bill goes, so they
    // can be billed again.
    unlink_lab_reports(conn, invoice_id);
  }
  // The update matches only a bill that is not void yet. By now the refund rows are written, so
  // this refusal depends on the caller's rollback to take them back.
  if (!mark_invoice_void(conn, invoice_id)) throw InputError("Invoice not found or already void");
}

// The amount paid comes from the caller's copy of the bill, the sum from the database. A payment
// of 500 and its refund of -500 sum to zero and count as nothing collected.
bool nothing_collected(db::Connection& conn, const records::Invoice& inv) {
  return Money::from_rupees(inv.amount_paid) <= kBillingTolerance &&
         sum_invoice_payments(conn, inv.id) <= kBillingTolerance;
}

Money apply_lab_line_removal(db::Connection& conn, const records::Invoice& inv,
                             const std::string& description) {
  if (!nothing_collected(conn, inv)) {
    throw InputError(
        "This order has been paid for. Void the bill from Lab Payments to cancel a test.");
  }
  auto line = find_invoice_item_by_description(conn, inv.id, description);
  // Without a matching line the totals and the discount stay as they are, and the caller can still
  // go on to cancel the test.
  if (!line) return Money();
  // Removing a line of 300 from a bill with gross 800, discount 50 and no tax gives gross 500 and
  // net 500, and answers the 50 that was cleared.
  const Money gross =
      std::max(Money::from_rupees(inv.gross_amount) - Money::from_rupees(line->amount), Money());
  const Money net = std::max(gross + Money::from_rupees(inv.tax_amount), Money());
  const Money cleared = Money::from_rupees(inv.discount_amount);
  delete_invoice_item(conn, line->id);
  update_invoice_totals(conn, inv.id, gross, Money(), net);
  return cleared;
}

// Takes the line off the bill first, then voids the report, then decides whether the bill itself
// is finished. The last step relies on the second, because it counts the tests still live in the
// group.
Money apply_lab_test_cancel(db::Connection& conn, const std::string& report_id,
                            const std::string& cancelled_at) {
  constexpr const char* kNotFound = "Lab test not found or already cancelled";
  const std::optional<records::LabReportSummary> test = find_lab_report(conn, report_id);
  if (!test || test->is_void) throw InputError(kNotFound);
  Money cleared;
  if (test->invoice_id) {
    const std::string& invoice_id = *test->invoice_id;
    const std::optional<records::Invoice> inv = find_invoice(conn, invoice_id);
    if (!inv || inv->source_type != "LAB") throw InputError("Lab order invoice not found");
    // Nothing is taken off a bill that is void already.
    if (inv->payment_status != "void") {
      // The line is found by the test's template name, the same text apply_lab_rebill writes as
      // the line's description. Changing one without the other would leave the cancelled test on
      // the bill.
      cleared = apply_lab_line_removal(conn, *inv, test->template_name);
      // The bill must not keep pointing at a cancelled test. This report is still live at this
      // point, so its id goes along with the lookup for a replacement.
      if (inv->source_id && *inv->source_id == report_id) {
        set_invoice_source_id(conn, invoice_id,
                              first_live_lab_report_of_invoice(conn, invoice_id, report_id));
      }
    }
  }
  // No row changed means the test was not live any more. The bill may already have lost its line,
  // so the throw must lead to a rollback.
  if (void_lab_report(conn, report_id, cancelled_at) == 0) throw InputError(kNotFound);
  if (test->invoice_id && test->order_group_id &&
      count_live_lab_reports_in_group(conn, *test->order_group_id) == 0) {
    set_invoice_status_void(conn, *test->invoice_id);
  }
  return cleared;
}

Money apply_diagnostic_void(db::Connection& conn, const records::Invoice& inv,
                            const std::string& voided_at) {
  // Empty for a source type that is not imaging, so LAB is let through by name, and the value
  // later selects between voiding studies and unlinking tests.
  const std::optional<Modality> modality = modality_for_source_type(inv.source_type);
  if (inv.source_type != "LAB" && !modality) {
    throw InputError("Only lab, X-ray, and USG orders can be voided here");
  }
  if (inv.payment_status == "void") throw InputError("This diagnostic order is already voided");
  const std::vector<records::InvoicePayment> payments = list_refundable_payments(conn, inv.id);
  Money total;
  for (const auto& p : payments) total += Money::from_rupees(p.amount);
  const Money paid = Money::from_rupees(inv.amount_paid);
  // Money showing in either figure is enough to go on, so a bill whose amount paid is zero but
  // which has payment rows still gets its refunds.
  if (total <= kBillingTolerance && paid <= kBillingTolerance) {
    throw InputError(
        "Nothing has been collected on this bill. Cancel the order from the orders list instead.");
  }
  // A history larger than the amount paid is refunded in full.
  if (paid > kBillingTolerance && total + kBillingTolerance < paid) {
    throw InputError(
        "Payment history does not match the invoice total. Record the refund manually before "
        "voiding this order.");
  }
  insert_refunds(conn, inv.id, payments, "Refund for voided diagnostic order", voided_at);
  std::int64_t orders = 0;
  if (modality) {
    // The reason stored here matters later: apply_imaging_rebill refuses orders that were
    // cancelled, whereas those voided with their bill can be billed again.
    orders = void_imaging_orders_of_invoice(conn, *modality, inv.id, "bill_voided", voided_at);
  } else {
    // The tests stay ordered and in their group, as after a reception void of a lab bill.
    orders = count_live_lab_reports_of_invoice(conn, inv.id);
    if (orders > 0) unlink_lab_reports(conn, inv.id);
  }
  if (orders == 0) throw InputError("No active order records were found for this invoice");
  mark_invoice_void(conn, inv.id);
  return total;
}

std::int64_t apply_lab_order_cancel(db::Connection& conn, const records::Invoice& inv,
                                    const std::string& cancelled_at) {
  if (!nothing_collected(conn, inv)) {
    throw InputError("A paid lab order must be voided from Lab Payments first");
  }
  const std::int64_t voided = void_lab_reports_of_invoice(conn, inv.id, cancelled_at);
  // When no live test was found the bill is left alone. Otherwise only its status changes, unlike
  // mark_invoice_void, which also sets the amount paid to zero.
  if (voided > 0) set_invoice_status_void(conn, inv.id);
  return voided;
}

void apply_imaging_order_cancel(db::Connection& conn, const records::Invoice& inv, Modality m,
                                const std::string& cancelled_at) {
  if (inv.payment_status == "void") throw InputError("This order is already cancelled");
  if (!nothing_collected(conn, inv)) {
    throw InputError(
        "A paid order cannot be cancelled here. Void the bill from the payments screen so the "
        "refund is recorded -- that cancels the order too.");
  }
  // The reason "cancelled" is what keeps apply_imaging_rebill from billing these studies again.
  if (void_imaging_orders_of_invoice(conn, m, inv.id, "cancelled", cancelled_at) == 0) {
    throw InputError("No active order records were found for this invoice");
  }
  set_invoice_status_void(conn, inv.id);
}

std::string apply_imaging_rebill(db::Connection& conn, const records::Invoice& voided, Modality m) {
  if (voided.payment_status != "void") throw InputError("This order already has a live bill");
  if (count_cancelled_imaging_orders(conn, m, voided.id) > 0) {
    throw InputError("A cancelled order cannot be rebilled. Order the studies again instead.");
  }
  const std::vector<StudyToBill> studies = imaging_studies_to_rebill(conn, m, voided.id);
  if (studies.empty()) throw InputError("This order has no studies left to bill");

  NewInvoice invoice;
  invoice.invoice_number = next_document_number(conn, voided.source_type);
  invoice.patient_id = voided.patient_id;
  invoice.source_type = voided.source_type;
  // The first study stands for the order as the bill's source; the empty check above guarantees
  // there is one.
  invoice.source_id = studies.front().order_id;
  for (const auto& s : studies) invoice.lines.push_back({s.template_name, 1, s.price});
  const std::string new_id = insert_invoice(conn, invoice);
  // Needs the new bill's id, so it runs after the insert. The voided bill keeps its own lines and
  // payment rows as history.
  move_imaging_orders(conn, m, voided.id, new_id);
  return new_id;
}

// Starts from one report but bills its whole order group, so the checks on that report come first
// and the other tests are filtered one by one.
std::string apply_lab_rebill(db::Connection& conn, const std::string& report_id,
                             const std::string& billed_at) {
  const std::optional<records::LabReportSummary> report = find_lab_report(conn, report_id);
  if (!report) throw InputError("Lab report not found");
  if (report->invoice_id) throw InputError("This lab order already has a bill");
  if (report->is_void) throw InputError("A cancelled lab order cannot be billed");

  struct ToBill {
    records::LabReportSummary row;
    double price = 0;
  };
  std::vector<ToBill> tests;
  for (auto& row : lab_reports_in_group(conn, report->order_group_id.value_or(""))) {
    // Tests cancelled earlier, or already on another bill, must not be charged again.
    if (row.is_void || row.invoice_id) continue;
    auto tmpl = find_lab_template(conn, row.template_id);
    // A test whose template cannot be found has no price, so it is left off the bill and stays
    // unlinked.
    if (!tmpl) continue;
    tests.push_back({std::move(row), tmpl->default_price});
  }
  if (tests.empty()) throw InputError("This lab order has no tests left to bill");
  // The order decides both the sequence of the bill's lines and which test becomes its source. A
  // stable sort keeps tests that compare equal in the order the group listed them.
  std::stable_sort(tests.begin(), tests.end(), [](const ToBill& a, const ToBill& b) {
    return lab_test_order_less(a.row.template_id, a.row.template_name, b.row.template_id,
                               b.row.template_name);
  });

  NewInvoice invoice;
  invoice.invoice_number = next_document_number(conn, "LAB");
  invoice.patient_id = report->patient_id;
  invoice.source_type = "LAB";
  invoice.source_id = tests.front().row.id;
  for (const auto& t : tests) invoice.lines.push_back({t.row.template_name, 1, t.price});
  const std::string invoice_id = insert_invoice(conn, invoice);
  // Only the tests that got a line are linked, so a report's invoice_id keeps meaning that it was
  // charged on that bill.
  for (const auto& t : tests) link_lab_report(conn, t.row.id, invoice_id, billed_at);
  return invoice_id;
}

}  // namespace kalvix::store
