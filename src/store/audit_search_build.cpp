#include "store/audit_search_build.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>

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

using Clock = std::chrono::steady_clock;

// How long the batch has held the write lock, against its limit.
struct BatchClock {
  Clock::time_point began = Clock::now();
  std::chrono::milliseconds limit{0};
  bool passed() const { return limit.count() > 0 && Clock::now() - began >= limit; }
  // Whether indexing `next` more characters, at the pace of the `done` indexed so far, would
  // take the batch past its limit.
  bool would_pass(std::int64_t done, std::int64_t next) const {
    if (limit.count() <= 0) return false;
    const auto spent = Clock::now() - began;
    if (spent >= limit) return true;
    return done > 0 && spent + spent * next / done > limit;
  }
};

// Rows of the old index's tables removed at a time: a leaf of the old index is a few pages, so a
// slice is a few milliseconds of work.
constexpr std::int64_t kShrinkSlice = 256;

// The searched texts of an event `a`, in characters: what indexing it costs.
constexpr const char* kTextLength =
    "COALESCE(length(a.record_id), 0) + COALESCE(length(a.reason), 0) + "
    "COALESCE(length(a.actor), 0) + COALESCE(length(a.after_json), 0)";

// A run of events next to each other in the order the build takes them: its keys at both ends.
struct Slice {
  db::Value first;
  db::Value last;
  std::int64_t events = 0;
  std::int64_t text = 0;
};

struct Walked {
  AuditSearchBatchDone done;
  db::Value last;  // the key of the last event indexed
};

// Steps `rows` (each an event's key and its text's length, in the order of the build), handing
// slices of them to `index_slice` until the batch's events or text are taken on, or until the
// next slice would take it past its time. Only what is read is indexed: a long event is read
// once, by the slice that indexes it.
Walked walk_slices(db::Statement& rows, const AuditSearchBatchLimits& limits,
                   const BatchClock& clock, const std::function<void(const Slice&)>& index_slice) {
  Walked w;
  Slice slice;
  auto flush = [&] {
    if (slice.events == 0) return;
    index_slice(slice);
    w.done.events += slice.events;
    w.done.text += slice.text;
    w.last = slice.last;
    slice = {};
  };
  const std::int64_t most = std::max<std::int64_t>(limits.events, 1);
  while (w.done.events + slice.events < most && rows.step()) {
    const db::RowView r = rows.view();
    const std::int64_t text = r.int64(1);
    // An event that would take the batch past its text waits for the next batch, unless it is
    // the batch's first.
    if (w.done.events + slice.events > 0 && w.done.text + slice.text + text > limits.text) break;
    if (slice.events > 0 && slice.text + text > kAuditSearchSliceText) {
      flush();
      // A slice that would take the batch past its time waits for the next batch.
      if (clock.would_pass(w.done.text, text)) return w;
    }
    if (slice.events == 0) slice.first = r.value(0);
    slice.last = r.value(0);
    ++slice.events;
    slice.text += text;
  }
  flush();
  return w;
}

AuditSearchBatchDone index_local_batch(db::Connection& conn, std::int64_t below,
                                       const AuditSearchBatchLimits& limits,
                                       const BatchClock& clock) {
  db::Statement rows(conn, std::string("SELECT a.seq, ") + kTextLength +
                               " FROM audit_events a WHERE a.seq < ?1 ORDER BY a.seq DESC");
  rows.bind(1, below);
  const std::string insert = std::string(
                                 "INSERT INTO audit_search (rowid, module_key, record_text, "
                                 "reason_text, actor_text, after_text) SELECT a.seq, ") +
                             kModuleKey +
                             ", a.record_id, a.reason, a.actor, a.after_json FROM audit_events a "
                             "WHERE a.seq >= ?1 AND a.seq <= ?2";
  // The walk goes from the newest down: a slice's first event is its highest.
  Walked w = walk_slices(rows, limits, clock, [&](const Slice& s) {
    conn.execute(insert, {s.last, s.first});
  });
  if (w.done.events == 0) return w.done;
  conn.execute(
      "UPDATE audit_search_build SET below_seq = ?1, events_done = events_done + ?2 "
      "WHERE trail = 'local'",
      {w.last, w.done.events});
  return w.done;
}

AuditSearchBatchDone index_mirror_batch(db::Connection& conn, const std::string& after,
                                        const AuditSearchBatchLimits& limits,
                                        const BatchClock& clock) {
  db::Statement rows(conn, std::string("SELECT a.id, ") + kTextLength +
                               " FROM report_mirror_audit_events a WHERE a.id > ?1 ORDER BY a.id");
  rows.bind(1, after);
  const std::string index = std::string(
                                "INSERT INTO report_mirror_audit_search (rowid, module_key, "
                                "record_text, reason_text, actor_text, after_text) "
                                "SELECT k.search_key, ") +
                            kModuleKey +
                            ", a.record_id, a.reason, a.actor, a.after_json "
                            "FROM report_mirror_audit_search_keys k "
                            "JOIN report_mirror_audit_events a ON a.id = k.event_id "
                            "WHERE k.search_key > ?1";
  Walked w = walk_slices(rows, limits, clock, [&](const Slice& s) {
    // Events pulled since the build began were keyed by their trigger: only the rest are keyed
    // here, and only the keys made now are indexed.
    const std::int64_t keys_before =
        conn.scalar("SELECT COALESCE(MAX(search_key), 0) FROM report_mirror_audit_search_keys")
            .as_int();
    conn.execute(
        "INSERT INTO report_mirror_audit_search_keys (event_id) "
        "SELECT a.id FROM report_mirror_audit_events a WHERE a.id >= ?1 AND a.id <= ?2 "
        "AND NOT EXISTS (SELECT 1 FROM report_mirror_audit_search_keys k "
        "WHERE k.event_id = a.id) ORDER BY a.id",
        {s.first, s.last});
    conn.execute(index, {keys_before});
  });
  if (w.done.events == 0) return w.done;
  conn.execute(
      "UPDATE audit_search_build SET after_id = ?1, events_done = events_done + ?2 "
      "WHERE trail = 'mirror'",
      {w.last, w.done.events});
  return w.done;
}

// Removes up to `rows` rows of the table a slice at a time, at least one slice, the others only
// while the batch's clock allows. True while the table still holds rows.
bool shrink_retired(db::Connection& conn, const char* table, std::int64_t rows,
                    const BatchClock& clock) {
  for (std::int64_t removed = 0;;) {
    const std::int64_t slice = std::min(kShrinkSlice, std::max<std::int64_t>(rows - removed, 1));
    if (!db::shrink_retired_table(conn, table, slice)) return false;
    removed += slice;
    if (removed >= rows || clock.passed()) return true;
  }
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

AuditSearchBatchDone index_audit_search_batch(db::Connection& conn, AuditTrail trail,
                                              const AuditSearchBatchLimits& limits) {
  db::Transaction tx(conn);
  // The clock runs from the moment the batch holds the write lock.
  const BatchClock clock{Clock::now(), limits.time};
  std::optional<AuditSearchBuild> build = audit_search_build(conn, trail);
  if (!build) return {};
  AuditSearchBatchDone done = trail == AuditTrail::kLocal
                                  ? index_local_batch(conn, build->below_seq, limits, clock)
                                  : index_mirror_batch(conn, build->after_id, limits, clock);
  // The old index's pages are freed as the new one takes pages, so the file does not grow by
  // the new index meanwhile.
  bool retired_left = false;
  for (const char* table : retired_tables(trail)) {
    if (table) {
      retired_left = shrink_retired(conn, table, std::max<std::int64_t>(limits.events, 1), clock) ||
                     retired_left;
    }
  }
  if (done.events == 0 && !retired_left) finish(conn, trail);
  tx.commit();
  if (done.events == 0 && retired_left) done.events = 1;
  return done;
}

std::int64_t index_audit_search_batch(db::Connection& conn, AuditTrail trail, std::int64_t events) {
  AuditSearchBatchLimits limits;
  limits.events = events;
  return index_audit_search_batch(conn, trail, limits).events;
}

}  // namespace kalvix::store
