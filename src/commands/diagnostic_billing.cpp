#include "commands/diagnostic_billing.h"

#include <cstdint>
#include <string>

#include "app/command.h"
#include "store/imaging.h"
#include "store/invoice_writes.h"
#include "store/invoices.h"
#include "store/lab_reports.h"
#include "support/ids.h"
#include "support/money.h"

namespace kalvix::commands {

using app::CommandError;
using app::Json;
using support::Money;

namespace {

Json cancel_lab_test(app::CommandContext& ctx) {
  std::string id = ctx.str("reportId");
  auto conn = ctx.pool().acquire();
  // The paid check, the line taken off the bill and the voids are one transaction under the
  // write lock: a payment that lands a moment earlier refuses the cancellation.
  db::Transaction tx(*conn);
  const Money cleared = store::apply_lab_test_cancel(*conn, id, support::now_iso());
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
    changed = store::apply_lab_order_cancel(*conn, *inv, now);
  } else {
    changed = store::void_lab_report(*conn, id, now);
  }
  if (changed == 0) throw CommandError("Lab order not found or already cancelled");
  tx.commit();
  return nullptr;
}

Json void_diagnostic_order(app::CommandContext& ctx) {
  std::string invoice_id = ctx.str("invoiceId");
  auto conn = ctx.pool().acquire();
  // Read and written under one write lock: a payment racing the void lands either before it
  // (and is refunded) or after it (and finds the bill void).
  db::Transaction tx(*conn);
  auto inv = store::find_invoice(*conn, invoice_id);
  if (!inv) throw CommandError("Diagnostic order invoice not found");
  const Money total = store::apply_diagnostic_void(*conn, *inv, support::now_iso());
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
  store::apply_imaging_order_cancel(*conn, *inv, *m, support::now_iso());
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
  store::apply_imaging_rebill(*conn, *inv, *m);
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
