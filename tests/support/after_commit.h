// Runs a step of a test between two commits of work that commits in several transactions (an
// import in batches): SQLite calls a write-ahead-log hook once a commit is done and its write
// lock released, which is where another program's restore or write can land.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <vector>

#include "db/database.h"

namespace kalvix::testing {

// Runs `fn` once, after the `at`-th commit (counted from when it is armed) of any connection
// the pool has open.
struct AfterCommit {
  std::atomic<int> commits{0};
  int at = 0;
  std::function<void()> fn;
  std::atomic<bool> armed{false};

  static int hook(void* self, sqlite3*, const char*, int) {
    auto* a = static_cast<AfterCommit*>(self);
    if (a->armed && ++a->commits == a->at) {
      a->armed = false;
      a->fn();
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
