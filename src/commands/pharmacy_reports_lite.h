// The pharmacy's reports: stock value and expiry watch, purchases, financials, and the
// narcotics-movement and schedule-drug registers. Read only.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// get_inventory_report_lite, get_purchases_report_lite, get_pharmacy_financials_report,
// get_narcotics_movement_report, get_schedule_drug_report.
void register_pharmacy_reports_commands(app::Registry& registry);

}  // namespace kalvix::commands
