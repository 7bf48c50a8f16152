// The installation's enabled modules (`installation_modules`).
#pragma once

#include <string>
#include <vector>

#include "db/database.h"

namespace kalvix::store {

// Earliest enabled first; modules enabled at the same instant in the order they were inserted.
std::vector<std::string> list_enabled_modules(db::Connection& conn);
bool is_module_enabled(db::Connection& conn, const std::string& module);
std::int64_t count_enabled_modules(db::Connection& conn);
// Inserts the module; returns false (and changes nothing) when it is enabled already, including
// when another connection enabled it a moment ago.
bool enable_module(db::Connection& conn, const std::string& module, const std::string& enabled_at);
void disable_module(db::Connection& conn, const std::string& module);
// Whether the fixed user of that module exists (`users`, seeded at every start).
bool module_user_exists(db::Connection& conn, const std::string& username);

}  // namespace kalvix::store
