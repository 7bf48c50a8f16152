// Bringing the previous system's bills in as history: completed, paid bills that can be found
// in the sales history and returned, without touching stock.
//
// The command reads its argument into LegacySalesInput (the argument errors of the bridge),
// then applies it on one connection inside one transaction; the rules of the import (dates,
// names, counts) live in the apply step and can be run without JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/registry.h"
#include "db/database.h"
#include "support/date_patterns.h"

namespace kalvix::commands {

struct LegacySaleItem {
  std::string product_name;
  std::optional<std::string> batch_number;
  std::optional<std::string> expiry_date;
  std::int64_t quantity = 0;
  double amount = 0;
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

// The `input` argument, refused with the bridge's argument errors.
LegacySalesInput read_legacy_sales_input(const app::CommandContext& ctx);

// Writes the invoices on `conn`, inside the caller's transaction. Every invoice is either
// imported or counted as skipped. `current_year` places two-digit years.
LegacySalesResult apply_legacy_sales_import(db::Connection& conn, const LegacySalesInput& input,
                                            int current_year);

// import_legacy_sales_history.
void register_pharmacy_legacy_sales_commands(app::Registry& registry);

}  // namespace kalvix::commands
