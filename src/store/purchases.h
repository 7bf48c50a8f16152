// Goods-received notes (`purchases`) and what has been settled on them. A GRN's amount paid is
// never stored: every read adds its supplier payments and the supplier credit applied to it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/purchase.h"
#include "support/money.h"

namespace kalvix::store {

// The refusal of a GRN id that names no GRN (an unknown id, or an opening-stock receipt).
inline constexpr const char* kPurchaseNotFoundText = "Purchase not found.";

// Whether nothing more may be settled on a GRN: what was paid is within 0.009 of its total.
bool is_fully_paid(const records::PurchaseSummary& summary);

// Whether a GRN still has money to pay its supplier: more than 0.009 of its total is unpaid. A
// GRN of nothing (the legacy sales import's placeholder for its historical batches) owes
// nothing, though by the payment-status rule nothing paid reads "pending".
bool payment_outstanding(support::Money paid, support::Money total);

struct NewPurchase {
  std::string id;
  std::string grn_number;
  std::optional<std::string> supplier_id;
  std::string invoice_number;
  std::string invoice_date;
  std::optional<std::string> received_date;
  std::optional<std::string> notes;
  support::Money total_amount;
  support::Money discount;
  support::Money tax_amount;
  std::optional<std::string> created_by;
};

void insert_purchase(db::Connection& conn, const NewPurchase& p);

struct PurchaseFilter {
  std::string start_date;  // "" for no bound; compared as text
  std::string end_date;
  std::optional<std::string>
      pattern;               // LIKE pattern over GRN, invoice, supplier, products, batches
  std::optional<int> limit;  // newest first, at most this many
};

// GRNs (opening-stock receipts left out, voided ones kept), newest invoice date first, each in
// turn (the record is reused from row to row).
using PurchaseSummaryVisitor = std::function<void(const records::PurchaseSummary&)>;
void for_each_purchase_summary(db::Connection& conn, const PurchaseFilter& filter,
                               const PurchaseSummaryVisitor& fn);
// One GRN by id; none for an unknown id or an opening-stock receipt.
std::optional<records::PurchaseSummary> find_purchase_summary(db::Connection& conn,
                                                              const std::string& purchase_id);
// The GRN's lines in line order, archived batches and products included.
std::vector<records::PurchaseItemDetail> list_purchase_lines(db::Connection& conn,
                                                             const std::string& purchase_id);

// The header fields the void and the return read, for any purchase row.
struct PurchaseHead {
  std::string grn_number;
  std::optional<std::string> supplier_id;
  bool is_void = false;
  bool is_opening_stock = false;
};
std::optional<PurchaseHead> find_purchase_head(db::Connection& conn,
                                               const std::string& purchase_id);

// Why a GRN can no longer be voided, checked in this order.
bool purchase_has_sold_batches(db::Connection& conn, const std::string& purchase_id);
// Returns, supplier payments and applied credits together.
std::int64_t count_purchase_settlements(db::Connection& conn, const std::string& purchase_id);
// A batch of this GRN whose product and exact batch number stand on another live purchase.
bool purchase_shares_batches(db::Connection& conn, const std::string& purchase_id);
bool purchase_stock_changed(db::Connection& conn, const std::string& purchase_id);

void mark_purchase_void(db::Connection& conn, const std::string& purchase_id,
                        const std::string& voided_at, const std::optional<std::string>& voided_by);

}  // namespace kalvix::store
