#include "commands/diagnostic_billing.h"

#include <algorithm>

#include "commands/diagnostic_orders.h"
#include "store/document_numbers.h"
#include "store/imaging.h"
#include "store/invoice_writes.h"
#include "store/invoices.h"
#include "store/lab_reports.h"
#include "support/ids.h"
#include "support/money.h"

namespace kalvix::commands {

using app::CommandError;
using app::Json;
using support::kBillingTolerance;
using support::Money;

namespace {

bool collected(double amount) {
  return money_step([&] { return Money::from_rupees(amount); }) > kBillingTolerance;
}

Json cancel_lab_test(app::CommandContext& ctx) {
  std::string id = ctx.str("reportId");
  constexpr const char* kNotFound = "Lab test not found or already cancelled";
  auto conn = ctx.pool().acquire();
  db::Transaction tx(*conn);
  auto test = store::find_lab_report(*conn, id);
  if (!test || test->is_void) throw CommandError(kNotFound);
  const std::string now = support::now_iso();
  Money cleared;
  if (test->invoice_id) {
    const std::string& invoice_id = *test->invoice_id;
    auto inv = store::find_invoice(*conn, invoice_id);
    if (!inv || inv->source_type != "LAB") throw CommandError("Lab order invoice not found");
    // Nothing is taken off a bill that is void already.
    if (inv->payment_status != "void") {
      cleared = store::apply_lab_line_removal(*conn, *inv, test->template_name);
      if (inv->source_id && *inv->source_id == id) {
        store::set_invoice_source_id(
            *conn, invoice_id, store::first_live_lab_report_of_invoice(*conn, invoice_id, id));
      }
    }
  }
  if (store::void_lab_report(*conn, id, now) == 0) throw CommandError(kNotFound);
  if (test->invoice_id && test->order_group_id &&
      store::count_live_lab_reports_in_group(*conn, *test->order_group_id) == 0) {
    store::set_invoice_status_void(*conn, *test->invoice_id);
  }
  tx.commit();
  Json out = Json::object();
  out["clearedDiscount"] = cleared.rupees();
  return out;
}

Json cancel_lab_order(app::CommandContext& ctx) {
  std::string id = ctx.str("reportId");
  auto conn = ctx.pool().acquire();
  // The paid check, the voids and the bill's status are one transaction under the write lock:
  // a payment that lands a moment earlier refuses the cancellation, and a bill is never left
  // collectable for an order that no longer exists.
  db::Transaction tx(*conn);
  const std::string now = support::now_iso();
  auto test = store::find_lab_report(*conn, id);
  std::int64_t changed = 0;
  if (test && !test->is_void && test->invoice_id) {
    const std::string& invoice_id = *test->invoice_id;
    auto inv = store::find_invoice(*conn, invoice_id);
    if (!inv || inv->source_type != "LAB") throw CommandError("Lab order invoice not found");
    if (collected(inv->amount_paid)) {
      throw CommandError("A paid lab order must be voided from Lab Payments first");
    }
    changed = store::void_lab_reports_of_invoice(*conn, invoice_id, now);
    if (changed > 0) store::set_invoice_status_void(*conn, invoice_id);
  } else {
    changed = store::void_lab_report(*conn, id, now);
  }
  if (changed == 0) throw CommandError("Lab order not found or already cancelled");
  tx.commit();
  return nullptr;
}

// Takes the live order rows off a bill that is being voided or cancelled; answers how many.
// Lab tests are unlinked and stay live in their order group, as after the invoice void, so the
// order can be billed again; studies are marked void with the reason.
std::int64_t mark_diagnostic_orders_void(db::Connection& conn, const std::string& source_type,
                                         const std::string& invoice_id, const std::string& reason,
                                         const std::string& now) {
  if (source_type == "LAB") {
    std::int64_t live = store::count_live_lab_reports_of_invoice(conn, invoice_id);
    if (live > 0) store::unlink_lab_reports(conn, invoice_id);
    return live;
  }
  auto m = store::modality_for_source_type(source_type);
  if (!m) throw CommandError("Only lab, X-ray, and USG orders can be voided here");
  return store::void_imaging_orders_of_invoice(conn, *m, invoice_id, reason, now);
}

Json void_diagnostic_order(app::CommandContext& ctx) {
  std::string invoice_id = ctx.str("invoiceId");
  auto conn = ctx.pool().acquire();
  // Read and written under one write lock: a payment racing the void lands either before it
  // (and is refunded) or after it (and finds the bill void).
  db::Transaction tx(*conn);
  auto inv = store::find_invoice(*conn, invoice_id);
  if (!inv) throw CommandError("Diagnostic order invoice not found");
  if (inv->source_type != "LAB" && inv->source_type != "XRAY" && inv->source_type != "USG") {
    throw CommandError("Only lab, X-ray, and USG orders can be voided here");
  }
  if (inv->payment_status == "void") throw CommandError("This diagnostic order is already voided");
  const std::string now = support::now_iso();
  const Money total = store::apply_diagnostic_refunds(*conn, *inv, now);
  if (mark_diagnostic_orders_void(*conn, inv->source_type, invoice_id, "bill_voided", now) == 0) {
    throw CommandError("No active order records were found for this invoice");
  }
  store::mark_invoice_void(*conn, invoice_id);
  tx.commit();
  Json out = Json::object();
  out["refundedAmount"] = total.rupees();
  return out;
}

Json cancel_diagnostic_order(app::CommandContext& ctx) {
  std::string invoice_id = ctx.str("invoiceId");
  auto conn = ctx.pool().acquire();
  db::Transaction tx(*conn);
  auto inv = store::find_invoice(*conn, invoice_id);
  if (!inv) throw CommandError("Diagnostic order invoice not found");
  auto m = store::modality_for_source_type(inv->source_type);
  if (!m) throw CommandError("Only X-ray and USG orders can be cancelled here");
  if (inv->payment_status == "void") throw CommandError("This order is already cancelled");
  if (store::sum_invoice_payments(*conn, invoice_id) > kBillingTolerance ||
      collected(inv->amount_paid)) {
    throw CommandError(
        "A paid order cannot be cancelled here. Void the bill from the payments screen so the "
        "refund is recorded -- that cancels the order too.");
  }
  if (store::void_imaging_orders_of_invoice(*conn, *m, invoice_id, "cancelled",
                                            support::now_iso()) == 0) {
    throw CommandError("No active order records were found for this invoice");
  }
  store::set_invoice_status_void(*conn, invoice_id);
  tx.commit();
  return nullptr;
}

Json rebill_diagnostic_order(app::CommandContext& ctx) {
  std::string invoice_id = ctx.str("invoiceId");
  auto conn = ctx.pool().acquire();
  // Every check runs under the write lock of the new bill: of two re-bills of one voided bill,
  // the second finds its studies moved away and is refused, so one bill is made.
  db::Transaction tx(*conn);
  auto inv = store::find_invoice(*conn, invoice_id);
  if (!inv) throw CommandError("Order invoice not found");
  auto m = store::modality_for_source_type(inv->source_type);
  if (!m) throw CommandError("Only X-ray and USG orders can be rebilled here");
  if (inv->payment_status != "void") throw CommandError("This order already has a live bill");
  if (store::count_cancelled_imaging_orders(*conn, *m, invoice_id) > 0) {
    throw CommandError("A cancelled order cannot be rebilled. Order the studies again instead.");
  }
  std::vector<store::StudyToBill> studies = store::imaging_studies_to_rebill(*conn, *m, invoice_id);
  if (studies.empty()) throw CommandError("This order has no studies left to bill");

  store::NewInvoice invoice;
  invoice.invoice_number = store::next_document_number(*conn, inv->source_type);
  invoice.patient_id = inv->patient_id;
  invoice.source_type = inv->source_type;
  invoice.source_id = studies.front().order_id;
  for (const auto& s : studies) invoice.lines.push_back({s.template_name, 1, s.price});
  std::string new_id = money_step([&] { return store::insert_invoice(*conn, invoice); });
  store::move_imaging_orders(*conn, *m, invoice_id, new_id);
  tx.commit();
  return nullptr;
}

}  // namespace

void register_diagnostic_billing_commands(app::Registry& registry) {
  registry.add_pooled("cancel_lab_test", cancel_lab_test);
  registry.add_pooled("cancel_lab_order", cancel_lab_order);
  registry.add_pooled("void_diagnostic_order", void_diagnostic_order);
  registry.add_pooled("cancel_diagnostic_order", cancel_diagnostic_order);
  registry.add_pooled("rebill_diagnostic_order", rebill_diagnostic_order);
}

}  // namespace kalvix::commands
