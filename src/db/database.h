// SQLite access: connections, statements with bound parameters, a small connection pool and
// write transactions. Every error carries SQLite's own text unchanged.
// Threads: the Pool is shared by every thread; a Connection (borrowed or not) and its statements
// and row views are used by one thread at a time (connections open without SQLite's mutex).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kalvix::db {

// A database or I/O failure; what() is the text the user sees. When SQLite raised it, code()
// is SQLite's extended result code (0 otherwise), so callers can tell a UNIQUE clash from a busy
// database without matching words.
class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& text, int code = 0) : std::runtime_error(text), code_(code) {}
  int code() const { return code_; }
  int primary_code() const { return code_ & 0xff; }
  bool is_unique_violation() const {
    return code_ == SQLITE_CONSTRAINT_UNIQUE || code_ == SQLITE_CONSTRAINT_PRIMARYKEY;
  }
  bool is_constraint() const { return primary_code() == SQLITE_CONSTRAINT; }
  bool is_busy() const { return primary_code() == SQLITE_BUSY || primary_code() == SQLITE_LOCKED; }

 private:
  int code_ = 0;
};

inline constexpr const char* kNoRowsText =
    "no rows returned by a query that expected to return at least one row";

struct Null {};
using Blob = std::vector<unsigned char>;

// One bound parameter or one column value.
class Value {
 public:
  using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(Null) {}
  Value(int v) : v_(static_cast<std::int64_t>(v)) {}
  Value(long v) : v_(static_cast<std::int64_t>(v)) {}
  Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
  Value(unsigned v) : v_(static_cast<std::int64_t>(v)) {}
  Value(bool v) : v_(static_cast<std::int64_t>(v ? 1 : 0)) {}
  Value(double v) : v_(v) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(Blob v) : v_(std::move(v)) {}
  template <class T>
  Value(const std::optional<T>& v) {
    if (v) *this = Value(*v);
  }

  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_int() const { return std::holds_alternative<std::int64_t>(v_); }
  bool is_real() const { return std::holds_alternative<double>(v_); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }
  bool is_blob() const { return std::holds_alternative<Blob>(v_); }

  // Numbers convert between each other (a real read as an integer is truncated); text that
  // holds a whole number is read as one; any other text or a blob is refused with DbError,
  // never read as 0, because money and stock are read through these. NULL reads as 0.
  std::int64_t as_int() const;
  double as_real() const;
  std::string as_text() const;
  bool as_bool() const { return as_int() != 0; }
  std::optional<std::string> opt_text() const;
  std::optional<std::int64_t> opt_int() const;
  std::optional<double> opt_real() const;

  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

using Params = std::vector<Value>;

// A result row with access by index or column name.
class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
      : names_(std::move(names)), values_(std::move(values)) {}
  const Value& operator[](std::size_t i) const { return values_.at(i); }
  const Value& operator[](std::string_view name) const;
  std::size_t size() const { return values_.size(); }
  const std::vector<std::string>& names() const { return *names_; }
  const std::vector<Value>& values() const { return values_; }

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Value> values_;
};

class Connection;

// The current row of a statement being stepped, read in place: texts are views into SQLite's
// own buffer, valid until the next step. For long answers written straight to text, where
// copying every value into a Row would cost more than the query itself.
class RowView {
 public:
  explicit RowView(sqlite3_stmt* stmt) : stmt_(stmt) {}
  bool is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  std::string_view text(int i) const { return text_of(sqlite3_column_value(stmt_, i)); }
  std::optional<std::string_view> opt_text(int i) const {
    sqlite3_value* v = sqlite3_column_value(stmt_, i);
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
    return text_of(v);
  }
  std::int64_t int64(int i) const { return sqlite3_column_int64(stmt_, i); }
  double real(int i) const { return sqlite3_column_double(stmt_, i); }

  // The column as a Value (a copy).
  Value value(int i) const;
  // Value's readings (as_int, as_real, as_text, opt_*) without building a Value: the same
  // conversions, the same refusals of a text that is not a number. A store function that fills a
  // record row by row reads through these, and copies each text into the record's own string,
  // whose storage is reused from row to row.
  std::int64_t as_int(int i) const;
  double as_real(int i) const;
  bool as_bool(int i) const { return as_int(i) != 0; }
  std::optional<std::int64_t> opt_int(int i) const;
  std::optional<double> opt_real(int i) const;
  void text_into(int i, std::string& out) const;
  void opt_text_into(int i, std::optional<std::string>& out) const;

 private:
  // Reading through the column's value: each sqlite3_column_* call checks the statement and its
  // error state again, which for long lists costs more than the copies.
  static std::string_view text_of(sqlite3_value* v) {
    auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
  }

  sqlite3_stmt* stmt_;
};

// A prepared statement; finalised on destruction.
class Statement {
 public:
  Statement(Connection& conn, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, const Value& v);  // 1-based
  void bind_all(const Params& params);
  // Advances one row; false when done. Throws DbError on failure.
  bool step();
  void reset();
  int column_count() const;
  std::string column_name(int i) const;
  Value column(int i) const;
  Row row() const;
  RowView view() const { return RowView(stmt_); }

 private:
  Connection& conn_;
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<std::vector<std::string>> names_;
};

class Connection {
 public:
  struct Options {
    bool foreign_keys = true;
    bool wal = true;
    bool create = true;
    bool read_only = false;
    std::chrono::milliseconds busy_timeout{5000};
  };

  // Opens the file at a plain path (never interpreted as a URI).
  Connection(const std::filesystem::path& path, const Options& opts);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  std::string last_error() const;
  // The connection's last error as a DbError carrying SQLite's extended result code.
  DbError error() const;
  // A failure with SQLite's text and code as this connection reports it: a busy database while
  // a restore runs says that a restore is running.
  DbError refusal(const std::string& text, int code) const;

  // Runs one or more statements without parameters (schema texts, pragmas).
  void exec_script(std::string_view sql);
  // One statement with bound parameters; returns the number of changed rows.
  std::int64_t execute(std::string_view sql, const Params& params = {});
  std::vector<Row> fetch_all(std::string_view sql, const Params& params = {});
  std::optional<Row> fetch_optional(std::string_view sql, const Params& params = {});
  // Steps every row, handing each to fn in place (see RowView).
  void for_each(std::string_view sql, const Params& params,
                const std::function<void(const RowView&)>& fn);
  // The first row read in place (the statement still runs to its end); false, without calling
  // fn, when there is no row.
  bool read_first(std::string_view sql, const Params& params,
                  const std::function<void(const RowView&)>& fn);
  // Throws DbError(kNoRowsText) when there is no row.
  Row fetch_one(std::string_view sql, const Params& params = {});
  // First column of the first row.
  Value scalar(std::string_view sql, const Params& params = {});
  std::int64_t last_insert_rowid() const;

  std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }
  std::chrono::steady_clock::time_point last_used;
  bool broken = false;  // set when the connection must not return to the pool

  // Where the connection's immediate transactions are counted while open (its pool's count).
  void count_write_transactions_in(std::atomic<int>* count) { write_transactions_ = count; }

 private:
  friend class Transaction;
  sqlite3* db_ = nullptr;
  std::chrono::steady_clock::time_point opened_at_;
  std::atomic<int>* write_transactions_ = nullptr;
};

class Pool;
class Transaction;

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

// A name in SQL text: in double quotes, a quote inside doubled. Only for names the program owns
// or reads from the schema (a table listed in sqlite_master); input never names a table or column.
std::string quote_identifier(std::string_view name);

// The full-text (FTS5) indexes of the file, by name as the schema lists them.
std::vector<std::string> full_text_indexes(Connection& conn);
// One step of merging an index's segments, a short write of its own of about `pages` pages of
// merged index. True when it merged (a level held enough segments, or a merge was under way),
// false when the index needed none.
bool merge_full_text_step(Connection& conn, const std::string& index, int pages);

// RAII transaction: rolls back unless commit() ran. Write transactions use BEGIN IMMEDIATE so
// that the write lock is taken up front and a busy database fails early, not halfway.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate };
  explicit Transaction(Connection& conn, Mode mode = Mode::Immediate);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();
  Connection& conn() { return conn_; }

 private:
  // Ends the transaction's count in its pool (once).
  void uncount();
  Connection& conn_;
  bool done_ = false;
  std::atomic<int>* counted_ = nullptr;
};

}  // namespace kalvix::db
