/*
 * Keeps the receiver's record of where each source stands and stores what was pulled from it. Each
 * function runs a single statement and none opens a transaction, so a caller that wants rows and
 * cursor to change together must provide one. Source and cursor rows are only updated here, never
 * created: a save for a missing row changes nothing, while the single-value loads fail. Storing a
 * page twice adds no duplicates, so a pull can be repeated from an older cursor.
 */
#include "store/report_mirror.h"

namespace kalvix::store {
// A source row with a NULL URL gives nullopt; only a missing row is an error.
std::optional<std::string> report_source_url(db::Connection& conn, const std::string& module) {
  return conn
      .fetch_one("SELECT source_url FROM report_sync_sources WHERE module_name = ?1", {module})[0]
      .opt_text();
}

// An enabled source with a NULL or empty URL is left out, as there is nothing to pull from. The
// CASE gives the same order as load_report_overview; any module other than reception and pharmacy
// ranks last.
std::vector<std::string> enabled_report_sources(db::Connection& conn) {
  std::vector<std::string> out;
  for (const db::Row& r : conn.fetch_all(
           "SELECT module_name FROM report_sync_sources "
           "WHERE enabled = 1 AND source_url IS NOT NULL AND source_url <> '' "
           "ORDER BY CASE module_name WHEN 'reception' THEN 0 WHEN 'pharmacy' THEN 1 ELSE 2 END")) {
    out.push_back(r[0].as_text());
  }
  return out;
}

// Cursors, last sync time and the received total are not touched, so a changed URL goes on from
// the stored position unless the caller resets it.
void save_report_source(db::Connection& conn, const std::string& module,
                        const std::optional<std::string>& url, bool enabled,
                        const std::string& now) {
  conn.execute(
      "UPDATE report_sync_sources SET source_url = ?2, enabled = ?3, last_error = NULL, "
      "updated_at = ?4 WHERE module_name = ?1",
      {module, url, enabled ? 1 : 0, now});
}

// Adds to the running total: 40 received before and 10 now make 50. Rows counted in two pulls
// count twice here, whereas mirror_count in the overview counts the stored rows.
void record_report_source_success(db::Connection& conn, const std::string& module,
                                  std::int64_t records, const std::string& machine,
                                  const std::string& now) {
  conn.execute(
      "UPDATE report_sync_sources SET last_sync_at = ?2, last_error = NULL, last_machine = ?3, "
      "records_received = records_received + ?4, updated_at = ?2 WHERE module_name = ?1",
      {module, now, machine, records});
}

// Leaves last_sync_at and last_machine as they were, so the last successful pull stays visible
// beside the error.
void record_report_source_failure(db::Connection& conn, const std::string& module,
                                  const std::string& error, const std::string& now) {
  conn.execute(
      "UPDATE report_sync_sources SET last_error = ?2, updated_at = ?3 WHERE module_name = ?1",
      {module, error, now});
}

// The cursor is handed back as text for both feeds; its meaning is left to the caller.
std::string load_report_cursor(db::Connection& conn, const std::string& module,
                               const std::string& feed) {
  return conn
      .fetch_one(
          "SELECT cursor_value FROM report_sync_cursors WHERE source_module = ?1 AND feed = ?2",
          {module, feed})[0]
      .as_text();
}

std::optional<std::string> load_report_cursor_history(db::Connection& conn,
                                                      const std::string& module,
                                                      const std::string& feed) {
  return conn
      .fetch_one(
          "SELECT history_id FROM report_sync_cursors WHERE source_module = ?1 AND feed = ?2",
          {module, feed})[0]
      .opt_text();
}

// Tied to the 'audit' feed, the only one for which an event id is saved here.
std::optional<std::string> load_audit_cursor_event(db::Connection& conn,
                                                   const std::string& module) {
  return conn
      .fetch_one(
          "SELECT cursor_event_id FROM report_sync_cursors "
          "WHERE source_module = ?1 AND feed = 'audit'",
          {module})[0]
      .opt_text();
}

// Moves the position alone. The stored history and event id stay and may then describe the old
// position, so use the two functions below when those change as well.
void save_report_cursor(db::Connection& conn, const std::string& module, const std::string& feed,
                        const std::string& value, const std::string& now) {
  conn.execute(
      "UPDATE report_sync_cursors SET cursor_value = ?3, updated_at = ?4 "
      "WHERE source_module = ?1 AND feed = ?2",
      {module, feed, value, now});
}

// Value and history go into one UPDATE, so they cannot drift apart. Passing no history replaces
// the stored one instead of keeping it.
void save_report_feed_cursor(db::Connection& conn, const std::string& module,
                             const std::string& value, const std::optional<std::string>& history,
                             const std::string& now) {
  conn.execute(
      "UPDATE report_sync_cursors SET cursor_value = ?2, history_id = ?3, updated_at = ?4 "
      "WHERE source_module = ?1 AND feed = 'reports'",
      {module, value, history, now});
}

// The event id must be that of the event at the given position, since load_audit_cursor_event
// returns it as such.
void save_audit_cursor(db::Connection& conn, const std::string& module, const std::string& value,
                       const std::optional<std::string>& event_id,
                       const std::optional<std::string>& history, const std::string& now) {
  conn.execute(
      "UPDATE report_sync_cursors SET cursor_value = ?2, cursor_event_id = ?3, history_id = ?4, "
      "updated_at = ?5 WHERE source_module = ?1 AND feed = 'audit'",
      {module, value, event_id, history, now});
}

// The conflict target needs a unique key on exactly these three columns. The machine is not part
// of it: a source moved to another computer overwrites its rows rather than doubling them. The
// module is, so invoice 17 from reception and invoice 17 from lab are two records.
void upsert_mirror_record(db::Connection& conn, const std::string& module,
                          const std::string& machine, const std::string& dataset,
                          const records::FeedRow& row, const std::string& synced_at) {
  conn.execute(
      "INSERT INTO report_mirror_records (source_module, source_machine, dataset, record_id, "
      "event_date, is_void, payload_json, synced_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
      "ON CONFLICT (source_module, dataset, record_id) DO UPDATE SET "
      "source_machine = excluded.source_machine, event_date = excluded.event_date, "
      "is_void = excluded.is_void, payload_json = excluded.payload_json, "
      "synced_at = excluded.synced_at",
      {module, machine, dataset, row.record_id, row.event_date, row.is_void, row.payload,
       synced_at});
}

// The conflict is on the id alone, so event ids have to be unique across all sources. An event
// received again changes nothing, not even synced_at.
void insert_mirror_audit_event(db::Connection& conn, const std::string& module,
                               const std::string& machine, const records::AuditEventWire& e,
                               const std::string& synced_at) {
  // An event that names no source module is filed under the module it was pulled from. The
  // overview counts audit events by this column, so an empty one would belong to no source.
  conn.execute(
      "INSERT INTO report_mirror_audit_events (id, source_module, source_machine, source_seq, "
      "happened_at, actor, action, entity, record_id, reason, before_json, after_json, "
      "synced_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
      "ON CONFLICT (id) DO NOTHING",
      {e.id, e.source_module.empty() ? module : e.source_module, machine, e.seq, e.happened_at,
       e.actor, e.action, e.entity, e.record_id, e.reason, e.before_json, e.after_json, synced_at});
}

void for_each_mirror_record(db::Connection& conn, const MirrorRecordFilter& f,
                            const std::function<void(const db::RowView&)>& row) {
  // The conditions a filter needs and no more, so that the dataset's date index serves both the
  // range and the order. A date bound is applied exactly by date() of the stored text; the
  // plain text range around it (a day wider on each side, for instants written with an offset)
  // is what lets the index skip the rest of the dataset.
  std::string sql =
      "SELECT source_module, source_machine, dataset, record_id, event_date, is_void, "
      "payload_json, synced_at FROM report_mirror_records "
      "WHERE source_module = ?1 AND dataset = ?2";
  // For a start on the 10th the text range begins at the 9th. An instant stored as the 9th, 23:00
  // at -05:00, is the 10th at 04:00 in UTC, which date() uses, so it belongs in the result; a text
  // range from the 10th would drop it. Rows without an event date match no bound.
  if (f.start_date) {
    sql += " AND event_date >= date(?3, '-1 day') AND date(event_date) >= date(?3)";
  }
  // The bound is exclusive, hence two days: for an end on the 10th the text must sort before the
  // 12th. The 11th, 02:00 at +05:30, is still the 10th in UTC and is kept.
  if (f.end_date) sql += " AND event_date < date(?4, '+2 days') AND date(event_date) <= date(?4)";
  if (!f.include_void) sql += " AND is_void = 0";
  sql += " ORDER BY event_date DESC, record_id LIMIT ?5";
  db::Statement st(conn, sql);
  st.bind(1, f.source_module);
  st.bind(2, f.dataset);
  // Bound only when the condition was added. The parameters are numbered explicitly, so the limit
  // stays ?5 with or without dates.
  if (f.start_date) st.bind(3, *f.start_date);
  if (f.end_date) st.bind(4, *f.end_date);
  // SQLite reads a negative limit as no limit, so checking the range is up to the caller.
  st.bind(5, f.limit);
  while (st.step()) row(st.view());
}

// The counts are subqueries rather than joins: joining 3 records and 4 events to a source would
// count 12 of each. A source without any rows gets 0.
std::vector<records::ReportSourceStatus> load_report_overview(db::Connection& conn) {
  auto rows = conn.fetch_all(
      "SELECT s.module_name, s.source_url, s.enabled, s.last_sync_at, s.last_error, "
      "s.last_machine, s.records_received, "
      "(SELECT c.cursor_value FROM report_sync_cursors c "
      " WHERE c.source_module = s.module_name AND c.feed = 'reports') AS report_cursor, "
      "(SELECT c.cursor_value FROM report_sync_cursors c "
      " WHERE c.source_module = s.module_name AND c.feed = 'audit') AS audit_cursor, "
      "(SELECT COUNT(*) FROM report_mirror_records m "
      " WHERE m.source_module = s.module_name) AS mirror_count, "
      "(SELECT COUNT(*) FROM report_mirror_audit_events a "
      " WHERE a.source_module = s.module_name) AS audit_count "
      "FROM report_sync_sources s "
      "ORDER BY CASE s.module_name WHEN 'reception' THEN 0 WHEN 'pharmacy' THEN 1 ELSE 2 END");
  std::vector<records::ReportSourceStatus> out;
  for (const db::Row& r : rows) {
    // Both cursors are required: a source without one is refused whole, never shown partly.
    for (const char* column : {"report_cursor", "audit_cursor"}) {
      // Looked up by alias, so these names must match the query's. A missing cursor row and a NULL
      // cursor value both end up here, and one such source fails the whole overview.
      if (r[column].is_null()) {
        throw db::DbError(std::string("unexpected NULL in column ") + column);
      }
    }
    records::ReportSourceStatus s;
    // Read by position from here on, so a column added to the query belongs at its end.
    s.module_name = r[0].as_text();
    s.source_url = r[1].opt_text();
    s.enabled = r[2].as_int();
    s.last_sync_at = r[3].opt_text();
    s.last_error = r[4].opt_text();
    s.last_machine = r[5].opt_text();
    s.records_received = r[6].as_int();
    s.report_cursor = r[7].as_text();
    s.audit_cursor = r[8].as_text();
    s.mirror_count = r[9].as_int();
    s.audit_count = r[10].as_int();
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace kalvix::store
