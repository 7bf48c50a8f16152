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
  ObjectWriter out(14);
  out.add("productId", r.product_id);
  out.add("name", r.name);
  out.add("itemType", nullable(r.item_type));
  out.add("manufacturerName", nullable(r.manufacturer_name));
  out.add("currentStock", r.current_stock);
  out.add("minimumStock", r.minimum_stock);
  out.add("reorderQuantity", nullable(r.reorder_quantity));
  out.add("batchCount", r.batch_count);
  out.add("expiringBatchCount", r.expiring_batch_count);
  out.add("nearestExpiryDate", nullable(r.nearest_expiry_date));
  out.add("stockValue", r.stock_value);
  out.add("isLowStock", r.is_low_stock);
  out.add("storageLocation", nullable(r.storage_location));
  out.add("hasMultipleLocations", r.has_multiple_locations);
  return out.done();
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
  ObjectWriter out(19);
  out.add("batchId", b.batch_id);
  out.add("purchaseItemId", b.batch_id);
  out.add("purchaseId", b.purchase_id);
  out.add("batchNumber", b.batch_number);
  out.add("expiryDate", b.expiry_date);
  out.add("daysToExpiry", b.days_to_expiry);
  out.add("currentQuantity", b.current_quantity);
  out.add("purchasePrice", b.purchase_price);
  out.add("mrp", b.mrp);
  out.add("salePrice", nullable(b.sale_price));
  out.add("supplierName", nullable(b.supplier_name));
  out.add("invoiceNumber", nullable(b.invoice_number));
  out.add("invoiceDate", nullable(b.invoice_date));
  out.add("stockValue", static_cast<double>(b.current_quantity) * b.purchase_price);
  out.add("storageLocationId", nullable(b.storage_location_id));
  out.add("storageLocationName", nullable(b.storage_location_name));
  out.add("storageRack", nullable(b.storage_rack));
  out.add("storageShelf", nullable(b.storage_shelf));
  out.add("storageBin", nullable(b.storage_bin));
  return out.done();
}

struct StorageLocationRow {
  std::string id;
  std::string name;
  std::optional<std::string> rack;
  std::optional<std::string> shelf;
  std::optional<std::string> bin;
};

inline Json to_json(const StorageLocationRow& l) {
  ObjectWriter out(5);
  out.add("id", l.id);
  out.add("name", l.name);
  out.add("rack", nullable(l.rack));
  out.add("shelf", nullable(l.shelf));
  out.add("bin", nullable(l.bin));
  return out.done();
}

}  // namespace kalvix::records
