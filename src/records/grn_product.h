// What a goods-receipt line offers while it is typed: products with the prices of their last
// receipt, and the batches of a product already in stock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

struct ProductForGrn {
  std::string id;
  std::string name;
  std::optional<std::string> item_type;
  double gst_percent = 0;
  std::optional<double> latest_purchase_price;  // per pack
  std::optional<double> latest_mrp;
  std::optional<double> latest_sale_price;
  std::int64_t units_per_pack = 1;
};

inline Json to_json(const ProductForGrn& p) {
  Json out = Json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["itemType"] = nullable(p.item_type);
  out["gstPercent"] = p.gst_percent;
  out["latestPurchasePrice"] = nullable(p.latest_purchase_price);
  out["latestMrp"] = nullable(p.latest_mrp);
  out["latestSalePrice"] = nullable(p.latest_sale_price);
  out["latestGstPercent"] = p.gst_percent;
  out["unitsPerPack"] = p.units_per_pack;
  return out;
}

// One batch number of a product; the figures are those of its latest receipt, the stock is
// summed over every live batch row with that number.
struct ExistingBatchMatch {
  std::string purchase_item_id;
  std::string purchase_id;
  std::string grn_number;
  std::string batch_number;
  std::string expiry_date;
  double purchase_price = 0;  // per base unit
  double mrp = 0;
  std::optional<double> sale_price;
  std::int64_t current_quantity = 0;
  std::optional<std::string> supplier_name;
  std::optional<std::string> invoice_number;
};

inline Json to_json(const ExistingBatchMatch& b) {
  Json out = Json::object();
  out["purchaseItemId"] = b.purchase_item_id;
  out["purchaseId"] = b.purchase_id;
  out["grnNumber"] = b.grn_number;
  out["batchNumber"] = b.batch_number;
  out["expiryDate"] = b.expiry_date;
  out["purchasePrice"] = b.purchase_price;
  out["mrp"] = b.mrp;
  out["salePrice"] = nullable(b.sale_price);
  out["currentQuantity"] = b.current_quantity;
  out["supplierName"] = nullable(b.supplier_name);
  out["invoiceNumber"] = nullable(b.invoice_number);
  return out;
}

}  // namespace kalvix::records
