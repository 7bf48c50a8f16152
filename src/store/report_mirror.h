// A reports installation's side of report sync: its report sources (`report_sync_sources`),
// their cursors (`report_sync_cursors`) and the mirror tables the pulls fill.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "records/report_sync.h"

namespace kalvix::store {

// --- sources and cursors ---------------------------------------------------------------------

// The source's URL; fails with the no-rows text when the module has no source row.
std::optional<std::string> report_source_url(db::Connection& conn, const std::string& module);
// Modules of the enabled sources with a URL, in the table's order.
std::vector<std::string> enabled_report_sources(db::Connection& conn);
// Saves URL and flag and clears the last error; a module without a row changes nothing.
void save_report_source(db::Connection& conn, const std::string& module,
                        const std::optional<std::string>& url, bool enabled,
                        const std::string& now);
void record_report_source_success(db::Connection& conn, const std::string& module,
                                  std::int64_t records, const std::string& machine,
                                  const std::string& now);
void record_report_source_failure(db::Connection& conn, const std::string& module,
                                  const std::string& error, const std::string& now);

// The cursor of a source's feed ('reports' or 'audit'); the no-rows text when it is missing.
std::string load_report_cursor(db::Connection& conn, const std::string& module,
                               const std::string& feed);
// The history of the source that the feed's cursor was read from (none when unknown: never
// pulled, pulled by an older build, or of a source that names none).
std::optional<std::string> load_report_cursor_history(db::Connection& conn,
                                                      const std::string& module,
                                                      const std::string& feed);
// The id of the audit event at the 'audit' cursor, as last received (none when unknown).
std::optional<std::string> load_audit_cursor_event(db::Connection& conn, const std::string& module);
void save_report_cursor(db::Connection& conn, const std::string& module, const std::string& feed,
                        const std::string& value, const std::string& now);
// The 'reports' cursor with the history it was read from.
void save_report_feed_cursor(db::Connection& conn, const std::string& module,
                             const std::string& value, const std::optional<std::string>& history,
                             const std::string& now);
void save_audit_cursor(db::Connection& conn, const std::string& module, const std::string& value,
                       const std::optional<std::string>& event_id,
                       const std::optional<std::string>& history, const std::string& now);

// --- the mirror --------------------------------------------------------------------------------

// Inserts the row, or replaces machine, event date, void flag, payload and time stamp of the
// row with the same (module, dataset, record id).
void upsert_mirror_record(db::Connection& conn, const std::string& module,
                          const std::string& machine, const std::string& dataset,
                          const records::FeedRow& row, const std::string& synced_at);
// Inserts the event unless its id is mirrored already (the first copy stays).
void insert_mirror_audit_event(db::Connection& conn, const std::string& module,
                               const std::string& machine, const records::AuditEventWire& e,
                               const std::string& synced_at);

struct MirrorRecordFilter {
  std::string source_module;
  std::string dataset;
  std::optional<std::string> start_date;  // YYYY-MM-DD, as sent
  std::optional<std::string> end_date;
  bool include_void = true;
  std::int64_t limit = 1000;
};

// One dataset of one source, newest event date first, then by record id: each row (columns
// source_module, source_machine, dataset, record_id, event_date, is_void, payload_json,
// synced_at) handed to `row` while it is read.
void for_each_mirror_record(db::Connection& conn, const MirrorRecordFilter& filter,
                            const std::function<void(const db::RowView&)>& row);

// Every source with its state, cursors and mirror counts: reception, pharmacy, lab.
std::vector<records::ReportSourceStatus> load_report_overview(db::Connection& conn);

}  // namespace kalvix::store
