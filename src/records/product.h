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
  // The change stamp (store/change_stamps.h): a form sends it back with its edit. Read with the
  // row; a record being written carries it only once it is stored.
  std::string updated_at;
};

// A product with its current stock (units over its non-archived batches).
struct ProductWithStock {
  Product product;
  std::int64_t current_stock = 0;
};

// ProductCatalogRecord: {id, name, itemType, manufacturerName, gstPercent, unitsPerPack,
// hsnCode, minimumStock, reorderQuantity, drugSchedule, isNarcotic, classificationName,
// moleculeName, compositionStrength, updatedAt}
template <class W>
void visit_fields(W& w, const Product& p) {
  w.field("id", p.id);
  w.field("name", p.name);
  w.field("itemType", p.item_type);
  w.field("manufacturerName", p.manufacturer_name);
  w.field("gstPercent", p.gst_percent);
  w.field("unitsPerPack", p.units_per_pack);
  w.field("hsnCode", p.hsn_code);
  w.field("minimumStock", p.minimum_stock);
  w.field("reorderQuantity", p.reorder_quantity);
  w.field("drugSchedule", p.drug_schedule);
  w.field("isNarcotic", p.is_narcotic);
  w.field("classificationName", p.classification_name);
  w.field("moleculeName", p.molecule_name);
  w.field("compositionStrength", p.composition_strength);
  w.field("updatedAt", p.updated_at);
}

// ProductCatalogRow: the catalogue record followed by currentStock.
template <class W>
void visit_fields(W& w, const ProductWithStock& row) {
  visit_fields(w, row.product);
  w.field("currentStock", row.current_stock);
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
