// Reading the audit trails: this computer's own (`audit_events`, written by the schema's
// triggers) and, on a reports installation, the trails mirrored from its sources
// (`report_mirror_audit_events`). Pages of events with their total, and the entities that occur.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace kalvix::store {

enum class AuditTrail { kLocal, kMirror };

struct AuditFilter {
  std::optional<std::string> source_module;
  std::optional<std::string> entity;
  std::optional<std::string> action;
  std::optional<std::string> search_pattern;  // a LIKE pattern ("%text%")
  std::optional<std::string> start_date;      // YYYY-MM-DD, as sent
  std::optional<std::string> end_date;
  std::int64_t limit = 50;
  std::int64_t offset = 0;
};

// One event as read: id, source_module, source machine ("this computer" on the local trail),
// happened_at, actor, action, entity, record_id, reason, before_json, after_json, in columns 0
// to 10, valid only during the call.
using AuditEventRow = std::function<void(const db::RowView&)>;

// How far past the start of the page asked for the events matching a filter are counted.
inline constexpr std::int64_t kAuditCountAhead = 10000;

// The events matching a filter, counted up to kAuditCountAhead past the page's offset: exact
// when `capped` is false, otherwise more events match than `count`.
struct AuditTotal {
  std::int64_t count = 0;
  bool capped = false;
  // Set on a search while the trail's older events are still being indexed (a search then
  // takes longer): how much of them is indexed, in percent.
  std::optional<int> search_index_percent;
};

// The number of events matching the filter (see AuditTotal); then one page of them, newest
// first (the local trail by seq; a mirrored one by time, then the source's seq), each handed to
// `row`.
AuditTotal list_audit_events(db::Connection& conn, AuditTrail trail, const AuditFilter& filter,
                             const AuditEventRow& row);

// The key of the event's module in the trails' search indexes, as SQL over the column holding
// the module's name: the one mapping the searches ask the indexes with and the indexing writes.
std::string audit_module_key_sql(const char* module_column);

// The entity names of a trail (of one module, when given), ascending, without duplicates.
std::vector<std::string> list_audit_entities(db::Connection& conn, AuditTrail trail,
                                             const std::optional<std::string>& source_module);

}  // namespace kalvix::store
