// The pharmacy's point-of-sale bills: saving a bill against batches, customer returns, voids,
// the product and batch lookup while a bill is built, and the sales list and bill detail.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// save_sale, save_sale_return, get_sale_for_return, void_sale, get_product_for_billing,
// get_product_batches, get_patient_deposits_for_billing, list_sales, get_sale_detail.
void register_pharmacy_sales_commands(app::Registry& registry);

}  // namespace kalvix::commands
