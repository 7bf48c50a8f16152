#include "commands/pharmacy_sales_lite.h"

#include <algorithm>

#include "app/command.h"
#include "commands/pharmacy_args.h"
#include "records/json.h"
#include "records/sale.h"
#include "store/batches.h"
#include "store/document_numbers.h"
#include "store/sale_batches.h"
#include "store/sales.h"
#include "support/ids.h"
#include "support/json_text.h"
#include "support/money.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using pharmacy::f64_field;
using pharmacy::micros;
using pharmacy::trimmed_or_null;
using support::kPharmacyTolerance;
using support::Micros;

namespace {

constexpr const char* kBillPrefix = "PRM";
constexpr const char* kReturnPrefix = "SRT";

struct SaleLineInput {
  std::string batch_id;
  std::int64_t quantity = 0;
  double unit_price = 0;
  double gst_percent = 0;
  double tax_amount = 0;
  double line_total = 0;
};

struct PaymentInput {
  std::string mode_id;
  double amount = 0;
  std::optional<std::string> payer_name;
  std::optional<std::string> reference_number;
};

// The payment status of a bill from what was received: nothing (within the tolerance) is
// pending, short of the net amount is partial, otherwise paid.
std::string payment_status_for(Micros paid, Micros net) {
  if (paid <= kPharmacyTolerance) return "pending";
  if (paid + kPharmacyTolerance < net) return "partial";
  return "paid";
}

Json save_sale(CommandContext& ctx) {
  const auto patient_id = ctx.opt_str("patientId");
  const auto mrn_override = ctx.opt_str("mrnOverride");
  const auto doctor_id = ctx.opt_str("doctorId");
  const auto doctor_name = ctx.opt_str("doctorName");
  const double gross = ctx.f64("grossAmount");
  const double discount = ctx.f64("discountAmount");
  const double tax = ctx.f64("taxAmount");
  const double net = ctx.f64("netAmount");
  std::vector<SaleLineInput> lines;
  for (const Json& item : pharmacy::object_list(ctx, "items")) {
    const app::ObjectArg o(ctx, "items", item, "SaleItemInput");
    SaleLineInput l;
    l.batch_id = o.str("batchId");
    l.quantity = o.i64("quantity");
    l.unit_price = f64_field(ctx, "items", o, "unitPrice");
    l.gst_percent = f64_field(ctx, "items", o, "gstPercent");
    l.tax_amount = f64_field(ctx, "items", o, "taxAmount");
    l.line_total = f64_field(ctx, "items", o, "lineTotal");
    lines.push_back(std::move(l));
  }
  std::vector<PaymentInput> payments;
  for (const Json& item : pharmacy::object_list(ctx, "payments")) {
    const app::ObjectArg o(ctx, "payments", item, "PaymentInput");
    PaymentInput p;
    p.mode_id = o.str("paymentModeId");
    p.amount = f64_field(ctx, "payments", o, "amount");
    p.payer_name = o.opt_str("payerName");
    p.reference_number = o.opt_str("referenceNumber");
    o.opt_str("depositId");
    o.opt_str("settlementStatus");
    payments.push_back(std::move(p));
  }
  ctx.opt_str("organizationId");
  ctx.opt_str("facilityId");
  const auto created_by = ctx.opt_str("createdBy");

  if (lines.empty()) throw CommandError("Cannot save a bill with no items");
  for (double amount : {gross, discount, tax, net}) micros(amount);
  Micros paid = 0;
  for (const auto& p : payments) {
    // A negative receipt would be counted as money taken in the collections of the day.
    if (p.amount < 0) throw CommandError("A payment amount cannot be negative.");
    paid += micros(p.amount);
  }
  for (const auto& l : lines) {
    for (double amount : {l.unit_price, l.tax_amount, l.line_total}) micros(amount);
  }

  store::NewSale sale;
  sale.id = support::new_id();
  sale.patient_id = patient_id;
  sale.doctor_id = doctor_id;
  sale.doctor_name = trimmed_or_null(doctor_name);
  sale.gross_amount = gross;
  sale.discount_amount = discount;
  sale.tax_amount = tax;
  sale.net_amount = net;
  sale.amount_paid = support::from_micros(paid);
  sale.payment_status = payment_status_for(paid, micros(net));
  sale.created_by = created_by;

  auto conn = ctx.pool().acquire();
  // One write transaction: the number, each line's stock check and its decrement commit or
  // roll back together, and a second counter serialises behind this one, so two bills can
  // never both take the last units of a batch.
  db::Transaction tx(*conn);
  // Numbers already carried by a bill (an imported legacy bill shaped like a counter number)
  // are skipped, so the sale never fails on them.
  do {
    sale.bill_number = store::next_document_number(*conn, kBillPrefix);
  } while (store::bill_number_taken(*conn, sale.bill_number));

  std::optional<store::PatientSnapshot> patient;
  if (patient_id) patient = store::find_patient_snapshot(*conn, *patient_id);
  if (patient) {
    sale.patient_name = patient->name;
    sale.phone = patient->phone;
  }
  if (auto override_mrn = trimmed_or_null(mrn_override)) {
    sale.mrn = override_mrn;
  } else if (patient) {
    sale.mrn = patient->mrn;
  }
  store::insert_sale(*conn, sale);

  for (const auto& l : lines) {
    // Read inside the transaction, after the earlier lines of this bill took their units.
    const store::BatchForSale batch = store::get_batch_for_sale(*conn, l.batch_id);
    if (l.quantity < 1 || l.quantity > batch.stock) {
      throw CommandError(fmt::format("Insufficient stock for batch {}.", batch.batch_number));
    }
    store::NewSaleItem item;
    item.id = support::new_id();
    item.sale_id = sale.id;
    item.purchase_item_id = l.batch_id;
    item.product_id = batch.product_id;
    item.product_name = batch.product_name;
    item.batch_number = batch.batch_number;
    item.expiry_date = batch.expiry_date;
    item.quantity = l.quantity;
    item.unit_price = l.unit_price;
    item.gst_percent = l.gst_percent;
    item.tax_amount = l.tax_amount;
    item.line_total = l.line_total;
    store::insert_sale_item(*conn, item);
    store::change_batch_stock(*conn, l.batch_id, -l.quantity);
  }
  for (const auto& p : payments) {
    store::insert_sale_payment(
        *conn, {support::new_id(), sale.id, pharmacy::payment_mode_name(p.mode_id), p.amount,
                trimmed_or_null(p.payer_name), trimmed_or_null(p.reference_number)});
  }
  tx.commit();

  Json out = Json::object();
  out["saleId"] = sale.id;
  out["billNumber"] = sale.bill_number;
  return out;
}

struct ReturnLineInput {
  std::string sale_item_id;
  std::int64_t quantity = 0;
  double unit_price = 0;
  double gst_percent = 0;
};

Json save_sale_return(CommandContext& ctx) {
  const std::string sale_id = ctx.str("saleId");
  std::vector<ReturnLineInput> lines;
  for (const Json& item : pharmacy::object_list(ctx, "items")) {
    const app::ObjectArg o(ctx, "items", item, "SaleReturnItemInput");
    ReturnLineInput l;
    l.sale_item_id = o.str("saleItemId");
    l.quantity = o.i64("quantity");
    l.unit_price = f64_field(ctx, "items", o, "unitPrice");
    l.gst_percent = f64_field(ctx, "items", o, "gstPercent");
    lines.push_back(std::move(l));
  }
  const auto remarks = ctx.opt_str("remarks");
  const auto refund_mode_id = ctx.opt_str("refundModeId");
  const auto refund_reference = ctx.opt_str("refundReference");
  ctx.opt_str("organizationId");
  ctx.opt_str("facilityId");
  const auto created_by = ctx.opt_str("createdBy");

  if (lines.empty()) throw CommandError("Select at least one return item.");

  auto conn = ctx.pool().acquire();
  db::Transaction tx(*conn);
  const auto bill = store::find_sale_money(*conn, sale_id);
  // A voided bill already had its units put back; taking a return on it would add them twice.
  if (bill && bill->bill_status == "cancelled") {
    throw CommandError("This bill has been voided; its items cannot be returned.");
  }

  store::NewSaleReturn ret;
  ret.id = support::new_id();
  ret.return_number = store::next_document_number(*conn, kReturnPrefix);
  ret.sale_id = sale_id;
  ret.remarks = trimmed_or_null(remarks);
  if (refund_mode_id) ret.refund_mode = pharmacy::payment_mode_name(*refund_mode_id);
  ret.refund_reference = trimmed_or_null(refund_reference);
  ret.created_by = created_by;
  // A bill that does not exist fails here, on the foreign key of the return.
  store::insert_sale_return(*conn, ret);

  Micros refund = 0;
  for (const auto& l : lines) {
    // The returned units read here include this return's own earlier lines, so two entries
    // for one bill line are checked together against what is left of it.
    const auto line = store::find_sale_line(*conn, sale_id, l.sale_item_id);
    if (!line) throw db::DbError(db::kNoRowsText);
    if (l.quantity < 1 || l.quantity > line->quantity - line->returned) {
      throw CommandError("Return quantity exceeds remaining sold quantity.");
    }
    Micros value =
        micros((l.unit_price * static_cast<double>(l.quantity)) * (l.gst_percent / 100 + 1));
    // Never more back than the customer paid for these units: the line's share of the bill's
    // net amount, after the bill's discount.
    if (bill && bill->lines_total > 0 && line->quantity > 0) {
      const long double paid_per_line = static_cast<long double>(micros(line->line_total)) *
                                        static_cast<long double>(bill->net_amount) /
                                        static_cast<long double>(bill->lines_total);
      const Micros cap = static_cast<Micros>(paid_per_line * static_cast<long double>(l.quantity) /
                                                 static_cast<long double>(line->quantity) +
                                             0.5L);
      value = std::min(value, cap);
    }
    value = std::max<Micros>(value, 0);
    refund += value;
    store::insert_sale_return_item(
        *conn, {support::new_id(), ret.id, l.sale_item_id, l.quantity, l.unit_price, l.gst_percent,
                support::from_micros(value)});
    store::change_batch_stock(*conn, line->purchase_item_id, l.quantity);
  }
  store::set_sale_return_refund(*conn, ret.id, support::from_micros(refund));

  if (!bill) throw db::DbError(db::kNoRowsText);
  // What the customer keeps, at the price charged, after this return. Money goes back only
  // for what was paid beyond it; a bill still owed money stays pending, not refunded.
  const Micros kept = std::max<Micros>(bill->net_amount - bill->refunded_total - refund, 0);
  const Micros new_paid = std::min(bill->amount_paid, kept);
  std::string status;
  if (new_paid <= kPharmacyTolerance) {
    status = kept <= kPharmacyTolerance ? "refunded" : "pending";
  } else if (new_paid + kPharmacyTolerance < bill->net_amount) {
    status = "partial";
  } else {
    status = "paid";
  }
  store::set_sale_payment_state(*conn, sale_id, support::from_micros(new_paid), status);
  tx.commit();

  Json out = Json::object();
  out["returnId"] = ret.id;
  out["returnNumber"] = ret.return_number;
  out["refundAmount"] = support::from_micros(refund);
  return out;
}

Json get_sale_for_return(CommandContext& ctx) {
  const std::string bill_number = ctx.str("billNumber");
  ctx.opt_str("organizationId");
  ctx.opt_str("facilityId");
  auto conn = ctx.pool().acquire();
  const store::SaleForReturn sale = store::get_sale_for_return(*conn, bill_number);
  Json out = Json::object();
  out["saleId"] = sale.sale_id;
  out["billNumber"] = sale.bill_number;
  out["billDate"] = sale.bill_date;
  out["patientName"] = records::nullable(sale.patient_name);
  out["netAmount"] = sale.net_amount;
  Json items = Json::array();
  for (const auto& i : sale.items) {
    Json row = Json::object();
    row["saleItemId"] = i.sale_item_id;
    row["productName"] = i.product_name;
    row["batchNumber"] = i.batch_number;
    row["expiry"] = i.expiry;
    row["qtySold"] = i.qty_sold;
    row["qtyReturned"] = i.qty_returned;
    row["unitPrice"] = i.unit_price;
    row["gstPercent"] = i.gst_percent;
    items.push_back(std::move(row));
  }
  out["items"] = std::move(items);
  return out;
}

Json void_sale(CommandContext& ctx) {
  const std::string sale_id = ctx.str("saleId");
  ctx.opt_str("voidedBy");
  const std::string reason = support::trim_unicode_white_space(ctx.str("voidReason"));
  if (reason.empty()) throw CommandError("A void reason is required.");

  auto conn = ctx.pool().acquire();
  // The status test and the restock share the transaction, so of two voids of one bill only
  // one puts the units back.
  db::Transaction tx(*conn);
  const auto bill = store::find_sale_money(*conn, sale_id);
  if (!bill) throw db::DbError(db::kNoRowsText);
  if (bill->bill_status == "cancelled") throw CommandError("This bill has already been voided.");
  // An imported history bill never took its units off stock, so its void gives none back.
  if (!bill->legacy_import) {
    for (const auto& line : store::list_sale_lines(*conn, sale_id)) {
      const std::int64_t out = line.quantity - line.returned;
      if (out >= 1) store::change_batch_stock(*conn, line.purchase_item_id, out);
    }
  }
  store::void_sale_payments(*conn, sale_id);
  store::cancel_sale(*conn, sale_id, reason, support::now_iso());
  tx.commit();
  return nullptr;
}

Json get_product_for_billing(CommandContext& ctx) {
  const std::string product_id = ctx.str("productId");
  ctx.opt_str("facilityId");
  auto conn = ctx.pool().acquire();
  const store::BillingProductFacts p = store::get_billing_product(*conn, product_id);
  const auto batches = store::list_sellable_batches(*conn, product_id, 1);
  Json out = Json::object();
  out["productId"] = p.id;
  out["productName"] = p.name;
  out["specs"] = p.item_type.value_or("General");
  out["hsnCode"] = records::nullable(p.hsn_code);
  out["gstPercent"] = p.gst_percent;
  if (batches.empty()) {
    out["batchId"] = nullptr;
    out["batchNumber"] = nullptr;
    out["expiry"] = nullptr;
    out["salePrice"] = 0.0;
    out["mrp"] = 0.0;
    out["stockQty"] = 0;
  } else {
    const auto& b = batches.front();
    out["batchId"] = b.id;
    out["batchNumber"] = b.batch_number;
    out["expiry"] = b.expiry_date;
    out["salePrice"] = b.sale_price;
    out["mrp"] = b.mrp;
    out["stockQty"] = b.stock;
  }
  return out;
}

Json get_product_batches(CommandContext& ctx) {
  const std::string product_id = ctx.str("productId");
  ctx.opt_str("facilityId");
  auto conn = ctx.pool().acquire();
  Json out = Json::array();
  for (const auto& b : store::list_sellable_batches(*conn, product_id)) {
    Json row = Json::object();
    row["batchId"] = b.id;
    row["batchNumber"] = b.batch_number;
    row["expiry"] = b.expiry_date;
    row["salePrice"] = b.sale_price;
    row["mrp"] = b.mrp;
    row["stockQty"] = b.stock;
    row["storageLocation"] = records::nullable(b.storage_location);
    out.push_back(std::move(row));
  }
  return out;
}

// Deposits are not kept by this system; the command answers an empty list for any patient.
Json get_patient_deposits_for_billing(CommandContext& ctx) {
  ctx.str("patientId");
  return Json::array();
}

std::string list_sales(CommandContext& ctx) {
  ctx.opt_str("organizationId");
  ctx.opt_str("facilityId");
  store::SaleListFilter f;
  f.start_date = ctx.opt_str("startDate");
  f.end_date = ctx.opt_str("endDate");
  const auto status = ctx.opt_str("status");
  if (status && *status != "all") f.bill_status = status;
  if (auto search = trimmed_or_null(ctx.opt_str("search"))) f.like_pattern = "%" + *search + "%";
  auto conn = ctx.pool().acquire();
  support::JsonText out;
  out.begin_array();
  store::for_each_sale(*conn, f,
                       [&](const records::SaleSummaryView& s) { records::write_json(out, s); });
  out.end_array();
  return out.take();
}

std::string get_sale_detail(CommandContext& ctx) {
  const std::string sale_id = ctx.str("saleId");
  ctx.opt_str("organizationId");
  ctx.opt_str("facilityId");
  auto conn = ctx.pool().acquire();
  support::JsonText out;
  out.begin_object().key("sale");
  const bool found = store::visit_sale_summary(
      *conn, sale_id, [&](const records::SaleSummaryView& s) { records::write_json(out, s); });
  if (!found) throw CommandError("Sale not found.");
  out.key("items").begin_array();
  for (const auto& item : store::list_sale_item_details(*conn, sale_id)) {
    records::write_json(out, item);
  }
  out.end_array().key("payments").begin_array();
  for (const auto& payment : store::list_sale_payment_details(*conn, sale_id)) {
    records::write_json(out, payment);
  }
  out.end_array().end_object();
  return out.take();
}

}  // namespace

void register_pharmacy_sales_commands(app::Registry& registry) {
  registry.add_pooled("save_sale", save_sale);
  registry.add_pooled("save_sale_return", save_sale_return);
  registry.add_pooled("get_sale_for_return", get_sale_for_return);
  registry.add_pooled("void_sale", void_sale);
  registry.add_pooled("get_product_for_billing", get_product_for_billing);
  registry.add_pooled("get_product_batches", get_product_batches);
  registry.add_pooled("get_patient_deposits_for_billing", get_patient_deposits_for_billing);
  // Long lists: written straight to JSON text.
  registry.add_pooled_text("list_sales", list_sales);
  registry.add_pooled_text("get_sale_detail", get_sale_detail);
}

}  // namespace kalvix::commands
