#include "store/audit_search_build.h"

#include <algorithm>
#include <array>

#include "db/migrate.h"

namespace kalvix::store {
namespace {

const char* trail_name(AuditTrail trail) {
  return trail == AuditTrail::kLocal ? "local" : "mirror";
}

// The module key each index row carries (as the triggers write it).
const std::string kModuleKey = audit_module_key_sql("a.source_module");

// What the upgrade to the index of trigrams alone set aside of the trail's old index (see
// db::shrink_retired_table): emptied a slice with each batch, the build done only once they are
// gone.
std::array<const char*, 3> retired_tables(AuditTrail trail) {
  if (trail == AuditTrail::kLocal) {
    return {"retired_audit_search_data", "retired_audit_search_docsize", nullptr};
  }
  return {"retired_report_mirror_audit_search_data", "retired_report_mirror_audit_search_docsize",
          "retired_report_mirror_audit_search_keys"};
}

void finish(db::Connection& conn, AuditTrail trail) {
  conn.execute("DELETE FROM audit_search_build WHERE trail = ?1", {trail_name(trail)});
}

std::int64_t index_local_batch(db::Connection& conn, std::int64_t below, std::int64_t events) {
  std::optional<db::Row> range = conn.fetch_optional(
      "SELECT MIN(seq), COUNT(*) FROM (SELECT seq FROM audit_events WHERE seq < ?1 "
      "ORDER BY seq DESC LIMIT ?2)",
      {below, events});
  std::int64_t n = range ? (*range)[1].as_int() : 0;
  if (n == 0) return 0;
  std::int64_t from = (*range)[0].as_int();
  conn.execute(std::string("INSERT INTO audit_search (rowid, module_key, record_text, "
                           "reason_text, actor_text, after_text) SELECT a.seq, ") +
                   kModuleKey +
                   ", a.record_id, a.reason, a.actor, a.after_json FROM audit_events a "
                   "WHERE a.seq >= ?1 AND a.seq < ?2",
               {from, below});
  conn.execute(
      "UPDATE audit_search_build SET below_seq = ?1, events_done = events_done + ?2 "
      "WHERE trail = 'local'",
      {from, n});
  return n;
}

std::int64_t index_mirror_batch(db::Connection& conn, const std::string& after,
                                std::int64_t events) {
  std::optional<db::Row> range = conn.fetch_optional(
      "SELECT MAX(id), COUNT(*) FROM (SELECT id FROM report_mirror_audit_events WHERE id > ?1 "
      "ORDER BY id LIMIT ?2)",
      {after, events});
  std::int64_t n = range ? (*range)[1].as_int() : 0;
  if (n == 0) return 0;
  std::string upto = (*range)[0].as_text();
  // Events pulled since the build began were keyed by their trigger: only the rest are keyed
  // here, and only the keys made now are indexed.
  std::int64_t keys_before =
      conn.scalar("SELECT COALESCE(MAX(search_key), 0) FROM report_mirror_audit_search_keys")
          .as_int();
  conn.execute(
      "INSERT INTO report_mirror_audit_search_keys (event_id) "
      "SELECT a.id FROM report_mirror_audit_events a WHERE a.id > ?1 AND a.id <= ?2 "
      "AND NOT EXISTS (SELECT 1 FROM report_mirror_audit_search_keys k WHERE k.event_id = a.id) "
      "ORDER BY a.id",
      {after, upto});
  conn.execute(std::string("INSERT INTO report_mirror_audit_search (rowid, module_key, "
                           "record_text, reason_text, actor_text, after_text) "
                           "SELECT k.search_key, ") +
                   kModuleKey +
                   ", a.record_id, a.reason, a.actor, a.after_json "
                   "FROM report_mirror_audit_search_keys k "
                   "JOIN report_mirror_audit_events a ON a.id = k.event_id "
                   "WHERE k.search_key > ?1",
               {keys_before});
  conn.execute(
      "UPDATE audit_search_build SET after_id = ?1, events_done = events_done + ?2 "
      "WHERE trail = 'mirror'",
      {upto, n});
  return n;
}

}  // namespace

std::optional<AuditSearchBuild> audit_search_build(db::Connection& conn, AuditTrail trail) {
  std::optional<db::Row> row = conn.fetch_optional(
      "SELECT below_seq, after_id, events_done, events_total FROM audit_search_build "
      "WHERE trail = ?1",
      {trail_name(trail)});
  if (!row) return std::nullopt;
  AuditSearchBuild b;
  b.below_seq = (*row)[0].opt_int().value_or(0);
  b.after_id = (*row)[1].opt_text().value_or("");
  std::int64_t done = (*row)[2].as_int();
  std::int64_t total = std::max<std::int64_t>((*row)[3].as_int(), 1);
  b.percent_done = static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 99));
  return b;
}

std::int64_t index_audit_search_batch(db::Connection& conn, AuditTrail trail, std::int64_t events) {
  db::Transaction tx(conn);
  std::optional<AuditSearchBuild> build = audit_search_build(conn, trail);
  if (!build) return 0;
  events = std::max<std::int64_t>(events, 1);
  // The old index's pages are freed as the new one takes pages, so the file does not grow by
  // the new index meanwhile.
  bool retired_left = false;
  for (const char* table : retired_tables(trail)) {
    if (table) retired_left = db::shrink_retired_table(conn, table, events) || retired_left;
  }
  std::int64_t n = trail == AuditTrail::kLocal ? index_local_batch(conn, build->below_seq, events)
                                               : index_mirror_batch(conn, build->after_id, events);
  if (n == 0 && !retired_left) finish(conn, trail);
  tx.commit();
  if (n == 0 && retired_left) return 1;
  return n;
}

}  // namespace kalvix::store
