// Commands of the shared support helpers: report period resolution.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// resolve_report_period_range (main thread, no database).
void register_support_commands(app::Registry& registry);

}  // namespace kalvix::commands
