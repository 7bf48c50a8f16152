#include "db/migrate.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>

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

Blob checksum_of(const Value& v) {
  if (v.is_blob()) return std::get<Blob>(v.storage());
  auto t = v.as_text();
  return Blob(t.begin(), t.end());
}

// version -> stored checksum, for every ledger row.
std::map<std::int64_t, Blob> read_ledger(Connection& conn) {
  std::map<std::int64_t, Blob> out;
  for (const auto& row :
       conn.fetch_all("SELECT version, checksum FROM schema_migrations ORDER BY version")) {
    out.emplace(row[0].as_int(), checksum_of(row[1]));
  }
  return out;
}

}  // namespace

std::string ledger_problem_text(const LedgerProblem& problem) {
  switch (problem.kind) {
    case LedgerProblem::Kind::kPartiallyApplied:
      return fmt::format(
          "migration {} is partially applied; fix and remove row from `schema_migrations` table",
          problem.version);
    case LedgerProblem::Kind::kUnknownVersion:
      return fmt::format(
          "migration {} was previously applied but is missing in the resolved migrations",
          problem.version);
    case LedgerProblem::Kind::kModified:
      break;
  }
  return fmt::format("migration {} was previously applied but has been modified", problem.version);
}

std::optional<LedgerProblem> check_ledger(Connection& conn,
                                          const std::vector<Migration>& migrations) {
  if (auto dirty = conn.fetch_optional(
          "SELECT version FROM schema_migrations WHERE success = false ORDER BY version LIMIT 1")) {
    return LedgerProblem{LedgerProblem::Kind::kPartiallyApplied, (*dirty)[0].as_int()};
  }
  auto applied = read_ledger(conn);
  for (const auto& [version, sum] : applied) {
    bool known = std::any_of(migrations.begin(), migrations.end(),
                             [&](const Migration& m) { return m.version == version; });
    if (!known) return LedgerProblem{LedgerProblem::Kind::kUnknownVersion, version};
  }
  for (const auto& m : migrations) {
    auto it = applied.find(m.version);
    if (it != applied.end() && it->second != hex_to_blob(m.checksum_hex)) {
      return LedgerProblem{LedgerProblem::Kind::kModified, m.version};
    }
  }
  return std::nullopt;
}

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

  std::map<std::int64_t, Blob> applied;
  {
    // One snapshot for the checks and the list of what is still to apply.
    Transaction snapshot(conn, Transaction::Mode::Deferred);
    if (auto problem = check_ledger(conn, migrations)) {
      throw DbError(ledger_problem_text(*problem));
    }
    applied = read_ledger(conn);
  }

  for (const auto& m : migrations) {
    if (applied.count(m.version)) continue;
    Blob checksum = hex_to_blob(m.checksum_hex);
    auto started = std::chrono::steady_clock::now();
    // The write lock first (waiting the busy timeout while another program applies one), then
    // a fresh look: that program may have applied this migration while we waited.
    Transaction tx(conn, Transaction::Mode::Immediate);
    if (auto row = conn.fetch_optional("SELECT checksum FROM schema_migrations WHERE version = ?1",
                                       {m.version})) {
      if (checksum_of((*row)[0]) != checksum) {
        throw DbError(ledger_problem_text({LedgerProblem::Kind::kModified, m.version}));
      }
      continue;
    }
    try {
      conn.exec_script(m.sql);
      conn.execute(
          "INSERT INTO schema_migrations (version, description, success, checksum, "
          "execution_time) VALUES (?1, ?2, TRUE, ?3, -1)",
          {m.version, std::string(m.description), checksum});
      tx.commit();
    } catch (const DbError& e) {
      throw DbError(fmt::format("while executing migration {}: {}", m.version, e.what()), e.code());
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - started)
                       .count();
    conn.execute("UPDATE schema_migrations SET execution_time = ?1 WHERE version = ?2",
                 {static_cast<long long>(elapsed), m.version});
  }
}

}  // namespace kalvix::db
