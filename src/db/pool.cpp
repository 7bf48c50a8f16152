#include "db/pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "db/private_files.h"
#include "support/log.h"
#include "support/memory.h"

namespace kalvix::db {

namespace {

DbError closed_error(const std::string& refusal) {
  return DbError(refusal.empty() ? "attempted to acquire a connection on a closed pool" : refusal);
}

thread_local int t_long_scopes = 0;        // LongLaneScopes alive on this thread
thread_local int t_long_held = 0;          // long-lane connections this thread holds
thread_local int t_background_writes = 0;  // BackgroundWriteScopes alive on this thread
thread_local std::chrono::milliseconds t_background_lock_waits{0};
thread_local bool t_upkeep_thread = false;            // the thread is a pool's upkeep
thread_local std::uint64_t t_command_lock_waits = 0;  // a command's writer's asks for the lock

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How the pool's connections wait for the file's write lock. SQLite's own busy timeout sleeps in
// steps that grow to a tenth of a second and gives the lock to whoever asks when it is free: a
// save could sleep through every gap that background work left between its writes (the audit
// index build writes batch after batch) until its five seconds ran out and it was refused. Here a
// command's writer asks again every few milliseconds and is counted while it waits, and a
// background writer (BackgroundWriteScope) asks only while none waits, and gives up sooner.
struct WriteLockWaits {
  std::chrono::milliseconds timeout = kBusyTimeout;
  std::atomic<int> waiting{0};                // commands' writers waiting right now
  std::atomic<std::int64_t> last_wait_ms{0};  // when one last stopped waiting (steady_ms)
  std::atomic<int> write_transactions{0};     // immediate transactions open (Transaction)
  std::atomic<int> making_way{0};             // the lock left free for another program
};

// A command's writer asks for the lock again after 1 ms, 2 ms, then every this often.
constexpr auto kCommandPoll = std::chrono::milliseconds(5);
// How long work in many transactions leaves the lock free between two of them for a writer of
// another program (Pool::begin_after_waiting_writers): one ask of its, with room for a sleep that
// overshoots.
constexpr auto kOtherProgramsTurn = std::chrono::milliseconds(6);

// A writer that waited this recently may be between its last wait and the lock.
constexpr std::int64_t kWriterGraceMs = 10;
// A background writer lets commands' writers go first for this long, then asks for the lock as
// they do (saves that follow each other without a gap would otherwise hold it back for good),
// and gives up at the second.
constexpr auto kBackgroundCourtesy = std::chrono::milliseconds(100);
constexpr auto kBackgroundLockWait = std::chrono::milliseconds(1000);

bool writer_waiting(const WriteLockWaits& w) {
  return w.waiting.load() > 0 || w.making_way.load() > 0 ||
         steady_ms() - w.last_wait_ms.load() < kWriterGraceMs;
}

int wait_for_write_lock(void* arg, int count) noexcept {
  using clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  auto& w = *static_cast<WriteLockWaits*>(arg);
  // SQLite counts the calls of one wait from 0.
  thread_local clock::time_point since;
  const clock::time_point now = clock::now();
  if (count == 0) since = now;
  const bool background = t_background_writes > 0;
  const milliseconds limit = background ? std::min(kBackgroundLockWait, w.timeout) : w.timeout;
  const auto left = std::chrono::duration_cast<milliseconds>(limit - (now - since));
  if (left <= milliseconds(0)) return 0;
  if (background) {
    do {
      std::this_thread::sleep_for(std::min(milliseconds(2), left));
    } while (writer_waiting(w) && clock::now() - since < kBackgroundCourtesy);
    t_background_lock_waits += std::chrono::duration_cast<milliseconds>(clock::now() - now);
    return 1;
  }
  ++w.waiting;
  ++t_command_lock_waits;
  std::this_thread::sleep_for(std::min(count == 0   ? milliseconds(1)
                                       : count == 1 ? milliseconds(2)
                                                    : kCommandPoll,
                                       left));
  w.last_wait_ms = steady_ms();
  --w.waiting;
  return 1;
}

}  // namespace

LongLaneScope::LongLaneScope() { ++t_long_scopes; }
LongLaneScope::~LongLaneScope() { --t_long_scopes; }

BackgroundWriteScope::BackgroundWriteScope() { ++t_background_writes; }
BackgroundWriteScope::~BackgroundWriteScope() { --t_background_writes; }
std::chrono::milliseconds BackgroundWriteScope::lock_waits() { return t_background_lock_waits; }

struct Pool::Impl {
  // First, so that it outlives the connections below, which point to it.
  WriteLockWaits lock_waits;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::unique_ptr<Connection>> idle;
  std::size_t open_count = 0;              // idle + borrowed (the upkeep's too)
  std::size_t long_in_use = 0;             // borrowed by the long lane
  std::deque<std::uint64_t> long_waiters;  // the long lane's acquirers, oldest first
  bool closed = false;
  std::string refusal;                // what an acquire on the closed pool is told, when set
  std::deque<std::uint64_t> waiters;  // tickets of acquirers, oldest first
  std::uint64_t next_ticket = 0;
  // The file's upkeep (below): its thread lives as long as the pool.
  std::thread upkeep;
  std::condition_variable upkeep_cv;
  bool upkeep_stopping = false;     // under mu
  bool upkeep_asked = false;        // under mu: a commit asked for a round
  std::uint64_t upkeep_rounds = 0;  // under mu
  std::atomic<bool> checkpoint_due{false};
};

Pool::Pool(std::filesystem::path path, Settings settings)
    : impl_(std::make_unique<Impl>()), path_(std::move(path)), settings_(std::move(settings)) {
  impl_->lock_waits.timeout = settings_.connection.busy_timeout;
}

Pool::~Pool() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->upkeep_stopping = true;
  }
  impl_->upkeep_cv.notify_all();
  if (impl_->upkeep.joinable()) impl_->upkeep.join();
}

namespace {

// Two kinds of upkeep used to fall on whichever save came at the wrong moment: SQLite copies its
// write-ahead log back into the file (a checkpoint) inside the commit that makes the log pass a
// thousand pages, and a full-text index merges its segments inside the write that adds one too
// many (one audited save in 64 took some 80 ms, larger merges more). The indexes are set not to
// merge on their own (see the migration that says so), and the pool's connections hand both kinds
// of upkeep to the pool's upkeep thread after their commits: one round at a time, at most five a
// second, each merge step a short write of its own. Upkeep that readers keep from finishing is
// tried again after a later commit.
constexpr int kCheckpointPages = 1000;
// The log's bound while the upkeep cannot borrow a connection (see adopt).
constexpr int kWalMostPages = 16 * kCheckpointPages;
constexpr auto kUpkeepSpacing = std::chrono::milliseconds(200);
// Pages of merged index written per step: one step per index in each round.
constexpr int kMergePages = 256;

}  // namespace

void Pool::start_upkeep() {
  try {
    impl_->upkeep = std::thread([this] { run_upkeep(); });
  } catch (const std::exception& e) {
    // The pool serves without it: adopt() then leaves SQLite's own upkeep in place.
    support::log("The database's background upkeep did not start ({}); saves carry it", e.what());
  }
}

void Pool::upkeep_soon(int wal_pages) noexcept {
  if (wal_pages >= kCheckpointPages) impl_->checkpoint_due = true;
  // The round's own writes ask for nothing more: it checkpoints after them when one is due.
  if (t_upkeep_thread) return;
  try {
    std::lock_guard lock(impl_->mu);
    if (impl_->upkeep_asked) return;
    impl_->upkeep_asked = true;
  } catch (...) {
    return;  // the next commit asks again
  }
  impl_->upkeep_cv.notify_one();
}

bool Pool::upkeep_may_borrow() const {
  // An idle connection (the one whose commit asked comes back to the pool), never ahead of a
  // command, and never the last connection a command could have.
  if (impl_->closed || !impl_->waiters.empty() || impl_->idle.empty()) return false;
  const std::size_t borrowed = impl_->open_count - impl_->idle.size();
  return borrowed == 0 || borrowed + 1 < settings_.max_connections;
}

void Pool::run_upkeep() {
  t_upkeep_thread = true;
  BackgroundWriteScope background;
  auto next_round = std::chrono::steady_clock::now();
  std::unique_lock lock(impl_->mu);
  for (;;) {
    impl_->upkeep_cv.wait(lock, [&] { return impl_->upkeep_stopping || impl_->upkeep_asked; });
    if (impl_->upkeep_stopping) return;
    if (std::chrono::steady_clock::now() < next_round) {
      impl_->upkeep_cv.wait_until(lock, next_round, [&] { return impl_->upkeep_stopping; });
      continue;
    }
    if (!upkeep_may_borrow()) {
      impl_->upkeep_cv.wait(lock, [&] { return impl_->upkeep_stopping || upkeep_may_borrow(); });
      continue;
    }
    std::unique_ptr<Connection> conn = take_idle();
    if (!conn) continue;  // the idle ones were spent: it waits for one to come back
    impl_->upkeep_asked = false;
    lock.unlock();
    bool again = false;
    try {
      for (const std::string& index : full_text_indexes(*conn)) {
        // The merges wait while a command does: the round is taken up again a little later.
        if (commands_waiting()) {
          again = true;
          break;
        }
        merge_full_text_step(*conn, index, kMergePages);
      }
      if (impl_->checkpoint_due.exchange(false)) {
        conn->exec_script("PRAGMA wal_checkpoint(PASSIVE)");
      }
    } catch (...) {
      // A busy file or a restore under way: a later commit asks again.
    }
    std::unique_ptr<Connection> closing;
    lock.lock();
    if (again) impl_->upkeep_asked = true;
    if (impl_->closed || conn->broken) {
      --impl_->open_count;
      closing = std::move(conn);
    } else {
      conn->last_used = std::chrono::steady_clock::now();
      impl_->idle.push_back(std::move(conn));
    }
    ++impl_->upkeep_rounds;
    next_round = std::chrono::steady_clock::now() + kUpkeepSpacing;
    impl_->cv.notify_all();
    if (closing) {
      // Closed outside the lock: closing the file's last connection checkpoints it.
      lock.unlock();
      closing.reset();
      lock.lock();
    }
  }
}

void Pool::adopt(Connection& conn) {
  sqlite3_busy_handler(conn.handle(), wait_for_write_lock, &impl_->lock_waits);
  conn.count_write_transactions_in(&impl_->lock_waits.write_transactions);
  if (!impl_->upkeep.joinable()) return;
  sqlite3_wal_hook(
      conn.handle(),
      [](void* pool, sqlite3* db, const char* schema, int pages) {
        if (std::string_view(schema) != "main") return SQLITE_OK;
        // A log the upkeep has not reached for long (every connection kept busy by saves) is
        // checkpointed by the commit itself, as SQLite would, so that it stays bounded.
        if (pages >= kWalMostPages) {
          sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        static_cast<Pool*>(pool)->upkeep_soon(pages);
        return SQLITE_OK;
      },
      this);
}

bool Pool::commands_waiting() const {
  if (writer_waiting(impl_->lock_waits)) return true;
  std::lock_guard lock(impl_->mu);
  return !impl_->waiters.empty();
}

void Pool::yield_to_commands(std::chrono::milliseconds most) const {
  const auto until = std::chrono::steady_clock::now() + most;
  while (commands_waiting() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Pool::begin_after_waiting_writers(std::optional<Transaction>& tx, Connection& conn,
                                       std::chrono::milliseconds most) const {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + most;
  for (;;) {
    // A writer of another program asks every kCommandPoll (its pool's busy wait) and finds the
    // lock free in this time; this program's background writers hold back meanwhile, and its
    // waiting commands usually take the lock in it too.
    ++impl_->lock_waits.making_way;
    std::this_thread::sleep_for(kOtherProgramsTurn);
    --impl_->lock_waits.making_way;
    // This program's commands that wait (or have only just stopped) go first.
    yield_to_commands(std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()));
    const std::uint64_t asked = t_command_lock_waits;
    tx.emplace(conn);
    // Found free at once: nobody was waiting for it. Else another writer had it, and more of its
    // program may wait behind it: their turn too, within `most`.
    if (t_command_lock_waits == asked || clock::now() >= until) return;
    tx.reset();
  }
}

int Pool::write_transactions_open() const { return impl_->lock_waits.write_transactions.load(); }

WriteBatches::WriteBatches(const Pool& pool, Connection& conn, int most_rows)
    : pool_(pool), conn_(conn), most_rows_(most_rows) {}

void WriteBatches::begin() {
  try {
    if (began_before_) {
      // The saves that waited behind the last batch go before this one.
      pool_.begin_after_waiting_writers(tx_, conn_, kBatchMostYield);
    } else {
      tx_.emplace(conn_);
    }
  } catch (...) {
    tx_.reset();
    throw;
  }
  began_before_ = true;
  rows_ = 0;
  began_at_ = std::chrono::steady_clock::now();
}

bool WriteBatches::row_written() {
  return ++rows_ >= most_rows_ || std::chrono::steady_clock::now() - began_at_ >= kBatchLockTime;
}

void WriteBatches::commit() {
  try {
    tx_->commit();
  } catch (...) {
    abandon();
    throw;
  }
  tx_.reset();
  rows_ = 0;
}

void WriteBatches::abandon() {
  tx_.reset();
  rows_ = 0;
}

namespace {

// An idle pool's cached pages are given back when the process is quiet, as its freed memory is.
void release_when_quiet(const std::shared_ptr<Pool>& pool) {
  support::on_quiet_release([weak = std::weak_ptr<Pool>(pool)] {
    const std::shared_ptr<Pool> p = weak.lock();
    if (p) p->release_idle_memory();
    return p != nullptr;
  });
}

}  // namespace

std::shared_ptr<Pool> Pool::open(const std::filesystem::path& path) {
  return open(path, Settings{});
}

std::shared_ptr<Pool> Pool::open(const std::filesystem::path& path, Settings settings) {
  std::shared_ptr<Pool> pool(new Pool(path, std::move(settings)));
  pool->start_upkeep();
  // The first connection opens at once so that an unusable file fails here.
  auto conn = pool->connect();
  pool->adopt(*conn);
  {
    std::lock_guard lock(pool->impl_->mu);
    pool->impl_->idle.push_back(std::move(conn));
    pool->impl_->open_count = 1;
  }
  release_when_quiet(pool);
  return pool;
}

void Pool::release_idle_memory() {
  std::lock_guard lock(impl_->mu);
  for (const auto& conn : impl_->idle) sqlite3_db_release_memory(conn->handle());
}

std::shared_ptr<Pool> Pool::open(const std::filesystem::path& path,
                                 std::unique_ptr<Connection> first) {
  std::shared_ptr<Pool> pool(new Pool(path, Settings{}));
  first->exec_script(pool->settings_.connection.foreign_keys ? "PRAGMA foreign_keys = ON"
                                                             : "PRAGMA foreign_keys = OFF");
  pool->start_upkeep();
  pool->adopt(*first);
  {
    std::lock_guard lock(pool->impl_->mu);
    pool->impl_->idle.push_back(std::move(first));
    pool->impl_->open_count = 1;
  }
  release_when_quiet(pool);
  return pool;
}

std::unique_ptr<Connection> Pool::connect() {
  // Every connection finds the file again by its name, any time in the program's life: each
  // finds the folders on the way, the file and its companions the user's alone first, and opens
  // them in the folder so checked.
  return std::make_unique<Connection>(check_database_files(path_), settings_.connection);
}

std::unique_ptr<Connection> Pool::take_idle() {
  const auto now = std::chrono::steady_clock::now();
  while (!impl_->idle.empty()) {
    auto conn = std::move(impl_->idle.front());
    impl_->idle.pop_front();
    bool expired = now - conn->opened_at() > settings_.max_lifetime ||
                   now - conn->last_used > settings_.idle_timeout;
    // Check before handing out: a connection left inside a transaction is not reused.
    if (!expired && sqlite3_get_autocommit(conn->handle()) != 0) return conn;
    --impl_->open_count;
  }
  return nullptr;
}

PooledConnection Pool::acquire() {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + settings_.acquire_timeout;
  const bool long_lane = t_long_scopes > 0 && t_long_held == 0;
  const std::size_t long_cap = std::max<std::size_t>(1, settings_.long_lane_connections);
  std::unique_lock lock(impl_->mu);
  if (impl_->closed) throw closed_error(impl_->refusal);
  // Waiters are served first come, first served within their lane: only the oldest waiter of a
  // lane may take a connection. The long lane takes one only while it holds fewer than its cap
  // and no short command is waiting, so a short command never waits behind long ones.
  const std::uint64_t ticket = impl_->next_ticket++;
  std::deque<std::uint64_t>& queue = long_lane ? impl_->long_waiters : impl_->waiters;
  queue.push_back(ticket);
  auto leave_queue = [&] {
    queue.erase(std::find(queue.begin(), queue.end(), ticket));
    impl_->cv.notify_all();
    impl_->upkeep_cv.notify_all();
  };
  auto hand_out = [&](std::unique_ptr<Connection> conn) {
    if (long_lane) {
      ++impl_->long_in_use;
      ++t_long_held;
    }
    return PooledConnection(shared_from_this(), std::move(conn), long_lane);
  };
  for (;;) {
    if (impl_->closed) {
      leave_queue();
      throw closed_error(impl_->refusal);
    }
    bool my_turn = queue.front() == ticket;
    if (long_lane) my_turn = my_turn && impl_->waiters.empty() && impl_->long_in_use < long_cap;
    if (my_turn) {
      if (auto conn = take_idle()) {
        leave_queue();
        return hand_out(std::move(conn));
      }
      if (impl_->open_count < settings_.max_connections) {
        ++impl_->open_count;
        if (long_lane) ++impl_->long_in_use;
        leave_queue();
        lock.unlock();
        try {
          auto conn = connect();
          adopt(*conn);
          if (long_lane) ++t_long_held;
          return PooledConnection(shared_from_this(), std::move(conn), long_lane);
        } catch (...) {
          lock.lock();
          --impl_->open_count;
          if (long_lane) --impl_->long_in_use;
          impl_->cv.notify_all();
          impl_->upkeep_cv.notify_all();
          throw;
        }
      }
    }
    if (clock::now() >= deadline) {
      leave_queue();
      throw DbError("pool timed out while waiting for an open connection");
    }
    impl_->cv.wait_until(lock, deadline);
  }
}

void Pool::release(std::unique_ptr<Connection> conn, bool long_lane) {
  std::lock_guard lock(impl_->mu);
  if (long_lane) --impl_->long_in_use;
  if (impl_->closed || !conn || conn->broken) {
    --impl_->open_count;
  } else {
    conn->last_used = std::chrono::steady_clock::now();
    impl_->idle.push_back(std::move(conn));
  }
  impl_->cv.notify_all();
  impl_->upkeep_cv.notify_all();
}

void Pool::close(const std::string& refusal) {
  std::deque<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(impl_->mu);
    impl_->closed = true;
    impl_->refusal = refusal;
    idle.swap(impl_->idle);
    impl_->open_count -= idle.size();
    impl_->cv.notify_all();
  }
}

bool Pool::close_and_wait(std::chrono::milliseconds timeout, const std::string& refusal) {
  close(refusal);
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->open_count == 0; });
}

void Pool::reopen() {
  auto conn = connect();
  adopt(*conn);
  std::lock_guard lock(impl_->mu);
  if (!impl_->closed) return;
  impl_->closed = false;
  ++impl_->open_count;
  impl_->idle.push_back(std::move(conn));
  impl_->cv.notify_all();
  impl_->upkeep_cv.notify_all();
}

bool Pool::closed() const {
  std::lock_guard lock(impl_->mu);
  return impl_->closed;
}

std::size_t Pool::idle_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->idle.size();
}

std::size_t Pool::waiting_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->waiters.size() + impl_->long_waiters.size();
}

std::size_t Pool::long_lane_in_use() const {
  std::lock_guard lock(impl_->mu);
  return impl_->long_in_use;
}

std::size_t Pool::open_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->open_count;
}

std::uint64_t Pool::upkeep_rounds() const {
  std::lock_guard lock(impl_->mu);
  return impl_->upkeep_rounds;
}

PooledConnection::PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn,
                                   bool long_lane)
    : pool_(std::move(pool)), conn_(std::move(conn)), long_lane_(long_lane) {}

void PooledConnection::give_back() {
  if (!pool_ || !conn_) return;
  if (long_lane_ && t_long_held > 0) --t_long_held;
  pool_->release(std::move(conn_), long_lane_);
}

PooledConnection::~PooledConnection() { give_back(); }

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    // The connection held until now goes back to its pool; dropping it would shrink the pool
    // for good.
    give_back();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
    long_lane_ = other.long_lane_;
  }
  return *this;
}

void PooledConnection::discard() {
  if (conn_) conn_->broken = true;
}

}  // namespace kalvix::db
