// Settling money with a supplier: a payment on a GRN, a supplier credit applied to a GRN, and a
// credit refunded in cash. Each amount is whole paise (the command takes it to the paisa as it is
// read, as the screen shows it) and may go at most a paisa beyond the balance or the credit's
// remainder it is held to (support::kSettleTolerance), so an amount shown rounded can be settled
// as shown. Applied to parsed inputs on the caller's connection inside the caller's transaction:
// the caller takes the write lock first (BEGIN IMMEDIATE), so the balance and the remainder are
// read under it and two settlements at once cannot both pass a check made against the same
// figure. Refusals are support::InputError with the texts below, except an unknown credit, which
// fails with db::kNoRowsText. The commands read their JSON into these inputs; tests may apply
// them directly.
#pragma once

#include <optional>
#include <string>

#include "db/database.h"
#include "support/money.h"

namespace kalvix::store {

struct SupplierPaymentInput {
  std::string purchase_id;
  std::string payment_mode_id;    // as sent
  std::string payment_mode_name;  // the mode's name, or the id when it names no mode
  support::Money amount;          // whole paise
  std::optional<std::string> reference_number;
  std::optional<std::string> payment_date;  // a calendar day; none: today on the local calendar
  std::optional<std::string> notes;
  std::optional<std::string> created_by;
};

// Records a payment on a GRN. Refuses, in this order: an unknown GRN or an opening-stock receipt
// ("Purchase not found."), a voided GRN ("This GRN has been voided and cannot take payments or
// credits."), one already paid within 0.009 ("This GRN is already fully paid.") and an amount
// not above 0 or above the balance by more than a paisa ("Invalid payment amount.").
void apply_supplier_payment(db::Connection& conn, const SupplierPaymentInput& input);

struct SupplierCreditUseInput {
  std::string credit_id;
  std::string purchase_id;
  support::Money amount;  // whole paise
  std::optional<std::string> settled_by;
};

// Applies part of a supplier credit to a GRN of the same supplier and takes it off the credit's
// remainder. Refuses an unknown credit (db::kNoRowsText), then the GRN as a payment does, then a
// GRN of another supplier ("This credit belongs to another supplier.") and an amount not above 0
// or above the remainder or the balance by more than a paisa ("Invalid credit amount.").
void apply_supplier_credit(db::Connection& conn, const SupplierCreditUseInput& input);

struct SupplierCreditRefundInput {
  std::string credit_id;
  support::Money amount;  // whole paise
  std::optional<std::string> notes;
  std::optional<std::string> settled_by;
};

// Records the supplier paying part of a credit back in cash and takes it off the remainder.
// Refuses an unknown credit (db::kNoRowsText) and an amount not above 0 or above the remainder
// by more than a paisa ("Invalid refund amount.").
void apply_supplier_credit_refund(db::Connection& conn, const SupplierCreditRefundInput& input);

}  // namespace kalvix::store
