// Writing a pharmacy bill, a customer return and a bill's void: the rules of a sale (stock, MRP,
// payment state), of a return (what is left to return, the refund to the paisa, the bill's new
// payment state) and of a void (the units still out put back, the payments voided), applied to
// parsed inputs on the caller's connection inside the caller's transaction. The caller takes the
// write lock before the step (BEGIN IMMEDIATE), so each check sees what the writes before it
// left: two bills cannot both take a batch's last units, nor two voids of one bill both put its
// units back. The commands read their JSON into these inputs; tests may apply them directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/money.h"

namespace kalvix::store {

// Amounts are whole paise (the command takes them to the paisa as they are read); a unit price
// is a rate, kept to the millionth as sent.
struct SaleLineInput {
  std::string batch_id;
  std::int64_t quantity = 0;
  support::Money unit_price;
  double gst_percent = 0;
  support::Money tax_amount;
  support::Money line_total;
};

struct SalePaymentInput {
  std::string payment_mode;  // the mode's name, as stored
  support::Money amount;
  std::optional<std::string> payer_name;
  std::optional<std::string> reference_number;
};

struct SaleInput {
  std::optional<std::string> patient_id;
  std::optional<std::string> mrn_override;  // trimmed, none when blank
  std::optional<std::string> doctor_id;
  std::optional<std::string> doctor_name;  // trimmed, none when blank
  support::Money gross_amount;
  support::Money discount_amount;
  support::Money round_off_amount;  // the part of the discount that is the cash rounding
  support::Money tax_amount;
  support::Money net_amount;
  std::vector<SaleLineInput> lines;
  std::vector<SalePaymentInput> payments;
  std::optional<std::string> created_by;
};

struct SavedSale {
  std::string sale_id;
  std::string bill_number;
};

// Numbers and writes the bill, its lines and payments, and takes each line's units off its
// batch. Refuses (support::InputError), before anything is written, a bill without lines, an
// amount that is not whole paise, a negative amount or price, a GST outside 0 to 100 percent, a
// discount above the bill's total, a cash round-off below 0, of a rupee or more or beyond the
// discount, header totals that differ from the lines by more than a paisa, and payments above
// the net amount by more than a paisa; then a line without the stock for it ("Insufficient
// stock for batch {}.") or priced above its batch's MRP. A batch that is unknown or archived
// fails with db::kNoRowsText. The caller's transaction makes it all or nothing.
SavedSale apply_sale(db::Connection& conn, const SaleInput& input);

// A returned line names its sale line and the units; their price and GST are the sale line's.
struct SaleReturnLineInput {
  std::string sale_item_id;
  std::int64_t quantity = 0;
};

struct SaleReturnInput {
  std::string sale_id;
  std::vector<SaleReturnLineInput> lines;
  std::optional<std::string> remarks;           // trimmed, none when blank
  std::optional<std::string> refund_mode;       // the mode's name
  std::optional<std::string> refund_reference;  // trimmed, none when blank
  std::optional<std::string> created_by;
};

struct SavedSaleReturn {
  std::string return_id;
  std::string return_number;
  support::Money refund;
};

// Numbers and writes the return, puts its units back on their batches and lowers the bill's
// amount paid. Each line is worth what the customer was charged for its units (the sale line's
// share of the bill's net amount, to the paisa, support::return_money) and keeps the sale line's
// price and GST; a line returned in parts is worth, over all its returns, what it is worth whole.
SavedSaleReturn apply_sale_return(db::Connection& conn, const SaleReturnInput& input);

// Voids a bill: the units of each line not yet returned go back on their batches (an imported
// history bill took none off stock and gives none back), its payments are marked void, and the
// bill is cancelled with `reason` (trimmed by the caller) and its payment state "refunded"; its
// money figures stay as stored. Refuses (support::InputError) a blank reason ("A void reason is
// required.") and a bill voided already ("This bill has already been voided."); an unknown bill
// fails with db::kNoRowsText. The caller's transaction makes it all or nothing.
void apply_sale_void(db::Connection& conn, const std::string& sale_id, const std::string& reason);

}  // namespace kalvix::store
