// Indexing the audit events written before the trails' search index existed. The triggers index
// every event written since; the older ones are indexed here a batch at a time, each batch its
// own short write, so a clinic's first start after the upgrade is not held for the minutes a
// ten-year trail takes, and its saves never wait behind the work. Until a trail is done, its
// search walks the events not yet indexed as it always did (store/audit_trail).
#pragma once

#include <cstdint>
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

// Indexes up to `events` more of the trail's older events (the newest first on this computer's
// trail) in one write transaction, and removes as many rows of what an upgrade set aside of the
// trail's old index. Returns how many events it indexed (at least 1 while only the old index's
// rows were left to remove); 0 when the trail is done, which it then records, so the next search
// no longer walks.
std::int64_t index_audit_search_batch(db::Connection& conn, AuditTrail trail, std::int64_t events);

}  // namespace kalvix::store
