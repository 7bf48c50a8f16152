// Pharmacy products as the catalogue, the point of sale and procurement read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
// moleculeName, compositionStrength}; with a stock, ProductCatalogRow adds currentStock.
inline Json to_catalog_json(const Product& p, const std::int64_t* current_stock = nullptr) {
  ObjectWriter out(15);
  out.add("id", p.id)
      .add("name", p.name)
      .add_nullable("itemType", p.item_type)
      .add_nullable("manufacturerName", p.manufacturer_name)
      .add("gstPercent", p.gst_percent)
      .add("unitsPerPack", p.units_per_pack)
      .add_nullable("hsnCode", p.hsn_code)
      .add("minimumStock", p.minimum_stock)
      .add_nullable("reorderQuantity", p.reorder_quantity)
      .add_nullable("drugSchedule", p.drug_schedule)
      .add("isNarcotic", p.is_narcotic)
      .add_nullable("classificationName", p.classification_name)
      .add_nullable("moleculeName", p.molecule_name)
      .add_nullable("compositionStrength", p.composition_strength);
  if (current_stock) out.add("currentStock", *current_stock);
  return out.done();
}

// ProductCatalogRow: the catalogue record followed by currentStock.
inline Json to_catalog_json(const ProductWithStock& row) {
  return to_catalog_json(row.product, &row.current_stock);
}

// ProductReplacementRow: {id, name, itemType, manufacturerName, gstPercent, currentStock}
inline Json to_replacement_json(const ProductWithStock& row) {
  return ObjectWriter(6)
      .add("id", row.product.id)
      .add("name", row.product.name)
      .add_nullable("itemType", row.product.item_type)
      .add_nullable("manufacturerName", row.product.manufacturer_name)
      .add("gstPercent", row.product.gst_percent)
      .add("currentStock", row.current_stock)
      .done();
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

// The quick search's four lists, at most four hits each.
struct CatalogFacetResults {
  std::vector<CatalogFacetHit> products;
  std::vector<CatalogFacetHit> compositions;
  std::vector<CatalogFacetHit> manufacturers;
  std::vector<CatalogFacetHit> item_types;
};

// {products, compositions, manufacturers, itemTypes}
inline Json to_json(const CatalogFacetResults& r) {
  auto list = [](const std::vector<CatalogFacetHit>& hits) {
    Json out = Json::array();
    for (const auto& h : hits) out.push_back(to_json(h));
    return out;
  };
  Json out = Json::object();
  out["products"] = list(r.products);
  out["compositions"] = list(r.compositions);
  out["manufacturers"] = list(r.manufacturers);
  out["itemTypes"] = list(r.item_types);
  return out;
}

}  // namespace kalvix::records
