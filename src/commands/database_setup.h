// Database status and the retry of a failed open.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// get_database_status, retry_database_connection
void register_database_setup_commands(app::Registry& registry);

}  // namespace kalvix::commands
