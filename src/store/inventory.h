// Stock by product: each active product with aggregates over its live (non-archived) batches,
// one product's batches, and the storage locations batches can point to.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/inventory.h"

namespace kalvix::store {

// Active products by name (letter case ignored), narrowed by a LIKE pattern over name,
// molecule, manufacturer and item type when given. "Today" is the database's UTC date.
// Each in turn; the record is reused from row to row.
using InventoryProductVisitor = std::function<void(const records::InventoryProductRow&)>;
void for_each_inventory_product(db::Connection& conn, const std::optional<std::string>& pattern,
                                const InventoryProductVisitor& fn);
// The same row for one active product.
std::optional<records::InventoryProductRow> find_inventory_product(db::Connection& conn,
                                                                   const std::string& product_id);

// Which of a product's live batches to read: those holding stock (quantity above 0), or every
// one, the emptied ones too.
enum class BatchesWanted { kInStock, kAll };

// The product's live batches, earliest expiry first. Throws DbError naming the batch when a
// stored expiry is not a date (like any value the database cannot give as read). Those in stock
// are read through the in-stock index, so they cost the same however many emptied batches the
// years have left behind.
using InventoryBatchVisitor = std::function<void(const records::InventoryBatchRow&)>;
void for_each_inventory_batch(db::Connection& conn, const std::string& product_id,
                              BatchesWanted wanted, const InventoryBatchVisitor& fn);

std::vector<records::StorageLocationRow> list_storage_locations(db::Connection& conn);

}  // namespace kalvix::store
