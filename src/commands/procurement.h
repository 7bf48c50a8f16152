// Procurement: goods receipt into batches with its product lookup and batch matching, the
// purchase list, detail and void, supplier payments, supplier credits and purchase returns.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// save_purchase, search_products_for_grn, quick_create_product_for_grn,
// list_product_item_types, list_product_batches, list_purchases, get_purchase_detail,
// void_purchase, list_payment_modes, get_purchase_payment_detail, record_supplier_payment,
// list_supplier_credits, apply_credit_to_purchase, record_credit_cash_refund,
// get_purchase_for_return, save_purchase_return
void register_procurement_commands(app::Registry& registry);

}  // namespace kalvix::commands
