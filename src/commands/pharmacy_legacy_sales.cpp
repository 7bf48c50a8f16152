#include "commands/pharmacy_legacy_sales.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/command.h"
#include "records/product.h"
#include "store/batches.h"
#include "store/legacy_history.h"
#include "store/products.h"
#include "store/purchases.h"
#include "store/sales.h"
#include "support/date_patterns.h"
#include "support/ids.h"
#include "support/imported_names.h"
#include "support/money.h"
#include "support/time.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using app::ObjectArg;
using app::trimmed_or_null;

namespace {

constexpr const char* kImportedBy = "Legacy sales import";
constexpr const char* kDefaultExpiry = "2099-12-31";

// An amount a bill can hold: a finite number of zero or more that money can reckon.
bool usable_amount(double amount) { return amount >= 0 && support::money_in_range(amount); }

std::string upper_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Why an invoice's patient, doctor or product names cannot be stored, or nothing. Checked for
// every line before anything of the invoice is written.
std::optional<std::string> invoice_name_problem(const LegacySaleInvoice& inv) {
  const std::pair<const char*, const std::optional<std::string>*> heads[] = {
      {"patient name", &inv.patient_name}, {"doctor name", &inv.doctor_name}};
  for (const auto& [what, value] : heads) {
    if (auto name = trimmed_or_null(*value)) {
      if (auto problem = support::imported_name_check(what, *name)) return problem;
    }
  }
  for (const LegacySaleItem& item : inv.items) {
    const std::string name = support::trim_unicode_white_space(item.product_name);
    if (auto problem = support::imported_name_check("product name", name)) return problem;
  }
  return std::nullopt;
}

// The invoice date's refusal: no date, or one that no common way of writing dates gives.
std::string date_problem(const std::string& written) {
  const std::string date = support::trim_unicode_white_space(written);
  if (date.empty()) return "no invoice date";
  return fmt::format("the invoice date \"{}\" cannot be read as a date",
                     support::clip_for_message(date));
}

}  // namespace

LegacySalesInput read_legacy_sales_input(const CommandContext& ctx) {
  const ObjectArg input = ctx.object("input", "ImportLegacySalesInput");
  LegacySalesInput out;
  if (input.opt_str("dateFormat") == std::optional<std::string>("month_day_year")) {
    out.day_order = support::DayOrder::month_first;
  }
  const app::ObjectList invoices = input.objects("invoices", "LegacySaleImportInvoice");
  out.invoices.reserve(invoices.size());
  for (const ObjectArg& o : invoices) {
    LegacySaleInvoice inv;
    inv.invoice_number = o.str("invoiceNumber");
    inv.invoice_date = o.str("invoiceDate");
    inv.patient_name = o.opt_str("patientName");
    inv.phone = o.opt_str("phone");
    inv.mrn = o.opt_str("mrn");
    inv.doctor_name = o.opt_str("doctorName");
    inv.payment_method = o.opt_str("paymentMethod");
    inv.total_amount = o.f64("totalAmount");
    for (const ObjectArg& i : o.objects("items", "LegacySaleImportItem")) {
      LegacySaleItem item;
      item.product_name = i.str("productName");
      item.batch_number = i.opt_str("batchNumber");
      item.expiry_date = i.opt_str("expiryDate");
      item.quantity = i.i64("quantity");
      item.amount = i.f64("amount");
      item.gst_amount = i.f64("gstAmount");
      item.hsn_code = i.opt_str("hsnCode");
      inv.items.push_back(std::move(item));
    }
    out.invoices.push_back(std::move(inv));
  }
  return out;
}

LegacySalesResult apply_legacy_sales_import(db::Connection& conn, const LegacySalesInput& input,
                                            int current_year) {
  LegacySalesResult r;
  const std::string placeholder_id = support::new_id();
  bool placeholder_inserted = false;

  for (const LegacySaleInvoice& inv : input.invoices) {
    const std::string number = trimmed_or_null(inv.invoice_number).value_or("");
    if (number.empty() || inv.items.empty()) {
      ++r.skipped_invoices;
      continue;
    }
    // Already on record (an earlier import, a counter bill, or earlier in this file).
    if (store::bill_number_taken(conn, number)) {
      ++r.skipped_invoices;
      continue;
    }
    // A number of a whole spreadsheet cell must not make a message of megabytes.
    const std::string shown = support::clip_for_message(number);
    const auto refuse = [&](const std::string& reason) {
      ++r.skipped_invoices;
      r.errors.push_back(fmt::format("Invoice {}: {}.", shown, reason));
    };
    if (!usable_amount(inv.total_amount)) {
      refuse("invalid total");
      continue;
    }
    // Stored as YYYY-MM-DD whatever way the file wrote it, or the list of sales could never
    // find the bill: "16/03/2024" kept as written matches no date range.
    const std::optional<std::string> bill_date =
        support::read_bill_date(inv.invoice_date, input.day_order, current_year);
    if (!bill_date) {
      refuse(date_problem(inv.invoice_date));
      continue;
    }
    if (auto problem = invoice_name_problem(inv)) {
      refuse(*problem);
      continue;
    }

    const std::string bill_id = support::new_id();
    std::vector<store::NewSaleItem> lines;
    support::Micros gross = 0, tax = 0;
    for (const LegacySaleItem& item : inv.items) {
      const std::string name = trimmed_or_null(item.product_name).value_or("");
      if (name.empty() || item.quantity <= 0 || !usable_amount(item.amount)) continue;

      std::string product_id;
      if (auto found = store::find_active_product_named_nocase(conn, name)) {
        product_id = *found;
      } else {
        records::Product p;
        p.id = support::new_id();
        p.name = name;
        p.hsn_code = trimmed_or_null(item.hsn_code);
        store::insert_product(conn, p);
        product_id = p.id;
        ++r.products_created;
      }

      const std::string batch_number =
          trimmed_or_null(item.batch_number).value_or("HIST-" + upper_ascii(bill_id.substr(0, 8)));
      const std::string expiry = trimmed_or_null(item.expiry_date).value_or(kDefaultExpiry);
      std::string batch_id;
      if (auto found = store::find_batch_exact(conn, product_id, batch_number, expiry)) {
        batch_id = *found;
      } else {
        if (!placeholder_inserted) {
          // Placeholder ids of two imports a minute apart can share their first eight
          // characters; the receipt number then takes a suffix instead of failing the import.
          const std::string base = "HIST-SALES-" + placeholder_id.substr(0, 8);
          std::string grn = base;
          for (int n = 2; store::grn_number_taken(conn, grn); ++n) {
            grn = fmt::format("{}-{}", base, n);
          }
          store::NewPurchase placeholder;
          placeholder.id = placeholder_id;
          placeholder.grn_number = grn;
          placeholder.invoice_number = "Legacy sales history";
          placeholder.invoice_date = *bill_date;
          placeholder.received_date = *bill_date;
          placeholder.notes = "Created automatically for returnable legacy sale lines";
          store::insert_purchase(conn, placeholder);
          placeholder_inserted = true;
        }
        batch_id = support::new_id();
        // At zero stock, price and total: it gains units only if a customer returns some.
        store::NewBatch historical;
        historical.id = batch_id;
        historical.purchase_id = placeholder_id;
        historical.line_number = r.historical_batches_created + 1;
        historical.product_id = product_id;
        historical.batch_number = batch_number;
        historical.expiry_date = expiry;
        historical.sale_price = 0.0;
        store::insert_batch(conn, historical);
        ++r.historical_batches_created;
      }

      const double gst = std::clamp(item.gst_amount, 0.0, item.amount);
      const double taxable = item.amount - gst;
      const double quantity = static_cast<double>(item.quantity);
      const double unit_price = taxable / quantity;
      store::NewSaleItem line;
      line.id = support::new_id();
      line.sale_id = bill_id;
      line.purchase_item_id = batch_id;
      line.product_id = product_id;
      line.product_name = name;
      line.batch_number = batch_number;
      line.expiry_date = expiry;
      line.quantity = item.quantity;
      line.unit_price = unit_price;
      line.gst_percent = taxable == 0 ? 0 : gst / taxable * 100;
      line.tax_amount = gst;
      line.line_total = unit_price * quantity + gst;
      lines.push_back(std::move(line));
      gross += support::to_micros(taxable);
      tax += support::to_micros(gst);
    }
    if (lines.empty()) {
      refuse("no valid item rows");
      continue;
    }

    store::NewSale sale;
    sale.id = bill_id;
    sale.bill_number = number;
    sale.patient_name = trimmed_or_null(inv.patient_name);
    sale.mrn = trimmed_or_null(inv.mrn);
    sale.phone = trimmed_or_null(inv.phone);
    sale.doctor_name = trimmed_or_null(inv.doctor_name);
    sale.bill_date = *bill_date;
    sale.gross_amount = support::from_micros(gross);
    sale.tax_amount = support::from_micros(tax);
    const double net = inv.total_amount > 0 ? inv.total_amount : support::from_micros(gross + tax);
    sale.net_amount = net;
    sale.amount_paid = net;
    sale.payment_status = "paid";
    sale.created_by = kImportedBy;
    sale.legacy_import = true;
    store::insert_sale(conn, sale);
    for (const auto& line : lines) {
      store::insert_sale_item(conn, line);
      ++r.imported_items;
    }
    if (auto method = trimmed_or_null(inv.payment_method)) {
      store::insert_sale_payment(
          conn, {support::new_id(), bill_id, *method, net, std::nullopt, std::nullopt});
    }
    ++r.imported_invoices;
  }
  return r;
}

namespace {

Json import_legacy_sales_history(CommandContext& ctx) {
  const LegacySalesInput input = read_legacy_sales_input(ctx);
  if (input.invoices.empty()) throw CommandError("No invoices were found in the import file.");
  const int current_year = std::stoi(support::today_utc().substr(0, 4));

  auto conn = ctx.pool().acquire();
  // The whole file is one transaction: a failure leaves nothing of the run behind.
  db::Transaction tx(*conn);
  const LegacySalesResult r = apply_legacy_sales_import(*conn, input, current_year);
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

void register_pharmacy_legacy_sales_commands(app::Registry& registry) {
  registry.add_pooled("import_legacy_sales_history", import_legacy_sales_history);
}

}  // namespace kalvix::commands
