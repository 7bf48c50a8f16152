// What a module installation's report feed reads: the fixed datasets of its module, each row
// with a JSON payload built by the database, read in change-time order from a cursor; and its
// local audit trail read in seq order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/report_sync.h"

namespace kalvix::store {

// One dataset of a module: its name and its query. The query takes ?1 = since and ?2 = through
// (change times, compared as text: after ?1, not after ?2) and yields the record id, the event
// date, the void flag, the payload's JSON text and the row's change time, in change-time order.
struct FeedDataset {
  const char* name;
  const char* sql;
};

// The module's datasets in the feed's order; empty for any other module.
const std::vector<FeedDataset>& feed_datasets(const std::string& module);

// How much of one dataset a page of the feed carries.
struct FeedBudget {
  std::size_t max_rows = 5000;
  std::size_t max_bytes = 2 * 1024 * 1024;  // payload texts
};

struct FeedRows {
  std::vector<records::FeedRow> rows;
  std::vector<std::string> changed_at;  // each row's change time
  // The budget ran out before the window's end: rows changed after the last one returned
  // were left for the next page. Rows sharing the last change time are never split.
  bool truncated = false;
};

// The rows of one dataset changed after `since` and not after `through`.
FeedRows read_feed_rows(db::Connection& conn, const FeedDataset& dataset, const std::string& since,
                        const std::string& through, const FeedBudget& budget = {});

// This computer's module as stored (nullopt while it is not configured); throws db::DbError
// when the configuration row cannot be read.
std::optional<std::string> local_module(db::Connection& conn);

// Local audit events after `since_seq`, oldest first: at most `max_events`, and no more once
// `max_bytes` of event text is reached (at least one). `more` tells whether events were left.
std::vector<records::AuditEventWire> audit_events_after(db::Connection& conn,
                                                        std::int64_t since_seq,
                                                        std::size_t max_events,
                                                        std::size_t max_bytes, bool& more);

// The id of the local audit event with this seq, if there is one.
std::optional<std::string> audit_event_id_at(db::Connection& conn, std::int64_t seq);

}  // namespace kalvix::store
