// The pool's upkeep (index merges and checkpoints after commits) runs on a thread the pool owns,
// on a connection counted within the pool's bound; a pool whose thread cannot start still serves.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "test_app.h"

namespace kalvix::testing {
namespace {

namespace fs = std::filesystem;

// Connections open on the file as the system counts them (each holds the file open once), so
// that one opened beside the pool's own count is seen too.
std::size_t connections_on(const fs::path& file) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(it->path(), link_ec) == file && !link_ec) ++n;
  }
  return n;
}

// Waits for what a test expects, however slowly a busy machine gets there.
bool wait_for(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Upkeep asked for while every connection is out waits for one to come back instead of opening
// another, and never takes the last one a command could have; with saves running on more threads
// than the pool has connections, nothing ever holds more connections to the file than the bound.
TEST(PoolUpkeep, RunsOnAConnectionWithinThePoolsBound) {
  TestApp app;
  db::Pool& pool = app.pool();
  const fs::path file = fs::canonical(app.db_path());
  const std::size_t bound = pool.settings().max_connections;
  std::atomic<bool> watching{true};
  std::atomic<std::size_t> most_on_file{0};
  std::atomic<std::size_t> most_counted{0};
  std::thread watcher([&] {
    while (watching) {
      most_on_file = std::max(most_on_file.load(), connections_on(file));
      most_counted = std::max(most_counted.load(), pool.open_count());
    }
  });
  struct Stop {
    std::atomic<bool>& watching;
    std::thread& watcher;
    ~Stop() {
      watching = false;
      if (watcher.joinable()) watcher.join();
    }
  } stop{watching, watcher};

  {
    std::vector<db::PooledConnection> held;
    for (std::size_t i = 0; i < bound; ++i) held.push_back(pool.acquire());
    const std::uint64_t rounds = pool.upkeep_rounds();
    // A commit asks for upkeep; a second connection then holds the write lock, which a round
    // would wait for.
    held[0]->execute("INSERT INTO counters (counter_key, next_value) VALUES ('upkeep', 1)");
    held[1]->exec_script("BEGIN IMMEDIATE");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pool.upkeep_rounds(), rounds) << "a round ran while every connection was out";
    held[1]->exec_script("ROLLBACK");
    // One connection back is the last a command could have: still no round.
    held.pop_back();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pool.upkeep_rounds(), rounds) << "a round took the last free connection";
    held.pop_back();
    EXPECT_TRUE(wait_for([&] { return pool.upkeep_rounds() > rounds; }))
        << "the round runs once a connection is free";
  }

  const std::uint64_t rounds = pool.upkeep_rounds();
  std::vector<std::future<void>> desks;
  for (int desk = 0; desk < 8; ++desk) {
    desks.push_back(std::async(std::launch::async, [&app, desk] {
      for (int i = 0; i < 40; ++i) {
        app.invoke("save_patient",
                   {{"id", nullptr},
                    {"name", "Desk " + std::to_string(desk) + " " + std::to_string(i)},
                    {"phone", "9848" + std::to_string(100000 + desk * 100 + i)}});
      }
    }));
  }
  for (auto& d : desks) d.get();
  EXPECT_TRUE(wait_for([&] { return pool.upkeep_rounds() > rounds; }));
  watching = false;
  watcher.join();
  EXPECT_LE(most_on_file.load(), bound);
  EXPECT_LE(most_counted.load(), bound);
  EXPECT_EQ(pool.acquire()->scalar("SELECT COUNT(*) FROM patients").as_int(), 320);
}

// While its upkeep thread runs, the pool's connections leave the checkpoints to it.
TEST(PoolUpkeep, ThePoolsConnectionsLeaveCheckpointsToItsUpkeep) {
  TempDir dir;
  auto pool = db::Pool::open(dir.path() / "p.db");
  EXPECT_EQ(pool->acquire()->scalar("PRAGMA wal_autocheckpoint").as_int(), 0);
}

// The child's part below: a pool opened where no thread can start.
[[noreturn]] void serve_without_upkeep(const fs::path& file, std::size_t stack) {
  alarm(60);  // a pool whose end never comes ends the child
  // Room for the pool's work, not for a thread's stack.
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t room = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + stack / 2;
  const rlimit limit{room, room};
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
  try {
    std::thread([] {}).join();
    _exit(3);  // a thread still starts: nothing to show
  } catch (const std::system_error&) {
  }
  {
    auto pool = db::Pool::open(file);
    auto a = pool->acquire();
    auto b = pool->acquire();
    a->execute("CREATE TABLE t (v INTEGER)");
    for (int i = 0; i < 50; ++i) {
      db::Transaction tx(*b);
      b->execute("INSERT INTO t (v) VALUES (?1)", {i});
      tx.commit();
    }
    if (a->scalar("SELECT COUNT(*) FROM t").as_int() != 50) _exit(4);
    // SQLite's own checkpoints, as a connection outside a pool has them.
    if (a->scalar("PRAGMA wal_autocheckpoint").as_int() != 1000) _exit(5);
  }
  std::error_code ec;
  fs::remove_all(file.parent_path(), ec);  // the child's own folder: its end runs no destructors
  _exit(0);
}

// Should the upkeep thread not start (here: no room left for its stack), the pool serves all the
// same, its connections leave the checkpoints to SQLite, and its end waits for nothing.
TEST(PoolUpkeep, APoolWhoseUpkeepCannotStartServesAndEndsAtOnce) {
  pthread_attr_t attr;
  std::size_t stack = 0;
  ASSERT_EQ(pthread_getattr_default_np(&attr), 0);
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  if (stack < (4u << 20)) GTEST_SKIP() << "a thread's stack is too small to be kept from starting";
  // The child starts afresh: no thread of this process has left a stack behind for reuse.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  EXPECT_EXIT(serve_without_upkeep(dir.path() / "p.db", stack), ::testing::ExitedWithCode(0),
              "background upkeep did not start");
}

}  // namespace
}  // namespace kalvix::testing
