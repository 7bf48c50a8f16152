// Stock as the inventory screen shows it: products with their batch aggregates, batches and
// storage locations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

// Carries stock query results to the inventory screen as plain rows, each paired with a
// visit_fields overload that passes its members to a writer W under camelCase keys. W needs only a
// field(name, value) that takes the member types, so the output format is the writer's choice.
// Whoever fills a row must set its counts, flags and totals consistently, as nothing here checks
// them. The one figure worked out here is a batch's stock value.
struct InventoryProductRow {
  std::string product_id;
  std::string name;
  std::optional<std::string> item_type;
  std::optional<std::string> manufacturer_name;
  std::int64_t current_stock = 0;
  std::int64_t minimum_stock = 0;
  std::optional<std::int64_t> reorder_quantity;
  std::int64_t batch_count = 0;
  // Overlaps expired_batch_count, so the two must not be added: 5 expiring with 2 expired leaves 3
  // still in date.
  std::int64_t expiring_batch_count = 0;  // expired ones included
  std::int64_t expired_batch_count = 0;   // batches in stock whose expiry day has passed
  // Sellable units are current_stock minus this: 120 in stock with 20 expired leaves 100.
  std::int64_t expired_stock = 0;         // their units, part of current_stock but not sellable
  std::optional<std::string> nearest_expiry_date;
  double stock_value = 0;
  bool is_low_stock = false;
  std::optional<std::string> storage_location;
  bool has_multiple_locations = false;
};

template <class W>
void visit_fields(W& w, const InventoryProductRow& r) {
  w.field("productId", r.product_id);
  w.field("name", r.name);
  w.field("itemType", r.item_type);
  w.field("manufacturerName", r.manufacturer_name);
  w.field("currentStock", r.current_stock);
  w.field("minimumStock", r.minimum_stock);
  w.field("reorderQuantity", r.reorder_quantity);
  w.field("batchCount", r.batch_count);
  w.field("expiringBatchCount", r.expiring_batch_count);
  w.field("expiredBatchCount", r.expired_batch_count);
  w.field("expiredStock", r.expired_stock);
  w.field("nearestExpiryDate", r.nearest_expiry_date);
  // Written as the row holds it, whereas a batch's stockValue is multiplied out during the visit.
  w.field("stockValue", r.stock_value);
  w.field("isLowStock", r.is_low_stock);
  w.field("storageLocation", r.storage_location);
  w.field("hasMultipleLocations", r.has_multiple_locations);
}

struct InventoryBatchRow {
  std::string batch_id;
  std::string purchase_id;
  std::string batch_number;
  std::string expiry_date;
  // Held beside expiry_date and not derived from it here, so the code filling the row must keep
  // the two in step.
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
  bool receipt_voided = false;  // received on a GRN since voided: it has no stock to give
};

template <class W>
void visit_fields(W& w, const InventoryBatchRow& b) {
  w.field("batchId", b.batch_id);
  // The batch id goes out under a second key, the one ExistingBatchMatch also uses for its
  // purchase item id.
  w.field("purchaseItemId", b.batch_id);
  w.field("purchaseId", b.purchase_id);
  w.field("batchNumber", b.batch_number);
  w.field("expiryDate", b.expiry_date);
  w.field("daysToExpiry", b.days_to_expiry);
  w.field("currentQuantity", b.current_quantity);
  w.field("purchasePrice", b.purchase_price);
  w.field("mrp", b.mrp);
  w.field("salePrice", b.sale_price);
  w.field("supplierName", b.supplier_name);
  w.field("invoiceNumber", b.invoice_number);
  w.field("invoiceDate", b.invoice_date);
  // Computed from the quantity and price written above, so it cannot disagree with them: 40 units
  // at 2.5 give 100.0.
  w.field("stockValue", static_cast<double>(b.current_quantity) * b.purchase_price);
  w.field("storageLocationId", b.storage_location_id);
  w.field("storageLocationName", b.storage_location_name);
  w.field("storageRack", b.storage_rack);
  w.field("storageShelf", b.storage_shelf);
  w.field("storageBin", b.storage_bin);
  w.field("receiptVoided", b.receipt_voided);
}

struct StorageLocationRow {
  std::string id;
  std::string name;
  std::optional<std::string> rack;
  std::optional<std::string> shelf;
  std::optional<std::string> bin;
};

template <class W>
void visit_fields(W& w, const StorageLocationRow& l) {
  // These keys have no prefix, while a batch row writes its own place as storageRack, storageShelf
  // and storageBin.
  w.field("id", l.id);
  w.field("name", l.name);
  w.field("rack", l.rack);
  w.field("shelf", l.shelf);
  w.field("bin", l.bin);
}

}  // namespace kalvix::records
