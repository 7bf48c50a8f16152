#include "db/migrate.h"

#include <fmt/format.h>

#include <chrono>
#include <set>

namespace kalvix::db {
namespace {

Blob hex_to_blob(std::string_view hex) {
  Blob out;
  out.reserve(hex.size() / 2);
  auto nibble = [](char c) -> unsigned char {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    return static_cast<unsigned char>(c - 'A' + 10);
  };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

}  // namespace

void run_migrations(Connection& conn, const std::vector<Migration>& migrations) {
  conn.exec_script(
      "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
      "    version BIGINT PRIMARY KEY,\n"
      "    description TEXT NOT NULL,\n"
      "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
      "    success BOOLEAN NOT NULL,\n"
      "    checksum BLOB NOT NULL,\n"
      "    execution_time BIGINT NOT NULL\n"
      ")");

  if (auto dirty = conn.fetch_optional(
          "SELECT version FROM schema_migrations WHERE success = false ORDER BY version LIMIT 1")) {
    throw DbError(fmt::format(
        "migration {} is partially applied; fix and remove row from `schema_migrations` table",
        (*dirty)[0].as_int()));
  }

  struct Applied {
    std::int64_t version;
    Blob checksum;
  };
  std::vector<Applied> applied;
  for (const auto& row :
       conn.fetch_all("SELECT version, checksum FROM schema_migrations ORDER BY version")) {
    Blob sum;
    if (row[1].is_blob()) sum = std::get<Blob>(row[1].storage());
    else {
      auto t = row[1].as_text();
      sum.assign(t.begin(), t.end());
    }
    applied.push_back({row[0].as_int(), std::move(sum)});
  }

  std::set<std::int64_t> known;
  for (const auto& m : migrations) known.insert(m.version);
  for (const auto& a : applied) {
    if (!known.count(a.version)) {
      throw DbError(fmt::format(
          "migration {} was previously applied but is missing in the resolved migrations",
          a.version));
    }
  }

  for (const auto& m : migrations) {
    Blob checksum = hex_to_blob(m.checksum_hex);
    auto it = std::find_if(applied.begin(), applied.end(),
                           [&](const Applied& a) { return a.version == m.version; });
    if (it != applied.end()) {
      if (it->checksum != checksum) {
        throw DbError(
            fmt::format("migration {} was previously applied but has been modified", m.version));
      }
      continue;
    }
    auto started = std::chrono::steady_clock::now();
    try {
      Transaction tx(conn, Transaction::Mode::Deferred);
      conn.exec_script(m.sql);
      conn.execute(
          "INSERT INTO schema_migrations (version, description, success, checksum, "
          "execution_time) VALUES (?1, ?2, TRUE, ?3, -1)",
          {m.version, std::string(m.description), checksum});
      tx.commit();
    } catch (const DbError& e) {
      throw DbError(fmt::format("while executing migration {}: {}", m.version, e.what()));
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - started)
                       .count();
    conn.execute("UPDATE schema_migrations SET execution_time = ?1 WHERE version = ?2",
                 {static_cast<long long>(elapsed), m.version});
  }
}

}  // namespace kalvix::db
