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

// The tests of the period beside the same billing figures as a reception section.
struct DiagnosticsSection : ReceptionBillingSection {
  std::int64_t test_count = 0;
  std::int64_t cancelled_test_count = 0;
  std::int64_t unbilled_test_count = 0;          // live tests of the period that have no bill
  std::vector<TemplateCount> tests_by_template;  // largest count first
};

DiagnosticsSection diagnostics_section(db::Connection& conn, DiagnosticOrders orders,
                                       const std::string& date_from, const std::string& date_to);

}  // namespace kalvix::store
