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
// more than that; the batch's size follows from how long the last one took.
constexpr auto kBatchTime = milliseconds(40);
constexpr std::int64_t kFirstBatch = 200;
constexpr std::int64_t kSmallestBatch = 20;
constexpr std::int64_t kLargestBatch = 5000;
// Pages of merged index a merge step writes: about as long a hold of the write lock as a batch.
constexpr int kMergePages = 64;
// Merge steps of an index before a batch at most: the saves' own segments, arriving while it
// merges, do not hold the batches back for good.
constexpr int kMostMergeSteps = 32;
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
  std::int64_t batch = kFirstBatch;
  int logged_percent = -1;
  bool was_building = false;
};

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

bool AuditSearchBuilder::merge_indexes(db::Pool& pool) {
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
      if (!db::merge_full_text_step(*pool.acquire(), index, kMergePages)) break;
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
        if (!merge_indexes(*pool)) return;
        pool->yield_to_commands(kMostYield);
        auto conn = pool->acquire();
        auto began = std::chrono::steady_clock::now();
        const milliseconds waited = db::BackgroundWriteScope::lock_waits();
        std::int64_t n = store::index_audit_search_batch(*conn, p.trail, p.batch);
        // How long the batch held the lock: its wait for the lock says nothing of its size.
        auto took =
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - began) -
            (db::BackgroundWriteScope::lock_waits() - waited);
        if (n == 0) {
          support::log("Indexed {} for search", trail_label(p.trail));
          p.was_building = false;
          p.logged_percent = -1;
          continue;
        }
        // The next batch sized for kBatchTime, and a pause as long as this one took.
        std::int64_t scaled =
            took.count() > 0 ? p.batch * kBatchTime.count() / took.count() : p.batch * 2;
        p.batch = std::clamp(scaled, kSmallestBatch, kLargestBatch);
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
