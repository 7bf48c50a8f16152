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

// Whether the image was made from exactly this list: its first lines name every version with
// its checksum, in order.
bool image_fits(std::string_view image, const std::vector<Migration>& migrations) {
  std::size_t pos = 0;
  for (const Migration& m : migrations) {
    std::string line = fmt::format("-- migration {} {}\n", m.version, m.checksum_hex);
    if (image.substr(pos, line.size()) != line) return false;
    pos += line.size();
  }
  return !migrations.empty() && image.substr(pos, 13) != "-- migration ";
}

// Gives an empty database the whole list at once. False when the database is not empty (another
// program got there first) or the image failed; the caller then goes on one by one.
bool apply_image(Connection& conn, const std::vector<Migration>& migrations,
                 std::string_view image) {
  auto started = std::chrono::steady_clock::now();
  try {
    Transaction tx(conn, Transaction::Mode::Immediate);
    bool empty =
        conn.scalar("SELECT COUNT(*) FROM schema_migrations").as_int() == 0 &&
        conn.scalar("SELECT COUNT(*) FROM sqlite_master WHERE tbl_name != 'schema_migrations'")
                .as_int() == 0;
    if (!empty) return false;
    conn.exec_script(image);
    for (const Migration& m : migrations) {
      conn.execute(
          "INSERT INTO schema_migrations (version, description, success, checksum, "
          "execution_time) VALUES (?1, ?2, TRUE, ?3, -1)",
          {m.version, std::string(m.description), hex_to_blob(m.checksum_hex)});
    }
    tx.commit();
  } catch (const DbError&) {
    return false;
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count();
  conn.execute("UPDATE schema_migrations SET execution_time = ?1 WHERE execution_time = -1",
               {static_cast<long long>(elapsed)});
  return true;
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

void run_migrations(Connection& conn, const std::vector<Migration>& migrations,
                    std::string_view image) {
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
  if (applied.empty() && image_fits(image, migrations) && apply_image(conn, migrations, image)) {
    return;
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
  drop_small_retired_tables(conn);
}

namespace {

// "Next to nothing": what a new file's retired tables hold (an empty index keeps two rows),
// and few enough to read and drop at once.
constexpr std::int64_t kSmallRetiredRows = 64;

bool table_exists(Connection& conn, const std::string& table) {
  return conn
      .fetch_optional("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {table})
      .has_value();
}

}  // namespace

void drop_small_retired_tables(Connection& conn) {
  std::vector<std::string> small;
  for (const auto& row : conn.fetch_all("SELECT name FROM sqlite_master WHERE type = 'table' "
                                        "AND name LIKE 'retired\\_%' ESCAPE '\\' ORDER BY name")) {
    const std::string name = row[0].as_text();
    const std::int64_t held =
        conn.scalar("SELECT COUNT(*) FROM (SELECT 1 FROM " + quote_identifier(name) + " LIMIT ?1)",
                    {kSmallRetiredRows + 1})
            .as_int();
    if (held <= kSmallRetiredRows) small.push_back(name);
  }
  if (small.empty()) return;
  Transaction tx(conn, Transaction::Mode::Immediate);
  // Another program opening the same file may have dropped them meanwhile.
  for (const std::string& name : small)
    conn.execute("DROP TABLE IF EXISTS " + quote_identifier(name));
  tx.commit();
}

bool shrink_retired_table(Connection& conn, const std::string& table, std::int64_t rows) {
  if (!table_exists(conn, table)) return false;
  const std::string q = quote_identifier(table);
  // Freed pages are not overwritten (FAST still clears what is deleted from a page kept in use);
  // the connection's own setting is restored whatever happens.
  const std::int64_t secure = conn.scalar("PRAGMA secure_delete").as_int();
  conn.exec_script("PRAGMA secure_delete = FAST");
  struct Restore {
    Connection& conn;
    std::int64_t secure;
    ~Restore() {
      try {
        conn.exec_script(std::string("PRAGMA secure_delete = ") + (secure == 2 ? "FAST"
                                                                   : secure    ? "ON"
                                                                               : "OFF"));
      } catch (const DbError&) {
        // Only the setting of one connection; nothing to undo.
      }
    }
  } restore{conn, secure};
  conn.execute("DELETE FROM " + q + " WHERE rowid IN (SELECT rowid FROM " + q + " LIMIT ?1)",
               {std::max<std::int64_t>(rows, 1)});
  if (conn.fetch_optional("SELECT 1 FROM " + q + " LIMIT 1")) return true;
  conn.execute("DROP TABLE " + q);
  return false;
}

}  // namespace kalvix::db
