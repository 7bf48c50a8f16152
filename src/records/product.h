// Pharmacy products as the catalogue, the point of sale and procurement read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

// One `products` row's catalogue attributes. Stock is never stored here: it is summed from
// the product's batches when a list is read.
struct Product {
  std::string id;
  std::string name;
  std::optional<std::string> item_type;
  std::optional<std::string> manufacturer_name;
  double gst_percent = 0;
  std::int64_t units_per_pack = 1;
  std::optional<std::string> hsn_code;
  std::int64_t minimum_stock = 0;
  std::optional<std::int64_t> reorder_quantity;
  std::optional<std::string> drug_schedule;
  bool is_narcotic = false;
  std::optional<std::string> classification_name;
  std::optional<std::string> molecule_name;
  std::optional<std::string> composition_strength;
  // The drug-reference entry the product was filled from, when there was one.
  std::optional<std::string> reference_product_id;
};

// A product with its current stock (units over its non-archived batches).
struct ProductWithStock {
  Product product;
  std::int64_t current_stock = 0;
};

// ProductCatalogRecord: {id, name, itemType, manufacturerName, gstPercent, unitsPerPack,
// hsnCode, minimumStock, reorderQuantity, drugSchedule, isNarcotic, classificationName,
// moleculeName, compositionStrength}
inline Json to_catalog_json(const Product& p) {
  Json out = Json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["itemType"] = nullable(p.item_type);
  out["manufacturerName"] = nullable(p.manufacturer_name);
  out["gstPercent"] = p.gst_percent;
  out["unitsPerPack"] = p.units_per_pack;
  out["hsnCode"] = nullable(p.hsn_code);
  out["minimumStock"] = p.minimum_stock;
  out["reorderQuantity"] = nullable(p.reorder_quantity);
  out["drugSchedule"] = nullable(p.drug_schedule);
  out["isNarcotic"] = p.is_narcotic;
  out["classificationName"] = nullable(p.classification_name);
  out["moleculeName"] = nullable(p.molecule_name);
  out["compositionStrength"] = nullable(p.composition_strength);
  return out;
}

// ProductCatalogRow: the catalogue record followed by currentStock.
inline Json to_catalog_json(const ProductWithStock& row) {
  Json out = to_catalog_json(row.product);
  out["currentStock"] = row.current_stock;
  return out;
}

// ProductReplacementRow: {id, name, itemType, manufacturerName, gstPercent, currentStock}
inline Json to_replacement_json(const ProductWithStock& row) {
  Json out = Json::object();
  out["id"] = row.product.id;
  out["name"] = row.product.name;
  out["itemType"] = nullable(row.product.item_type);
  out["manufacturerName"] = nullable(row.product.manufacturer_name);
  out["gstPercent"] = row.product.gst_percent;
  out["currentStock"] = row.current_stock;
  return out;
}

// One hit of the catalogue's quick search: a product (id, name, manufacturer) or an attribute
// value (no id, the value, "N product(s)").
struct CatalogFacetHit {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> subtitle;
};

inline Json to_json(const CatalogFacetHit& h) {
  Json out = Json::object();
  out["id"] = nullable(h.id);
  out["name"] = h.name;
  out["subtitle"] = nullable(h.subtitle);
  return out;
}

}  // namespace kalvix::records
