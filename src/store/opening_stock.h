// The rows an opening-stock import writes: its record (`opening_stock_imports`), the hidden
// opening-balance receipt (`purchases` with is_opening_stock 1) and one batch (`purchase_items`)
// per imported row, written with store::insert_batch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"
#include "support/money.h"

namespace kalvix::store {

// Whether any batch exists at all (archived ones and those of voided purchases included).
bool any_batch_exists(db::Connection& conn);

void insert_opening_stock_import(db::Connection& conn, const std::string& id,
                                 const std::optional<std::string>& source_file_name);
void finish_opening_stock_import(db::Connection& conn, const std::string& id,
                                 std::int64_t imported_rows, std::int64_t skipped_rows);

// The receipt: no supplier, total 0 until finish_opening_receipt.
void insert_opening_receipt(db::Connection& conn, const std::string& id,
                            const std::string& grn_number, const std::string& invoice_number,
                            const std::string& date, const std::string& import_id);
void finish_opening_receipt(db::Connection& conn, const std::string& id,
                            support::Money total_amount);

}  // namespace kalvix::store
