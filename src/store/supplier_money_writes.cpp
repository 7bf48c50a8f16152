/*
 * Settles supplier money in three ways that share one shape: read the current figures, throw
 * before anything is written if a check fails, then insert the settlement row. The two credit
 * paths follow that insert with a second write that lowers the credit's remainder. No transaction
 * is opened here, so the caller's must cover both writes, or a failure between them would leave
 * the row without the deduction.
 */
#include "store/supplier_money_writes.h"

#include "records/purchase.h"
#include "store/purchases.h"
#include "store/supplier_money.h"
#include "support/errors.h"
#include "support/ids.h"
#include "support/periods.h"

namespace kalvix::store {

using support::InputError;
using support::Money;

namespace {

// Whether a payment, or a credit applied or refunded, is above 0 and at most `limit` (a balance
// or a credit's remainder) plus a paisa.
bool settles_within(Money amount, Money limit) {
  // The upper bound is inclusive: against a limit of 100.00, 100.01 passes and 100.02 does not.
  return amount > Money() && amount <= limit + support::kSettleTolerance;
}

// The GRN a settlement is made on: a live one with something still owed on it.
records::PurchaseSummary open_purchase(db::Connection& conn, const std::string& purchase_id) {
  auto summary = find_purchase_summary(conn, purchase_id);
  if (!summary) throw InputError(kPurchaseNotFoundText);
  if (summary->is_void) {
    throw InputError("This GRN has been voided and cannot take payments or credits.");
  }
  // Needed besides the amount check, since a balance of 0 plus the tolerance would still admit a
  // payment of one paisa.
  if (is_fully_paid(*summary)) throw InputError("This GRN is already fully paid.");
  return *summary;
}

CreditState existing_credit(db::Connection& conn, const std::string& credit_id) {
  auto credit = find_credit(conn, credit_id);
  if (!credit) throw db::DbError(db::kNoRowsText);
  return *credit;
}

}  // namespace

void apply_supplier_payment(db::Connection& conn, const SupplierPaymentInput& in) {
  const records::PurchaseSummary summary = open_purchase(conn, in.purchase_id);
  if (!settles_within(in.amount, summary.balance_money)) {
    throw InputError("Invalid payment amount.");
  }
  NewPayment p;
  p.id = support::new_id();
  p.purchase_id = in.purchase_id;
  p.payment_mode_id = in.payment_mode_id;
  p.payment_mode_name = in.payment_mode_name;
  p.amount = in.amount;
  p.reference_number = in.reference_number;
  // A payment saved without a date was made today, on the clinic's own calendar.
  p.payment_date =
      in.payment_date ? *in.payment_date : support::format_date(support::local_today());
  p.notes = in.notes;
  p.created_by = in.created_by;
  insert_payment(conn, p);
}

void apply_supplier_credit(db::Connection& conn, const SupplierCreditUseInput& in) {
  const CreditState credit = existing_credit(conn, in.credit_id);
  const records::PurchaseSummary summary = open_purchase(conn, in.purchase_id);
  // A GRN without a supplier matches no credit; the empty case is tested first so the optional is
  // never dereferenced unset.
  if (!summary.supplier_id || *summary.supplier_id != credit.supplier_id) {
    throw InputError("This credit belongs to another supplier.");
  }
  // Both limits must hold: with 50 left on the credit and 30 owed, 40 passes the first test and
  // fails the second.
  if (!settles_within(in.amount, credit.remaining) ||
      !settles_within(in.amount, summary.balance_money)) {
    throw InputError("Invalid credit amount.");
  }
  insert_credit_application(conn, support::new_id(), in.credit_id, in.purchase_id, in.amount,
                            in.settled_by);
  spend_credit(conn, in.credit_id, in.amount, "used");
}

void apply_supplier_credit_refund(db::Connection& conn, const SupplierCreditRefundInput& in) {
  const CreditState credit = existing_credit(conn, in.credit_id);
  // No GRN is involved in a refund, so the credit's remainder is the only limit.
  if (!settles_within(in.amount, credit.remaining)) throw InputError("Invalid refund amount.");
  insert_credit_refund(conn, support::new_id(), in.credit_id, in.amount, in.notes, in.settled_by);
  spend_credit(conn, in.credit_id, in.amount, "refunded");
}

}  // namespace kalvix::store
