// The reception period report's figures: one SQL aggregate per figure over the reception tables,
// bounded by calendar dates (the installation's own day of each stored instant, both ends
// included).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/money.h"

namespace kalvix::store {

struct PaymentModeIncome {
  std::string payment_mode;
  support::Money amount;
};

// Amounts in millionths; the caller turns them into rupees. The diagnostics report's sections
// hold the same ten figures.
struct ReceptionBillingSection {
  std::int64_t bill_count = 0;
  support::Money gross_billed;  // Σ net amount of live bills
  support::Money discount_given;
  support::Money total_income;
  std::vector<PaymentModeIncome> income_by_mode;  // largest first
  support::Money outstanding_amount;
  std::int64_t voided_bill_count = 0;
  support::Money voided_bill_amount;
  support::Money refunded_amount;
  support::Money refunded_prior_bills_amount;
};

// Both reports read their bills and payments with queries of the same columns:
// bills: live count, gross, discount, outstanding, void count, void amount;
void read_bill_totals(const db::Row& bills, ReceptionBillingSection& s);
// payments, one row per mode: mode, total, refunds on void bills, of which on earlier bills.
void add_payment_mode_row(const db::Row& row, ReceptionBillingSection& s);

struct ReceptionCounts {
  std::int64_t op_visit_count = 0;
  std::int64_t op_visit_cancelled_count = 0;
  std::int64_t ip_admission_count = 0;
  std::int64_t ip_discharge_count = 0;
};

ReceptionCounts reception_counts(db::Connection& conn, const std::string& date_from,
                                 const std::string& date_to);
ReceptionBillingSection billing_section(db::Connection& conn, const std::string& source_type,
                                        const std::string& date_from, const std::string& date_to);

}  // namespace kalvix::store
