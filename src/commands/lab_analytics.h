// The diagnostics period report: lab tests, X-ray and USG studies, their bills, income,
// outstanding amounts, voids and refunds for one report period.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// get_lab_period_report.
void register_lab_analytics_commands(app::Registry& registry);

}  // namespace kalvix::commands
