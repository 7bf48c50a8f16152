// Stock by product: each active product with aggregates over its live (non-archived) batches,
// one product's batches, and the storage locations batches can point to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/inventory.h"

namespace kalvix::store {

// Active products by name (letter case ignored), narrowed by a LIKE pattern over name,
// molecule, manufacturer and item type when given. "Today" is the database's UTC date.
std::vector<records::InventoryProductRow> list_inventory_products(
    db::Connection& conn, const std::optional<std::string>& pattern);
// The same row for one active product.
std::optional<records::InventoryProductRow> find_inventory_product(db::Connection& conn,
                                                                  const std::string& product_id);

// The product's live batches, stock or not, earliest expiry first. Throws DbError naming the
// batch when a stored expiry is not a date (like any value the database cannot give as read).
std::vector<records::InventoryBatchRow> list_inventory_batches(db::Connection& conn,
                                                               const std::string& product_id);

std::vector<records::StorageLocationRow> list_storage_locations(db::Connection& conn);

}  // namespace kalvix::store
