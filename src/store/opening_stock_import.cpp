#include "store/opening_stock_import.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "records/product.h"
#include "store/batches.h"
#include "store/drug_reference.h"
#include "store/opening_stock.h"
#include "store/products.h"
#include "support/errors.h"
#include "support/ids.h"
#include "support/money.h"
#include "support/periods.h"
#include "support/time.h"

namespace kalvix::store {

using support::OpeningStockCsvRow;
using support::OpeningStockValues;

namespace {

template <class T>
std::optional<T> first_of(const std::optional<T>& a, const std::optional<T>& b) {
  return a ? a : b;
}

// A product for the row that the catalogue does not have yet, filled from the reference match.
records::Product new_product(const OpeningStockValues& v, const std::optional<std::string>& hsn,
                             const std::optional<std::string>& manufacturer,
                             const std::optional<DrugReferenceMatch>& m) {
  records::Product p;
  p.id = support::new_id();
  p.name = v.product_name;
  p.manufacturer_name = manufacturer;
  p.gst_percent = v.gst_percent ? *v.gst_percent : (m && m->gst_percent ? *m->gst_percent : 0.0);
  std::int64_t units =
      v.units_per_pack ? *v.units_per_pack : (m && m->units_per_pack ? *m->units_per_pack : 1);
  p.units_per_pack = units < 2 ? 1 : units;
  p.hsn_code = first_of(hsn, m ? m->hsn_code : std::nullopt);
  if (m) {
    p.item_type = m->classification_name;
    p.minimum_stock = m->minimum_stock && *m->minimum_stock >= 0 ? *m->minimum_stock : 0;
    p.reorder_quantity = m->reorder_quantity;
    p.drug_schedule = m->drug_schedule;
    p.reference_product_id = m->reference_id;
    p.classification_name = m->classification_name;
    p.molecule_name = m->molecule_name;
    p.composition_strength = m->composition_strength;
    p.is_narcotic = m->is_narcotic;
  }
  return p;
}

// The existing product with its gaps filled from the row and the reference match; stored values
// always win.
records::Product enriched(const records::Product& e, const OpeningStockValues& v,
                          const std::optional<std::string>& hsn,
                          const std::optional<std::string>& manufacturer,
                          const std::optional<DrugReferenceMatch>& m) {
  records::Product p = e;
  p.manufacturer_name = first_of(e.manufacturer_name, manufacturer);
  if (!(e.gst_percent > 0)) {
    if (v.gst_percent) {
      p.gst_percent = *v.gst_percent;
    } else if (m && m->gst_percent) {
      p.gst_percent = *m->gst_percent;
    }
  }
  if (!(e.units_per_pack > 1)) {
    if (v.units_per_pack) {
      p.units_per_pack = *v.units_per_pack;
    } else if (m && m->units_per_pack) {
      p.units_per_pack = *m->units_per_pack;
    }
  }
  p.hsn_code = first_of(e.hsn_code, first_of(hsn, m ? m->hsn_code : std::nullopt));
  if (!(e.minimum_stock > 0) && m && m->minimum_stock) p.minimum_stock = *m->minimum_stock;
  if (m) {
    p.reorder_quantity = first_of(e.reorder_quantity, m->reorder_quantity);
    p.drug_schedule = first_of(e.drug_schedule, m->drug_schedule);
    p.reference_product_id = first_of(e.reference_product_id, std::optional(m->reference_id));
    p.classification_name = first_of(e.classification_name, m->classification_name);
    p.molecule_name = first_of(e.molecule_name, m->molecule_name);
    p.composition_strength = first_of(e.composition_strength, m->composition_strength);
    p.is_narcotic = e.is_narcotic || m->is_narcotic;
  }
  return p;
}

bool same_details(const records::Product& a, const records::Product& b) {
  return a.manufacturer_name == b.manufacturer_name &&
         std::fabs(a.gst_percent - b.gst_percent) <= std::numeric_limits<double>::epsilon() &&
         a.units_per_pack == b.units_per_pack && a.hsn_code == b.hsn_code &&
         a.minimum_stock == b.minimum_stock && a.reorder_quantity == b.reorder_quantity &&
         a.drug_schedule == b.drug_schedule && a.reference_product_id == b.reference_product_id &&
         a.classification_name == b.classification_name && a.molecule_name == b.molecule_name &&
         a.composition_strength == b.composition_strength && a.is_narcotic == b.is_narcotic;
}

// Writes one accepted row: finds or creates its product (filling gaps from the drug-reference
// list) and adds its batch to the receipt. Answers the batch's value.
support::Money import_row(db::Connection& conn, const OpeningStockCsvRow& row,
                          const OpeningStockValues& v, const std::string& import_id,
                          const std::string& receipt_id, OpeningStockImportResult& counts) {
  const auto hsn = support::optional_text(row.hsn_code);
  const auto row_manufacturer = support::optional_text(row.manufacturer_name);

  std::optional<DrugReferenceMatch> match;
  auto groups = find_drug_reference_groups(conn, v.product_name, row_manufacturer, 2);
  if (groups.size() == 1) {
    match = std::move(groups.front());
    ++counts.reference_matches;
  }
  const auto manufacturer =
      first_of(row_manufacturer, match ? match->manufacturer_name : std::nullopt);

  records::Product product;
  const auto existing = find_active_products_named(conn, v.product_name, manufacturer, 2);
  if (existing.size() != 1) {
    product = new_product(v, hsn, manufacturer, match);
    insert_product(conn, product);
    ++counts.products_created;
  } else {
    product = enriched(existing.front(), v, hsn, manufacturer, match);
    if (!same_details(product, existing.front())) {
      update_product_enrichment(conn, product, support::now_iso());
      ++counts.products_enriched;
    }
  }

  // Prices in the file are per pack; batches keep them per unit of the product's pack.
  const double units =
      product.units_per_pack < 2 ? 1.0 : static_cast<double>(product.units_per_pack);
  NewBatch b;
  b.id = support::new_id();
  b.purchase_id = receipt_id;
  b.line_number = counts.imported_rows + 1;
  b.product_id = product.id;
  if (auto batch = support::optional_text(row.batch_number)) {
    b.batch_number = *batch;
  } else {
    b.batch_number = fmt::format("OPEN-{}-{}", import_id, row.source_row_number);
  }
  b.expiry_date = v.expiry_date;
  b.quantity = v.quantity;
  b.free_quantity = v.free_quantity;
  b.purchase_price = v.purchase_price.value_or(0.0) / units;
  b.mrp = v.mrp.value_or(0.0) / units;
  if (v.sale_price) b.sale_price = *v.sale_price / units;
  b.gst_percent =
      v.gst_percent ? *v.gst_percent : (match && match->gst_percent ? *match->gst_percent : 0.0);
  // The whole receipt (quantity plus free quantity) goes into stock, valued at the pack price
  // for each pack's worth of units, to the paisa. A value beyond what money reckons throws
  // std::out_of_range, which refuses the import naming the row.
  const support::Money pack_price = support::Money::from_rupees(v.purchase_price.value_or(0.0));
  const double packs = static_cast<double>(b.quantity + b.free_quantity) / units;
  b.line_total = pack_price.times(packs).to_paisa();
  insert_batch(conn, b);
  return b.line_total;
}

}  // namespace

std::string opening_stock_row_message(const OpeningStockCsvRow& row, const std::string& message) {
  return fmt::format("Row {}: {}", row.source_row_number, message);
}

OpeningStockImportResult apply_opening_stock_import(db::Connection& conn,
                                                    const OpeningStockImportInput& input) {
  if (any_batch_exists(conn)) {
    throw support::InputError(
        "Opening stock can only be imported before any inventory batches exist. This prevents a "
        "second import from duplicating stock.");
  }
  const std::string import_id = support::new_id();
  const std::string receipt_id = support::new_id();
  const auto now = std::chrono::system_clock::now();
  const std::string stamp = support::format_utc(now, "%Y%m%d%H%M%S");
  // The receipt's invoice date is a day the pharmacy reads: the clinic's own.
  const std::string date = support::format_date(support::local_day_of(now));
  insert_opening_stock_import(conn, import_id, support::optional_text(input.source_file_name));
  insert_opening_receipt(conn, receipt_id, "OPENING-" + stamp, "Opening balance " + stamp, date,
                         import_id);

  OpeningStockImportResult result;
  support::Money total;  // the receipt's value: its lines, each to the paisa
  for (const auto& row : input.rows) {
    const auto parsed = support::parse_opening_stock_row(row);
    if (support::failed(parsed)) {
      ++result.skipped_rows;
      if (result.errors.size() < kOpeningStockMessageLimit) {
        result.errors.push_back(opening_stock_row_message(row, support::problem(parsed)));
      }
      continue;
    }
    try {
      total += import_row(conn, row, std::get<OpeningStockValues>(parsed), import_id, receipt_id,
                          result);
    } catch (const db::DbError& e) {
      // A row the preview accepted could not be written: the whole import is refused (leaving
      // no product without its batch once the caller rolls back) naming the row that stopped it.
      throw support::InputError(opening_stock_row_message(row, e.what()));
    } catch (const std::out_of_range& e) {
      // Its stock's value is beyond what money reckons (a price near the bound times many
      // units): the same, with money's sentence.
      throw support::InputError(opening_stock_row_message(row, e.what()));
    }
    ++result.imported_rows;
  }

  if (result.imported_rows > 0) {
    finish_opening_receipt(conn, receipt_id, total);
    finish_opening_stock_import(conn, import_id, result.imported_rows, result.skipped_rows);
  }
  return result;
}

}  // namespace kalvix::store
