// Finding, creating, migrating and seeding the installation's database.
#pragma once

#include <filesystem>
#include <optional>

#include "db/pool.h"
#include "db/private_files.h"

namespace kalvix::db {

// KALVIX_DB_PATH when set (and not empty), else <app data dir>/kalvix-lite.db, else
// ./kalvix-lite.db. The folder is not created here: the open creates it private.
std::filesystem::path resolve_database_path(
    const std::optional<std::filesystem::path>& app_data_dir);
// The same rule on this user's default application data directory: what the desktop program
// opens when nothing else is said.
std::filesystem::path default_database_path();
// True when the path came from KALVIX_DB_PATH.
bool database_path_from_env();

// Creates the folders on the way (owner-only, as the folders it makes), refuses the file when it
// or a folder on the way is not this user's alone (check_installation_files, db/private_files.h),
// then runs the migrations, opens the pool and seeds it, the file opened in the folder checked.
// `checked`, when given, receives the folders checked. Throws DbError: that sentence, a sentence
// when another program holds the file locked past the busy timeout, or SQLite's or the system's
// text.
PoolPtr create_pool_at_path(const std::filesystem::path& path, DatabaseFilesPtr* checked = nullptr);

// The four module users, inserted when missing.
void seed_users(Pool& pool);

}  // namespace kalvix::db
