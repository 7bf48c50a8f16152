#include "app/audit_search_builder.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "store/audit_search_build.h"
#include "support/log.h"

namespace kalvix::app {
namespace {

using std::chrono::milliseconds;

// A batch holds the write lock for about this long, so a save that comes meanwhile waits no
// more than that. What a batch costs is its text, not its count of events (older builds stored
// texts of any length: a band of events of 64 KB each costs as much as thousands of ordinary
// ones), so its size is the text it takes on, following from how long the last one took; and a
// batch that meets longer events than the last stops at this time all the same and commits what
// it did (store::AuditSearchBatchLimits).
constexpr auto kBatchTime = milliseconds(40);
constexpr std::int64_t kFirstText = 256 * 1024;
constexpr std::int64_t kSmallestText = 16 * 1024;
constexpr std::int64_t kLargestText = 64 * 1024 * 1024;
constexpr std::int64_t kBatchEvents = 5000;
// Pages of merged index a merge step writes: a step holds the write lock for less than a batch
// does, also where it merges the segments of long events (which hold few events to a page).
constexpr int kMergePages = 16;
// Merge steps of an index before a batch at most (as many pages as a batch's segment takes
// through the index's levels, and more): the saves' own segments, arriving while it merges, do
// not hold the batches back for good.
constexpr int kMostMergeSteps = 128;
// How long the work lets waiting commands go first before it takes its turn all the same (a
// step's hold of the lock): while saves follow each other without a gap, the build still moves.
constexpr auto kMostYield = milliseconds(100);
// How soon a batch that found the file busy with other writers is tried again.
constexpr auto kBusyWait = milliseconds(200);
// The program's first screens load before the work begins.
constexpr auto kFirstWait = milliseconds(3000);
// How often a file that is done is looked at again, and how long after a failed batch (a restore
// under way, a file being chosen) the next is tried.
constexpr auto kIdleWait = milliseconds(60000);
constexpr auto kRetryWait = milliseconds(5000);

const char* trail_label(store::AuditTrail trail) {
  return trail == store::AuditTrail::kLocal ? "this computer's audit trail"
                                            : "the mirrored audit trails";
}

struct TrailProgress {
  store::AuditTrail trail;
  std::int64_t text = kFirstText;  // the next batch's text
  int logged_percent = -1;
  bool was_building = false;
  // For the line that says the trail is done: its batches, and the longest hold of the write
  // lock by one of them or by a merge step before them.
  std::int64_t batches = 0;
  milliseconds longest{0};
};

// Runs one write of the work and says how long it held the write lock: its time less its wait
// for the lock, which says nothing of its size.
template <class F>
milliseconds held(F&& write) {
  const auto began = std::chrono::steady_clock::now();
  const milliseconds waited = db::BackgroundWriteScope::lock_waits();
  write();
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - began) -
         (db::BackgroundWriteScope::lock_waits() - waited);
}

}  // namespace

AuditSearchBuilder::~AuditSearchBuilder() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void AuditSearchBuilder::start() {
  std::lock_guard lock(mu_);
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] { run(); });
}

bool AuditSearchBuilder::pause(milliseconds ms) {
  std::unique_lock lock(mu_);
  return !wake_.wait_for(lock, ms, [this] { return stopping_; });
}

bool AuditSearchBuilder::stopping() {
  std::lock_guard lock(mu_);
  return stopping_;
}

bool AuditSearchBuilder::merge_indexes(db::Pool& pool, milliseconds& longest) {
  // An index of a trail takes a new segment with every batch. Were they left to pile up, the
  // write that adds one too many to a level would merge the whole level inside itself (SQLite's
  // crisis merge): seconds of holding the lock once the index is large, with saves waiting out
  // their busy time behind it. Merged here a short step at a time, before each batch, no level
  // comes near that.
  std::vector<std::string> indexes = db::full_text_indexes(*pool.acquire());
  for (const std::string& index : indexes) {
    for (int step = 0; step < kMostMergeSteps; ++step) {
      if (stopping()) return false;
      pool.yield_to_commands(kMostYield);
      auto conn = pool.acquire();
      bool merged = false;
      longest = std::max(
          longest, held([&] { merged = db::merge_full_text_step(*conn, index, kMergePages); }));
      if (!merged) break;
    }
  }
  return true;
}

void AuditSearchBuilder::run() {
  db::BackgroundWriteScope background;
  TrailProgress trails[] = {{store::AuditTrail::kLocal}, {store::AuditTrail::kMirror}};
  if (!pause(kFirstWait)) return;
  for (;;) {
    auto wait = kIdleWait;
    for (TrailProgress& p : trails) {
      db::PoolPtr pool = state_.pool();
      if (!pool) break;
      try {
        if (!p.was_building) {
          // Looked at while idle too: a restored file may bring a trail still to index.
          std::optional<store::AuditSearchBuild> b =
              store::audit_search_build(*pool->acquire(), p.trail);
          if (!b) continue;
          support::log("Indexing {} for search ({}% done); searches walk the rest meanwhile",
                       trail_label(p.trail), b->percent_done);
          p.was_building = true;
        }
        if (!merge_indexes(*pool, p.longest)) return;
        pool->yield_to_commands(kMostYield);
        auto conn = pool->acquire();
        store::AuditSearchBatchLimits limits;
        limits.events = kBatchEvents;
        limits.text = p.text;
        limits.time = kBatchTime;
        store::AuditSearchBatchDone done;
        const milliseconds took =
            held([&] { done = store::index_audit_search_batch(*conn, p.trail, limits); });
        if (done.events == 0) {
          support::log("Indexed {} for search ({} batches, the longest holding the file {} ms)",
                       trail_label(p.trail), p.batches, p.longest.count());
          p = TrailProgress{p.trail};
          continue;
        }
        ++p.batches;
        p.longest = std::max(p.longest, took);
        // The next batch's text sized for kBatchTime, and a pause as long as this one took.
        std::int64_t scaled = took.count() > 0 ? done.text * kBatchTime.count() / took.count()
                                               : std::max<std::int64_t>(done.text, p.text) * 2;
        p.text = std::clamp(scaled, kSmallestText, kLargestText);
        wait = std::min(wait, std::max(took, milliseconds(10)));
        if (auto b = store::audit_search_build(*conn, p.trail);
            b && b->percent_done / 10 > p.logged_percent / 10) {
          p.logged_percent = b->percent_done;
          support::log("Indexing {} for search: {}% done", trail_label(p.trail), b->percent_done);
        }
      } catch (const db::DbError& e) {
        if (e.is_busy()) {
          // Other writers kept the lock longer than the work waits for it: it goes on shortly.
          wait = std::min(wait, kBusyWait);
        } else {
          // A restore or a closed file: tried again later, from where the file says.
          p.was_building = false;
          wait = std::min(wait, kRetryWait);
        }
      } catch (const std::exception&) {
        p.was_building = false;
        wait = std::min(wait, kRetryWait);
      }
    }
    if (!pause(wait)) return;
  }
}

}  // namespace kalvix::app
