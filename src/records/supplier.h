// Suppliers as the pickers and the supplier directory show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json.h"

namespace kalvix::records {

struct SupplierRow {
  std::string id;
  std::string name;
};

inline Json to_json(const SupplierRow& s) {
  // The writer is given the number of add calls that follow, here two, as in the other converters
  // below; a new field needs its own add and a higher count.
  ObjectWriter out(2);
  out.add("id", s.id);
  out.add("name", s.name);
  return out.done();
}

struct SupplierDirectoryRow {
  std::string id;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> address;
  // Counts and sums start at zero and the date starts absent, so a row in which none of them is
  // set reads as a supplier without purchases.
  std::int64_t purchase_count = 0;
  std::optional<std::string> last_purchase_date;
  double total_business_value = 0;
  double pending_dues = 0;  // what is still owed on the supplier's live GRNs
  std::int64_t pending_informed_orders = 0;
  // The change stamp (store/change_stamps.h): the edit form sends it back with its save.
  std::string updated_at;
};

inline Json to_json(const SupplierDirectoryRow& s) {
  ObjectWriter out(10);
  out.add("id", s.id);
  out.add("name", s.name);
  out.add("phone", nullable(s.phone));
  out.add("address", nullable(s.address));
  out.add("purchaseCount", s.purchase_count);
  out.add("lastPurchaseDate", nullable(s.last_purchase_date));
  out.add("totalBusinessValue", s.total_business_value);
  out.add("pendingDues", s.pending_dues);
  out.add("pendingInformedOrders", s.pending_informed_orders);
  // The stamp goes out exactly as held, because the edit form hands it back on save; reformatting
  // it here would change what comes back.
  out.add("updatedAt", s.updated_at);
  return out.done();
}

struct SupplierRecentGrnRow {
  std::string purchase_id;
  std::optional<std::string> grn_number;
  std::string invoice_number;
  std::string invoice_date;
  double total_amount = 0;
  std::string payment_status;
  // A void GRN can be carried here with its total_amount written unchanged, so a reader that adds
  // up amounts has to look at this flag itself.
  bool is_void = false;
};

inline Json to_json(const SupplierRecentGrnRow& g) {
  ObjectWriter out(7);
  out.add("purchaseId", g.purchase_id);
  out.add("grnNumber", nullable(g.grn_number));
  out.add("invoiceNumber", g.invoice_number);
  out.add("invoiceDate", g.invoice_date);
  out.add("totalAmount", g.total_amount);
  out.add("paymentStatus", g.payment_status);
  out.add("isVoid", g.is_void);
  return out.done();
}

}  // namespace kalvix::records
