#include "commands/reset.h"

#include <array>
#include <string>
#include <vector>

#include "app/app.h"
#include "store/installation_history.h"

namespace kalvix::commands {

using app::CommandError;
using app::Json;

namespace {

// What an installation needs to be used again at once, and the counters: the MRNs and document
// numbers handed out before the reset are on paper and on the other computers of the site, so
// numbering goes on from them (as the audit feed's seq goes on in sqlite_sequence) instead of
// starting again at the first number. The history's id is kept to be replaced by a new one.
constexpr std::array<const char*, 11> kKeepTables = {
    "schema_migrations",        "users",
    "installation_lock",        "installation_modules",
    "drug_reference_products",  "lab_test_templates",
    "lab_test_template_fields", "xray_test_templates",
    "usg_test_templates",       "counters",
    "installation_history",
};

std::vector<std::string> tables_to_empty(db::Connection& conn) {
  // A full-text index keeps its state in shadow tables that only the index itself may write:
  // emptying one directly breaks the index, so the index table is emptied instead.
  std::string sql =
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "AND name NOT IN (SELECT name FROM pragma_table_list WHERE type = 'shadow') "
      "AND name NOT IN (";
  db::Params params;
  for (std::size_t i = 0; i < kKeepTables.size(); ++i) {
    sql += (i ? ", ?" : "?") + std::to_string(i + 1);
    params.emplace_back(kKeepTables[i]);
  }
  sql += ")";
  std::vector<std::string> names;
  for (const db::Row& row : conn.fetch_all(sql, params)) names.push_back(row[0].as_text());
  return names;
}

// Deletes and re-seeds inside one write transaction; returns the rows deleted.
std::uint64_t empty_tables(db::Connection& conn, const std::vector<std::string>& tables) {
  db::Transaction tx(conn);
  std::uint64_t removed = 0;
  for (const std::string& table : tables) {
    removed +=
        static_cast<std::uint64_t>(conn.execute("DELETE FROM " + db::quote_identifier(table)));
  }
  // The sync code expects these seeded rows to exist.
  conn.execute("INSERT OR IGNORE INTO lan_sync_config (singleton_id) VALUES (1)");
  conn.execute(
      "INSERT OR IGNORE INTO lan_sync_cursors (entity_name) VALUES ('patients'), ('doctors')");
  conn.execute(
      "INSERT OR IGNORE INTO report_sync_sources (module_name) "
      "VALUES ('reception'), ('pharmacy'), ('lab')");
  conn.execute(
      "INSERT OR IGNORE INTO report_sync_cursors (source_module, feed, cursor_value) VALUES "
      "('reception', 'reports', '1970-01-01T00:00:00.000Z'), ('reception', 'audit', '0'), "
      "('pharmacy', 'reports', '1970-01-01T00:00:00.000Z'), ('pharmacy', 'audit', '0'), "
      "('lab', 'reports', '1970-01-01T00:00:00.000Z'), ('lab', 'audit', '0')");
  // The computers that pull from this one read it again from the start.
  store::begin_new_history(conn);
  tx.commit();
  return removed;
}

}  // namespace

ResetLocalDataResult reset_local_data_from_pool(db::Pool& pool) {
  db::PooledConnection conn = [&] {
    try {
      return pool.acquire();
    } catch (const db::DbError& e) {
      throw CommandError(e.what());
    }
  }();

  std::vector<std::string> tables;
  try {
    tables = tables_to_empty(*conn);
  } catch (const db::DbError& e) {
    throw CommandError(e.what());
  }

  std::optional<std::string> failure;
  ResetLocalDataResult result;
  try {
    // Tables reference each other; enforcement must be off to empty them in any order, and the
    // switch is ignored inside a transaction.
    conn->exec_script("PRAGMA foreign_keys = OFF");
    result.rows_removed = empty_tables(*conn, tables);
    result.tables_reset = tables.size();
  } catch (const db::DbError& e) {
    failure = e.what();
  }

  try {
    conn->exec_script("PRAGMA foreign_keys = ON");
  } catch (const db::DbError&) {
    // A connection without enforcement must never serve another command.
    conn.discard();
  }

  if (failure) throw CommandError(*failure);
  return result;
}

void register_reset_commands(app::Registry& registry) {
  registry.add_pooled("reset_local_data", [](app::CommandContext& ctx) {
    ResetLocalDataResult r = reset_local_data_from_pool(ctx.pool());
    Json out = Json::object();
    out["tablesReset"] = r.tables_reset;
    out["rowsRemoved"] = r.rows_removed;
    return out;
  });
}

}  // namespace kalvix::commands
