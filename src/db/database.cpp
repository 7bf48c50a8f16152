#include "db/database.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

#include "db/live_restore.h"
#include "db/private_files.h"
#include "db/vacuum_into.h"

namespace kalvix::db {

// ---- Value ----------------------------------------------------------------------------------

namespace {

std::string shown_text(const std::string& t) {
  // An error names the bad value, but never echoes a huge one whole.
  constexpr std::size_t kMax = 64;
  return t.size() <= kMax ? t : t.substr(0, kMax) + "...";
}

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

std::optional<double> parse_real(std::string_view t) {
  t = trimmed(t);
  if (t.empty()) return std::nullopt;
  double d = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

std::int64_t Value::as_int() const {
  if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
  if (auto p = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*p);
  if (auto p = std::get_if<std::string>(&v_)) {
    std::string_view t = trimmed(*p);
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (!t.empty() && ec == std::errc() && end == t.data() + t.size()) return n;
    // "12.0" is a whole number written as a real.
    if (auto d = parse_real(t); d && *d == std::trunc(*d) && std::fabs(*d) < 9.2e18) {
      return static_cast<std::int64_t>(*d);
    }
    throw DbError("'" + shown_text(*p) + "' is not a whole number");
  }
  if (is_blob()) throw DbError("a binary value is not a number");
  return 0;
}

double Value::as_real() const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*p);
  if (auto p = std::get_if<std::string>(&v_)) {
    if (auto d = parse_real(*p)) return *d;
    throw DbError("'" + shown_text(*p) + "' is not a number");
  }
  if (is_blob()) throw DbError("a binary value is not a number");
  return 0;
}

std::string Value::as_text() const {
  if (auto p = std::get_if<std::string>(&v_)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v_)) return std::to_string(*p);
  if (auto p = std::get_if<double>(&v_)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", *p);
    return buf;
  }
  if (auto p = std::get_if<Blob>(&v_)) return std::string(p->begin(), p->end());
  return {};
}

std::optional<std::string> Value::opt_text() const {
  if (is_null()) return std::nullopt;
  return as_text();
}
std::optional<std::int64_t> Value::opt_int() const {
  if (is_null()) return std::nullopt;
  return as_int();
}
std::optional<double> Value::opt_real() const {
  if (is_null()) return std::nullopt;
  return as_real();
}

const Value& Row::operator[](std::string_view name) const {
  for (std::size_t i = 0; i < names_->size(); ++i) {
    if ((*names_)[i] == name) return values_[i];
  }
  throw DbError("no column found for name: " + std::string(name));
}

// ---- Statement --------------------------------------------------------------------------------

Statement::Statement(Connection& conn, std::string_view sql) : conn_(conn) {
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(conn.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, &tail) !=
      SQLITE_OK) {
    DbError err = conn.error();
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw err;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(int index, const Value& v) {
  int rc = SQLITE_OK;
  const auto& s = v.storage();
  if (std::holds_alternative<std::monostate>(s)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (auto p = std::get_if<std::int64_t>(&s)) {
    rc = sqlite3_bind_int64(stmt_, index, *p);
  } else if (auto p = std::get_if<double>(&s)) {
    rc = sqlite3_bind_double(stmt_, index, *p);
  } else if (auto p = std::get_if<std::string>(&s)) {
    rc = sqlite3_bind_text64(stmt_, index, p->data(), p->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else if (auto p = std::get_if<Blob>(&s)) {
    rc = sqlite3_bind_blob64(stmt_, index, p->data(), p->size(), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) throw conn_.error();
}

void Statement::bind_all(const Params& params) {
  for (std::size_t i = 0; i < params.size(); ++i) bind(static_cast<int>(i + 1), params[i]);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  DbError err = conn_.error();
  sqlite3_reset(stmt_);
  throw err;
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int i) const {
  const char* n = sqlite3_column_name(stmt_, i);
  return n ? n : "";
}

Value Statement::column(int i) const { return view().value(i); }

// ---- RowView ----------------------------------------------------------------------------------

Value RowView::value(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
      return Value(static_cast<long long>(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT:
      return Value(sqlite3_column_double(stmt_, i));
    case SQLITE_TEXT: {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
      return Value(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
    }
    case SQLITE_BLOB: {
      auto p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, i));
      int n = sqlite3_column_bytes(stmt_, i);
      return Value(Blob(p, p + n));
    }
    default:
      return Value();
  }
}

// Each reading takes the column's value once (see text_of). Numbers and NULL are read directly;
// a text or a blob takes Value's own path, so that what is refused and how a number's text
// reads stay the same.
std::int64_t RowView::as_int(int i) const {
  sqlite3_value* v = sqlite3_column_value(stmt_, i);
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return sqlite3_value_int64(v);
    case SQLITE_FLOAT:
      return static_cast<std::int64_t>(sqlite3_value_double(v));
    case SQLITE_NULL:
      return 0;
    default:
      return value(i).as_int();
  }
}

double RowView::as_real(int i) const {
  sqlite3_value* v = sqlite3_column_value(stmt_, i);
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return static_cast<double>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      return sqlite3_value_double(v);
    case SQLITE_NULL:
      return 0;
    default:
      return value(i).as_real();
  }
}

std::optional<std::int64_t> RowView::opt_int(int i) const {
  if (sqlite3_value_type(sqlite3_column_value(stmt_, i)) == SQLITE_NULL) return std::nullopt;
  return as_int(i);
}

std::optional<double> RowView::opt_real(int i) const {
  if (sqlite3_value_type(sqlite3_column_value(stmt_, i)) == SQLITE_NULL) return std::nullopt;
  return as_real(i);
}

namespace {

// The value's text as Value::as_text gives it, into `out`.
void value_text_into(sqlite3_value* v, const RowView& row, int i, std::string& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_TEXT: {
      auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      out.assign(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
      return;
    }
    case SQLITE_NULL:
      out.clear();
      return;
    default:
      // A number is written as Value writes it (SQLite's own text of a real differs).
      out = row.value(i).as_text();
  }
}

}  // namespace

void RowView::text_into(int i, std::string& out) const {
  value_text_into(sqlite3_column_value(stmt_, i), *this, i, out);
}

void RowView::opt_text_into(int i, std::optional<std::string>& out) const {
  sqlite3_value* v = sqlite3_column_value(stmt_, i);
  if (sqlite3_value_type(v) == SQLITE_NULL) {
    out.reset();
    return;
  }
  if (!out) out.emplace();
  value_text_into(v, *this, i, *out);
}

Row Statement::row() const {
  if (!names_) {
    auto names = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < column_count(); ++i) names->push_back(column_name(i));
    const_cast<Statement*>(this)->names_ = names;
  }
  std::vector<Value> values;
  values.reserve(names_->size());
  for (int i = 0; i < column_count(); ++i) values.push_back(column(i));
  return Row(names_, std::move(values));
}

// ---- Connection ---------------------------------------------------------------------------------

Connection::Connection(const std::filesystem::path& path, const Options& opts)
    : last_used(std::chrono::steady_clock::now()), opened_at_(last_used) {
  open(path.c_str(), opts);
}

Connection::Connection(std::shared_ptr<const DatabaseFiles> files, const Options& opts)
    : last_used(std::chrono::steady_clock::now()), files_(std::move(files)), opened_at_(last_used) {
  open(files_->sqlite_name().c_str(), opts);
}

void Connection::open(const char* name, const Options& opts) {
  int flags = SQLITE_OPEN_NOMUTEX;
  flags |= opts.read_only ? SQLITE_OPEN_READONLY
                          : (SQLITE_OPEN_READWRITE | (opts.create ? SQLITE_OPEN_CREATE : 0));
  // No SQLITE_OPEN_URI: the path is always a plain file path. The file access is SQLite's own,
  // through the layer that also writes copies into files held open (db/vacuum_into.h).
  int rc = sqlite3_open_v2(name, &db_, flags, connection_vfs_name());
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw DbError(msg, code);
  }
  sqlite3_extended_result_codes(db_, 0);
  sqlite3_busy_timeout(db_, static_cast<int>(opts.busy_timeout.count()));
  try {
    // Reading the schema here makes a file that is not a database fail at open time.
    exec_script("SELECT count(*) FROM sqlite_master");
    if (!opts.read_only && opts.wal) {
      // Switching a file to write-ahead logging needs it alone for a moment, and SQLite answers
      // "database is locked" at once instead of waiting when another program is opening the
      // same new file: retry for as long as the busy timeout would have waited.
      auto deadline = std::chrono::steady_clock::now() + opts.busy_timeout;
      for (;;) {
        try {
          exec_script("PRAGMA journal_mode = WAL");
          break;
        } catch (const DbError& e) {
          if (!e.is_busy() || std::chrono::steady_clock::now() >= deadline) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    exec_script(opts.foreign_keys ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
    // 16 MiB of pages per connection rather than SQLite's 2 MiB: a list or report that reads
    // a few thousand rows of a ten-year file (the supplier directory's purchases and payments)
    // otherwise reads its pages from the file again on every call.
    exec_script("PRAGMA cache_size = -16384");
  } catch (...) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

std::string Connection::last_error() const { return db_ ? sqlite3_errmsg(db_) : "not open"; }

DbError Connection::error() const {
  return refusal(last_error(), db_ ? sqlite3_extended_errcode(db_) : 0);
}

DbError Connection::refusal(const std::string& text, int code) const {
  // A write that waited out its busy time behind a restore is told so; the lock's holder is
  // otherwise unknown to it and "database is locked" reads as a fault.
  if ((code & 0xff) == SQLITE_BUSY && db_) {
    if (files_) {
      if (restore_running(*files_)) return DbError(kRestoreRunningText, code);
    } else {
      const char* file = sqlite3_db_filename(db_, "main");
      if (file && *file && restore_running(file)) return DbError(kRestoreRunningText, code);
    }
  }
  return DbError(text, code);
}

void Connection::exec_script(std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : last_error();
    sqlite3_free(err);
    throw refusal(msg, sqlite3_extended_errcode(db_));
  }
}

std::int64_t Connection::execute(std::string_view sql, const Params& params) {
  Statement st(*this, sql);
  st.bind_all(params);
  while (st.step()) {
  }
  return sqlite3_changes64(db_);
}

std::vector<Row> Connection::fetch_all(std::string_view sql, const Params& params) {
  Statement st(*this, sql);
  st.bind_all(params);
  std::vector<Row> rows;
  while (st.step()) rows.push_back(st.row());
  return rows;
}

void Connection::for_each(std::string_view sql, const Params& params,
                          const std::function<void(const RowView&)>& fn) {
  Statement st(*this, sql);
  st.bind_all(params);
  while (st.step()) fn(st.view());
}

bool Connection::read_first(std::string_view sql, const Params& params,
                            const std::function<void(const RowView&)>& fn) {
  Statement st(*this, sql);
  st.bind_all(params);
  if (!st.step()) return false;
  fn(st.view());
  while (st.step()) {
  }
  return true;
}

std::optional<Row> Connection::fetch_optional(std::string_view sql, const Params& params) {
  Statement st(*this, sql);
  st.bind_all(params);
  if (!st.step()) return std::nullopt;
  Row r = st.row();
  while (st.step()) {
  }
  return r;
}

Row Connection::fetch_one(std::string_view sql, const Params& params) {
  auto r = fetch_optional(sql, params);
  if (!r) throw DbError(kNoRowsText);
  return std::move(*r);
}

Value Connection::scalar(std::string_view sql, const Params& params) {
  return fetch_one(sql, params)[0];
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// ---- SQL text -----------------------------------------------------------------------------------

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> full_text_indexes(Connection& conn) {
  std::vector<std::string> indexes;
  conn.for_each(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE 'CREATE VIRTUAL TABLE%' "
      "AND lower(sql) LIKE '%using fts5%'",
      {}, [&](const RowView& r) { indexes.emplace_back(r.text(0)); });
  return indexes;
}

bool merge_full_text_step(Connection& conn, const std::string& index, int pages) {
  // The name is read from the schema and quoted; the step's size is bound. SQLite counts two
  // changes or more when the step merged anything.
  const std::string q = quote_identifier(index);
  const sqlite3_int64 before = sqlite3_total_changes64(conn.handle());
  conn.execute("INSERT INTO " + q + " (" + q + ", rank) VALUES ('merge', ?1)", {pages});
  return sqlite3_total_changes64(conn.handle()) - before >= 2;
}

// ---- Transaction --------------------------------------------------------------------------------

Transaction::Transaction(Connection& conn, Mode mode) : conn_(conn) {
  conn_.exec_script(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  if (mode == Mode::Immediate && conn_.write_transactions_) {
    counted_ = conn_.write_transactions_;
    ++*counted_;
  }
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      conn_.exec_script("ROLLBACK");
    } catch (...) {
      // The connection may already have rolled back on its own (e.g. after SQLITE_FULL).
    }
  }
  uncount();
}

void Transaction::commit() {
  conn_.exec_script("COMMIT");
  done_ = true;
  uncount();
}

void Transaction::uncount() {
  if (counted_) --*counted_;
  counted_ = nullptr;
}

}  // namespace kalvix::db