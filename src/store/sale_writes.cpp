#include "store/sale_writes.h"

#include <fmt/format.h>

#include <algorithm>

#include "store/batches.h"
#include "store/document_numbers.h"
#include "store/sale_batches.h"
#include "store/sales.h"
#include "support/errors.h"
#include "support/ids.h"
#include "support/sale_return_money.h"

namespace kalvix::store {

using support::from_micros;
using support::Micros;
using support::to_micros;

namespace {

constexpr const char* kBillPrefix = "PRM";
constexpr const char* kReturnPrefix = "SRT";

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

  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    const SaleLineInput& l = in.lines[i];
    // Read inside the transaction, after the earlier lines of this bill took their units.
    const BatchForSale batch = get_batch_for_sale(conn, l.batch_id);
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
  if (!bill) throw db::DbError(db::kNoRowsText);

  // Every line of the bill with the units already back: the return of the bill's last units takes
  // the paise its lines' shares rounded away.
  const std::vector<SaleLine> lines = list_sale_lines(conn, in.sale_id);
  std::vector<support::ReturnBillLine> money_lines;
  for (const auto& l : lines) {
    money_lines.push_back(
        {l.quantity, to_micros(l.line_total), l.returned, l.unit_price, l.gst_percent});
  }
  std::vector<support::ReturnEntry> entries;
  std::vector<std::int64_t> back;
  for (const auto& l : lines) back.push_back(l.returned);
  for (const auto& l : in.lines) {
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const SaleLine& s) { return s.id == l.sale_item_id; });
    if (at == lines.end()) throw db::DbError(db::kNoRowsText);
    const auto index = static_cast<std::size_t>(at - lines.begin());
    // Two entries for one bill line are checked together against what is left of it.
    if (l.quantity < 1 || l.quantity > at->quantity - back[index]) {
      throw support::InputError("Return quantity exceeds remaining sold quantity.");
    }
    back[index] += l.quantity;
    entries.push_back({index, l.quantity, l.unit_price});
  }
  const support::ReturnMoney money = support::return_money(
      {bill->net_amount, bill->amount_paid, bill->returned_total}, money_lines, entries);

  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    const SaleReturnLineInput& l = in.lines[i];
    const SaleLine& line = lines[entries[i].line];
    // The line keeps the rate it was sold at, whatever rate the screen worked out.
    insert_sale_return_item(conn, {support::new_id(), ret.id, l.sale_item_id, l.quantity,
                                   l.unit_price, line.gst_percent, from_micros(money.values[i])});
    change_batch_stock(conn, line.purchase_item_id, l.quantity);
  }
  // The refund is the money handed back; the rest of the goods' value lowered what is owed.
  set_sale_return_refund(conn, ret.id, from_micros(money.refund));
  set_sale_payment_state(conn, in.sale_id, from_micros(money.paid_after), money.status);
  return {ret.id, ret.return_number, money.refund};
}

}  // namespace kalvix::store
