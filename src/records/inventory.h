// Stock as the inventory screen shows it: products with their batch aggregates, batches and
// storage locations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

struct InventoryProductRow {
  std::string product_id;
  std::string name;
  std::optional<std::string> item_type;
  std::optional<std::string> manufacturer_name;
  std::int64_t current_stock = 0;
  std::int64_t minimum_stock = 0;
  std::optional<std::int64_t> reorder_quantity;
  std::int64_t batch_count = 0;
  std::int64_t expiring_batch_count = 0;
  std::optional<std::string> nearest_expiry_date;
  double stock_value = 0;
  bool is_low_stock = false;
  std::optional<std::string> storage_location;
  bool has_multiple_locations = false;
};

inline Json to_json(const InventoryProductRow& r) {
  Json out = Json::object();
  out["productId"] = r.product_id;
  out["name"] = r.name;
  out["itemType"] = nullable(r.item_type);
  out["manufacturerName"] = nullable(r.manufacturer_name);
  out["currentStock"] = r.current_stock;
  out["minimumStock"] = r.minimum_stock;
  out["reorderQuantity"] = nullable(r.reorder_quantity);
  out["batchCount"] = r.batch_count;
  out["expiringBatchCount"] = r.expiring_batch_count;
  out["nearestExpiryDate"] = nullable(r.nearest_expiry_date);
  out["stockValue"] = r.stock_value;
  out["isLowStock"] = r.is_low_stock;
  out["storageLocation"] = nullable(r.storage_location);
  out["hasMultipleLocations"] = r.has_multiple_locations;
  return out;
}

struct InventoryBatchRow {
  std::string batch_id;
  std::string purchase_id;
  std::string batch_number;
  std::string expiry_date;
  std::int64_t days_to_expiry = 0;
  std::int64_t current_quantity = 0;
  double purchase_price = 0;
  double mrp = 0;
  std::optional<double> sale_price;
  std::optional<std::string> supplier_name;
  std::optional<std::string> invoice_number;
  std::optional<std::string> invoice_date;
  std::optional<std::string> storage_location_id;
  std::optional<std::string> storage_location_name;
  std::optional<std::string> storage_rack;
  std::optional<std::string> storage_shelf;
  std::optional<std::string> storage_bin;
};

inline Json to_json(const InventoryBatchRow& b) {
  Json out = Json::object();
  out["batchId"] = b.batch_id;
  out["purchaseItemId"] = b.batch_id;
  out["purchaseId"] = b.purchase_id;
  out["batchNumber"] = b.batch_number;
  out["expiryDate"] = b.expiry_date;
  out["daysToExpiry"] = b.days_to_expiry;
  out["currentQuantity"] = b.current_quantity;
  out["purchasePrice"] = b.purchase_price;
  out["mrp"] = b.mrp;
  out["salePrice"] = nullable(b.sale_price);
  out["supplierName"] = nullable(b.supplier_name);
  out["invoiceNumber"] = nullable(b.invoice_number);
  out["invoiceDate"] = nullable(b.invoice_date);
  out["stockValue"] = static_cast<double>(b.current_quantity) * b.purchase_price;
  out["storageLocationId"] = nullable(b.storage_location_id);
  out["storageLocationName"] = nullable(b.storage_location_name);
  out["storageRack"] = nullable(b.storage_rack);
  out["storageShelf"] = nullable(b.storage_shelf);
  out["storageBin"] = nullable(b.storage_bin);
  return out;
}

struct StorageLocationRow {
  std::string id;
  std::string name;
  std::optional<std::string> rack;
  std::optional<std::string> shelf;
  std::optional<std::string> bin;
};

inline Json to_json(const StorageLocationRow& l) {
  Json out = Json::object();
  out["id"] = l.id;
  out["name"] = l.name;
  out["rack"] = nullable(l.rack);
  out["shelf"] = nullable(l.shelf);
  out["bin"] = nullable(l.bin);
  return out;
}

}  // namespace kalvix::records
