// Backups of the installation's database: writing, listing and restoring backup files, and the
// Desktop folder for the pre-update backup. Every backup and restore leaves a `backup_runs` row.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/registry.h"
#include "db/database.h"

namespace kalvix::app {
class App;
}

namespace kalvix::commands {

// <directory of the database file>/backups ("backups" when the path has no directory part).
std::filesystem::path backups_dir(app::App& app);

// Removes the temporary files of a backup or restore that was interrupted (the process ended
// half-way): copies beside the database and unfinished files in the backups folder. Run at start.
void remove_interrupted_backup_files(app::App& app);

// run_database_backup, list_database_backups, restore_database_backup, get_desktop_path.
void register_backup_commands(app::Registry& registry);

}  // namespace kalvix::commands
