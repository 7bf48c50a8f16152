// Report sync: the report sources of a reports installation, and the records of the report
// feed's wire.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/json.h"

namespace kalvix::records {

// One report source of a reports installation with its state, cursors and mirror counts.
struct ReportSourceStatus {
  std::string module_name;
  std::optional<std::string> source_url;
  std::int64_t enabled = 0;
  std::optional<std::string> last_sync_at;
  std::optional<std::string> last_error;
  std::optional<std::string> last_machine;
  std::int64_t records_received = 0;
  std::string report_cursor;
  std::string audit_cursor;
  std::int64_t mirror_count = 0;
  std::int64_t audit_count = 0;
};

inline Json to_json(const ReportSourceStatus& s) {
  Json out = Json::object();
  out["moduleName"] = s.module_name;
  out["sourceUrl"] = nullable(s.source_url);
  out["enabled"] = s.enabled;
  out["lastSyncAt"] = nullable(s.last_sync_at);
  out["lastError"] = nullable(s.last_error);
  out["lastMachine"] = nullable(s.last_machine);
  out["recordsReceived"] = s.records_received;
  out["reportCursor"] = s.report_cursor;
  out["auditCursor"] = s.audit_cursor;
  out["mirrorCount"] = s.mirror_count;
  out["auditCount"] = s.audit_count;
  return out;
}

// {sources: [...]}, the answer of the overview and of the report-source commands.
inline Json overview_json(const std::vector<ReportSourceStatus>& sources) {
  Json list = Json::array();
  for (const ReportSourceStatus& s : sources) list.push_back(to_json(s));
  Json out = Json::object();
  out["sources"] = std::move(list);
  return out;
}

// --- the report feed's wire --------------------------------------------------------------------

// One dataset row: its identity, business date, void flag and the JSON text of its payload.
struct FeedRow {
  std::string record_id;
  std::optional<std::string> event_date;
  std::int64_t is_void = 0;
  std::string payload;
};

struct DatasetRows {
  std::string dataset;
  std::vector<FeedRow> rows;
};

struct ReportFeedResponse {
  std::string module;
  std::string machine;
  std::string sync_through;
  std::vector<DatasetRows> datasets;
  // More rows changed after sync_through wait at the source: ask again from it at once.
  bool has_more = false;
  // The id of the source's history (none from an older build) and its counters, by key.
  std::optional<std::string> history_id;
  std::map<std::string, std::int64_t> counters;
};

// One `audit_events` row, column for column.
struct AuditEventWire {
  std::int64_t seq = 0;
  std::string id;
  std::string source_module;
  std::string happened_at;
  std::optional<std::string> actor;
  std::string action;
  std::string entity;
  std::string record_id;
  std::optional<std::string> reason;
  std::optional<std::string> before_json;
  std::optional<std::string> after_json;
};

struct AuditFeedResponse {
  std::string module;
  std::string machine;
  std::int64_t sync_through = 0;
  std::vector<AuditEventWire> events;
  bool has_more = false;
  // The id of the source's event whose seq is the request's `since` (none when it has none):
  // a puller that remembers another id there knows the source's trail was restored or reset.
  std::optional<std::string> since_id;
  bool since_id_sent = false;  // a source that does not send the key is not checked
  // The id of the source's history (none from an older build).
  std::optional<std::string> history_id;
};

}  // namespace kalvix::records
