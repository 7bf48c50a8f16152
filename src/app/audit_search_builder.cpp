#include "app/audit_search_builder.h"

#include <algorithm>
#include <chrono>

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

void AuditSearchBuilder::run() {
  TrailProgress trails[] = {{store::AuditTrail::kLocal}, {store::AuditTrail::kMirror}};
  if (!pause(kFirstWait)) return;
  for (;;) {
    auto wait = kIdleWait;
    for (TrailProgress& p : trails) {
      db::PoolPtr pool = state_.pool();
      if (!pool) break;
      try {
        auto conn = pool->acquire();
        if (!p.was_building) {
          // Looked at while idle too: a restored file may bring a trail still to index.
          std::optional<store::AuditSearchBuild> b = store::audit_search_build(*conn, p.trail);
          if (!b) continue;
          support::log("Indexing {} for search ({}% done); searches walk the rest meanwhile",
                       trail_label(p.trail), b->percent_done);
          p.was_building = true;
        }
        auto began = std::chrono::steady_clock::now();
        std::int64_t n = store::index_audit_search_batch(*conn, p.trail, p.batch);
        auto took =
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - began);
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
      } catch (const std::exception&) {
        // A restore or a closed file: tried again later, from where the file says.
        p.was_building = false;
        wait = std::min(wait, kRetryWait);
      }
    }
    if (!pause(wait)) return;
  }
}

}  // namespace kalvix::app
