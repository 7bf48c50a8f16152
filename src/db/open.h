// Finding, creating, migrating and seeding the installation's database.
#pragma once

#include <filesystem>

#include "db/database.h"

namespace kalvix::app {
class App;
}

namespace kalvix::db {

// KALVIX_DB_PATH when set (and not empty), else <app data dir>/kalvix-lite.db, else
// ./kalvix-lite.db.
std::filesystem::path resolve_database_path(app::App& app);
// True when the path came from KALVIX_DB_PATH.
bool database_path_from_env();

// Creates the directory, runs the migrations, opens the pool and seeds it. Throws DbError.
PoolPtr create_pool_at_path(const std::filesystem::path& path);
PoolPtr create_pool_for_startup(app::App& app);

// The four module users, inserted when missing.
void seed_users(Pool& pool);

}  // namespace kalvix::db
