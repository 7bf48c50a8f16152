// Opening stock brought in once from a spreadsheet: a preview that writes nothing, and the
// import into the batch ledger.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// preview_opening_stock_csv, import_opening_stock_csv.
void register_pharmacy_opening_stock_commands(app::Registry& registry);

}  // namespace kalvix::commands
