// Database status and the retry of a failed open.
#pragma once

#include <optional>
#include <string>

#include "app/registry.h"
#include "app/state.h"

namespace kalvix::app {
class App;
DatabaseStatus database_status_from_error(App& app, std::optional<std::string> error);
}  // namespace kalvix::app

namespace kalvix::commands {

// get_database_status, retry_database_connection
void register_database_setup_commands(app::Registry& registry);
app::Json database_status_json(const app::DatabaseStatus& s);

}  // namespace kalvix::commands
