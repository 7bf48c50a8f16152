// The diagnostics period report's figures for one modality (lab tests, X-ray or USG studies):
// tests by the order date of their rows, bills by the order date of their first row, income and
// refunds by the payment date. Amounts in millionths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "store/reception_report.h"
#include "support/money.h"

namespace kalvix::store {

enum class DiagnosticOrders { Lab, Xray, Usg };

struct TemplateCount {
  std::string template_name;
  std::int64_t count = 0;
};

struct DiagnosticsSection {
  std::int64_t test_count = 0;
  std::int64_t cancelled_test_count = 0;
  std::vector<TemplateCount> tests_by_template;  // largest count first
  std::int64_t bill_count = 0;
  support::Micros gross_billed = 0;  // Σ net amount of live bills
  support::Micros discount_given = 0;
  support::Micros total_income = 0;
  std::vector<PaymentModeIncome> income_by_mode;  // largest first
  support::Micros outstanding_amount = 0;
  std::int64_t voided_bill_count = 0;
  support::Micros voided_bill_amount = 0;
  support::Micros refunded_amount = 0;
  support::Micros refunded_prior_bills_amount = 0;
};

DiagnosticsSection diagnostics_section(db::Connection& conn, DiagnosticOrders orders,
                                       const std::string& date_from, const std::string& date_to);

}  // namespace kalvix::store
