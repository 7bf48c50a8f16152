// Bringing a pharmacy's stock in before its first goods receipt: each accepted row of the file
// finds or creates its product (filling gaps from the drug-reference list, stored values always
// winning) and becomes one batch of the hidden opening-balance receipt, whose total is the value
// of its lines, each quantity × pack price to the paisa. Applied to parsed rows on the caller's
// connection inside the caller's one transaction for the whole file: nothing of it is to be
// committed unless every row the preview accepted is written, so the stock afterwards is exactly
// what the preview counted, and an import that wrote no row is to be rolled back (its record and
// receipt too) so that it can be run again. The command reads its JSON into the input; tests may
// apply it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/opening_stock_cells.h"

namespace kalvix::store {

// At most this many row refusals are listed, by the preview and by the import.
inline constexpr std::size_t kOpeningStockMessageLimit = 20;

struct OpeningStockImportInput {
  std::optional<std::string> source_file_name;
  std::vector<support::OpeningStockCsvRow> rows;
};

struct OpeningStockImportResult {
  std::int64_t imported_rows = 0;
  std::int64_t skipped_rows = 0;
  std::int64_t products_created = 0;
  std::int64_t products_enriched = 0;
  std::int64_t reference_matches = 0;
  // "Row {n}: {why}" for the first kOpeningStockMessageLimit rows skipped.
  std::vector<std::string> errors;
};

// "Row {n}: {message}", as the preview and the import name a row.
std::string opening_stock_row_message(const support::OpeningStockCsvRow& row,
                                      const std::string& message);

// Writes the import's record, its receipt and a batch per row that parses (the others are
// skipped and named). Refuses (support::InputError), before writing anything, a file once any
// batch exists ("Opening stock can only be imported before any inventory batches exist. This
// prevents a second import from duplicating stock."); a row the database refuses, or whose
// stock's value is beyond what money reckons, refuses the whole import with "Row {n}: " and the
// reason. The receipt's total and the import's counts are written only when a row was imported.
OpeningStockImportResult apply_opening_stock_import(db::Connection& conn,
                                                    const OpeningStockImportInput& input);

}  // namespace kalvix::store
