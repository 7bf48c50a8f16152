#include "store/purchase_writes.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "store/batches.h"
#include "store/document_numbers.h"
#include "store/grn_products.h"
#include "store/purchases.h"
#include "store/supplier_money.h"
#include "support/calendar_date.h"
#include "support/errors.h"
#include "support/ids.h"
#include "support/money.h"
#include "support/time.h"

namespace kalvix::store {

using support::InputError;
using support::Money;

namespace {

std::string row_text(std::size_t n, const char* text) { return fmt::format("Row {}: {}", n, text); }

// The credit earned by the first `units` paid units of a batch returned, to the paisa. A return
// is credited the difference between this figure after it and before it, so a batch returned in
// parts is credited, over all its returns, what returning its paid units at once would be.
Money credit_for(const Batch& batch, std::int64_t units) {
  return support::supplier_return_credit(
      units, support::supplier_unit_cost(batch.purchase_price, batch.supplier_discount_percentage),
      batch.gst_percent);
}

}  // namespace

records::SavePurchaseResult apply_receipt(db::Connection& conn, const ReceiptInput& in) {
  if (in.invoice_number.empty()) throw InputError("Invoice number is required.");
  if (in.lines.empty()) throw InputError("Add at least one line item.");
  // Dates are stored as text and read back as dates by the stock screens, so a malformed one
  // is refused here rather than left to break those reads later.
  if (!support::is_calendar_date(in.invoice_date)) {
    throw InputError("Invoice date must be a date in YYYY-MM-DD form.");
  }
  if (in.received_date && !support::is_calendar_date(*in.received_date)) {
    throw InputError("Received date must be a date in YYYY-MM-DD form.");
  }
  // The invoice's figures are what every later balance is reckoned from; a negative one would
  // make any payment at all an overpayment, and one between paise a balance no payment settles.
  if (in.total_amount < Money()) throw InputError("Total amount cannot be negative.");
  if (in.discount < Money()) throw InputError("Discount cannot be negative.");
  if (in.tax_amount < Money()) throw InputError("Tax amount cannot be negative.");
  for (Money amount : {in.total_amount, in.discount, in.tax_amount}) {
    if (!amount.whole_paise()) {
      throw InputError("The invoice's total, discount and tax must be whole paise.");
    }
  }

  // Drawn on the receipt's own transaction: a receipt that fails returns its number.
  const std::string grn_number = store::next_document_number(conn, "GRN");
  NewPurchase head;
  head.id = support::new_id();
  head.grn_number = grn_number;
  head.supplier_id = in.supplier_id;
  head.invoice_number = in.invoice_number;
  head.invoice_date = in.invoice_date;
  head.received_date = in.received_date;
  head.notes = in.notes;
  head.total_amount = in.total_amount;
  head.discount = in.discount;
  head.tax_amount = in.tax_amount;
  head.created_by = in.created_by;
  insert_purchase(conn, head);

  const std::string now = support::now_iso();
  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    const ReceiptLineInput& l = in.lines[i];
    const std::size_t n = i + 1;
    if (l.quantity < 1) throw InputError(row_text(n, "quantity must be greater than 0."));
    // A negative free quantity would silently lower the new batch's stock.
    if (l.free_quantity < 0) throw InputError(row_text(n, "free quantity cannot be negative."));
    if (!support::is_calendar_date(l.expiry_date)) {
      throw InputError(row_text(n, "expiry date must be a date in YYYY-MM-DD form."));
    }
    if (l.manufacture_date && !support::is_calendar_date(*l.manufacture_date)) {
      throw InputError(row_text(n, "manufacture date must be a date in YYYY-MM-DD form."));
    }
    if (l.purchase_price < Money() || l.mrp < Money() || l.sale_price.value_or(Money()) < Money()) {
      throw InputError(row_text(n, "prices and MRP cannot be negative."));
    }
    if (!(l.gst_percent >= 0 && l.gst_percent <= 100)) {
      throw InputError(row_text(n, "GST must be between 0 and 100 percent."));
    }
    if (!(l.supplier_discount_percentage >= 0 && l.supplier_discount_percentage <= 100)) {
      throw InputError(row_text(n, "supplier discount must be between 0 and 100 percent."));
    }
    const auto stored_pack = active_product_pack_size(conn, l.product_id);
    if (!stored_pack) {
      throw InputError(row_text(n, "this product has been archived or no longer exists."));
    }
    const std::int64_t pack = std::max<std::int64_t>(*stored_pack, 1);
    std::int64_t units = 0, free_units = 0, stock = 0;
    if (__builtin_mul_overflow(l.quantity, pack, &units) || units > kMaxBatchUnits) {
      throw InputError(row_text(n, "quantity is too large."));
    }
    // The batch's stock is the sum of both, so that sum must fit as well.
    if (__builtin_mul_overflow(l.free_quantity, pack, &free_units) ||
        __builtin_add_overflow(units, free_units, &stock) || stock > kMaxBatchUnits) {
      throw InputError(row_text(n, "free quantity is too large."));
    }
    // What the line costs, a stored amount: to the paisa.
    const Money line_total = l.purchase_price.times(static_cast<double>(l.quantity)).to_paisa();
    NewBatch b;
    b.id = support::new_id();
    b.purchase_id = head.id;
    b.line_number = static_cast<std::int64_t>(n);
    b.product_id = l.product_id;
    b.batch_number = l.batch_number;
    b.expiry_date = l.expiry_date;
    b.manufacture_date = l.manufacture_date;
    b.quantity = units;
    b.free_quantity = free_units;
    const auto per_unit = [&](Money pack_price) {
      return pack_price.rupees() / static_cast<double>(pack);
    };
    b.purchase_price = per_unit(l.purchase_price);
    b.mrp = per_unit(l.mrp);
    // No sale price of its own: the batch keeps none and sells at its MRP.
    if (l.sale_price) b.sale_price = per_unit(*l.sale_price);
    b.gst_percent = l.gst_percent;
    b.supplier_discount_percentage = l.supplier_discount_percentage;
    b.line_total = line_total;
    insert_batch(conn, b);
    std::optional<double> sale_price;
    if (l.sale_price) sale_price = l.sale_price->rupees();
    if (!record_received_prices(conn, l.product_id, l.purchase_price.rupees(), l.mrp.rupees(),
                                sale_price, l.gst_percent, now)) {
      throw InputError(row_text(n, "this product has been archived and cannot be received."));
    }
  }
  return {head.id, grn_number};
}

records::PurchaseReturnResult apply_purchase_return(db::Connection& conn,
                                                    const PurchaseReturnInput& in) {
  if (in.lines.empty()) throw InputError("Select at least one return item.");
  const auto head = find_purchase_head(conn, in.purchase_id);
  if (!head) throw db::DbError(db::kNoRowsText);
  if (!head->supplier_id) throw InputError("Returns require a supplier-linked purchase.");
  if (head->is_void) throw InputError("This GRN has been voided and its stock cannot be returned.");
  const std::string return_number = store::next_document_number(conn, "PRT");
  const auto returned_before = returned_units_by_batch(conn, in.purchase_id);

  // Every line is checked before anything is written; lines naming one batch are added up, so
  // together they can take neither more than the batch holds nor more than the GRN received.
  struct BatchUse {
    Batch batch;
    std::int64_t before = 0;  // units returned by earlier returns
    std::int64_t taken = 0;   // units this return takes
  };
  std::map<std::string, BatchUse> batches;
  std::vector<NewReturnLine> lines;
  Money total;
  for (const auto& r : in.lines) {
    auto found = batches.find(r.batch_id);
    if (found == batches.end()) {
      auto batch = find_batch(conn, r.batch_id);
      if (!batch) throw db::DbError(db::kNoRowsText);
      if (batch->purchase_id != in.purchase_id) {
        throw InputError("Return items must be batches of this GRN.");
      }
      const auto before = returned_before.find(r.batch_id);
      found =
          batches
              .emplace(r.batch_id,
                       BatchUse{*batch, before == returned_before.end() ? 0 : before->second, 0})
              .first;
    }
    BatchUse& use = found->second;
    std::int64_t taken = 0;
    if (r.quantity < 1 || __builtin_add_overflow(use.taken, r.quantity, &taken) ||
        taken > use.batch.current_quantity) {
      throw InputError("Return quantity exceeds current stock.");
    }
    if (taken + use.before > use.batch.quantity + use.batch.free_quantity) {
      throw InputError("Return quantity exceeds the quantity received on this GRN.");
    }
    // Paid units go back first; what comes back beyond them was free.
    const std::int64_t credited_before = std::min(use.batch.quantity, use.before + use.taken);
    const std::int64_t credited_after = std::min(use.batch.quantity, use.before + taken);
    use.taken = taken;

    NewReturnLine line;
    line.id = support::new_id();
    line.batch_id = r.batch_id;
    line.quantity = r.quantity;
    line.unit_cost = support::supplier_unit_cost(use.batch.purchase_price,
                                                 use.batch.supplier_discount_percentage);
    line.gst_percent = use.batch.gst_percent;
    line.line_total =
        credit_for(use.batch, credited_after) - credit_for(use.batch, credited_before);
    total += line.line_total;
    lines.push_back(std::move(line));
  }

  const std::string return_id = support::new_id();
  insert_purchase_return(conn, return_id, return_number, in.purchase_id, in.remarks, total,
                         in.created_by);
  for (const auto& line : lines) {
    insert_purchase_return_line(conn, return_id, line);
    change_batch_stock(conn, line.batch_id, -line.quantity);
  }
  const std::string credit_id = support::new_id();
  insert_credit(conn, credit_id, *head->supplier_id, return_number, total);
  return {return_id, return_number, total.rupees(), credit_id};
}

}  // namespace kalvix::store
