#include "commands/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "db/open.h"
#include "support/ids.h"

namespace kalvix::commands {

namespace fs = std::filesystem;
using app::CommandError;
using app::Json;

namespace {

std::string os_message(int err) { return std::error_code(err, std::system_category()).message(); }

// Paths are bytes on this platform; JSON needs valid UTF-8, so invalid sequences become U+FFFD.
std::string lossy_utf8(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    }
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (ok) {
      static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (ok) {
      out.append(in, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string path_text(const fs::path& p) { return lossy_utf8(p.string()); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close is reported.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Flushes a file's contents to the disk; throws with the system's message.
void sync_file(const fs::path& p) {
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) throw CommandError(os_message(errno));
}

// Makes a rename or a new file in the directory durable; best effort.
void sync_dir(const fs::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Copies a file into a new private file (which must not exist yet) and flushes it.
void copy_file_synced(const fs::path& from, const fs::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw CommandError(os_message(errno));
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) throw CommandError(os_message(errno));
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t got = ::read(in.get(), buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CommandError(os_message(errno));
    }
    if (got == 0) break;
    ssize_t done = 0;
    while (done < got) {
      ssize_t w = ::write(out.get(), buf.data() + done, static_cast<std::size_t>(got - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        throw CommandError(os_message(errno));
      }
      done += w;
    }
  }
  if (::fsync(out.get()) != 0 || out.close() != 0) throw CommandError(os_message(errno));
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// A file and the companions SQLite may leave beside it.
void remove_with_companions(const fs::path& p) {
  remove_quietly(p);
  remove_quietly(fs::path(p.string() + "-wal"));
  remove_quietly(fs::path(p.string() + "-shm"));
  remove_quietly(fs::path(p.string() + "-journal"));
}

void create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw CommandError(ec.message());
}

// Backups hold every patient record; like the database itself they are readable by the
// owner only. Best effort: some removable drives keep no permissions.
void make_private(const fs::path& p) { ::chmod(p.c_str(), 0600); }

std::string utc_stamp(std::chrono::system_clock::time_point tp, const char* format) {
  std::time_t t = std::chrono::system_clock::to_time_t(tp);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string default_backup_file_name(std::chrono::system_clock::time_point now) {
  return "kalvix-lite-" + utc_stamp(now, "%Y%m%dT%H%M%SZ") + ".db";
}

std::optional<std::int64_t> size_of_file(const fs::path& p) {
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

Json backup_file_json(const std::string& file_name, const std::string& path,
                      std::uint64_t size_bytes, const std::string& created_at) {
  Json out = Json::object();
  out["fileName"] = file_name;
  out["path"] = path;
  out["sizeBytes"] = size_bytes;
  out["createdAt"] = created_at;
  return out;
}

db::Connection::Options plain_options(bool read_only) {
  db::Connection::Options opts;
  opts.read_only = read_only;
  opts.create = false;
  opts.wal = false;
  opts.foreign_keys = false;
  return opts;
}

// Opens a candidate backup read-only by its plain path and checks that it is a whole database.
void validate_backup_file(const fs::path& p) {
  try {
    db::Connection conn(p, plain_options(true));
    conn.scalar("SELECT count(*) FROM sqlite_master");
    // A truncated copy still has a readable first page; the integrity check finds the rest.
    std::string check = conn.scalar("PRAGMA quick_check").as_text();
    if (check != "ok") throw db::DbError(check);
  } catch (const db::DbError& e) {
    throw CommandError(std::string("Backup file failed validation: ") + e.what());
  }
}

Json run_database_backup(app::CommandContext& ctx) {
  std::optional<std::string> destination = ctx.opt_str("destinationPath");
  fs::path target;
  if (!destination) {
    fs::path dir = backups_dir(ctx.app());
    std::error_code ec;
    bool created = fs::create_directories(dir, ec);
    if (ec) throw CommandError(ec.message());
    if (created) ::chmod(dir.c_str(), 0700);
    target = dir / default_backup_file_name(std::chrono::system_clock::now());
  } else {
    target = fs::path(*destination);
  }
  if (target.has_parent_path()) create_dirs(target.parent_path());

  std::string file_name = target.filename().string();
  if (file_name.empty() || lossy_utf8(file_name) != file_name) file_name = "backup.db";
  std::string target_text = path_text(target);

  std::error_code ec;
  bool existed = fs::exists(fs::symlink_status(target, ec));
  // An absolute path keeps SQLite from reading a relative "file:..." name as a URI.
  fs::path vacuum_target = fs::absolute(target, ec);
  if (ec) vacuum_target = target;
  try {
    auto conn = ctx.pool().acquire();
    conn->execute("VACUUM INTO ?1", {vacuum_target.string()});
  } catch (const db::DbError& e) {
    // A half-written new file must not look like a backup; an existing file was never touched.
    if (!existed) remove_with_companions(target);
    record_backup_run(ctx.pool(), "backup", target_text, std::nullopt, "failed", e.what());
    throw CommandError(e.what());
  }
  make_private(target);
  try {
    sync_file(target);
  } catch (const CommandError& e) {
    remove_with_companions(target);
    record_backup_run(ctx.pool(), "backup", target_text, std::nullopt, "failed", e.what());
    throw;
  }
  sync_dir(target.parent_path());

  std::int64_t size = size_of_file(target).value_or(0);
  record_backup_run(ctx.pool(), "backup", target_text, size, "success", std::nullopt);
  return backup_file_json(file_name, target_text, static_cast<std::uint64_t>(size),
                          format_rfc3339(std::chrono::system_clock::now()));
}

// The creation time when the file system keeps one, else the modification time.
std::string file_created_at(const struct statx& sx) {
  const struct statx_timestamp* ts = nullptr;
  if (sx.stx_mask & STATX_BTIME) {
    ts = &sx.stx_btime;
  } else if (sx.stx_mask & STATX_MTIME) {
    ts = &sx.stx_mtime;
  }
  if (!ts) return "";
  auto tp = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(ts->tv_sec) + std::chrono::nanoseconds(ts->tv_nsec)));
  return format_rfc3339(tp);
}

Json list_database_backups(app::CommandContext& ctx) {
  fs::path dir = backups_dir(ctx.app());
  Json out = Json::array();
  std::error_code ec;
  fs::file_status status = fs::status(dir, ec);
  if (ec || !fs::exists(status)) return out;

  struct Entry {
    std::string file_name, path, created_at;
    std::uint64_t size;
  };
  std::vector<Entry> entries;
  fs::directory_iterator it(dir, ec);
  if (ec) throw CommandError(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw CommandError(ec.message());
    const fs::path& p = it->path();
    if (p.extension() != ".db") continue;
    struct statx sx {};
    if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
      throw CommandError(os_message(errno));
    }
    if (!S_ISREG(sx.stx_mode)) continue;
    entries.push_back(
        {lossy_utf8(p.filename().string()), path_text(p), file_created_at(sx), sx.stx_size});
  }
  if (ec) throw CommandError(ec.message());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.created_at > b.created_at; });
  for (const Entry& e : entries) {
    out.push_back(backup_file_json(e.file_name, e.path, e.size, e.created_at));
  }
  return out;
}

// Records a restore that failed after the pool was closed, straight into the database file,
// which the atomic replacement left as it was.
void record_failed_restore(const fs::path& db_path, const std::string& backup_text,
                           std::optional<std::int64_t> size, const std::string& error) {
  try {
    db::Connection conn(db_path, plain_options(false));
    record_backup_run(conn, "restore", backup_text, size, "failed", error);
  } catch (const std::exception&) {
  }
}

Json restore_database_backup(app::CommandContext& ctx) {
  std::string backup_arg = ctx.str("backupPath");
  fs::path backup(backup_arg);
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(backup, ec))) throw CommandError("Backup file not found");
  std::string backup_text = path_text(backup);
  std::optional<std::int64_t> backup_size = size_of_file(backup);

  fs::path db_path = db::resolve_database_path(ctx.app());
  fs::path pre_restore = db_path;
  pre_restore.replace_extension("pre-restore.db");
  fs::path db_dir = db_path.has_parent_path() ? db_path.parent_path() : fs::path(".");
  std::string token = support::new_id();
  // The chosen file is copied aside first: it may be the pre-restore copy (undoing a restore)
  // or the database itself, and both are overwritten below.
  fs::path staged = db_dir / (db_path.filename().string() + ".restore-" + token + ".tmp");
  fs::path pre_restore_tmp = fs::path(pre_restore.string() + ".tmp-" + token);

  bool is_database_itself = fs::equivalent(backup, db_path, ec);
  try {
    if (is_database_itself) {
      // The live file alone may lack the newest commits still in its write-ahead log.
      {
        auto conn = ctx.pool().acquire();
        conn->execute("VACUUM INTO ?1", {fs::absolute(staged).string()});
      }
      make_private(staged);
      sync_file(staged);
    } else {
      copy_file_synced(backup, staged);
    }
  } catch (const db::DbError& e) {
    // Nothing has changed yet, so nothing is recorded either.
    remove_with_companions(staged);
    throw CommandError(e.what());
  } catch (const CommandError&) {
    remove_with_companions(staged);
    throw;
  }
  try {
    validate_backup_file(staged);
  } catch (...) {
    remove_with_companions(staged);
    throw;
  }
  // Reading a copy in write-ahead-log mode leaves empty companions that a read-only
  // connection cannot remove itself.
  remove_quietly(fs::path(staged.string() + "-wal"));
  remove_quietly(fs::path(staged.string() + "-shm"));

  // From here on no command of this process can use the database; connections still lent to
  // running commands are waited for (their late commits are also caught by the checkpoint).
  ctx.pool().close_and_wait(std::chrono::seconds(30));

  try {
    {
      // A fresh snapshot through SQLite includes commits still held in the write-ahead log.
      db::Connection conn(db_path, plain_options(false));
      try {
        // Waits (up to the busy timeout) for transactions still running on connections that
        // were borrowed before the pool closed, so their commits are in the snapshot.
        conn.exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
      } catch (const db::DbError&) {
      }
      conn.execute("VACUUM INTO ?1", {fs::absolute(pre_restore_tmp).string()});
    }
    make_private(pre_restore_tmp);
    sync_file(pre_restore_tmp);
    if (::rename(pre_restore_tmp.c_str(), pre_restore.c_str()) != 0) {
      throw CommandError(os_message(errno));
    }
    sync_dir(pre_restore.parent_path());
    // The rename swaps the whole file at once, so a failure leaves the old database in place.
    if (::rename(staged.c_str(), db_path.c_str()) != 0) throw CommandError(os_message(errno));
    sync_dir(db_dir);
  } catch (const std::exception& e) {
    remove_with_companions(staged);
    remove_with_companions(pre_restore_tmp);
    record_failed_restore(db_path, backup_text, backup_size, e.what());
    throw CommandError(e.what());
  }

  // The old log and shared memory belong to the replaced file and must not be replayed into
  // the restored one.
  remove_quietly(fs::path(db_path.string() + "-wal"));
  remove_quietly(fs::path(db_path.string() + "-shm"));

  // The restore is recorded in the database it replaced, now the pre-restore copy.
  try {
    db::Connection conn(pre_restore, plain_options(false));
    record_backup_run(conn, "restore", backup_text, backup_size, "success", std::nullopt);
  } catch (const std::exception&) {
  }

  ctx.app().host().relaunch();
  return Json(nullptr);
}

Json get_desktop_path(app::CommandContext& ctx) {
  std::optional<fs::path> home = ctx.app().host().home_dir();
  if (!home) throw CommandError("Unable to determine the user home directory.");
  fs::path desktop = *home / "Desktop";
  std::error_code ec;
  // Many Linux desktops start without a Desktop folder; the pre-update backup must still have
  // somewhere to go, so a missing one is created in the home folder.
  if (!fs::exists(desktop, ec) && fs::is_directory(*home, ec)) fs::create_directory(desktop, ec);
  if (!fs::is_directory(desktop, ec)) throw CommandError("The Desktop folder could not be found.");
  return Json(path_text(desktop));
}

}  // namespace

fs::path backups_dir(app::App& app) {
  fs::path db_path = db::resolve_database_path(app);
  if (!db_path.has_parent_path()) return fs::path("backups");
  return db_path.parent_path() / "backups";
}

void record_backup_run(db::Connection& conn, const std::string& kind, const std::string& file_path,
                       std::optional<std::int64_t> size_bytes, const std::string& status,
                       const std::optional<std::string>& error) {
  try {
    conn.execute(
        "INSERT INTO backup_runs (id, kind, file_path, size_bytes, status, error) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {support::new_id(), kind, file_path, size_bytes, status, error});
  } catch (const std::exception&) {
    // The history is informational; the backup or restore itself goes on.
  }
}

void record_backup_run(db::Pool& pool, const std::string& kind, const std::string& file_path,
                       std::optional<std::int64_t> size_bytes, const std::string& status,
                       const std::optional<std::string>& error) {
  try {
    auto conn = pool.acquire();
    record_backup_run(conn.get(), kind, file_path, size_bytes, status, error);
  } catch (const std::exception&) {
  }
}

std::string format_rfc3339(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  auto secs = floor<seconds>(tp);
  auto nanos = duration_cast<nanoseconds>(tp - secs).count();
  std::string out = utc_stamp(secs, "%Y-%m-%dT%H:%M:%S");
  char frac[32];
  if (nanos == 0) {
    frac[0] = '\0';
  } else if (nanos % 1000000 == 0) {
    std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(nanos / 1000000));
  } else if (nanos % 1000 == 0) {
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(nanos / 1000));
  } else {
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
  }
  return out + frac + "+00:00";
}

void register_backup_commands(app::Registry& registry) {
  registry.add_pooled("run_database_backup", run_database_backup);
  registry.add_async("list_database_backups", list_database_backups);
  registry.add_pooled("restore_database_backup", restore_database_backup);
  registry.add_main("get_desktop_path", get_desktop_path);
}

}  // namespace kalvix::commands
