// Lookups of the legacy sales-history import: products found by name and batches by their
// exact number and expiry, so an imported bill line names an existing batch where one matches.
// Its placeholder purchase and zero-stock historical batches are written with
// store::insert_purchase and store::insert_batch.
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

}  // namespace kalvix::store
