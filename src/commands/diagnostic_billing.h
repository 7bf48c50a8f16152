// The billing side of lab, USG and X-ray orders: taking a test or an unpaid order off the
// books, voiding a paid diagnostic bill with its refunds, and billing voided studies again.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// cancel_lab_test, cancel_lab_order, void_diagnostic_order, cancel_diagnostic_order,
// rebill_diagnostic_order.
void register_diagnostic_billing_commands(app::Registry& registry);

}  // namespace kalvix::commands
