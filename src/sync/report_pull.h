// A reports installation's pull of its sources' report feeds into its mirror tables: each pull
// reads the report feed (dataset rows), then the audit feed (audit events), a page at a time
// until it has caught up, each page applied in short transactions, the last of which moves the
// page's cursor.
// Nothing is ever written back to a source.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "db/pool.h"
#include "sync/http_client.h"

namespace kalvix::sync {

// Requests of report sync: 20 seconds each, and an answer of at most this size (a page of the
// feed is a few megabytes).
HttpClientLimits report_client_limits();

// At most this many pages of one feed in one pull; a source with more waits for the next pass.
inline constexpr int kMaxPagesPerPull = 10000;

struct SourcePull {
  std::int64_t records = 0;  // feed rows and audit events received
  std::string machine;       // as the report feed names it
};

// One pull of one source from its base URL. Throws SyncError or db::DbError with the message
// to record, or PullCancelled when `cancel` was set.
SourcePull pull_source(db::Pool& pool, const std::string& module, const std::string& base_url,
                       const std::atomic<bool>* cancel = nullptr);

// Pulls the source with its saved URL and records the outcome on its row; returns the records
// received, or throws with the error text (recorded where the pull got as far as the network).
// Beside a pull of the same source that runs already, waits for it and answers its outcome.
std::int64_t sync_source_and_record(db::Pool& pool, const std::string& module,
                                    const std::atomic<bool>* cancel = nullptr);

// Pulls every enabled source with a URL, one after another; a failure is printed and recorded
// and the next source is pulled.
void sync_enabled_sources(db::Pool& pool, const std::atomic<bool>* cancel = nullptr);

// The wait of the poll loop after a pass: the configured interval, at least 30 seconds, 60 when
// the configuration cannot be read.
std::chrono::seconds report_poll_wait(db::Pool& pool);

}  // namespace kalvix::sync
