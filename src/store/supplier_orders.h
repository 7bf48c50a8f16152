// Orders logged with suppliers (`supplier_orders`): a working record that moves no stock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/supplier_order.h"

namespace kalvix::store {

// Inserts the order as given (is_received 0, created_at by the table's default).
void insert_supplier_order(db::Connection& conn, const records::SupplierOrder& o);
// The order with that id, its supplier name filled from the supplier list when none was typed.
std::optional<records::SupplierOrder> find_supplier_order(db::Connection& conn,
                                                          const std::string& id);
// Orders of one supplier (all when none), only the open ones when asked; the latest contact
// first, then the later created. Each in turn; the record is reused from row to row.
using SupplierOrderVisitor = std::function<void(const records::SupplierOrder&)>;
void for_each_supplier_order(db::Connection& conn, const std::optional<std::string>& supplier_id,
                             bool only_open, const SupplierOrderVisitor& fn);
// Marks the order received at that instant (again when it already was); no such order is no
// error.
void mark_supplier_order_received(db::Connection& conn, const std::string& id,
                                  const std::string& at);
void delete_supplier_order(db::Connection& conn, const std::string& id);

}  // namespace kalvix::store
