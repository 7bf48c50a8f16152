#include "store/sale_writes.h"

#include <fmt/format.h>

#include <algorithm>

#include "store/batches.h"
#include "store/document_numbers.h"
#include "store/sale_batches.h"
#include "store/sales.h"
#include "support/errors.h"
#include "support/ids.h"

namespace kalvix::store {

using support::from_micros;
using support::kPharmacyTolerance;
using support::Micros;
using support::to_micros;

namespace {

constexpr const char* kBillPrefix = "PRM";
constexpr const char* kReturnPrefix = "SRT";

// The refund of `units` of a bill line at the price sent, reckoned as the sale line was.
Micros return_value(std::int64_t units, const SaleReturnLineInput& l) {
  return support::sale_line_money(units, l.unit_price, l.gst_percent).total;
}

// What the customer paid for `units` of a line: the line's share of the bill's net amount (after
// the bill's discount, cash rounding and shortfall), to the paisa.
Micros paid_share(const SaleMoney& bill, const SaleLine& line, std::int64_t units) {
  const long double share =
      static_cast<long double>(to_micros(line.line_total)) *
      static_cast<long double>(bill.net_amount) / static_cast<long double>(bill.lines_total) *
      static_cast<long double>(units) / static_cast<long double>(line.quantity);
  return support::round_to_paisa(static_cast<Micros>(share + (share < 0 ? -0.5L : 0.5L)));
}

// "DD/MM/YYYY" of a "YYYY-MM-DD" day.
std::string day_first(const std::string& day) {
  return fmt::format("{}/{}/{}", day.substr(8, 2), day.substr(5, 2), day.substr(0, 4));
}

// A line may not sell from a batch that expired before the bill's day, nor from a batch whose
// GRN was voided (its receipt is cancelled; a purchase return refuses it for the same reason).
void refuse_unsellable_batch(std::size_t line, const BatchForSale& batch,
                             const std::string& bill_day) {
  if (batch.voided_receipt) {
    throw support::InputError(
        fmt::format("Line {} ({}, batch {}) was received on a voided GRN and cannot be sold.", line,
                    batch.product_name, batch.batch_number));
  }
  if (batch.expiry_day && *batch.expiry_day < bill_day) {
    throw support::InputError(fmt::format("Line {} ({}, batch {}) expired on {}.", line,
                                          batch.product_name, batch.batch_number,
                                          day_first(*batch.expiry_day)));
  }
}

}  // namespace

SavedSale apply_sale(db::Connection& conn, const SaleInput& in) {
  if (in.lines.empty()) throw support::InputError("Cannot save a bill with no items");
  for (double amount : {in.gross_amount, in.discount_amount, in.tax_amount, in.net_amount}) {
    to_micros(amount);
  }
  Micros paid = 0;
  for (const auto& p : in.payments) {
    // A negative receipt would be counted as money taken in the collections of the day.
    if (p.amount < 0) throw support::InputError("A payment amount cannot be negative.");
    paid += to_micros(p.amount);
  }
  for (const auto& l : in.lines) {
    for (double amount : {l.unit_price, l.tax_amount, l.line_total}) to_micros(amount);
  }

  NewSale sale;
  sale.id = support::new_id();
  sale.patient_id = in.patient_id;
  sale.doctor_id = in.doctor_id;
  sale.doctor_name = in.doctor_name;
  sale.gross_amount = in.gross_amount;
  sale.discount_amount = in.discount_amount;
  sale.tax_amount = in.tax_amount;
  sale.net_amount = in.net_amount;
  sale.amount_paid = from_micros(paid);
  sale.payment_status = support::payment_status(paid, to_micros(in.net_amount));
  sale.created_by = in.created_by;
  // Numbers already carried by a bill (an imported legacy bill shaped like a counter number)
  // are skipped, so the sale never fails on them.
  do {
    sale.bill_number = store::next_document_number(conn, kBillPrefix);
  } while (bill_number_taken(conn, sale.bill_number));

  std::optional<PatientSnapshot> patient;
  if (in.patient_id) patient = find_patient_snapshot(conn, *in.patient_id);
  if (patient) {
    sale.patient_name = patient->name;
    sale.phone = patient->phone;
  }
  if (in.mrn_override) {
    sale.mrn = in.mrn_override;
  } else if (patient) {
    sale.mrn = patient->mrn;
  }
  insert_sale(conn, sale);
  // A batch sells through the last day of its expiry, counted on the bill's own local day.
  const std::string bill_day = sale_local_day(conn, sale.id);

  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    const SaleLineInput& l = in.lines[i];
    // Read inside the transaction, after the earlier lines of this bill took their units.
    const BatchForSale batch = get_batch_for_sale(conn, l.batch_id);
    refuse_unsellable_batch(i + 1, batch, bill_day);
    if (l.quantity < 1 || l.quantity > batch.stock) {
      throw support::InputError(
          fmt::format("Insufficient stock for batch {}.", batch.batch_number));
    }
    if (support::line_above_mrp(l.quantity, l.unit_price, l.gst_percent, l.line_total, batch.mrp)) {
      throw support::InputError(fmt::format(
          "Line {} ({}, batch {}) is priced above its MRP of {} a unit, tax included.", i + 1,
          batch.product_name, batch.batch_number, support::format_amount(batch.mrp)));
    }
    NewSaleItem item;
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
    insert_sale_item(conn, item);
    change_batch_stock(conn, l.batch_id, -l.quantity);
  }
  for (const auto& p : in.payments) {
    insert_sale_payment(conn, {support::new_id(), sale.id, p.payment_mode, p.amount, p.payer_name,
                               p.reference_number});
  }
  return {sale.id, sale.bill_number};
}

SavedSaleReturn apply_sale_return(db::Connection& conn, const SaleReturnInput& in) {
  if (in.lines.empty()) throw support::InputError("Select at least one return item.");
  const auto bill = find_sale_money(conn, in.sale_id);
  // A voided bill already had its units put back; taking a return on it would add them twice.
  if (bill && bill->bill_status == "cancelled") {
    throw support::InputError("This bill has been voided; its items cannot be returned.");
  }

  NewSaleReturn ret;
  ret.id = support::new_id();
  ret.return_number = store::next_document_number(conn, kReturnPrefix);
  ret.sale_id = in.sale_id;
  ret.remarks = in.remarks;
  ret.refund_mode = in.refund_mode;
  ret.refund_reference = in.refund_reference;
  ret.created_by = in.created_by;
  // A bill that does not exist fails here, on the foreign key of the return.
  insert_sale_return(conn, ret);

  Micros refund = 0;
  for (const auto& l : in.lines) {
    // The returned units read here include this return's own earlier lines, so two entries
    // for one bill line are checked together against what is left of it.
    const auto line = find_sale_line(conn, in.sale_id, l.sale_item_id);
    if (!line) throw db::DbError(db::kNoRowsText);
    if (l.quantity < 1 || l.quantity > line->quantity - line->returned) {
      throw support::InputError("Return quantity exceeds remaining sold quantity.");
    }
    // Reckoned over the units returned so far and after this return, so that the paise of a
    // line returned in parts add up to those of the whole line.
    const std::int64_t before = line->returned;
    const std::int64_t after = before + l.quantity;
    Micros value = return_value(after, l) - return_value(before, l);
    // Never more back than the customer paid for these units.
    if (bill && bill->lines_total > 0 && line->quantity > 0) {
      value = std::min(value, paid_share(*bill, *line, after) - paid_share(*bill, *line, before));
    }
    value = std::max<Micros>(value, 0);
    refund += value;
    insert_sale_return_item(conn, {support::new_id(), ret.id, l.sale_item_id, l.quantity,
                                   l.unit_price, l.gst_percent, from_micros(value)});
    change_batch_stock(conn, line->purchase_item_id, l.quantity);
  }
  set_sale_return_refund(conn, ret.id, from_micros(refund));

  if (!bill) throw db::DbError(db::kNoRowsText);
  // What the customer keeps, at the price charged, after this return. Money goes back only
  // for what was paid beyond it; a bill still owed money stays pending, not refunded.
  const Micros kept = std::max<Micros>(bill->net_amount - bill->refunded_total - refund, 0);
  const Micros new_paid = std::min(bill->amount_paid, kept);
  std::string status;
  if (new_paid <= kPharmacyTolerance) {
    status = kept <= kPharmacyTolerance ? "refunded" : "pending";
  } else {
    status = support::payment_status(new_paid, bill->net_amount);
  }
  set_sale_payment_state(conn, in.sale_id, from_micros(new_paid), status);
  return {ret.id, ret.return_number, refund};
}

}  // namespace kalvix::store
