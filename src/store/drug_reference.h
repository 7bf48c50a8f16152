// Lookups in the bundled drug-reference list (`drug_reference_products`), which is read only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace kalvix::store {

// One product of the list: all its rows (one per molecule) with the same trimmed, lower-cased
// product name and manufacturer, folded into one.
struct DrugReferenceMatch {
  std::string reference_id;  // the smallest of the group
  std::optional<std::string> manufacturer_name;
  std::optional<std::int64_t> units_per_pack;
  std::optional<std::string> drug_schedule;
  std::optional<double> gst_percent;
  std::optional<std::string> hsn_code;
  std::optional<std::int64_t> minimum_stock;
  std::optional<std::int64_t> reorder_quantity;
  std::optional<std::string> classification_name;
  bool is_narcotic = false;                         // any row classified "Narcotics"
  std::optional<std::string> molecule_name;         // the distinct values joined with ","
  std::optional<std::string> composition_strength;  // likewise
};

// Up to `limit` groups whose product name equals `name` and, when a manufacturer is given, whose
// manufacturer (NULL as empty) equals it; both sides trimmed of spaces and ASCII lower-cased.
std::vector<DrugReferenceMatch> find_drug_reference_groups(
    db::Connection& conn, const std::string& name, const std::optional<std::string>& manufacturer,
    int limit);

}  // namespace kalvix::store
