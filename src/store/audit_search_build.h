// Indexing the audit events written before the trails' search index existed. The triggers index
// every event written since; the older ones are indexed here a batch at a time, each batch its
// own short write, so a clinic's first start after the upgrade is not held for the minutes a
// ten-year trail takes, and its saves never wait behind the work. Until a trail is done, its
// search walks the events not yet indexed as it always did (store/audit_trail).
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include "db/database.h"
#include "store/audit_trail.h"

namespace kalvix::store {

// Where a trail's build stands, when it is not done: the events not yet indexed are those below
// `below_seq` on this computer's trail, and those after `after_id` without a search key on the
// mirrored ones.
struct AuditSearchBuild {
  std::int64_t below_seq = 0;
  std::string after_id;
  // Of the events there were when the build began, how many are indexed, in whole percent
  // (never 100 before it is done).
  int percent_done = 0;
};

// The trail's build, or nothing once every event is indexed.
std::optional<AuditSearchBuild> audit_search_build(db::Connection& conn, AuditTrail trail);

// How much one batch may take on. The lock a batch holds is what its text costs to index, not
// its count of events: an older build stored texts of any length, and a band of events of 64 KB
// each costs as much as thousands of ordinary ones.
struct AuditSearchBatchLimits {
  // At most this many events...
  std::int64_t events = 200;
  // ...holding about this many characters of text in all (searched texts: record id, reason,
  // actor, after-image); an event is never split, and a batch takes at least one.
  std::int64_t text = std::numeric_limits<std::int64_t>::max();
  // The batch holds the write lock for about this long at most: it indexes no slice (a few
  // events, at most kAuditSearchSliceText of text) that would take it past this time at the pace
  // of the slices before, removes no further slice of the old index's rows once it has passed,
  // and commits what it did. Its first slice goes whatever it takes. Zero: no clock.
  std::chrono::milliseconds time{0};
};

// The text one slice of a batch takes on at most (but for an event longer than that, alone).
inline constexpr std::int64_t kAuditSearchSliceText = 64 * 1024;

struct AuditSearchBatchDone {
  // Events indexed (at least 1 while only the old index's rows were left to remove); 0 when the
  // trail is done, which it then records, so the next search no longer walks.
  std::int64_t events = 0;
  // Characters of their texts.
  std::int64_t text = 0;
};

// Indexes more of the trail's older events (the newest first on this computer's trail) in one
// write transaction, within `limits`, and removes up to as many rows of what an upgrade set aside
// of the trail's old index as `limits.events` (within its clock too). How far it got is recorded
// in the same transaction.
AuditSearchBatchDone index_audit_search_batch(db::Connection& conn, AuditTrail trail,
                                              const AuditSearchBatchLimits& limits);

// The same for up to `events` events whatever their text, without a clock; returns how many
// events it indexed.
std::int64_t index_audit_search_batch(db::Connection& conn, AuditTrail trail, std::int64_t events);

}  // namespace kalvix::store
