// Runs a step of a test between two commits of work that commits in several transactions (an
// import in batches): SQLite calls a write-ahead-log hook once a commit is done and its write
// lock released, which is where another program's restore or write can land.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <vector>

#include "app/app.h"
#include "db/database.h"

namespace kalvix::testing {

// Runs `fn` once, after the `at`-th commit (counted from when it is armed) that a command makes on
// any connection of the pool.
//
// Only commands' commits count (those made on the run time's threads, where commands run): the
// pool's upkeep commits index merges on a thread of its own, on whichever idle connection it
// borrows, at moments of its own, and counting them would run `fn` before the batch it was meant
// to follow. The hook is set on every connection the pool may have at once (install takes them
// all, the one the upkeep may hold once it is given back), so the command's commits are counted
// whichever connection it is handed. The hook takes the place of the pool's own on them, so the
// upkeep is not asked for again while they live. `ran` tells that `fn` did run.
struct AfterCommit {
  std::atomic<int> commits{0};
  int at = 0;
  std::function<void()> fn;
  std::atomic<bool> armed{false};
  std::atomic<bool> ran{false};

  static int hook(void* self, sqlite3*, const char*, int) {
    auto* a = static_cast<AfterCommit*>(self);
    if (!app::runtime().get_executor().running_in_this_thread()) return SQLITE_OK;
    if (a->armed && ++a->commits == a->at) {
      a->armed = false;
      a->fn();
      a->ran = true;
    }
    return SQLITE_OK;
  }
  void install(db::Pool& pool) {
    std::vector<db::PooledConnection> all;
    for (std::size_t i = 0; i < pool.settings().max_connections; ++i) {
      all.push_back(pool.acquire());
      sqlite3_wal_hook(all.back()->handle(), &AfterCommit::hook, this);
    }
  }
};

}  // namespace kalvix::testing
