#include "commands/pharmacy_legacy_sales.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/command.h"
#include "commands/pharmacy_args.h"
#include "records/product.h"
#include "store/batches.h"
#include "store/legacy_history.h"
#include "store/products.h"
#include "store/purchases.h"
#include "store/sales.h"
#include "support/ids.h"
#include "support/money.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using pharmacy::f64_field;
using pharmacy::trimmed_or_null;

namespace {

constexpr const char* kImportedBy = "Legacy sales import";
constexpr const char* kDefaultExpiry = "2099-12-31";

struct LegacyItem {
  std::string product_name;
  std::optional<std::string> batch_number;
  std::optional<std::string> expiry_date;
  std::int64_t quantity = 0;
  double amount = 0;
  double gst_amount = 0;
  std::optional<std::string> hsn_code;
};

struct LegacyInvoice {
  std::string invoice_number;
  std::string invoice_date;
  std::optional<std::string> patient_name;
  std::optional<std::string> phone;
  std::optional<std::string> mrn;
  std::optional<std::string> doctor_name;
  std::optional<std::string> payment_method;
  double total_amount = 0;
  std::vector<LegacyItem> items;
};

// An amount a bill can hold: a finite number of zero or more that money can reckon.
bool usable_amount(double amount) { return amount >= 0 && support::money_in_range(amount); }

std::string upper_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<LegacyInvoice> read_invoices(const CommandContext& ctx) {
  const app::ObjectArg input(ctx, "input", ctx.value("input"), "ImportLegacySalesInput");
  const Json& list = input.value("invoices");
  if (!list.is_array()) {
    throw ctx.invalid("input", fmt::format("invalid type: {}, expected a sequence",
                                           app::describe_json_value(list)));
  }
  std::vector<LegacyInvoice> out;
  for (const Json& raw : list) {
    const app::ObjectArg o(ctx, "input", raw, "LegacySaleImportInvoice");
    LegacyInvoice inv;
    inv.invoice_number = o.str("invoiceNumber");
    inv.invoice_date = o.str("invoiceDate");
    inv.patient_name = o.opt_str("patientName");
    inv.phone = o.opt_str("phone");
    inv.mrn = o.opt_str("mrn");
    inv.doctor_name = o.opt_str("doctorName");
    inv.payment_method = o.opt_str("paymentMethod");
    inv.total_amount = f64_field(ctx, "input", o, "totalAmount");
    const Json& items = o.value("items");
    if (!items.is_array()) {
      throw ctx.invalid("input", fmt::format("invalid type: {}, expected a sequence",
                                             app::describe_json_value(items)));
    }
    for (const Json& raw_item : items) {
      const app::ObjectArg i(ctx, "input", raw_item, "LegacySaleImportItem");
      LegacyItem item;
      item.product_name = i.str("productName");
      item.batch_number = i.opt_str("batchNumber");
      item.expiry_date = i.opt_str("expiryDate");
      item.quantity = i.i64("quantity");
      item.amount = f64_field(ctx, "input", i, "amount");
      item.gst_amount = f64_field(ctx, "input", i, "gstAmount");
      item.hsn_code = i.opt_str("hsnCode");
      inv.items.push_back(std::move(item));
    }
    out.push_back(std::move(inv));
  }
  return out;
}

Json import_legacy_sales_history(CommandContext& ctx) {
  const std::vector<LegacyInvoice> invoices = read_invoices(ctx);
  if (invoices.empty()) throw CommandError("No invoices were found in the import file.");

  std::int64_t imported = 0, skipped = 0, imported_items = 0, products_created = 0,
               batches_created = 0;
  Json errors = Json::array();

  auto conn = ctx.pool().acquire();
  // The whole file is one transaction: a failure leaves nothing of the run behind.
  db::Transaction tx(*conn);
  const std::string placeholder_id = support::new_id();
  bool placeholder_inserted = false;

  for (const LegacyInvoice& inv : invoices) {
    const std::string number = pharmacy::trimmed_or_null(inv.invoice_number).value_or("");
    if (number.empty() || inv.items.empty()) {
      ++skipped;
      continue;
    }
    // Already on record (an earlier import, a counter bill, or earlier in this file).
    if (store::bill_number_taken(*conn, number)) {
      ++skipped;
      continue;
    }
    if (!usable_amount(inv.total_amount)) {
      ++skipped;
      errors.push_back(fmt::format("Invoice {}: invalid total.", number));
      continue;
    }

    const std::string bill_id = support::new_id();
    std::vector<store::NewSaleItem> lines;
    support::Micros gross = 0, tax = 0;
    for (const LegacyItem& item : inv.items) {
      const std::string name = pharmacy::trimmed_or_null(item.product_name).value_or("");
      if (name.empty() || item.quantity <= 0 || !usable_amount(item.amount)) continue;

      std::string product_id;
      if (auto found = store::find_active_product_named_nocase(*conn, name)) {
        product_id = *found;
      } else {
        records::Product p;
        p.id = support::new_id();
        p.name = name;
        p.hsn_code = trimmed_or_null(item.hsn_code);
        store::insert_product(*conn, p);
        product_id = p.id;
        ++products_created;
      }

      const std::string batch_number =
          trimmed_or_null(item.batch_number).value_or("HIST-" + upper_ascii(bill_id.substr(0, 8)));
      const std::string expiry = trimmed_or_null(item.expiry_date).value_or(kDefaultExpiry);
      std::string batch_id;
      if (auto found = store::find_batch_exact(*conn, product_id, batch_number, expiry)) {
        batch_id = *found;
      } else {
        if (!placeholder_inserted) {
          // Placeholder ids of two imports a minute apart can share their first eight
          // characters; the receipt number then takes a suffix instead of failing the import.
          const std::string base = "HIST-SALES-" + placeholder_id.substr(0, 8);
          std::string grn = base;
          for (int n = 2; store::grn_number_taken(*conn, grn); ++n) {
            grn = fmt::format("{}-{}", base, n);
          }
          store::NewPurchase placeholder;
          placeholder.id = placeholder_id;
          placeholder.grn_number = grn;
          placeholder.invoice_number = "Legacy sales history";
          placeholder.invoice_date = inv.invoice_date;
          placeholder.received_date = inv.invoice_date;
          placeholder.notes = "Created automatically for returnable legacy sale lines";
          store::insert_purchase(*conn, placeholder);
          placeholder_inserted = true;
        }
        batch_id = support::new_id();
        // At zero stock, price and total: it gains units only if a customer returns some.
        store::NewBatch historical;
        historical.id = batch_id;
        historical.purchase_id = placeholder_id;
        historical.line_number = batches_created + 1;
        historical.product_id = product_id;
        historical.batch_number = batch_number;
        historical.expiry_date = expiry;
        historical.sale_price = 0.0;
        store::insert_batch(*conn, historical);
        ++batches_created;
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
      ++skipped;
      errors.push_back(fmt::format("Invoice {}: no valid item rows.", number));
      continue;
    }

    store::NewSale sale;
    sale.id = bill_id;
    sale.bill_number = number;
    sale.patient_name = trimmed_or_null(inv.patient_name);
    sale.mrn = trimmed_or_null(inv.mrn);
    sale.phone = trimmed_or_null(inv.phone);
    sale.doctor_name = trimmed_or_null(inv.doctor_name);
    sale.bill_date = inv.invoice_date;
    sale.gross_amount = support::from_micros(gross);
    sale.tax_amount = support::from_micros(tax);
    const double net = inv.total_amount > 0 ? inv.total_amount : support::from_micros(gross + tax);
    sale.net_amount = net;
    sale.amount_paid = net;
    sale.payment_status = "paid";
    sale.created_by = kImportedBy;
    sale.legacy_import = true;
    store::insert_sale(*conn, sale);
    for (const auto& line : lines) {
      store::insert_sale_item(*conn, line);
      ++imported_items;
    }
    if (auto method = trimmed_or_null(inv.payment_method)) {
      store::insert_sale_payment(
          *conn, {support::new_id(), bill_id, *method, net, std::nullopt, std::nullopt});
    }
    ++imported;
  }
  tx.commit();

  Json out = Json::object();
  out["importedInvoices"] = imported;
  out["skippedInvoices"] = skipped;
  out["importedItems"] = imported_items;
  out["productsCreated"] = products_created;
  out["historicalBatchesCreated"] = batches_created;
  out["errors"] = std::move(errors);
  return out;
}

}  // namespace

void register_pharmacy_legacy_sales_commands(app::Registry& registry) {
  registry.add_pooled("import_legacy_sales_history", import_legacy_sales_history);
}

}  // namespace kalvix::commands
