// The rows a legacy sales-history import needs besides the bills themselves: products found or
// created by name, and zero-stock historical batches under one placeholder purchase, so every
// imported bill line names a batch that a later customer return can restock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace kalvix::store {

// The first active product whose stored name equals `name` ignoring ASCII letter case.
std::optional<std::string> find_active_product_named_nocase(db::Connection& conn,
                                                            const std::string& name);

// The first batch (of any purchase, archived or not) of the product with exactly that batch
// number and expiry.
std::optional<std::string> find_batch_exact(db::Connection& conn, const std::string& product_id,
                                            const std::string& batch_number,
                                            const std::string& expiry_date);

bool grn_number_taken(db::Connection& conn, const std::string& grn_number);

// The placeholder purchase: no supplier, total 0, not opening stock.
void insert_placeholder_purchase(db::Connection& conn, const std::string& id,
                                 const std::string& grn_number, const std::string& invoice_date);

// A batch at zero stock, price and total under the placeholder purchase.
void insert_historical_batch(db::Connection& conn, const std::string& id,
                             const std::string& purchase_id, std::int64_t line_number,
                             const std::string& product_id, const std::string& batch_number,
                             const std::string& expiry_date);

}  // namespace kalvix::store
