#include "store/audit_trail.h"

#include <algorithm>
#include <limits>

namespace kalvix::store {
namespace {

struct TrailSql {
  const char* table;
  const char* machine_column;  // the source machine, or the fixed text of the local trail
  const char* order;
};

TrailSql trail_sql(AuditTrail trail) {
  if (trail == AuditTrail::kLocal) return {"audit_events", "'this computer'", "seq DESC"};
  return {"report_mirror_audit_events", "source_machine", "happened_at DESC, source_seq DESC"};
}

// The WHERE clause of the filters that are set, with their values bound in order. Only the
// conditions in use are written, so that the trail's indexes serve them (a condition written
// "?1 IS NULL OR entity = ?1" would keep every index out). Table and column names are fixed
// here; only values are bound.
struct Where {
  std::string sql;
  db::Params params;

  void add(const std::string& condition, std::vector<db::Value> values) {
    sql += sql.empty() ? " WHERE " : " AND ";
    std::string text = condition;
    // Each "?" of the condition takes the next parameter number.
    std::string numbered;
    std::size_t used = 0;
    for (char c : text) {
      if (c == '?') {
        numbered += "?" + std::to_string(params.size() + 1 + used);
        ++used;
      } else {
        numbered += c;
      }
    }
    sql += numbered;
    for (auto& v : values) params.push_back(std::move(v));
  }
};

Where where_of(const AuditFilter& f) {
  Where w;
  if (f.source_module) w.add("source_module = ?", {*f.source_module});
  if (f.entity) w.add("entity = ?", {*f.entity});
  if (f.action) w.add("action = ?", {*f.action});
  if (f.search_pattern) {
    const std::string& p = *f.search_pattern;
    w.add(
        "(record_id LIKE ? OR COALESCE(reason, '') LIKE ? OR COALESCE(actor, '') LIKE ? "
        "OR COALESCE(after_json, '') LIKE ?)",
        {p, p, p, p});
  }
  // A day is matched exactly by date() of the stored instant; the plain text range around it
  // (a day wider, for instants written with an offset) lets the time index skip the rest.
  if (f.start_date) {
    w.add("happened_at >= date(?, '-1 day') AND date(happened_at) >= date(?)",
          {*f.start_date, *f.start_date});
  }
  if (f.end_date) {
    w.add("happened_at < date(?, '+2 days') AND date(happened_at) <= date(?)",
          {*f.end_date, *f.end_date});
  }
  return w;
}

}  // namespace

AuditTotal list_audit_events(db::Connection& conn, AuditTrail trail, const AuditFilter& filter,
                             const AuditEventRow& row) {
  TrailSql t = trail_sql(trail);
  Where w = where_of(filter);
  // Counting a module's whole trail on every open costs as much as its years of history: the
  // count stops a fixed number of events past the page asked for, which is as far as anyone
  // pages, so its cost no longer grows with the trail.
  std::int64_t cap = filter.offset > std::numeric_limits<std::int64_t>::max() - kAuditCountAhead
                         ? std::numeric_limits<std::int64_t>::max() - 1
                         : filter.offset + kAuditCountAhead;
  db::Params count_params = w.params;
  count_params.emplace_back(cap + 1);
  std::int64_t counted =
      conn.scalar(std::string("SELECT COUNT(*) FROM (SELECT 1 FROM ") + t.table + w.sql +
                      " LIMIT ?" + std::to_string(count_params.size()) + ")",
                  count_params)
          .as_int();
  AuditTotal total{std::min(counted, cap), counted > cap};

  std::string sql = std::string("SELECT id, source_module, ") + t.machine_column +
                    ", happened_at, actor, action, entity, record_id, reason, before_json, "
                    "after_json FROM " +
                    t.table + w.sql + " ORDER BY " + t.order + " LIMIT ?" +
                    std::to_string(w.params.size() + 1) + " OFFSET ?" +
                    std::to_string(w.params.size() + 2);
  db::Params params = w.params;
  params.emplace_back(filter.limit);
  params.emplace_back(filter.offset);
  db::Statement st(conn, sql);
  st.bind_all(params);
  while (st.step()) row(st.view());
  return total;
}

std::vector<std::string> list_audit_entities(db::Connection& conn, AuditTrail trail,
                                             const std::optional<std::string>& source_module) {
  // A handful of entities among millions of events: step from one entity to the next through
  // the entity index instead of reading every event.
  std::string table = trail_sql(trail).table;
  std::string module = source_module ? "source_module = ?1 AND " : "";
  std::string sql = "WITH RECURSIVE e(entity) AS (SELECT (SELECT MIN(entity) FROM " + table +
                    (source_module ? " WHERE source_module = ?1" : "") +
                    ") UNION ALL SELECT (SELECT MIN(entity) FROM " + table + " WHERE " + module +
                    "entity > e.entity) FROM e WHERE e.entity IS NOT NULL) "
                    "SELECT entity FROM e WHERE entity IS NOT NULL";
  db::Params params;
  if (source_module) params.emplace_back(*source_module);
  std::vector<std::string> out;
  for (const db::Row& r : conn.fetch_all(sql, params)) out.push_back(r[0].as_text());
  return out;
}

}  // namespace kalvix::store
