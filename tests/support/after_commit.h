// Runs a step of a test between two commits of work that commits in several transactions (an
// import in batches): SQLite calls a write-ahead-log hook once a commit is done and its write
// lock released, which is where another program's restore or write can land.
#pragma once

#include <sqlite3.h>

#include <asio/post.hpp>
#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <string>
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

// How a pull stopped after its first commit ended: "(pulled)", "(stopped)" or the error's text,
// and whether the stop was asked for at all (the first commit came).
struct StoppedPull {
  std::string outcome;
  bool stop_asked = false;
};

// Runs `pull` on the run time, where pulls run and commits are counted, with a stop flag raised
// once its first batch has committed, as a pull's background task being replaced would raise it.
// `Stopped` is what the pull throws when it sees the flag.
template <class Stopped>
StoppedPull pull_stopped_after_first_commit(db::Pool& pool,
                                            const std::function<void(std::atomic<bool>*)>& pull) {
  std::atomic<bool> cancel{false};
  AfterCommit after;
  after.install(pool);
  after.at = 1;
  after.fn = [&] { cancel = true; };
  after.armed = true;
  std::promise<std::string> outcome;
  asio::post(app::runtime(), [&] {
    try {
      pull(&cancel);
      outcome.set_value("(pulled)");
    } catch (const Stopped&) {
      outcome.set_value("(stopped)");
    } catch (const std::exception& e) {
      outcome.set_value(e.what());
    }
  });
  std::string ended = outcome.get_future().get();
  return {std::move(ended), after.ran};
}

}  // namespace kalvix::testing
