#include "store/audit_trail.h"

#include <algorithm>
#include <limits>

#include "store/audit_search_build.h"
#include "store/trigram_query.h"

namespace kalvix::store {
namespace {

struct TrailSql {
  const char* table;
  const char* machine_column;  // the source machine, or the fixed text of the local trail
  const char* order;
  // The trail's full-text index of its searched texts, and how its rows reach the events (as
  // "a"); the index hands the local trail's matches in the trail's order (its key is the seq).
  const char* search_table;
  const char* search_source;
};

TrailSql trail_sql(AuditTrail trail) {
  if (trail == AuditTrail::kLocal) {
    return {"audit_events", "'this computer'", "a.seq DESC", "audit_search",
            "audit_search s CROSS JOIN audit_events a ON a.seq = s.rowid"};
  }
  return {"report_mirror_audit_events", "a.source_machine", "a.happened_at DESC, a.source_seq DESC",
          "report_mirror_audit_search",
          "report_mirror_audit_search s CROSS JOIN report_mirror_audit_search_keys k "
          "ON k.search_key = s.rowid CROSS JOIN report_mirror_audit_events a ON a.id = k.event_id"};
}

// The key each index row carries for the event's module, as the triggers of the migration that
// made the index write it: U+E000 and two letters, a trigram that ordinary text does not hold; an
// event of any other module carries kOtherModuleKey.
struct ModuleKey {
  const char* module;
  const char* key;
};
constexpr ModuleKey kModuleKeys[] = {{"reception", "\uE000rc"},
                                     {"pharmacy", "\uE000ph"},
                                     {"lab", "\uE000lb"},
                                     {"unattributed", "\uE000un"}};
constexpr const char* kOtherModuleKey = "\uE000ot";

// None for a module name outside the four, whose events the module condition alone then keeps.
std::optional<const char*> module_key(const std::string& module) {
  for (const ModuleKey& m : kModuleKeys) {
    if (module == m.module) return m.key;
  }
  return std::nullopt;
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
    // Each "?" of the condition takes the next parameter number.
    std::size_t used = 0;
    for (char c : condition) {
      if (c == '?') {
        sql += "?" + std::to_string(params.size() + 1 + used);
        ++used;
      } else {
        sql += c;
      }
    }
    for (auto& v : values) params.push_back(std::move(v));
  }
};

// The filter's conditions on the events, read as "a", numbered after the parameters of `w`.
Where where_of(const AuditFilter& f, Where w = {}) {
  w.sql.clear();
  if (f.source_module) w.add("a.source_module = ?", {*f.source_module});
  if (f.entity) w.add("a.entity = ?", {*f.entity});
  if (f.action) w.add("a.action = ?", {*f.action});
  if (f.search_pattern) {
    const std::string& p = *f.search_pattern;
    w.add(
        "(a.record_id LIKE ? OR COALESCE(a.reason, '') LIKE ? OR COALESCE(a.actor, '') LIKE ? "
        "OR COALESCE(a.after_json, '') LIKE ?)",
        {p, p, p, p});
  }
  // A day is matched exactly by date() of the stored instant; the plain text range around it
  // (a day wider, for instants written with an offset) lets the time index skip the rest.
  if (f.start_date) {
    w.add("a.happened_at >= date(?, '-1 day') AND date(a.happened_at) >= date(?)",
          {*f.start_date, *f.start_date});
  }
  if (f.end_date) {
    w.add("a.happened_at < date(?, '+2 days') AND date(a.happened_at) <= date(?)",
          {*f.end_date, *f.end_date});
  }
  return w;
}

// The full-text query of a search: every trigram of its text, and the module's key when the
// filter names one. The index keeps no positions, so it cannot tell a phrase or a column: it
// finds the events holding all of them anywhere, and the search's own conditions, applied to
// each, keep the events that match.
std::optional<std::string> search_match(const AuditFilter& f) {
  if (!f.search_pattern) return std::nullopt;
  std::optional<std::string> terms = trigram_terms(*f.search_pattern);
  if (!terms) return std::nullopt;
  std::string match = *terms;
  if (f.source_module) {
    if (auto key = module_key(*f.source_module)) {
      match = std::string("\"") + *key + "\" AND " + match;
    }
  }
  return match;
}

std::string numbered(std::size_t n) { return "?" + std::to_string(n); }

// Counts the rows of `from_where` (its parameters in `params`) up to the cap; see AuditTotal.
AuditTotal count_capped(db::Connection& conn, const std::string& from_where, db::Params params,
                        std::int64_t offset) {
  // Counting a module's whole trail on every open costs as much as its years of history: the
  // count stops a fixed number of events past the page asked for, which is as far as anyone
  // pages, so its cost no longer grows with the trail.
  std::int64_t cap = offset > std::numeric_limits<std::int64_t>::max() - kAuditCountAhead
                         ? std::numeric_limits<std::int64_t>::max() - 1
                         : offset + kAuditCountAhead;
  params.emplace_back(cap + 1);
  std::int64_t counted = conn.scalar("SELECT COUNT(*) FROM (SELECT 1 FROM " + from_where +
                                         " LIMIT " + numbered(params.size()) + ")",
                                     params)
                             .as_int();
  return {std::min(counted, cap), counted > cap};
}

void read_page(db::Connection& conn, const TrailSql& t, const std::string& from_where,
               const std::string& order, db::Params params, const AuditFilter& filter,
               const AuditEventRow& row) {
  std::string sql = std::string("SELECT a.id, a.source_module, ") + t.machine_column +
                    ", a.happened_at, a.actor, a.action, a.entity, a.record_id, a.reason, "
                    "a.before_json, a.after_json FROM " +
                    from_where + " ORDER BY " + order + " LIMIT " + numbered(params.size() + 1) +
                    " OFFSET " + numbered(params.size() + 2);
  params.emplace_back(filter.limit);
  params.emplace_back(filter.offset);
  db::Statement st(conn, sql);
  st.bind_all(params);
  while (st.step()) row(st.view());
}

}  // namespace

std::string audit_module_key_sql(const char* module_column) {
  std::string sql = std::string("CASE ") + module_column;
  for (const ModuleKey& m : kModuleKeys) {
    sql += std::string(" WHEN '") + m.module + "' THEN '" + m.key + "'";
  }
  return sql + " ELSE '" + kOtherModuleKey + "' END";
}

AuditTotal list_audit_events(db::Connection& conn, AuditTrail trail, const AuditFilter& filter,
                             const AuditEventRow& row) {
  TrailSql t = trail_sql(trail);
  Where w = where_of(filter);
  std::string walk = std::string(t.table) + " a" + w.sql;
  std::optional<std::string> match = search_match(filter);
  if (!match) {
    // No search, or one whose literal runs are all shorter than three characters (which match
    // most events anyway): the trail's own indexes serve the filters and the order.
    AuditTotal total = count_capped(conn, walk, w.params, filter.offset);
    read_page(conn, t, walk, t.order, w.params, filter, row);
    return total;
  }
  // A search: the full-text index finds the events that can match, and the same conditions
  // keep exactly those that do, so the matches are the same as a walk of the whole trail finds.
  Where found = w;
  found.add(std::string("s.") + t.search_table + " MATCH ?", {*match});
  std::string candidates = std::string(t.search_source) + found.sql;
  if (std::optional<AuditSearchBuild> build = audit_search_build(conn, trail)) {
    // The older events are still being indexed: the index's matches, and a walk of the events
    // not indexed yet with the same conditions. Each part is bounded by the same reading of the
    // build's mark, so no event is in both.
    if (trail == AuditTrail::kLocal) {
      found.add("s.rowid >= ?", {build->below_seq});
    }
    Where rest = where_of(filter, found);
    if (trail == AuditTrail::kLocal) {
      rest.add("a.seq < ?", {build->below_seq});
    } else {
      rest.add(
          "a.id > ? AND NOT EXISTS (SELECT 1 FROM report_mirror_audit_search_keys k "
          "WHERE k.event_id = a.id)",
          {build->after_id});
    }
    std::string both = std::string("(SELECT a.* FROM ") + t.search_source + found.sql +
                       " UNION ALL SELECT a.* FROM " + t.table + " a" + rest.sql + ") a";
    AuditTotal total = count_capped(conn, both, rest.params, filter.offset);
    total.search_index_percent = build->percent_done;
    if (!total.capped) {
      read_page(conn, t, both, t.order, rest.params, filter, row);
    } else {
      read_page(conn, t, walk, t.order, w.params, filter, row);
    }
    return total;
  }
  AuditTotal total = count_capped(conn, candidates, found.params, filter.offset);
  if (trail == AuditTrail::kLocal) {
    // The index's key is the seq: its matches come newest first and the page stops at its end.
    read_page(conn, t, candidates, "s.rowid DESC", found.params, filter, row);
  } else if (!total.capped) {
    // Every match was just counted, so there are few enough to put in the trail's order.
    read_page(conn, t, candidates, t.order, found.params, filter, row);
  } else {
    // More matches than the count goes to: they are common enough that the trail's time index,
    // walked newest first, meets the page's soon.
    read_page(conn, t, walk, t.order, w.params, filter, row);
  }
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
