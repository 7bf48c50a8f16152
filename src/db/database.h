// SQLite access: connections, statements with bound parameters and transactions (the pool that
// lends connections is db/pool.h). Every error carries SQLite's own text unchanged.
// Threads: a Connection (borrowed or not) and its statements and row views are used by one
// thread at a time (connections open without SQLite's mutex).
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

// How long a connection of the program waits for the file's write lock before its write is
// refused as busy.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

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
class DatabaseFiles;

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
    std::chrono::milliseconds busy_timeout = kBusyTimeout;
  };

  // Opens the file at a plain path (never interpreted as a URI).
  Connection(const std::filesystem::path& path, const Options& opts);
  // Opens the database checked as `files` (db/private_files.h) in the folder held since its
  // check: the file and its companions there, whatever becomes of the path meanwhile.
  Connection(std::shared_ptr<const DatabaseFiles> files, const Options& opts);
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
  void open(const char* name, const Options& opts);

  // Held for as long as SQLite may open a file by the name it was given (closed first).
  std::shared_ptr<const DatabaseFiles> files_;
  sqlite3* db_ = nullptr;
  std::chrono::steady_clock::time_point opened_at_;
  std::atomic<int>* write_transactions_ = nullptr;
};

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
