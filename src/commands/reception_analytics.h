// The reception period report: visits, admissions and OP/IP billing for one report period.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// get_reception_period_report.
void register_reception_analytics_commands(app::Registry& registry);

}  // namespace kalvix::commands
