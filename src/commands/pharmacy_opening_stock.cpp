/*
 * Checks or imports rows of opening stock taken from a CSV. Both commands read the argument
 * through the same function, so a preview judges the same cells that an import would hand to the
 * store. The preview works on the rows alone, while the import runs in a transaction that is
 * committed only if at least one row went in.
 */
#include "commands/pharmacy_opening_stock.h"

#include <cstdint>

#include "app/command.h"
#include "store/opening_stock_import.h"
#include "support/opening_stock_cells.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using support::OpeningStockCsvRow;

namespace {

// Cells stay as optional text, numbers and dates included, so one bad cell can be reported against
// its row instead of failing the whole argument. The source row number is the exception and is
// read as an integer.
store::OpeningStockImportInput read_input(const CommandContext& ctx) {
  const app::ObjectArg input = ctx.object("input", "ImportOpeningStockInput");
  store::OpeningStockImportInput out;
  out.source_file_name =
      app::within_limit(input.opt_str("sourceFileName"), support::TextKind::name, "File name");
  const app::ObjectList rows = input.objects("rows", "OpeningStockCsvRow");
  out.rows.reserve(rows.size());
  for (const app::ObjectArg& r : rows) {
    OpeningStockCsvRow row;
    row.source_row_number = r.i64("sourceRowNumber");
    row.product_name = r.str("productName");
    row.manufacturer_name = r.opt_str("manufacturerName");
    row.batch_number = r.opt_str("batchNumber");
    row.expiry_date = r.opt_str("expiryDate");
    row.quantity = r.opt_str("quantity");
    row.units_per_pack = r.opt_str("unitsPerPack");
    row.free_quantity = r.opt_str("freeQuantity");
    row.purchase_price = r.opt_str("purchasePrice");
    row.mrp = r.opt_str("mrp");
    row.sale_price = r.opt_str("salePrice");
    row.gst_percent = r.opt_str("gstPercent");
    row.hsn_code = r.opt_str("hsnCode");
    out.rows.push_back(std::move(row));
  }
  return out;
}

// Takes no connection, so its counts rest on each row's own text and not on what the database
// holds. An empty list gives zero counts here, where the import refuses it.
Json preview_opening_stock_csv(CommandContext& ctx) {
  const store::OpeningStockImportInput input = read_input(ctx);
  std::int64_t importable = 0;
  std::int64_t rejected = 0;
  Json errors = Json::array();
  for (const auto& row : input.rows) {
    // The validator returns a message for a bad row and nothing for a good one, so each row lands
    // in exactly one of the two counts.
    if (auto message = support::validate_opening_stock_row(row)) {
      ++rejected;
      // The limit caps the messages and not the count: rejectedRows keeps rising after the list is
      // full.
      if (errors.size() < store::kOpeningStockMessageLimit) {
        errors.push_back(store::opening_stock_row_message(row, *message));
      }
    } else {
      ++importable;
    }
  }
  Json out = Json::object();
  out["importableRows"] = importable;
  out["rejectedRows"] = rejected;
  out["errors"] = std::move(errors);
  return out;
}

Json import_opening_stock_csv(CommandContext& ctx) {
  const store::OpeningStockImportInput input = read_input(ctx);
  if (input.rows.empty()) throw CommandError("The CSV contains no stock rows.");
  auto conn = ctx.pool().acquire();
  // One transaction for the whole import: the batch check, the receipt and every row.
  db::Transaction tx(*conn);
  const store::OpeningStockImportResult r = store::apply_opening_stock_import(*conn, input);
  // With no row imported, leaving the transaction rolls back the import record and receipt
  // too, so the import can be run again.
  if (r.imported_rows > 0) tx.commit();

  // Built whether or not the transaction was committed, so a run that imported nothing still
  // returns its skipped count and messages.
  Json out = Json::object();
  out["importedRows"] = r.imported_rows;
  out["skippedRows"] = r.skipped_rows;
  out["productsCreated"] = r.products_created;
  out["productsEnriched"] = r.products_enriched;
  out["referenceMatches"] = r.reference_matches;
  out["errors"] = r.errors;
  return out;
}

}  // namespace

void register_pharmacy_opening_stock_commands(app::Registry& registry) {
  registry.add_pooled("preview_opening_stock_csv", preview_opening_stock_csv);
  registry.add_pooled("import_opening_stock_csv", import_opening_stock_csv);
}

}  // namespace kalvix::commands
