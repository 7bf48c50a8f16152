#include "store/sale_writes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "store/batches.h"
#include "store/document_numbers.h"
#include "store/sale_batches.h"
#include "store/sales.h"
#include "support/errors.h"
#include "support/ids.h"
#include "support/sale_return_money.h"
#include "support/time.h"

namespace kalvix::store {

using support::Money;

namespace {

constexpr const char* kBillPrefix = "PRM";
constexpr const char* kReturnPrefix = "SRT";

// A sum of amounts, refused once it leaves the range money reckons in (many lines of huge
// amounts would otherwise overflow).
void add_amount(Money& sum, Money amount) {
  std::int64_t total = 0;
  if (__builtin_add_overflow(sum.micros(), amount.micros(), &total) ||
      !support::money_in_range(static_cast<double>(total) / support::kMicrosPerUnit)) {
    throw support::InputError(support::money_range_text());
  }
  sum = Money::from_micros(total);
}

// The money rules of a bill as sent, whatever sent it; answers what was paid.
Money checked_sale_money(const SaleInput& in) {
  using support::InputError;
  if (!in.gross_amount.whole_paise() || !in.discount_amount.whole_paise() ||
      !in.tax_amount.whole_paise() || !in.net_amount.whole_paise()) {
    throw InputError("The bill's amounts must be whole paise.");
  }
  if (in.gross_amount < Money() || in.tax_amount < Money() || in.net_amount < Money()) {
    throw InputError("The bill's gross, tax and net amounts cannot be negative.");
  }
  if (in.discount_amount < Money()) throw InputError("The bill's discount cannot be negative.");
  if (in.discount_amount > in.gross_amount + in.tax_amount) {
    throw InputError("The bill's discount cannot be more than its total.");
  }
  Money lines_gross, lines_tax;
  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    const SaleLineInput& l = in.lines[i];
    if (!l.tax_amount.whole_paise() || !l.line_total.whole_paise()) {
      throw InputError(fmt::format("Line {}: its tax and total must be whole paise.", i + 1));
    }
    if (l.unit_price < Money() || l.tax_amount < Money() || l.line_total < Money()) {
      throw InputError(fmt::format("Line {}: price, tax and total cannot be negative.", i + 1));
    }
    if (!(l.gst_percent >= 0 && l.gst_percent <= 100)) {
      throw InputError(fmt::format("Line {}: GST must be between 0 and 100 percent.", i + 1));
    }
    add_amount(lines_gross, l.line_total - l.tax_amount);
    add_amount(lines_tax, l.tax_amount);
  }
  const auto differs = [](Money a, Money b) { return abs(a - b) > support::kOnePaisa; };
  if (differs(in.gross_amount, lines_gross) || differs(in.tax_amount, lines_tax) ||
      differs(in.net_amount, in.gross_amount + in.tax_amount - in.discount_amount)) {
    throw InputError(fmt::format(
        "The bill's totals do not add up to its lines: gross {}, tax {} and net {} were sent for "
        "lines of {} before tax and {} tax.",
        support::format_amount(in.gross_amount), support::format_amount(in.tax_amount),
        support::format_amount(in.net_amount), support::format_amount(lines_gross),
        support::format_amount(lines_tax)));
  }
  // The cash rounding takes off less than a rupee, and it is part of the discount sent.
  const Money round_off = in.round_off_amount;
  if (round_off < Money() || round_off >= support::kOneRupee || round_off > in.discount_amount) {
    throw support::InputError(
        "The cash round-off must be at least 0, under one rupee and within the discount.");
  }
  Money paid;
  for (const auto& p : in.payments) {
    // A negative receipt would be counted as money taken in the collections of the day.
    if (p.amount < Money()) throw InputError("A payment amount cannot be negative.");
    if (!p.amount.whole_paise()) throw InputError("A payment amount must be whole paise.");
    add_amount(paid, p.amount);
  }
  // Change handed back is not a receipt: what is kept is at most the bill, give or take the
  // paisa of rounding.
  if (paid > in.net_amount + support::kSettleTolerance) {
    throw InputError(fmt::format("The amount paid ({}) is more than the bill's net amount ({}).",
                                 support::format_amount(paid),
                                 support::format_amount(in.net_amount)));
  }
  return paid;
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
  const Money paid = checked_sale_money(in);

  NewSale sale;
  sale.id = support::new_id();
  sale.patient_id = in.patient_id;
  sale.doctor_id = in.doctor_id;
  sale.doctor_name = in.doctor_name;
  sale.gross_amount = in.gross_amount;
  sale.discount_amount = in.discount_amount;
  sale.round_off_amount = in.round_off_amount;
  sale.tax_amount = in.tax_amount;
  sale.net_amount = in.net_amount;
  sale.amount_paid = paid;
  sale.payment_status = support::payment_status(paid, in.net_amount);
  sale.created_by = in.created_by;
  // A number already carried by a bill (an imported legacy bill shaped like a counter number) is
  // passed over by the numbering itself, so the sale never fails on one.
  sale.bill_number = store::next_document_number(conn, kBillPrefix);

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
    item.unit_price = l.unit_price.rupees();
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
    money_lines.push_back({l.quantity, Money::from_rupees(l.line_total), l.returned});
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
    entries.push_back({index, l.quantity});
  }
  const support::ReturnMoney money = support::return_money(
      {bill->net_amount, bill->amount_paid, bill->returned_total}, money_lines, entries);

  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    const SaleReturnLineInput& l = in.lines[i];
    const SaleLine& line = lines[entries[i].line];
    // The units come back at the price and rate they were sold at.
    insert_sale_return_item(conn, {support::new_id(), ret.id, l.sale_item_id, l.quantity,
                                   line.unit_price, line.gst_percent, money.values[i]});
    change_batch_stock(conn, line.purchase_item_id, l.quantity);
  }
  // The refund is the money handed back; the rest of the goods' value lowered what is owed.
  set_sale_return_refund(conn, ret.id, money.refund);
  set_sale_payment_state(conn, in.sale_id, money.paid_after, money.status);
  return {ret.id, ret.return_number, money.refund};
}

void apply_sale_void(db::Connection& conn, const std::string& sale_id, const std::string& reason) {
  if (reason.empty()) throw support::InputError("A void reason is required.");
  const auto bill = find_sale_money(conn, sale_id);
  if (!bill) throw db::DbError(db::kNoRowsText);
  if (bill->bill_status == "cancelled") {
    throw support::InputError("This bill has already been voided.");
  }
  // An imported history bill never took its units off stock, so its void gives none back.
  if (!bill->legacy_import) {
    for (const auto& line : list_sale_lines(conn, sale_id)) {
      const std::int64_t out = line.quantity - line.returned;
      if (out >= 1) change_batch_stock(conn, line.purchase_item_id, out);
    }
  }
  void_sale_payments(conn, sale_id);
  cancel_sale(conn, sale_id, reason, support::now_iso());
}

}  // namespace kalvix::store
