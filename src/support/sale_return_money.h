// What a customer return of a pharmacy bill is worth and what it hands back. The store applies it
// (store::apply_sale_return) and the sales history previews it (returnMoney in
// ui/src/pages/salesHistory/salesHistoryRules.ts) by the same rule, so the refund shown is the
// refund made.
//
// - Units are worth what the customer was charged for them: their share of the line's total,
//   scaled to the bill's net amount (after its discount, cash rounding and shortfall), to the
//   paisa. A line returned in parts is worth, over all its returns, what it is worth whole.
// - The return that brings back the bill's last units also takes the paise that the lines'
//   shares round away, so a bill returned whole is worth its net and ends at nothing owed and
//   nothing paid.
// - Money goes back only for what was paid beyond what the goods kept are worth; on a bill not
//   fully paid the rest of the value lowers what is owed instead. The refund is the money handed
//   back, so collections less refunds are the drawer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/money.h"

namespace kalvix::support {

struct ReturnBill {
  Money net;       // the bill's net amount
  Money paid;      // amount paid now, after earlier returns
  Money returned;  // value of the goods taken back by earlier returns
};

// Every line of the bill, in any fixed order.
struct ReturnBillLine {
  std::int64_t quantity = 0;
  Money total;                // the line total as stored
  std::int64_t returned = 0;  // units back before this return
};

// One line of the return: units of the bill line at `line` (an index into the lines). They are
// worth what they were sold at, whatever price a caller names for them.
struct ReturnEntry {
  std::size_t line = 0;
  std::int64_t units = 0;
};

struct ReturnMoney {
  std::vector<Money> values;  // per entry, in whole paise
  Money value;                // the goods taken back: the sum of the values
  Money refund;               // money handed back
  Money paid_after;
  std::string status;  // the bill's payment status after the return
};

// Entries are taken as valid (each within what is left of its line). Pure arithmetic.
ReturnMoney return_money(const ReturnBill& bill, const std::vector<ReturnBillLine>& lines,
                         const std::vector<ReturnEntry>& entries);

}  // namespace kalvix::support
