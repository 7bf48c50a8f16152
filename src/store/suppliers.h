// The supplier master (`suppliers`) and the purchase figures of the supplier directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/supplier.h"
#include "store/change_stamps.h"

namespace kalvix::store {

// Every supplier by name, letter case ignored.
std::vector<records::SupplierRow> list_suppliers(db::Connection& conn);
// The directory, narrowed by a LIKE pattern over name, phone and address when given.
std::vector<records::SupplierDirectoryRow> list_supplier_directory(
    db::Connection& conn, const std::optional<std::string>& pattern);
std::optional<records::SupplierDirectoryRow> find_supplier_directory_row(db::Connection& conn,
                                                                         const std::string& id);
// The supplier's latest GRNs (voided and opening-stock ones included), newest first.
std::vector<records::SupplierRecentGrnRow> list_supplier_recent_grns(db::Connection& conn,
                                                                     const std::string& supplier_id,
                                                                     int limit);

void insert_supplier(db::Connection& conn, const std::string& id, const std::string& name,
                     const std::optional<std::string>& phone,
                     const std::optional<std::string>& address);
// Rewrites name, phone and address and moves the change stamp on from `now`. With
// `loaded_stamp` it writes only while the supplier still carries that stamp.
EditResult update_supplier(db::Connection& conn, const std::string& id, const std::string& name,
                           const std::optional<std::string>& phone,
                           const std::optional<std::string>& address, const std::string& now,
                           const std::optional<std::string>& loaded_stamp);
std::int64_t count_supplier_purchases(db::Connection& conn, const std::string& id);
void delete_supplier(db::Connection& conn, const std::string& id);

}  // namespace kalvix::store
