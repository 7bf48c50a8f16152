#include "db/open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string_view>
#include <system_error>

#include "db/composition_keys.h"
#include "db/drug_reference.h"
#include "db/migrate.h"
#include "db/private_files.h"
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

namespace {

constexpr const char* kModuleUsers[] = {"pharmacy", "reception", "lab", "reports"};

bool users_present(Connection& conn) {
  return conn.scalar(
                 "SELECT COUNT(*) FROM users "
                 "WHERE username IN ('pharmacy', 'reception', 'lab', 'reports')")
             .as_int() == static_cast<std::int64_t>(std::size(kModuleUsers));
}

// Inside the caller's write transaction.
void insert_missing_users(Connection& conn) {
  for (const char* name : kModuleUsers) {
    // Another program opening the same new file may have inserted it meanwhile.
    conn.execute(
        "INSERT INTO users (username, password_hash) VALUES (?1, '') "
        "ON CONFLICT(username) DO NOTHING",
        {name});
  }
}

// The shipped drug-reference list and the four module users, in one transaction when anything
// is missing (a new file: one commit, so one sync, for all of them), and reads only otherwise.
void seed(Pool& pool) {
  auto conn = pool.acquire();
  if (drug_reference_loaded(*conn) && users_present(*conn)) return;
  Transaction tx(*conn);
  load_drug_reference(*conn, shipped_drug_reference_csv());
  insert_missing_users(*conn);
  tx.commit();
}

}  // namespace

void seed_users(Pool& pool) {
  auto conn = pool.acquire();
  if (users_present(*conn)) return;
  Transaction tx(*conn);
  insert_missing_users(*conn);
  tx.commit();
}

namespace {

// Another program holds the file's lock past the busy timeout: said as such, not as SQLite's bare
// "database is locked".
DbError held_by_another_program(const std::filesystem::path& path, const DbError& e) {
  return DbError(support::lossy_utf8(path.string()) +
                     " is held locked by another program, which keeps Kalvix Lite from opening "
                     "it. Close that program, then try again.",
                 e.code());
}

PoolPtr open_checked(const DatabaseFilesPtr& files) {
  // A new file is created private (0600) in the folder checked before SQLite sees it, whatever
  // path reaches it (a person's link to a file not yet made too). Nothing of anyone else's is at
  // the name (checked above).
  int fd = ::openat(files->folder(), files->name().c_str(),
                    O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    throw DbError(std::system_error(errno, std::generic_category()).what());
  }
  // Migrations run on one connection with foreign keys off so that tables can be rebuilt.
  Connection::Options opts;
  opts.foreign_keys = false;
  auto migrating = std::make_unique<Connection>(files, opts);
  run_migrations(*migrating, embedded_migrations(), new_database_image());
  // The migrating connection becomes the pool's first, with foreign keys on. Closing it would
  // also, as the file's last connection, copy a new file's whole schema from the log into the
  // file and sync it before the first answer; SQLite's own checkpoints copy it later.
  PoolPtr pool = Pool::open(files->path(), std::move(migrating));
  try {
    seed(*pool);
    backfill_product_composition_keys(*pool);
  } catch (...) {
    pool->close();
    throw;
  }
  return pool;
}

}  // namespace

PoolPtr create_pool_at_path(const std::filesystem::path& path, DatabaseFilesPtr* checked) {
  // Before SQLite opens anything there: the folders on the way (made owner-only where missing),
  // the folder and every file it would use are this user's alone, and nothing at those names
  // would hold it up.
  DatabaseFilesPtr files = check_installation_files(path, true);
  try {
    PoolPtr pool = open_checked(files);
    if (checked) *checked = std::move(files);
    return pool;
  } catch (const DbError& e) {
    if (e.is_busy()) throw held_by_another_program(path, e);
    throw;
  }
}

}  // namespace kalvix::db
