// Inventory: products with their stock, one product's batches, the archive and stock settings
// of a product, storage locations, and the audited edits of one batch.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// list_inventory_products, get_inventory_product_detail, archive_inventory_product,
// update_product_stock_settings, list_storage_locations, adjust_batch_stock,
// expire_batch_stock, update_batch_sale_price, update_batch_storage_location
void register_inventory_commands(app::Registry& registry);

}  // namespace kalvix::commands
