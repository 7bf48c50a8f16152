// Backups of the installation's database: writing, listing and restoring backup files, and the
// Desktop folder for the pre-update backup. Every backup and restore leaves a `backup_runs` row.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// run_database_backup, list_database_backups, restore_database_backup, get_desktop_path.
void register_backup_commands(app::Registry& registry);

}  // namespace kalvix::commands
