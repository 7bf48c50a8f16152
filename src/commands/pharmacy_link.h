// Dispense links between pharmacy sales and OP visits or IP admissions.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// link_pharmacy_dispense, list_pharmacy_dispense_links.
void register_pharmacy_link_commands(app::Registry& registry);

}  // namespace kalvix::commands
