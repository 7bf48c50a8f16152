/*
 * Reads and updates the single sync configuration row and the per-entity pull cursors. The writes
 * are plain UPDATEs that never insert, so the rows have to exist already; on a missing row the
 * reads fail, while the writes change nothing. A pull's outcome goes to the configuration row, and
 * how far it got goes to the entity's cursor.
 */
#include "store/lan_sync_config.h"

namespace kalvix::store {

std::string sync_machine_role(db::Connection& conn) {
  return conn.fetch_one("SELECT machine_role FROM lan_sync_config WHERE singleton_id = 1")[0]
      .as_text();
}

records::LanSyncConfig load_lan_sync_config(db::Connection& conn) {
  db::Row r = conn.fetch_one(
      "SELECT module_name, machine_role, bind_address, host_url, poll_interval_seconds, "
      "fallback_host_url, sync_transport, last_sync_at, last_error "
      "FROM lan_sync_config WHERE singleton_id = 1");
  records::LanSyncConfig c;
  c.module_name = r[0].opt_text();
  c.machine_role = r[1].as_text();
  c.bind_address = r[2].opt_text();
  c.host_url = r[3].opt_text();
  c.poll_interval_seconds = r[4].as_int();
  c.fallback_host_url = r[5].opt_text();
  c.sync_transport = r[6].as_text();
  c.last_sync_at = r[7].opt_text();
  c.last_error = r[8].opt_text();
  return c;
}

void write_lan_sync_config(db::Connection& conn, const std::string& module, const std::string& role,
                           const std::optional<std::string>& host_url,
                           std::int64_t poll_interval_seconds, const std::string& now) {
  // last_sync_at is left out of the SET list and so survives. The cursors are in another table and
  // stay as they were too.
  conn.execute(
      "UPDATE lan_sync_config SET module_name = ?1, machine_role = ?2, host_url = ?3, "
      "poll_interval_seconds = ?4, updated_at = ?5, bind_address = NULL, "
      "fallback_host_url = NULL, shared_token = NULL, last_error = NULL, "
      "sync_transport = 'tailscale' WHERE singleton_id = 1",
      {module, role, host_url, poll_interval_seconds, now});
}

void set_sync_result(db::Connection& conn, const std::optional<std::string>& error,
                     const std::string& now) {
  // ?1 is both the switch and the stored value. With an error at 10:05 after a success at 10:00,
  // last_sync_at stays 10:00 and updated_at becomes 10:05; with NULL both become 10:05 and
  // last_error is emptied.
  conn.execute(
      "UPDATE lan_sync_config SET last_sync_at = CASE WHEN ?1 IS NULL THEN ?2 ELSE last_sync_at "
      "END, last_error = ?1, updated_at = ?2 WHERE singleton_id = 1",
      {error, now});
}

void set_sync_success_with_report(db::Connection& conn, const std::string& report,
                                  const std::string& now) {
  // The report shares last_error with real failures, so the next set_sync_result replaces or
  // clears it.
  conn.execute(
      "UPDATE lan_sync_config SET last_sync_at = ?2, last_error = ?1, updated_at = ?2 "
      "WHERE singleton_id = 1",
      {report, now});
}

std::string load_sync_cursor(db::Connection& conn, const std::string& entity) {
  return conn
      .fetch_one("SELECT last_pulled_at FROM lan_sync_cursors WHERE entity_name = ?1", {entity})[0]
      .as_text();
}

std::optional<std::string> load_sync_cursor_history(db::Connection& conn,
                                                    const std::string& entity) {
  return conn
      .fetch_one("SELECT history_id FROM lan_sync_cursors WHERE entity_name = ?1", {entity})[0]
      .opt_text();
}

bool save_sync_cursor(db::Connection& conn, const std::string& entity, const std::string& value,
                      const std::optional<std::string>& history, const std::string& now) {
  // IS, unlike =, also matches NULL with NULL, so a cursor without a known history can be saved
  // while answer_history is NULL. Check and write are one statement, so no other write can slip
  // between them. False also covers an entity without a row.
  return conn.execute(
             "UPDATE lan_sync_cursors SET last_pulled_at = ?2, history_id = ?3, updated_at = ?4 "
             "WHERE entity_name = ?1 AND answer_history IS ?3",
             {entity, value, history, now}) > 0;
}

}  // namespace kalvix::store
