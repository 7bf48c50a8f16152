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

// Inserts one `backup_runs` row; a failing insert is ignored.
void record_backup_run(db::Pool& pool, const std::string& kind, const std::string& file_path,
                       std::optional<std::int64_t> size_bytes, const std::string& status,
                       const std::optional<std::string>& error);
void record_backup_run(db::Connection& conn, const std::string& kind, const std::string& file_path,
                       std::optional<std::int64_t> size_bytes, const std::string& status,
                       const std::optional<std::string>& error);

// An instant in RFC 3339 form in UTC with the offset written +00:00.
std::string format_rfc3339(std::chrono::system_clock::time_point tp);

// run_database_backup, list_database_backups, restore_database_backup, get_desktop_path.
void register_backup_commands(app::Registry& registry);

}  // namespace kalvix::commands
