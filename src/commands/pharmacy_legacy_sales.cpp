/*
 * Reads a batch of old invoices from the command argument, has the store apply them, and replies
 * with the counts and messages the store returns. The reader copies each invoice and line into
 * store structs and parses only the quantity itself, keeping an unusable one as text. The command
 * refuses an empty list before it takes a pooled connection, then applies and commits, and builds
 * its reply after the commit.
 */
#include "commands/pharmacy_legacy_sales.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "support/periods.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using app::ObjectArg;

namespace {

// A line's quantity as sent: a whole number of units above 0 (2 or 2.0), or none with the
// value as written (1.5, 0, -2, "two"; nothing when absent).
void read_quantity(const ObjectArg& item, store::LegacySaleItem& out) {
  const Json* v = item.opt_raw("quantity");
  if (v == nullptr || v->is_null()) return;
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    // A larger unsigned value would not fit the signed quantity, so 9223372036854775808 falls
    // through and is kept as written.
    if (n > 0 && n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out.quantity = static_cast<std::int64_t>(n);
      return;
    }
  } else if (v->is_number_integer()) {
    // This test is also true for unsigned values, so the unsigned branch has to come first.
    const auto n = v->get<std::int64_t>();
    if (n > 0) {
      out.quantity = n;
      return;
    }
  } else if (v->is_number_float()) {
    // A spreadsheet number may arrive as 2.0, which becomes 2; 1.5 fails the floor test and 0.5
    // the lower bound. The range check must precede the cast, which is undefined for a double that
    // does not fit.
    const double d = v->get<double>();
    // Below 2^63, so the whole number fits.
    if (std::isfinite(d) && d >= 1 && d < 9.2e18 && std::floor(d) == d) {
      out.quantity = static_cast<std::int64_t>(d);
      return;
    }
  }
  // Text is never converted, even when it holds digits: "2" sent as a string stays here with its
  // quotes, which tells it apart from the number 2.
  out.quantity_written = v->is_string() ? "\"" + v->get<std::string>() + "\"" : v->dump();
}

Json import_legacy_sales_history(CommandContext& ctx) {
  const store::LegacySalesInput input = read_legacy_sales_input(ctx);
  if (input.invoices.empty()) throw CommandError("No invoices were found in the import file.");
  const int current_year = static_cast<int>(support::local_today().year());

  auto conn = ctx.pool().acquire();
  // The whole file is one transaction: a failure leaves nothing of the run behind.
  db::Transaction tx(*conn);
  const store::LegacySalesResult r = store::apply_legacy_sales_import(*conn, input, current_year);
  tx.commit();

  Json out = Json::object();
  out["importedInvoices"] = r.imported_invoices;
  out["skippedInvoices"] = r.skipped_invoices;
  out["importedItems"] = r.imported_items;
  out["productsCreated"] = r.products_created;
  out["historicalBatchesCreated"] = r.historical_batches_created;
  out["errors"] = r.errors;
  return out;
}

}  // namespace

store::LegacySalesInput read_legacy_sales_input(const CommandContext& ctx) {
  const ObjectArg input = ctx.object("input", "ImportLegacySalesInput");
  store::LegacySalesInput out;
  // An absent dateFormat, or any other word, leaves the default day order of the struct in place.
  if (input.opt_str("dateFormat") == std::optional<std::string>("month_day_year")) {
    out.day_order = support::DayOrder::month_first;
  }
  const app::ObjectList invoices = input.objects("invoices", "LegacySaleImportInvoice");
  out.invoices.reserve(invoices.size());
  for (const ObjectArg& o : invoices) {
    store::LegacySaleInvoice inv;
    inv.invoice_number = o.str("invoiceNumber");
    inv.invoice_date = o.str("invoiceDate");
    inv.patient_name = o.opt_str("patientName");
    inv.phone = o.opt_str("phone");
    inv.mrn = o.opt_str("mrn");
    inv.doctor_name = o.opt_str("doctorName");
    inv.payment_method = o.opt_str("paymentMethod");
    inv.total_amount = o.f64("totalAmount");
    for (const ObjectArg& i : o.objects("items", "LegacySaleImportItem")) {
      store::LegacySaleItem item;
      item.product_name = i.str("productName");
      item.batch_number = i.opt_str("batchNumber");
      item.expiry_date = i.opt_str("expiryDate");
      read_quantity(i, item);
      item.amount = i.f64("amount");
      item.gst_amount = i.f64("gstAmount");
      item.hsn_code = i.opt_str("hsnCode");
      inv.items.push_back(std::move(item));
    }
    out.invoices.push_back(std::move(inv));
  }
  return out;
}

void register_pharmacy_legacy_sales_commands(app::Registry& registry) {
  registry.add_pooled("import_legacy_sales_history", import_legacy_sales_history);
}

}  // namespace kalvix::commands
