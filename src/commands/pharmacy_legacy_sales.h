// The legacy sales-history import command: reads its argument into store::LegacySalesInput and
// applies it with store::apply_legacy_sales_import (src/store/legacy_sales_import.h) in one
// transaction.
#pragma once

#include "app/command.h"
#include "app/registry.h"
#include "store/legacy_sales_import.h"

namespace kalvix::commands {

// The `input` argument, refused with the bridge's argument errors; a line's quantity is read
// as the file wrote it, for the apply step to refuse its invoice when it is not a whole number.
store::LegacySalesInput read_legacy_sales_input(const app::CommandContext& ctx);

// import_legacy_sales_history.
void register_pharmacy_legacy_sales_commands(app::Registry& registry);

}  // namespace kalvix::commands
