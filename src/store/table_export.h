// Reading a whole business table as text, column by column, for CSV export.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace kalvix::store {

// The table's column names in column order (empty when there is no such table). `table` is a
// fixed table name of this program, never user input.
std::vector<std::string> load_table_columns(db::Connection& conn, std::string_view table);
// SELECT of every column as text (NULL as empty text), in column order.
std::string build_export_query(std::string_view table, const std::vector<std::string>& columns);

}  // namespace kalvix::store
