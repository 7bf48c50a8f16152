// What procurement reads and writes of the product catalogue (`products`) beyond the
// catalogue's own functions (store/products.h): the goods-receipt product search, the per-pack
// prices a receipt records, and the inventory's archive and stock settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/grn_product.h"

namespace kalvix::store {

// Active products whose name matches the LIKE pattern, by name, at most `limit`.
std::vector<records::ProductForGrn> search_products_for_grn(db::Connection& conn,
                                                            const std::string& pattern, int limit);

// The stored pack size of an active product; none when it is archived or unknown.
std::optional<std::int64_t> active_product_pack_size(db::Connection& conn,
                                                     const std::string& product_id);

// Each write below moves the product's change stamp on from the time given (see
// store/change_stamps.h), so a form's copy loaded before it is refused rather than written over it.

// Records a receipt's per-pack prices and GST rate on an active product; false when the
// product is archived or unknown.
bool record_received_prices(db::Connection& conn, const std::string& product_id,
                            double purchase_price, double mrp, std::optional<double> sale_price,
                            double gst_percent, const std::string& updated_at);

// Archives an active product; false when it is archived already or unknown.
bool archive_product(db::Connection& conn, const std::string& product_id,
                     const std::string& archived_at);

void update_product_stock_settings(db::Connection& conn, const std::string& product_id,
                                   std::int64_t minimum_stock,
                                   std::optional<std::int64_t> reorder_quantity,
                                   const std::string& updated_at);

}  // namespace kalvix::store
