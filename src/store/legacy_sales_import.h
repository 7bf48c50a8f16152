// Bringing the previous system's bills in as history: completed, paid bills that can be found
// in the sales history and returned, without touching stock.
//
// The command reads its argument into LegacySalesInput (the argument errors of the bridge, and
// each line's quantity as written); apply_legacy_sales_import holds the rules of the import
// (dates, names, phones, quantities, the money of a bill and its lines, the counts) and writes
// on the caller's connection inside the caller's transaction, so it can be run without JSON.
// Money is reckoned in whole millionths (support/money.h); the amounts of a bill, its lines and
// its payment are taken to the paisa as they are read, as the point of sale's are, so a file's
// 10.004999 is the 10.00 its paper bill printed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/date_patterns.h"
#include "support/money.h"

namespace kalvix::store {

struct LegacySaleItem {
  std::string product_name;
  std::optional<std::string> batch_number;
  std::optional<std::string> expiry_date;
  // Units sold: a whole number above 0, or none when the file's cell is not one (1.5, 0, -2,
  // "two", nothing); `quantity_written` then tells the cell as sent, for the refusal.
  std::optional<std::int64_t> quantity;
  std::string quantity_written;
  // The line's amount with GST, as sent: below 0 the line is left out, as the file's blank and
  // total rows are; the apply step takes it to the paisa.
  double amount = 0;
  // The GST included in the amount, as sent: the apply step takes it to the paisa, at most the
  // amount and at least 0.
  double gst_amount = 0;
  std::optional<std::string> hsn_code;
};

struct LegacySaleInvoice {
  std::string invoice_number;
  std::string invoice_date;  // as written in the file
  std::optional<std::string> patient_name;
  std::optional<std::string> phone;
  std::optional<std::string> mrn;
  std::optional<std::string> doctor_name;
  std::optional<std::string> payment_method;
  // The bill total as sent: "invalid total" unless an amount of zero or more that money can
  // reckon; taken to the paisa.
  double total_amount = 0;
  std::vector<LegacySaleItem> items;
};

struct LegacySalesInput {
  std::vector<LegacySaleInvoice> invoices;
  // How a date written with numbers only is read (03/04/2024): the installation's date format,
  // sent by the screen as `dateFormat` (day first unless it is month_day_year).
  support::DayOrder day_order = support::DayOrder::day_first;
};

struct LegacySalesResult {
  std::int64_t imported_invoices = 0;
  std::int64_t skipped_invoices = 0;
  std::int64_t imported_items = 0;
  std::int64_t products_created = 0;
  std::int64_t historical_batches_created = 0;
  // One sentence per invoice refused for a reason the user can fix.
  std::vector<std::string> errors;
};

// Writes the invoices on `conn`, inside the caller's transaction. Every invoice is either
// imported or counted as skipped. `current_year` places two-digit years.
LegacySalesResult apply_legacy_sales_import(db::Connection& conn, const LegacySalesInput& input,
                                            int current_year);

}  // namespace kalvix::store
