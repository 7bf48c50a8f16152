// Writing a goods receipt (GRN) and a return to the supplier: the rules of a receipt (packs into
// base units, dates, the products' last prices) and of a return (stock, the quantity received,
// the credit earned by paid units only, in whole paise), applied to parsed inputs on the caller's
// connection inside the caller's transaction. The commands read their JSON into these inputs;
// tests may apply them directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/purchase.h"
#include "records/purchase_return.h"
#include "support/money.h"

namespace kalvix::store {

struct ReceiptLineInput {
  std::string product_id;
  std::string batch_number;  // trimmed
  std::string expiry_date;
  std::optional<std::string> manufacture_date;
  std::int64_t quantity = 0;       // packs
  std::int64_t free_quantity = 0;  // packs
  // Per pack, as typed: a rate that the pack size divides, kept to the millionth.
  support::Money purchase_price;
  support::Money mrp;
  std::optional<support::Money> sale_price;  // none: the batch sells at the MRP
  double gst_percent = 0;
  double supplier_discount_percentage = 0;
};

struct ReceiptInput {
  std::optional<std::string> supplier_id;
  std::string invoice_number;  // trimmed
  std::string invoice_date;
  std::optional<std::string> received_date;  // none when blank
  std::optional<std::string> notes;          // trimmed, none when blank
  // The invoice's figures, in whole paise as the screen shows them.
  support::Money total_amount;
  support::Money discount;
  support::Money tax_amount;
  std::vector<ReceiptLineInput> lines;
  std::optional<std::string> created_by;
};

// Numbers and writes the GRN with one batch per line and records each product's last prices.
// Refuses (support::InputError) a blank invoice number, no lines, a malformed date, a negative
// or sub-paisa invoice figure, and a line with no quantity, a negative free quantity, a negative
// price or MRP, a GST or supplier discount outside 0 to 100 percent, an archived product or a
// quantity that would make a batch of more than kMaxBatchUnits.
records::SavePurchaseResult apply_receipt(db::Connection& conn, const ReceiptInput& input);

struct PurchaseReturnLineInput {
  std::string batch_id;
  std::int64_t quantity = 0;
};

struct PurchaseReturnInput {
  std::string purchase_id;
  std::vector<PurchaseReturnLineInput> lines;
  std::optional<std::string> remarks;  // trimmed, none when blank
  std::optional<std::string> created_by;
};

// Numbers and writes the return, takes its units out of their batches and opens the supplier
// credit. A returned unit is credited at what the GRN charged for it (support::supplier_unit_cost
// plus GST); units beyond the paid quantity came free and earn none. Credits are in whole paise and
// a batch's credits, over all its returns, add up to its invoiced value.
records::PurchaseReturnResult apply_purchase_return(db::Connection& conn,
                                                    const PurchaseReturnInput& input);

}  // namespace kalvix::store
