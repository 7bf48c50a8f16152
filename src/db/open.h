// Finding, creating, migrating and seeding the installation's database.
#pragma once

#include <filesystem>
#include <optional>

#include "db/pool.h"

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

// Creates the directory, runs the migrations, opens the pool and seeds it. Throws DbError.
PoolPtr create_pool_at_path(const std::filesystem::path& path);

// The four module users, inserted when missing.
void seed_users(Pool& pool);

}  // namespace kalvix::db
