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
#include "records/backup_file.h"
#include "store/backup_runs.h"
#include "support/files.h"
#include "support/ids.h"
#include "support/unicode.h"

namespace kalvix::commands {

namespace fs = std::filesystem;
using app::CommandError;
using app::Json;

namespace {

std::string path_text(const fs::path& p) { return support::lossy_utf8(p.string()); }

// Support failures carry the operating system's text; the user sees it unchanged.
template <class F>
void os_step(F&& f) {
  try {
    f();
  } catch (const support::FileError& e) {
    throw CommandError(e.what());
  }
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

// Backups hold every patient record; like the database itself they are readable by the
// owner only. Best effort: some removable drives keep no permissions.
void make_private(const fs::path& p) { ::chmod(p.c_str(), 0600); }

std::string default_backup_file_name(std::chrono::system_clock::time_point now) {
  return "kalvix-lite-" + support::format_utc(now, "%Y%m%dT%H%M%SZ") + ".db";
}

std::optional<std::int64_t> size_of_file(const fs::path& p) {
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(size);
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
    os_step([&] { support::create_private_dirs(dir); });
    target = dir / default_backup_file_name(std::chrono::system_clock::now());
  } else {
    target = fs::path(*destination);
  }
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw CommandError(ec.message());
  }

  std::string file_name = target.filename().string();
  if (file_name.empty() || !support::is_valid_utf8(file_name)) file_name = "backup.db";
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
    store::record_backup_run(ctx.pool(),
                             {"backup", target_text, std::nullopt, "failed", e.what()});
    throw CommandError(e.what());
  }
  make_private(target);
  try {
    support::sync_file(target);
  } catch (const support::FileError& e) {
    remove_with_companions(target);
    store::record_backup_run(ctx.pool(),
                             {"backup", target_text, std::nullopt, "failed", e.what()});
    throw CommandError(e.what());
  }
  support::sync_dir(target.parent_path());

  std::int64_t size = size_of_file(target).value_or(0);
  store::record_backup_run(ctx.pool(), {"backup", target_text, size, "success", std::nullopt});
  return records::to_json(records::BackupFile{file_name, target_text,
                                              static_cast<std::uint64_t>(size),
                                              support::format_rfc3339(std::chrono::system_clock::now())});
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
  return support::format_rfc3339(tp);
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
      throw CommandError(support::os_error_text(errno));
    }
    if (!S_ISREG(sx.stx_mode)) continue;
    entries.push_back(
        {support::lossy_utf8(p.filename().string()), path_text(p), file_created_at(sx), sx.stx_size});
  }
  if (ec) throw CommandError(ec.message());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.created_at > b.created_at; });
  for (const Entry& e : entries) {
    out.push_back(records::to_json(records::BackupFile{e.file_name, e.path, e.size, e.created_at}));
  }
  return out;
}

// Records a restore that failed after the pool was closed, straight into the database file,
// which the atomic replacement left as it was.
void record_failed_restore(const fs::path& db_path, const std::string& backup_text,
                           std::optional<std::int64_t> size, const std::string& error) {
  try {
    db::Connection conn(db_path, plain_options(false));
    store::record_backup_run(conn, {"restore", backup_text, size, "failed", error});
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

  fs::path db_path = ctx.app().database_path();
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
      support::sync_file(staged);
    } else {
      support::copy_file_synced(backup, staged);
    }
  } catch (const std::exception& e) {
    // Nothing has changed yet, so nothing is recorded either.
    remove_with_companions(staged);
    throw CommandError(e.what());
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
    support::sync_file(pre_restore_tmp);
    if (::rename(pre_restore_tmp.c_str(), pre_restore.c_str()) != 0) {
      throw CommandError(support::os_error_text(errno));
    }
    support::sync_dir(pre_restore.parent_path());
    // The rename swaps the whole file at once, so a failure leaves the old database in place.
    if (::rename(staged.c_str(), db_path.c_str()) != 0) {
      throw CommandError(support::os_error_text(errno));
    }
    support::sync_dir(db_dir);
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
    store::record_backup_run(conn, {"restore", backup_text, backup_size, "success", std::nullopt});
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
  fs::path db_path = app.database_path();
  if (!db_path.has_parent_path()) return fs::path("backups");
  return db_path.parent_path() / "backups";
}

void register_backup_commands(app::Registry& registry) {
  registry.add_pooled("run_database_backup", run_database_backup);
  registry.add_async("list_database_backups", list_database_backups);
  registry.add_pooled("restore_database_backup", restore_database_backup);
  registry.add_main("get_desktop_path", get_desktop_path);
}

}  // namespace kalvix::commands
