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
  ObjectWriter out(9);
  out.add("id", p.id);
  out.add("name", p.name);
  out.add("itemType", nullable(p.item_type));
  out.add("gstPercent", p.gst_percent);
  out.add("latestPurchasePrice", nullable(p.latest_purchase_price));
  out.add("latestMrp", nullable(p.latest_mrp));
  out.add("latestSalePrice", nullable(p.latest_sale_price));
  out.add("latestGstPercent", p.gst_percent);
  out.add("unitsPerPack", p.units_per_pack);
  return out.done();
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
  ObjectWriter out(11);
  out.add("purchaseItemId", b.purchase_item_id);
  out.add("purchaseId", b.purchase_id);
  out.add("grnNumber", b.grn_number);
  out.add("batchNumber", b.batch_number);
  out.add("expiryDate", b.expiry_date);
  out.add("purchasePrice", b.purchase_price);
  out.add("mrp", b.mrp);
  out.add("salePrice", nullable(b.sale_price));
  out.add("currentQuantity", b.current_quantity);
  out.add("supplierName", nullable(b.supplier_name));
  out.add("invoiceNumber", nullable(b.invoice_number));
  return out.done();
}

}  // namespace kalvix::records
