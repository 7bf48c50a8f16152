#include "commands/procurement.h"

#include <fmt/format.h>

#include "app/command.h"
#include "commands/json_lists.h"
#include "records/purchase.h"
#include "records/purchase_return.h"
#include "records/supplier_money.h"
#include "store/batches.h"
#include "store/document_numbers.h"
#include "store/grn_products.h"
#include "store/products.h"
#include "store/purchase_writes.h"
#include "store/purchases.h"
#include "store/supplier_money.h"
#include "store/supplier_money_writes.h"
#include "support/calendar_date.h"
#include "support/ids.h"
#include "support/money.h"
#include "support/periods.h"
#include "support/product_bounds.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::acting_user;
using app::CommandContext;
using app::CommandError;
using app::Json;
using app::ObjectArg;
using app::trimmed;
using app::trimmed_or_null;
using app::within_limit;
using support::Money;
using support::TextKind;

namespace {

// Read the way the procurement commands always have: a list sent as null is "expected a
// sequence", and every line is checked to be an object before the first field is read.
constexpr app::ListForm kLines = {.null = app::NullList::not_a_sequence,
                                  .check = app::ElementCheck::all_first};

// Supplier money is whole paise: an amount typed finer is taken to the nearest paisa, as the
// screen shows it.
Money paise_arg(const CommandContext& ctx, const char* key) { return ctx.money(key).to_paisa(); }

constexpr int kProductSearchLimit = 25;
constexpr int kUnboundedPurchaseList = 500;

const records::PaymentModeRow kPaymentModes[] = {
    {"cash", "Cash"},     {"upi", "UPI"}, {"card", "Card"}, {"bank_transfer", "Bank transfer"},
    {"cheque", "Cheque"}, {"dd", "DD"},
};

const char* const kItemTypes[] = {"Tablet", "Capsule", "Syrup", "Injection", "Consumable", "Other"};

std::string item_type_name(std::int64_t id) {
  if (id >= 1 && id <= 5) return kItemTypes[id - 1];
  return "Other";
}

template <class T>
Json json_list(const std::vector<T>& rows) {
  Json out = Json::array();
  for (const auto& r : rows) out.push_back(records::to_json(r));
  return out;
}

// A GRN's summary for a settlement or a read; an unknown id or an opening-stock receipt is not
// a GRN.
records::PurchaseSummary require_purchase(db::Connection& conn, const std::string& purchase_id) {
  auto summary = store::find_purchase_summary(conn, purchase_id);
  if (!summary) throw CommandError(store::kPurchaseNotFoundText);
  return *summary;
}

records::PurchasePaymentDetail payment_detail(db::Connection& conn,
                                              const std::string& purchase_id) {
  auto summary = require_purchase(conn, purchase_id);
  records::PurchasePaymentDetail d;
  d.id = purchase_id;
  d.total_paid = summary.total_paid;
  d.balance_due = summary.balance_due;
  d.payments = store::list_payments(conn, purchase_id);
  return d;
}

// ---------------------------------------------------------------------------------------------
// Goods receipt

store::ReceiptInput read_receipt(const CommandContext& ctx) {
  store::ReceiptInput in;
  in.supplier_id = ctx.opt_str("supplierId");
  in.invoice_number =
      within_limit(trimmed(ctx.str("invoiceNumber")), TextKind::name, "Invoice number");
  in.invoice_date = ctx.str("invoiceDate");
  in.received_date = ctx.opt_str("receivedDate");
  in.notes = within_limit(trimmed_or_null(ctx.opt_str("notes")), TextKind::note, "Note");
  // The screen shows the invoice's figures to the paisa; they are stored so (a line of
  // 1 × 89.30 at 12 % GST is 100.02, not 100.016).
  in.total_amount = paise_arg(ctx, "totalAmount");
  in.discount = paise_arg(ctx, "discount");
  in.tax_amount = paise_arg(ctx, "taxAmount");
  accept_identity_args(ctx);
  in.created_by = acting_user(ctx, "createdBy");
  for (const ObjectArg& item : ctx.objects("items", "PurchaseItemInput", kLines)) {
    store::ReceiptLineInput l;
    l.product_id = item.str("productId");
    l.batch_number = within_limit(trimmed(item.str("batchNumber")), TextKind::name,
                                  fmt::format("Row {}: batch number", in.lines.size() + 1));
    l.expiry_date = item.str("expiryDate");
    l.manufacture_date = item.opt_str("manufactureDate");
    l.quantity = item.i64("quantity");
    l.free_quantity = item.i64("freeQuantity");
    l.purchase_price = item.money("purchasePrice");
    l.mrp = item.money("mrp");
    l.sale_price = item.opt_money("salePrice");
    l.gst_percent = item.f64("gstPercent");
    l.supplier_discount_percentage = item.f64("supplierDiscountPercentage");
    in.lines.push_back(std::move(l));
  }
  // A blank received date is no date.
  if (in.received_date && trimmed(*in.received_date).empty()) in.received_date.reset();
  return in;
}

Json save_purchase(CommandContext& ctx) {
  const store::ReceiptInput input = read_receipt(ctx);
  auto conn = ctx.pool().acquire();
  db::Transaction tx(*conn);
  const records::SavePurchaseResult saved = store::apply_receipt(*conn, input);
  tx.commit();
  return records::to_json(saved);
}

Json search_products_for_grn(CommandContext& ctx) {
  accept_identity_args(ctx);
  std::string query = trimmed(ctx.str("query"));
  if (query.empty()) return Json::array();
  auto conn = ctx.pool().acquire();
  return json_list(store::search_products_for_grn(*conn, "%" + query + "%", kProductSearchLimit));
}

Json quick_create_product_for_grn(CommandContext& ctx) {
  const ObjectArg input = ctx.object("input", "QuickCreateProductInput");
  std::string name = within_limit(trimmed(input.str("name")), TextKind::name, "Product name");
  std::int64_t item_type_id = input.i64("itemTypeId");
  double gst_percent = input.f64("gstPercent");
  auto hsn_code =
      within_limit(trimmed_or_null(input.opt_str("hsnCode")), TextKind::name, "HSN code");
  auto units_per_pack = input.opt_i64("unitsPerPack");
  accept_identity_args(input);
  (void)input.opt_str("createdBy");
  if (name.empty()) throw CommandError("Product name is required.");
  // The catalogue's bounds: the receipt line this product is made for is held to them.
  if (!support::gst_percent_in_range(gst_percent)) throw CommandError(support::kGstRangeText);
  if (units_per_pack && !support::units_per_pack_in_range(*units_per_pack)) {
    throw CommandError(support::units_per_pack_range_text());
  }
  records::Product p;
  p.id = support::new_id();
  p.name = name;
  p.item_type = item_type_name(item_type_id);
  p.gst_percent = gst_percent;
  p.hsn_code = hsn_code;
  p.units_per_pack = units_per_pack && *units_per_pack > 1 ? *units_per_pack : 1;
  auto conn = ctx.pool().acquire();
  // A minimal catalogue record: the catalogue fills in the rest later.
  store::insert_product(*conn, p);
  records::ProductForGrn out;
  out.id = p.id;
  out.name = p.name;
  out.item_type = p.item_type;
  out.gst_percent = p.gst_percent;
  out.units_per_pack = p.units_per_pack;
  return records::to_json(out);
}

Json list_product_item_types(CommandContext&) {
  Json out = Json::array();
  for (std::int64_t id = 1; id <= 6; ++id) {
    Json row = Json::object();
    row["id"] = id;
    row["name"] = kItemTypes[id - 1];
    out.push_back(std::move(row));
  }
  return out;
}

Json list_product_batches(CommandContext& ctx) {
  std::string product_id = trimmed(ctx.str("productId"));
  if (product_id.empty()) return Json::array();
  auto conn = ctx.pool().acquire();
  return json_list(store::list_product_batch_matches(*conn, product_id));
}

// ---------------------------------------------------------------------------------------------
// Purchase list, detail and void

std::string list_purchases(CommandContext& ctx) {
  accept_identity_args(ctx);
  store::PurchaseFilter filter;
  filter.start_date = ctx.opt_str("startDate").value_or("");
  filter.end_date = ctx.opt_str("endDate").value_or("");
  filter.pattern = app::like_pattern(ctx.opt_str("search"));
  // Without a date bound the list would be every GRN of the file's history; it stops at the
  // newest ones (the screen says so and offers the dates to reach older GRNs).
  if (filter.start_date.empty() && filter.end_date.empty()) filter.limit = kUnboundedPurchaseList;
  auto conn = ctx.pool().acquire();
  return json_array_text(
      [&](const auto& emit) { store::for_each_purchase_summary(*conn, filter, emit); });
}

std::string get_purchase_detail(CommandContext& ctx) {
  std::string purchase_id = ctx.str("purchaseId");
  auto conn = ctx.pool().acquire();
  records::PurchaseDetail detail;
  detail.purchase = require_purchase(*conn, purchase_id);
  detail.items = store::list_purchase_lines(*conn, purchase_id);
  support::JsonText out;
  records::write_json(out, detail);
  return out.take();
}

std::string void_refusal(const char* reason) {
  return fmt::format(
      "This GRN cannot be voided because {}. Create a new corrected GRN note and use Inventory "
      "adjustments to correct stock where needed.",
      reason);
}

Json void_purchase(CommandContext& ctx) {
  std::string purchase_id = ctx.str("purchaseId");
  std::string confirmation = ctx.str("confirmation");
  auto voided_by = acting_user(ctx, "voidedBy");
  if (support::to_lower_unicode(trimmed(confirmation)) != "void purchase") {
    throw CommandError("Type \u2018void purchase\u2019 to confirm this action.");
  }
  auto conn = ctx.pool().acquire();
  // Checks and writes share the write lock: a sale, return or payment that commits first is
  // seen by the checks; one that comes later waits for the void.
  db::Transaction tx(*conn);
  auto head = store::find_purchase_head(*conn, purchase_id);
  // An opening-stock receipt is not a GRN: it is neither listed nor voidable here.
  if (!head || head->is_opening_stock) throw CommandError("Purchase not found.");
  if (head->is_void) throw CommandError("This GRN has already been voided.");
  if (store::purchase_has_sold_batches(*conn, purchase_id)) {
    throw CommandError(void_refusal("one or more items have been sold"));
  }
  if (store::count_purchase_settlements(*conn, purchase_id) > 0) {
    throw CommandError(void_refusal("it has a return, supplier payment, or applied credit"));
  }
  if (store::purchase_shares_batches(*conn, purchase_id)) {
    throw CommandError(void_refusal("the same product batch appears in another GRN"));
  }
  if (store::purchase_stock_changed(*conn, purchase_id)) {
    throw CommandError(void_refusal("its stock has already changed"));
  }
  store::clear_purchase_stock(*conn, purchase_id);
  store::mark_purchase_void(*conn, purchase_id, support::now_iso(), voided_by);
  tx.commit();
  return records::to_json(records::SavePurchaseResult{purchase_id, head->grn_number});
}

// ---------------------------------------------------------------------------------------------
// Supplier payments

Json list_payment_modes(CommandContext& ctx) {
  (void)ctx.opt_bool("isOutflow");  // accepted; the supplier modes are one list
  Json out = Json::array();
  for (const auto& m : kPaymentModes) out.push_back(records::to_json(m));
  return out;
}

Json get_purchase_payment_detail(CommandContext& ctx) {
  std::string purchase_id = ctx.str("purchaseId");
  auto conn = ctx.pool().acquire();
  auto detail = payment_detail(*conn, purchase_id);
  return records::to_json(detail);
}

Json record_supplier_payment(CommandContext& ctx) {
  store::SupplierPaymentInput in;
  in.purchase_id = ctx.str("purchaseId");
  // An id outside the list is stored as its own name.
  in.payment_mode_id = within_limit(ctx.str("paymentModeId"), TextKind::name, "Payment mode");
  in.amount = paise_arg(ctx, "amount");
  in.reference_number = within_limit(trimmed_or_null(ctx.opt_str("referenceNumber")),
                                     TextKind::name, "Reference number");
  // A payment's date is read back as a day by every list and report of supplier money; a blank
  // one is the day of the payment.
  in.payment_date = trimmed_or_null(ctx.opt_str("paymentDate"));
  if (in.payment_date && !support::is_calendar_date(*in.payment_date)) {
    throw CommandError("Payment date must be a date in YYYY-MM-DD form.");
  }
  in.notes = within_limit(trimmed_or_null(ctx.opt_str("notes")), TextKind::note, "Note");
  accept_identity_args(ctx);
  in.created_by = acting_user(ctx, "userId");
  in.payment_mode_name = in.payment_mode_id;
  for (const auto& m : kPaymentModes) {
    if (m.id == in.payment_mode_id) in.payment_mode_name = m.name;
  }
  auto conn = ctx.pool().acquire();
  // The balance is read under the write lock, so two payments at once cannot both pass a check
  // made against the same balance.
  db::Transaction tx(*conn);
  store::apply_supplier_payment(*conn, in);
  tx.commit();
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Supplier credits

Json list_supplier_credits(CommandContext& ctx) {
  accept_identity_args(ctx);
  std::string supplier_id = ctx.str("supplierId");
  auto conn = ctx.pool().acquire();
  return json_list(store::list_supplier_credits(*conn, supplier_id));
}

Json apply_credit_to_purchase(CommandContext& ctx) {
  store::SupplierCreditUseInput in;
  in.credit_id = ctx.str("creditId");
  in.purchase_id = ctx.str("purchaseId");
  in.amount = paise_arg(ctx, "amount");
  accept_identity_args(ctx);
  in.settled_by = acting_user(ctx, "settledBy");
  auto conn = ctx.pool().acquire();
  // Remainder and balance are both read under the write lock.
  db::Transaction tx(*conn);
  store::apply_supplier_credit(*conn, in);
  tx.commit();
  return nullptr;
}

Json record_credit_cash_refund(CommandContext& ctx) {
  store::SupplierCreditRefundInput in;
  in.credit_id = ctx.str("creditId");
  in.amount = paise_arg(ctx, "amount");
  in.notes = within_limit(trimmed_or_null(ctx.opt_str("notes")), TextKind::note, "Note");
  accept_identity_args(ctx);
  in.settled_by = acting_user(ctx, "settledBy");
  auto conn = ctx.pool().acquire();
  db::Transaction tx(*conn);
  store::apply_supplier_credit_refund(*conn, in);
  tx.commit();
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Purchase returns

Json get_purchase_for_return(CommandContext& ctx) {
  accept_identity_args(ctx);
  std::string purchase_id = ctx.str("purchaseId");
  auto conn = ctx.pool().acquire();
  auto summary = require_purchase(*conn, purchase_id);
  auto returned = store::returned_units_by_batch(*conn, purchase_id);
  records::PurchaseForReturn out;
  out.purchase_id = summary.purchase_id;
  out.grn_number = summary.grn_number;
  out.invoice_number = summary.invoice_number;
  out.invoice_date = summary.invoice_date;
  out.supplier_id = summary.supplier_id;
  out.supplier_name = summary.supplier_name;
  for (const auto& line : store::list_purchase_lines(*conn, purchase_id)) {
    if (line.current_stock < 1) continue;
    records::ReturnableItem item;
    item.purchase_item_id = line.purchase_item_id;
    item.product_name = line.product_name;
    item.batch_number = line.batch_number;
    item.expiry_date = line.expiry_date;
    item.quantity = line.current_stock;
    auto it = returned.find(line.purchase_item_id);
    item.qty_returned = it == returned.end() ? 0 : it->second;
    item.purchase_price = line.purchase_price;
    item.gst_percent = line.gst_percent;
    item.purchased_quantity = line.quantity + line.free_quantity;
    item.unit_cost =
        support::supplier_unit_cost(line.purchase_price, line.supplier_discount_percentage);
    item.creditable_quantity = std::max<std::int64_t>(0, line.quantity - item.qty_returned);
    out.items.push_back(std::move(item));
  }
  return records::to_json(out);
}

store::PurchaseReturnInput read_purchase_return(const CommandContext& ctx) {
  store::PurchaseReturnInput in;
  in.purchase_id = ctx.str("purchaseId");
  for (const ObjectArg& item : ctx.objects("items", "PurchaseReturnItemInput", kLines)) {
    store::PurchaseReturnLineInput l{item.str("purchaseItemId"), item.i64("quantity")};
    // Read so that an item of the wrong shape is refused, but never trusted: the batch decides
    // what a returned unit is worth.
    (void)item.str("batchId");
    (void)item.money("unitCost");
    (void)item.f64("gstPercent");
    in.lines.push_back(std::move(l));
  }
  in.remarks = within_limit(trimmed_or_null(ctx.opt_str("remarks")), TextKind::note, "Remark");
  accept_identity_args(ctx);
  in.created_by = acting_user(ctx, "createdBy");
  return in;
}

Json save_purchase_return(CommandContext& ctx) {
  const store::PurchaseReturnInput input = read_purchase_return(ctx);
  auto conn = ctx.pool().acquire();
  db::Transaction tx(*conn);
  const records::PurchaseReturnResult saved = store::apply_purchase_return(*conn, input);
  tx.commit();
  return records::to_json(saved);
}

}  // namespace

void register_procurement_commands(app::Registry& registry) {
  registry.add_pooled("save_purchase", save_purchase);
  registry.add_pooled("search_products_for_grn", search_products_for_grn);
  registry.add_pooled("quick_create_product_for_grn", quick_create_product_for_grn);
  registry.add_async("list_product_item_types", list_product_item_types);
  registry.add_pooled("list_product_batches", list_product_batches);
  registry.add_pooled_text("list_purchases", list_purchases);
  registry.add_pooled_text("get_purchase_detail", get_purchase_detail);
  registry.add_pooled("void_purchase", void_purchase);
  registry.add_async("list_payment_modes", list_payment_modes);
  registry.add_pooled("get_purchase_payment_detail", get_purchase_payment_detail);
  registry.add_pooled("record_supplier_payment", record_supplier_payment);
  registry.add_pooled("list_supplier_credits", list_supplier_credits);
  registry.add_pooled("apply_credit_to_purchase", apply_credit_to_purchase);
  registry.add_pooled("record_credit_cash_refund", record_credit_cash_refund);
  registry.add_pooled("get_purchase_for_return", get_purchase_for_return);
  registry.add_pooled("save_purchase_return", save_purchase_return);
}

}  // namespace kalvix::commands
