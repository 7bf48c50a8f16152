#include "db/open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "app/app.h"
#include "db/composition_keys.h"
#include "db/drug_reference.h"
#include "db/migrate.h"

namespace kalvix::db {
namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values beyond the Unicode range are not text.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::optional<std::string> env_db_path() {
  const char* v = std::getenv("KALVIX_DB_PATH");
  // An empty value would open a temporary database that vanishes on exit: treat it as unset.
  // A value that is not Unicode text counts as unset too.
  if (!v || !*v || !valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// Patient records: the folder is private to the user (0700), not world-readable.
void create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return;
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    if (std::filesystem::exists(current)) continue;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      throw DbError(std::system_error(errno, std::generic_category()).what());
    }
  }
}

}  // namespace

bool database_path_from_env() { return env_db_path().has_value(); }

std::filesystem::path resolve_database_path(app::App& app) {
  if (auto p = env_db_path()) return *p;
  // The directory is not created here: the open creates it private, and a directory that
  // cannot be made is an error of the open, not a reason to use another place.
  if (auto dir = app.host().app_data_dir()) return *dir / "kalvix-lite.db";
  return std::filesystem::path(".") / "kalvix-lite.db";
}

void seed_users(Pool& pool) {
  auto conn = pool.acquire();
  for (const char* name : {"pharmacy", "reception", "lab", "reports"}) {
    if (!conn->fetch_optional("SELECT username FROM users WHERE username = ?1", {name})) {
      conn->execute("INSERT INTO users (username, password_hash) VALUES (?1, '')", {name});
    }
  }
}

PoolPtr create_pool_at_path(const std::filesystem::path& path) {
  create_private_dirs(path.parent_path());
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
    run_migrations(conn, embedded_migrations());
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

PoolPtr create_pool_for_startup(app::App& app) {
  return create_pool_at_path(resolve_database_path(app));
}

}  // namespace kalvix::db
