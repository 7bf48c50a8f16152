// Lab orders: placing and billing an order, the work list, one test with its order, result
// entry and finalisation, and billing an order again after its bill was voided.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// order_lab_reports, order_lab_report, get_lab_report, list_lab_reports, save_lab_report_fields,
// save_lab_report_notes, finalize_lab_report, rebill_lab_order.
void register_lab_commands(app::Registry& registry);

}  // namespace kalvix::commands
