/*
 * Looks up a product by name in the drug reference list and folds its rows into one match per
 * manufacturer. Grouping and merging happen in the SQL; the loop only copies columns by position.
 */
#include "store/drug_reference.h"

#include <fmt/format.h>

namespace kalvix::store {

std::vector<DrugReferenceMatch> find_drug_reference_groups(
    db::Connection& conn, const std::string& name, const std::optional<std::string>& manufacturer,
    int limit) {
  // The name test uses the index on lower(trim(product_name)); the manufacturer narrows the few
  // rows it finds.
  const std::string sql = fmt::format(
      "SELECT MIN(reference_id), MAX(manufacturer_name), MAX(units_per_pack), "
      "MAX(drug_schedule), MAX(gst_percent), MAX(hsn_code), MAX(minimum_stock), "
      "MAX(reorder_quantity), MAX(classification_name), "
      "MAX(CASE WHEN lower(trim(classification_name)) = 'narcotics' THEN 1 ELSE 0 END), "
      "group_concat(DISTINCT molecule_name), group_concat(DISTINCT composition_strength) "
      "FROM drug_reference_products WHERE lower(trim(product_name)) = lower(trim(?1)) {} "
      "GROUP BY lower(trim(product_name)), lower(trim(COALESCE(manufacturer_name, ''))) "
      "LIMIT ?3",
      manufacturer ? "AND lower(trim(COALESCE(manufacturer_name, ''))) = lower(trim(?2))"
                   : "AND ?2 IS NULL");
  // Each MAX skips NULLs and works on its own column, so a value missing in one row is filled from
  // another, and a match may combine values of several rows. Without a manufacturer the SQL still
  // mentions ?2, so the same three values are bound either way.
  std::vector<DrugReferenceMatch> out;
  for (const auto& r : conn.fetch_all(sql, {name, manufacturer, limit})) {
    DrugReferenceMatch m;
    m.reference_id = r[0].as_text();
    m.manufacturer_name = r[1].opt_text();
    m.units_per_pack = r[2].opt_int();
    m.drug_schedule = r[3].opt_text();
    m.gst_percent = r[4].opt_real();
    m.hsn_code = r[5].opt_text();
    m.minimum_stock = r[6].opt_int();
    m.reorder_quantity = r[7].opt_int();
    m.classification_name = r[8].opt_text();
    // Never NULL: the CASE gives 0 for a missing classification, and one narcotic row makes the
    // maximum 1.
    m.is_narcotic = r[9].as_int() != 0;
    m.molecule_name = r[10].opt_text();
    m.composition_strength = r[11].opt_text();
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace kalvix::store
