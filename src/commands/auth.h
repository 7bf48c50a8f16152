// The installation's enabled modules and module sign-in.
#pragma once

#include <string>
#include <vector>

#include "app/registry.h"
#include "db/database.h"

namespace kalvix::commands {

// Trims Unicode white space and lower-cases; the caller checks the result is a known module.
std::string normalize_module(const std::string& text);

// get_enabled_modules, setup_installation_modules, enable_additional_module, disable_module,
// login
void register_auth_commands(app::Registry& registry);

}  // namespace kalvix::commands
