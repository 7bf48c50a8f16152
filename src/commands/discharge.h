// Discharge summaries: read, save a draft (or edit a final one), finalise and discharge.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// get_discharge_summary, save_discharge_summary, finalize_discharge_summary
void register_discharge_commands(app::Registry& registry);

}  // namespace kalvix::commands
