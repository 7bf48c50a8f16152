// Patient billing: invoices of visits and admissions (and standalone bills), the invoice list
// and detail, item suggestions, payments with the shortfall choice, and the void with refunds.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// create_invoice, list_invoices, get_invoice_detail, list_billing_item_suggestions,
// settle_invoice_payment, record_invoice_payment, void_invoice.
void register_billing_commands(app::Registry& registry);

}  // namespace kalvix::commands
