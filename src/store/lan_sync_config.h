// The installation's sync configuration row (`lan_sync_config`, singleton_id 1).
#pragma once

#include <string>

#include "db/database.h"

namespace kalvix::store {

// 'unconfigured', 'host' or 'client'. Fails with the no-rows text when the row is missing.
std::string sync_machine_role(db::Connection& conn);

}  // namespace kalvix::store
