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

// Room for the text real_as_sqlite_text writes, and for any integer.
inline constexpr std::size_t kRealTextRoom = 32;

// Writes into `out` (kRealTextRoom bytes) the text SQLite gives the float `v` (what CAST(v AS
// TEXT) answers, "%!.15g") and answers its length, for every value whose shortest exact form
// has at most 15 significant digits and a decimal exponent from -4 to 14: amounts, rates,
// quantities. Answers 0 for any other value, whose text is then SQLite's own to write.
std::size_t real_as_sqlite_text(double v, char* out);

// The same for a float whose text SQLite writes in its own way too (16 or 17 digits, an
// exponent, Inf): every finite or infinite value, always the text CAST(v AS TEXT) gives.
std::size_t real_as_any_sqlite_text(double v, char* out);

// Rows as read, for another thread to write out: per field a tag, then an integer or a float
// as its 8 bytes, or a text (or blob) as a 4-byte length and its bytes. `bytes` holds `used`
// bytes of rows (its size is only room).
enum ExportTag : char { kExportNull = 0, kExportInteger = 1, kExportReal = 2, kExportText = 3 };
struct ExportBatch {
  std::string bytes;
  std::size_t used = 0;
  std::size_t rows = 0;
};

// Runs that query and hands the rows over in batches of about `batch_bytes`, the last one
// smaller: `full` takes the batch's rows (swapping in an emptied batch to fill next, so buffers
// go round). Returns the number of rows. Throws DbError, or whatever `full` throws.
std::size_t for_each_export_batch(db::Connection& conn, std::string_view table,
                                  const std::vector<std::string>& columns, std::size_t batch_bytes,
                                  const std::function<void(ExportBatch& full)>& full);

}  // namespace kalvix::store
