#include "commands/pharmacy_sales_lite.h"

#include "app/command.h"
#include "commands/json_lists.h"
#include "records/json.h"
#include "records/sale.h"
#include "store/sale_batches.h"
#include "store/sale_writes.h"
#include "store/sales.h"
#include "support/json_text.h"
#include "support/money.h"

namespace kalvix::commands {

using app::acting_user;
using app::CommandContext;
using app::CommandError;
using app::Json;
using app::ObjectArg;
using app::trimmed_or_null;
using app::within_limit;
using support::TextKind;

namespace {

// The fixed payment modes of the point of sale: the identifier the screens send, the name a
// bill stores. Compared exactly; anything else is "Other".
std::string payment_mode_name(const std::string& id) {
  static const std::pair<const char*, const char*> kModes[] = {
      {"019f05ad-c2f4-7c3b-b37e-005655c479e2", "Cash"},
      {"019f05ad-c2f5-72a7-9299-8df564e98853", "Card"},
      {"019f05ad-c2f5-7263-9148-2296f3ce2c91", "UPI"},
      {"019f05ad-c2f5-72c4-b473-0fe743d5aaea", "Credit"},
      {"019f0ac1-5bb1-7d66-815a-be5625144a96", "Insurance"},
      {"019f0ac7-bf2f-7431-bebd-f233c5b3c024", "Package"},
      {"019f0aff-0001-7000-b000-000000000001", "Deposit"},
  };
  for (const auto& [mode_id, name] : kModes) {
    if (id == mode_id) return name;
  }
  return "Other";
}

// ---- Reading the arguments ----

store::SaleInput read_sale(const CommandContext& ctx) {
  store::SaleInput in;
  in.patient_id = ctx.opt_str("patientId");
  in.mrn_override =
      within_limit(trimmed_or_null(ctx.opt_str("mrnOverride")), TextKind::name, "MRN");
  in.doctor_id = ctx.opt_str("doctorId");
  in.doctor_name =
      within_limit(trimmed_or_null(ctx.opt_str("doctorName")), TextKind::name, "Doctor name");
  // A bill's amounts are whole paise: what a screen sends finer (an unrounded sum, a typed
  // 99.995) is taken to the nearest paisa here, as it was shown. Unit prices are rates and stay
  // as sent.
  const auto paise = [](support::Money m) { return m.to_paisa(); };
  in.gross_amount = paise(ctx.money("grossAmount"));
  in.discount_amount = paise(ctx.money("discountAmount"));
  // Absent from callers that keep no round-off apart (imports, older screens): none.
  in.round_off_amount = paise(ctx.opt_money("roundOffAmount").value_or(support::Money()));
  in.tax_amount = paise(ctx.money("taxAmount"));
  in.net_amount = paise(ctx.money("netAmount"));
  for (const ObjectArg& o : ctx.objects("items", "SaleItemInput")) {
    store::SaleLineInput l;
    l.batch_id = o.str("batchId");
    l.quantity = o.i64("quantity");
    l.unit_price = o.money("unitPrice");
    l.gst_percent = o.f64("gstPercent");
    l.tax_amount = paise(o.money("taxAmount"));
    l.line_total = paise(o.money("lineTotal"));
    in.lines.push_back(std::move(l));
  }
  for (const ObjectArg& o : ctx.objects("payments", "PaymentInput")) {
    store::SalePaymentInput p;
    p.payment_mode = payment_mode_name(o.str("paymentModeId"));
    p.amount = paise(o.money("amount"));
    p.payer_name =
        within_limit(trimmed_or_null(o.opt_str("payerName")), TextKind::name, "Payer name");
    p.reference_number = within_limit(trimmed_or_null(o.opt_str("referenceNumber")), TextKind::name,
                                      "Reference number");
    o.opt_str("depositId");
    o.opt_str("settlementStatus");
    in.payments.push_back(std::move(p));
  }
  accept_identity_args(ctx);
  in.created_by = acting_user(ctx, "createdBy");
  return in;
}

store::SaleReturnInput read_sale_return(const CommandContext& ctx) {
  store::SaleReturnInput in;
  in.sale_id = ctx.str("saleId");
  for (const ObjectArg& o : ctx.objects("items", "SaleReturnItemInput")) {
    store::SaleReturnLineInput l;
    l.sale_item_id = o.str("saleItemId");
    l.quantity = o.i64("quantity");
    // Still sent by the screens, and read so a value of the wrong type is refused as before; a
    // returned unit is valued at the price and rate of the line it was sold on, not at these.
    (void)o.f64("unitPrice");
    (void)o.f64("gstPercent");
    in.lines.push_back(std::move(l));
  }
  in.remarks = within_limit(trimmed_or_null(ctx.opt_str("remarks")), TextKind::note, "Remark");
  if (auto mode = ctx.opt_str("refundModeId")) in.refund_mode = payment_mode_name(*mode);
  in.refund_reference = within_limit(trimmed_or_null(ctx.opt_str("refundReference")),
                                     TextKind::name, "Refund reference");
  accept_identity_args(ctx);
  in.created_by = acting_user(ctx, "createdBy");
  return in;
}

// ---- Commands ----

Json save_sale(CommandContext& ctx) {
  const store::SaleInput input = read_sale(ctx);
  auto conn = ctx.pool().acquire();
  // One write transaction: the number, each line's stock check and its decrement commit or
  // roll back together, and a second counter serialises behind this one, so two bills can
  // never both take the last units of a batch.
  db::Transaction tx(*conn);
  const store::SavedSale saved = store::apply_sale(*conn, input);
  tx.commit();
  Json out = Json::object();
  out["saleId"] = saved.sale_id;
  out["billNumber"] = saved.bill_number;
  return out;
}

Json save_sale_return(CommandContext& ctx) {
  const store::SaleReturnInput input = read_sale_return(ctx);
  auto conn = ctx.pool().acquire();
  db::Transaction tx(*conn);
  const store::SavedSaleReturn saved = store::apply_sale_return(*conn, input);
  tx.commit();
  Json out = Json::object();
  out["returnId"] = saved.return_id;
  out["returnNumber"] = saved.return_number;
  out["refundAmount"] = saved.refund.rupees();
  return out;
}

Json get_sale_for_return(CommandContext& ctx) {
  const std::string bill_number = ctx.str("billNumber");
  accept_identity_args(ctx);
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
  const std::string reason =
      within_limit(app::trimmed(ctx.str("voidReason")), TextKind::note, "Void reason");
  auto conn = ctx.pool().acquire();
  // The status test and the restock share the transaction, so of two voids of one bill only
  // one puts the units back.
  db::Transaction tx(*conn);
  store::apply_sale_void(*conn, sale_id, reason);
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
  // The expired batches come last, marked, so the batch menu can show them without offering them.
  for (const auto& b : store::list_sellable_batches(*conn, product_id, 0, true)) {
    Json row = Json::object();
    row["batchId"] = b.id;
    row["batchNumber"] = b.batch_number;
    row["expiry"] = b.expiry_date;
    row["salePrice"] = b.sale_price;
    row["mrp"] = b.mrp;
    row["stockQty"] = b.stock;
    row["storageLocation"] = records::nullable(b.storage_location);
    row["isExpired"] = b.expired;
    out.push_back(std::move(row));
  }
  return out;
}

// Deposits are not kept by this system; the command answers an empty list for any patient.
Json get_patient_deposits_for_billing(CommandContext& ctx) {
  ctx.str("patientId");
  return Json::array();
}

// The filter of the sales list: a date range, a bill status ("all" is none) and a search.
store::SaleListFilter sale_list_filter(CommandContext& ctx) {
  accept_identity_args(ctx);
  store::SaleListFilter f;
  f.start_date = ctx.opt_str("startDate");
  f.end_date = ctx.opt_str("endDate");
  const auto status = ctx.opt_str("status");
  if (status && *status != "all") f.bill_status = status;
  f.like_pattern = app::like_pattern(ctx.opt_str("search"));
  return f;
}

std::string list_sales(CommandContext& ctx) {
  store::SaleListFilter f = sale_list_filter(ctx);
  // Optional paging for screens that show the first bills of a long range at once.
  f.limit = ctx.opt_i64("limit");
  if (f.limit && *f.limit < 1) throw CommandError("limit must be at least 1");
  auto after_date = ctx.opt_str("afterBillDate");
  auto after_number = ctx.opt_str("afterBillNumber");
  if (after_date.has_value() != after_number.has_value()) {
    throw CommandError("afterBillDate and afterBillNumber go together");
  }
  if (after_date) f.after = std::make_pair(*after_date, *after_number);
  auto conn = ctx.pool().acquire();
  // Thirteen months are tens of thousands of bills: the answer starts at the size of the last.
  thread_local std::size_t last = kListAnswerBytes;
  ListAnswer answer(last);
  support::JsonText& out = answer.out();
  out.begin_array();
  store::for_each_sale(*conn, f,
                       [&](const records::SaleSummaryView& s) { records::write_json(out, s); });
  out.end_array();
  return answer.take();
}

// The figures of the whole list that list_sales gives for the same arguments, added in SQL: a
// report shows a month's totals without reading its bills. The bill count and net sales leave
// voided bills out (store::SaleTotals); listedCount is every bill of the list, voided ones too.
Json get_sales_totals(CommandContext& ctx) {
  const store::SaleListFilter f = sale_list_filter(ctx);
  auto conn = ctx.pool().acquire();
  const store::SaleTotals t = store::sale_totals(*conn, f);
  return Json{{"billCount", t.bill_count},
              {"listedCount", t.listed},
              {"netAmount", t.net.rupees()},
              {"returnedQuantity", t.returned_quantity},
              {"refundAmount", t.refund.rupees()}};
}

std::string get_sale_detail(CommandContext& ctx) {
  const std::string sale_id = ctx.str("saleId");
  accept_identity_args(ctx);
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
  registry.add_pooled("get_sales_totals", get_sales_totals);
}

}  // namespace kalvix::commands
