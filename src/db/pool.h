// The connection pool of one database file: its lanes (short commands and long reads), the
// file's upkeep on a thread of its own, and how its writers wait for the write lock (commands
// first, background work courteous, work in many transactions making way between them).
// Threads: the Pool is shared by every thread; the connections it lends are used by one thread
// at a time, as database.h says.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/database.h"

namespace kalvix::db {

class Pool;

// How many connections of a pool long lists, reports and exports hold at once (below); the
// registry and the HTTP bridge run as many of them at once.
inline constexpr std::size_t kLongLaneConnections = 3;

// While one lives on a thread, the connections that thread borrows count against the pool's
// long lane (Pool::Settings::long_lane_connections): long lists, reports and exports take at
// most that many at once, so a short command (a save) always finds one of the others free
// instead of queueing behind them. A connection borrowed while the thread already holds one of
// the long lane's is not counted again (a second at once must not wait for its own first).
class LongLaneScope {
 public:
  LongLaneScope();
  ~LongLaneScope();
  LongLaneScope(const LongLaneScope&) = delete;
  LongLaneScope& operator=(const LongLaneScope&) = delete;
};

// While one lives on a thread, that thread's writes on a pool's connections are background work
// (the audit index build, the pool's upkeep): waiting for the file's write lock, they let the
// commands' writers that wait for it go first (for up to a tenth of a second, so that saves that
// follow each other without a gap do not hold the work back for good), and give up after a
// second instead of the busy timeout (the work is tried again later).
class BackgroundWriteScope {
 public:
  BackgroundWriteScope();
  ~BackgroundWriteScope();
  BackgroundWriteScope(const BackgroundWriteScope&) = delete;
  BackgroundWriteScope& operator=(const BackgroundWriteScope&) = delete;
  // How long the thread's writes have waited for the write lock so far (letting commands go first
  // included): work that sizes its steps by how long they hold the lock leaves this out.
  static std::chrono::milliseconds lock_waits();
};

// A connection borrowed from the pool; returns to it on destruction.
class PooledConnection {
 public:
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn,
                   bool long_lane = false);
  ~PooledConnection();
  PooledConnection(PooledConnection&&) = default;
  // Returns the connection held before the assignment to its pool.
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }
  Connection& get() const { return *conn_; }
  // Closes the connection instead of returning it to the pool.
  void discard();

 private:
  void give_back();

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  bool long_lane_ = false;
};

// A small fixed-size pool of connections to one file: connections open on demand, are checked
// before reuse, and are closed after 10 idle minutes or 30 minutes of life.
//
// Threads: the pool starts one thread of its own, the file's upkeep. After their commits the
// pool's connections only signal it; it then merges the full-text indexes a short step at a time
// and copies the write-ahead log back into the file (a checkpoint), at most five rounds a second,
// on an idle connection of the pool, so within max_connections: taken only while no command waits
// for one and another stays free, and given back after the round. A commit that finds the log
// grown to 16,000 pages all the same checkpoints it itself.
// Should the thread fail to start, the pool serves all the same and its connections leave that
// upkeep to SQLite (a checkpoint inside the commit that fills the log, a merge once a level of an
// index is full). The destructor stops the thread and waits for it, which is at most the end of
// one round; it waits for nothing else (a borrowed connection keeps the pool alive).
//
// Writers: a command's writer that finds the write lock taken polls for it in short steps for up
// to the busy timeout, and the pool counts it meanwhile (commands_waiting); background writers
// (BackgroundWriteScope) let it go first, and work that writes in many transactions lets it in
// between two of them (begin_after_waiting_writers).
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  struct Settings {
    std::size_t max_connections = 5;
    // How many of them the long lane (LongLaneScope) may hold at once; the rest stay for short
    // commands.
    std::size_t long_lane_connections = kLongLaneConnections;
    std::chrono::milliseconds acquire_timeout{30000};
    std::chrono::minutes idle_timeout{10};
    std::chrono::minutes max_lifetime{30};
    Connection::Options connection;
  };

  // Opens the pool and its first connection at once (so an unusable file fails here).
  static std::shared_ptr<Pool> open(const std::filesystem::path& path, Settings settings);
  static std::shared_ptr<Pool> open(const std::filesystem::path& path);
  // The same with a first connection already open on the file (the one that migrated it), set
  // to the pool's connection options: the file's schema is not read a second time.
  static std::shared_ptr<Pool> open(const std::filesystem::path& path,
                                    std::unique_ptr<Connection> first);

  // Stops the upkeep thread and waits for it (see above).
  ~Pool();
  const std::filesystem::path& path() const { return path_; }
  const Settings& settings() const { return settings_; }

  // Waits up to the acquire timeout for a free connection.
  PooledConnection acquire();
  // Closes every idle connection and refuses new ones (used before replacing the file), with
  // `refusal` as the text when given.
  void close(const std::string& refusal = {});
  // Closes, then waits until every borrowed connection has come back and been closed; false
  // when some are still out after the timeout.
  bool close_and_wait(std::chrono::milliseconds timeout, const std::string& refusal = {});
  // Takes a closed pool back into service on the same file (a restore that failed before the
  // file was replaced); opens a first connection at once, so an unusable file fails here and
  // the pool stays closed. Nothing happens to an open pool.
  void reopen();
  bool closed() const;
  // Lets every idle connection hand back the pages it keeps cached (the next command reads them
  // from the file again).
  void release_idle_memory();
  // Number of idle connections held right now (for tests).
  std::size_t idle_count() const;
  // Number of acquires waiting for a connection right now, of both lanes (for tests).
  std::size_t waiting_count() const;
  // Number of connections the long lane holds right now.
  std::size_t long_lane_in_use() const;
  // Number of connections open right now, borrowed, idle or the upkeep's: never above
  // max_connections.
  std::size_t open_count() const;
  // Rounds of upkeep run so far (for tests).
  std::uint64_t upkeep_rounds() const;

  // True while a command waits for a connection, or a command's writer waits for the file's write
  // lock or has only just stopped waiting (it may be on its way to the lock).
  bool commands_waiting() const;
  // Background work's courtesy before it takes the write lock: waits while commands_waiting(), at
  // most `most`.
  void yield_to_commands(std::chrono::milliseconds most) const;
  // Begins `tx` on `conn` (one of this pool's) as the next of the many short write transactions
  // of one piece of work (the patient import), once the writers that waited behind the last one
  // have had the lock: it is left free long enough for a writer of another program on the file,
  // which this pool cannot see waiting, to find it so at its next ask (a pool's writers ask every
  // few milliseconds; this program's background writers hold back meanwhile), then for as long
  // as this program's commands wait. When another writer took it meanwhile, more may wait
  // behind that one, so it is left free again, until the lock is found free at once or `most`
  // has passed. Throws as the transaction's begin does.
  void begin_after_waiting_writers(std::optional<Transaction>& tx, Connection& conn,
                                   std::chrono::milliseconds most) const;
  // Write transactions (Transaction, immediate) open on the pool's connections right now: work of
  // this program that holds the file's write lock.
  int write_transactions_open() const;

  // Runs fn on a borrowed connection.
  template <class F>
  auto with(F&& fn) {
    auto c = acquire();
    return fn(c.get());
  }

 private:
  friend class PooledConnection;
  Pool(std::filesystem::path path, Settings settings);
  void release(std::unique_ptr<Connection> conn, bool long_lane);
  // A new connection to the file, once its files are checked (db/private_files.h).
  std::unique_ptr<Connection> connect();
  // The oldest idle connection fit to hand out, closing unfit ones on the way; null when none.
  // Called under the pool's lock.
  std::unique_ptr<Connection> take_idle();
  // Sets a connection of the pool to wait for the write lock as the pool's writers do and, while
  // the upkeep thread runs, to leave the file's upkeep to it after its commits.
  void adopt(Connection& conn);
  void start_upkeep();
  void upkeep_soon(int wal_pages) noexcept;
  void run_upkeep();
  bool upkeep_may_borrow() const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::filesystem::path path_;
  Settings settings_;
};

using PoolPtr = std::shared_ptr<Pool>;

// How long a batch of WriteBatches holds the file's write lock at most, and how long the writers
// that waited behind it may go first before the next one begins.
inline constexpr std::chrono::milliseconds kBatchLockTime{50};
inline constexpr std::chrono::milliseconds kBatchMostYield{100};

// Work that writes many rows on one of the pool's connections in short transactions of its own
// (the patient import, the apply of a LAN sync pull or of a report feed's page), so that a save
// beside it waits for about
// one batch, never out its busy time: a batch ends at `most_rows` rows or once it has held the
// write lock kBatchLockTime, whichever comes first (a slow disk or a busy computer makes the rows
// slower, not the batch longer), and each batch after the first begins only after the writers
// that waited behind the last one have had the lock (Pool::begin_after_waiting_writers, for at
// most kBatchMostYield, so that saves one after another without a gap still let the work move).
// A batch left open when this ends is rolled back.
class WriteBatches {
 public:
  WriteBatches(const Pool& pool, Connection& conn, int most_rows);
  bool open() const { return tx_.has_value(); }
  // Rows written in the open batch.
  int rows() const { return rows_; }
  // Opens the next batch. Throws as the transaction's begin does, with none open.
  void begin();
  // Counts a row written in the open batch; true once the batch is full.
  bool row_written();
  // Commits the open batch. Throws as the commit does, the batch then rolled back and none open.
  void commit();
  // Rolls the open batch back (SQLite may have done so already).
  void abandon();

 private:
  const Pool& pool_;
  Connection& conn_;
  int most_rows_;
  bool began_before_ = false;
  int rows_ = 0;
  std::chrono::steady_clock::time_point began_at_;
  std::optional<Transaction> tx_;
};

}  // namespace kalvix::db
