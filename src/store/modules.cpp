/*
 * Keeps the set of enabled modules as rows: the presence of a row is the whole state, so enabling
 * inserts, disabling deletes and a check only looks for the row.
 */
#include "store/modules.h"

namespace kalvix::store {

std::vector<std::string> list_enabled_modules(db::Connection& conn) {
  std::vector<std::string> out;
  for (const auto& row :
       conn.fetch_all("SELECT module FROM installation_modules ORDER BY enabled_at, rowid")) {
    out.push_back(row[0].as_text());
  }
  return out;
}

bool is_module_enabled(db::Connection& conn, const std::string& module) {
  return conn.fetch_optional("SELECT 1 FROM installation_modules WHERE module = ?1", {module})
      .has_value();
}

std::int64_t count_enabled_modules(db::Connection& conn) {
  return conn.scalar("SELECT COUNT(*) FROM installation_modules").as_int();
}

// The count is 1 for a new row and 0 when the conflict clause skipped it; the first enabled_at
// then stays, and with it the module's place in the list.
bool enable_module(db::Connection& conn, const std::string& module, const std::string& enabled_at) {
  // ON CONFLICT: two enables of one module at once both succeed, the second as a no-op.
  return conn.execute(
             "INSERT INTO installation_modules (module, enabled_at) VALUES (?1, ?2) "
             "ON CONFLICT(module) DO NOTHING",
             {module, enabled_at}) == 1;
}

// A module that has no row is no error here.
void disable_module(db::Connection& conn, const std::string& module) {
  conn.execute("DELETE FROM installation_modules WHERE module = ?1", {module});
}

bool module_user_exists(db::Connection& conn, const std::string& username) {
  return conn.fetch_optional("SELECT 1 FROM users WHERE username = ?1", {username}).has_value();
}

}  // namespace kalvix::store
