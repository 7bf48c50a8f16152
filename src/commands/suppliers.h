// The supplier directory: the supplier master with its purchase figures.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// list_suppliers, list_suppliers_directory, list_supplier_recent_grns, save_supplier,
// delete_supplier
void register_supplier_commands(app::Registry& registry);

}  // namespace kalvix::commands
