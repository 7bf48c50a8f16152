// Bringing the previous system's bills in as history: completed, paid bills that can be found
// in the sales history and returned, without touching stock.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// import_legacy_sales_history.
void register_pharmacy_legacy_sales_commands(app::Registry& registry);

}  // namespace kalvix::commands
