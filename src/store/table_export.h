// Reading a whole business table as text, column by column, for CSV export.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace kalvix::store {

// The table's column names in column order (empty when there is no such table). `table` is a
// fixed table name of this program, never user input.
std::vector<std::string> load_table_columns(db::Connection& conn, std::string_view table);
// SELECT of every column, in column order.
std::string build_export_query(std::string_view table, const std::vector<std::string>& columns);

// One value of an exported row: SQLite's text form of it (integers in decimal, reals as SQLite
// writes them, such as 150.0; NULL as empty text), and whether it is stored as text (the CSV
// writer guards text against formulas and leaves numbers as they are).
struct ExportField {
  std::string_view text;
  bool stored_as_text = false;
};

// Room for the text real_as_sqlite_text writes, and for any integer.
inline constexpr std::size_t kRealTextRoom = 32;

// Writes into `out` (kRealTextRoom bytes) the text SQLite gives the float `v` (what CAST(v AS
// TEXT) answers, "%!.15g") and answers its length, for every value whose shortest exact form
// has at most 15 significant digits and a decimal exponent from -4 to 14: amounts, rates,
// quantities. Answers 0 for any other value, whose text is then SQLite's own to write.
std::size_t real_as_sqlite_text(double v, char* out);

// Runs that query and hands every row to `row` as it is read, its fields as views valid during
// the call; returns the number of rows. Nothing is held beyond one row, so a table of millions
// of rows streams in flat memory. Throws DbError.
std::size_t for_each_export_row(
    db::Connection& conn, std::string_view table, const std::vector<std::string>& columns,
    const std::function<void(const std::vector<ExportField>& fields)>& row);

}  // namespace kalvix::store
