#include "db/open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "db/composition_keys.h"
#include "db/drug_reference.h"
#include "db/migrate.h"
#include "support/app_paths.h"
#include "support/files.h"
#include "support/unicode.h"

namespace kalvix::db {
namespace {

std::optional<std::string> env_db_path() {
  const char* v = std::getenv("KALVIX_DB_PATH");
  // An empty value would open a temporary database that vanishes on exit: treat it as unset.
  // A value that is not Unicode text counts as unset too.
  if (!v || !*v || !support::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

bool database_path_from_env() { return env_db_path().has_value(); }

std::filesystem::path resolve_database_path(
    const std::optional<std::filesystem::path>& app_data_dir) {
  if (auto p = env_db_path()) return *p;
  // A directory that cannot be made is an error of the open, not a reason to use another place.
  if (app_data_dir) return *app_data_dir / "kalvix-lite.db";
  return std::filesystem::path(".") / "kalvix-lite.db";
}

std::filesystem::path default_database_path() {
  return resolve_database_path(support::default_app_data_dir());
}

void seed_users(Pool& pool) {
  auto conn = pool.acquire();
  for (const char* name : {"pharmacy", "reception", "lab", "reports"}) {
    if (!conn->fetch_optional("SELECT username FROM users WHERE username = ?1", {name})) {
      // Another program opening the same new file may insert it between the two statements.
      conn->execute(
          "INSERT INTO users (username, password_hash) VALUES (?1, '') "
          "ON CONFLICT(username) DO NOTHING",
          {name});
    }
  }
}

PoolPtr create_pool_at_path(const std::filesystem::path& path) {
  try {
    support::create_private_dirs(path.parent_path());
  } catch (const support::FileError& e) {
    throw DbError(e.what());
  }
  // A new file is created private (0600) before SQLite sees it; its -wal and -shm companions
  // take the same mode from it.
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    throw DbError(std::system_error(errno, std::generic_category()).what());
  }
  {
    // Migrations run on one connection with foreign keys off so that tables can be rebuilt.
    Connection::Options opts;
    opts.foreign_keys = false;
    Connection conn(path, opts);
    run_migrations(conn, embedded_migrations(), new_database_image());
  }
  PoolPtr pool = Pool::open(path);
  try {
    seed_drug_reference(*pool);
    seed_users(*pool);
    backfill_product_composition_keys(*pool);
  } catch (...) {
    pool->close();
    throw;
  }
  return pool;
}

}  // namespace kalvix::db
