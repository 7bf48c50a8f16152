// The pharmacy's product catalogue and its orders placed with suppliers.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// save_product_catalog, list_products_catalog, find_product_replacements,
// search_catalog_facets, log_supplier_dispatch, list_supplier_orders, mark_order_as_received,
// delete_supplier_order.
void register_pharmacy_catalog_commands(app::Registry& registry);

}  // namespace kalvix::commands
