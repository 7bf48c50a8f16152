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
#include "app/chosen_file.h"
#include "commands/chosen_paths.h"
#include "db/backup_check.h"
#include "db/live_restore.h"
#include "db/private_files.h"
#include "db/vacuum_into.h"
#include "records/backup_file.h"
#include "store/backup_runs.h"
#include "store/counters.h"
#include "store/installation_history.h"
#include "support/backup_files.h"
#include "support/files.h"
#include "support/ids.h"
#include "support/same_file.h"
#include "support/unicode.h"

namespace kalvix::commands {

namespace fs = std::filesystem;
using app::CommandError;
using app::Json;

namespace {

std::string path_text(const fs::path& p) { return support::lossy_utf8(p.string()); }

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : "."; }

const char* const kNotWritten = "The backup was not written into the chosen folder. Try again.";

// A backup never takes the place of a file that is already there.
std::string existing_file_refusal(const fs::path& target) {
  return "A file named " + chosen_file_name(target) +
         " already exists. A backup never replaces a file: choose another name.";
}

// kalvix-lite-<local time and its offset>.db (kalvix-lite-20261216T013000+0530.db): the name
// carries the clinic's own day, and the offset keeps the time exact. Older backups were named
// in UTC ("…Z.db"); the list reads every ".db" file, whatever its name. A second backup within
// the same second gets "-2", then "-3"...
std::string default_backup_file_name(std::chrono::system_clock::time_point now, int n = 1) {
  std::string stamp = support::format_local(now, "%Y%m%dT%H%M%S%z");
  if (n > 1) stamp += "-" + std::to_string(n);
  return "kalvix-lite-" + stamp + ".db";
}

db::Connection::Options plain_options() {
  db::Connection::Options opts;
  opts.create = false;
  opts.wal = false;
  opts.foreign_keys = false;
  return opts;
}

// By its full path, also beside a database named by a relative one (KALVIX_DB_PATH=clinic.db):
// the list and the backup answer full paths, and a restore takes no other.
fs::path backups_dir(app::App& app) {
  fs::path dir = support::backups_dir_of(app.database_path());
  std::error_code ec;
  fs::path full = fs::absolute(dir, ec);
  return ec ? dir : full;
}

// Writes a copy of the database (VACUUM INTO) on a pooled connection into the file a writer
// holds open, never by its name.
void vacuum_into(db::Pool& pool, const support::AtomicFileWriter& file) {
  auto conn = pool.acquire();
  db::vacuum_into_file(*conn, file.fd());
}

Json run_database_backup(app::CommandContext& ctx) {
  std::optional<std::string> destination = opt_full_path_arg(
      ctx, "destinationPath", "The backup must be saved to a full path, starting with /.");
  const auto now = std::chrono::system_clock::now();
  const fs::path target =
      destination ? fs::path(*destination) : backups_dir(ctx.app()) / default_backup_file_name(now);

  // A backup never takes the place of a file that holds anything (an earlier backup, or any
  // other file), nor writes through a link; an empty file, which holds nothing, it fills. In
  // the backups folder (made owner-only) a name taken within the same second gets "-2", "-3"...
  app::ChosenFileRules rules;
  rules.existing = app::ChosenFileRules::Existing::FillEmpty;
  rules.taken = existing_file_refusal(target);
  rules.folder = chosen_file_name(target) + " is a folder. Choose a name for the backup file.";
  rules.not_written = kNotWritten;
  rules.make_folders = true;
  // The backups folder is cleared at every start; a chosen place is listed to be.
  rules.listed = destination.has_value();
  if (!destination) {
    rules.folder_mode = 0700;
    rules.next_name = [now](int n) { return default_backup_file_name(now, n); };
  }
  // Refused before anything is begun: nothing is recorded.
  std::optional<app::ChosenFile> file;
  try {
    file.emplace(ctx.app().database_path(), target, std::move(rules));
  } catch (const support::FileError& e) {
    throw CommandError(e.what());
  }

  auto fail = [&](const std::string& error) {
    store::record_backup_run(ctx.pool(),
                             {"backup", path_text(target), std::nullopt, "failed", error});
    return CommandError(error);
  };

  // Written under a temporary name ("….part-…", never listed) in the chosen folder, held open
  // from the check on, through its descriptor, and renamed into place there only when whole and
  // flushed and still the file written: an interrupted backup leaves no file that looks like a
  // backup, a link on the way changed meanwhile never leads the copy over the database, and a
  // link put at the temporary name by another program never takes the copy. It stays its
  // owner's alone: it holds every patient's record.
  std::int64_t size = 0;
  try {
    support::AtomicFileWriter& part = file->begin();
    vacuum_into(ctx.pool(), part);
    struct stat st {};
    if (::fstat(part.fd(), &st) != 0 || st.st_size == 0) throw support::FileError(kNotWritten);
    size = static_cast<std::int64_t>(st.st_size);
    file->commit();
  } catch (const std::exception& e) {
    std::string error = e.what();
    file.reset();
    throw fail(error);
  }

  const fs::path written = file->target();
  std::string file_name = written.filename().string();
  if (file_name.empty() || !support::is_valid_utf8(file_name)) file_name = "backup.db";
  std::string target_text = path_text(written);
  store::record_backup_run(ctx.pool(), {"backup", target_text, size, "success", std::nullopt});
  return records::to_json(
      records::BackupFile{file_name, target_text, static_cast<std::uint64_t>(size),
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
    entries.push_back({support::lossy_utf8(p.filename().string()), path_text(p),
                       file_created_at(sx), sx.stx_size});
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
// which the restore left as it was.
void record_failed_restore(const fs::path& db_path, const std::string& backup_text,
                           std::optional<std::int64_t> size, const std::string& error) {
  try {
    db::check_database_files(db_path);
    db::Connection conn(db_path, plain_options());
    store::record_backup_run(conn, {"restore", backup_text, size, "failed", error});
  } catch (const std::exception&) {
  }
}

// After a restore that failed once the pool was closed: the original database is still in its
// place, so the pool goes back into service and the program keeps working. Should even that
// fail, the status screen says so instead of claiming a connection.
void reopen_after_failed_restore(app::CommandContext& ctx) {
  try {
    ctx.pool().reopen();
  } catch (const std::exception& e) {
    if (auto* state = ctx.app().state().database_state()) {
      state->set(ctx.app().database_status(std::string(e.what())));
    }
  }
}

const char* const kStillBusy =
    "The database is still busy with other work. Try the restore again in a moment.";

Json restore_database_backup(app::CommandContext& ctx) {
  std::string backup_arg =
      full_path_arg(ctx, "backupPath",
                    "The backup file to restore must be named by its full path, starting with /.");
  fs::path backup(backup_arg);
  // The chosen file is opened once, without waiting on whatever is at the name, and read from
  // that descriptor only, at most the size it had then: a pipe, a device or a folder put at the
  // name by another program, before or after it was chosen, is refused at once, and a file that
  // grows meanwhile is read as it was.
  std::optional<support::FileToRead> chosen;
  try {
    chosen.emplace(backup);
  } catch (const support::NoFileThere&) {
    throw CommandError("Backup file not found");
  } catch (const support::NotAFile&) {
    throw CommandError("Backup file not found");
  } catch (const support::FileError& e) {
    throw CommandError(e.what());
  }
  std::string backup_text = path_text(backup);
  const std::optional<std::int64_t> backup_size = static_cast<std::int64_t>(chosen->size());

  fs::path db_path = ctx.app().database_path();
  fs::path pre_restore = support::pre_restore_path_of(db_path);

  // Checked before anything is written beside the database, through the descriptor opened above:
  // a file that is not a database at all, and one that would fill the disk that holds the records
  // (saves beside it would then be refused), are never copied.
  if (auto why = db::why_not_a_database(chosen->fd())) {
    throw CommandError("Backup file failed validation: " + *why);
  }
  try {
    const std::uint64_t room = support::room_left_in(folder_of(db_path));
    if (chosen->size() > room) {
      throw CommandError("The backup file is " + support::size_text(chosen->size()) +
                         ", larger than the room left beside the database (" +
                         support::size_text(room) +
                         "). Free some room on that disk, then try again.");
    }
  } catch (const support::FileError& e) {
    throw CommandError(e.what());
  }
  // The database is opened by its name below (the live file, the pre-restore copy beside it):
  // its folder and files are still this user's alone.
  try {
    db::check_installation_files(db_path);
  } catch (const db::DbError& e) {
    throw CommandError(e.what());
  }

  std::vector<std::string> expected_tables;
  try {
    auto conn = ctx.pool().acquire();
    expected_tables = db::table_names(*conn);
  } catch (const db::DbError& e) {
    throw CommandError(e.what());
  }

  // The chosen file is copied aside first: it may be the pre-restore copy (undoing a restore) or
  // the database itself, and both are overwritten below. The copy is a temporary file beside
  // the database, which the next start removes if this process is interrupted; it is checked,
  // and restored from, through the descriptor it was written by, never by its name.
  std::optional<support::AtomicFileWriter> staged;
  const std::optional<support::FileId> chosen_id = support::file_id_of(chosen->fd());
  const bool is_database_itself = chosen_id && chosen_id == support::file_id(db_path);
  try {
    staged.emplace(db_path);
    if (is_database_itself) {
      // The live file alone may lack the newest commits still in its write-ahead log.
      vacuum_into(ctx.pool(), *staged);
    } else {
      staged->copy_from(*chosen);
    }
  } catch (const std::exception& e) {
    // Nothing has changed yet, so nothing is recorded either.
    throw CommandError(e.what());
  }
  chosen.reset();
  if (auto why = db::why_not_restorable(staged->fd(), expected_tables)) {
    throw CommandError("Backup file failed validation: " + *why);
  }
  const db::HeldFileName staged_copy(staged->fd());

  // From here on no command of this process can use the database until it starts again.
  if (!ctx.pool().close_and_wait(std::chrono::seconds(30), db::kRestoreRunningText)) {
    reopen_after_failed_restore(ctx);
    throw CommandError(kStillBusy);
  }

  // The backup goes into the live file under SQLite's write lock, so that the other programs on
  // the file (a second window, --serve, the configuration tool) carry on in the restored
  // contents. The pre-restore copy is taken under the same lock: every write made before the
  // restore is in it. So are the counters carried over: the MRNs and document numbers handed out
  // since the backup are on paper and on the other computers, and are never handed out again.
  // The restored records begin a new history, which the computers that pull from this one read
  // from the start.
  try {
    db::restore_into_live(db_path, staged_copy.name(), std::chrono::seconds(30),
                          [&](db::Connection& live, db::Connection& restored) {
                            support::AtomicFileWriter pre(pre_restore);
                            db::vacuum_into_file(live, pre.fd());
                            pre.commit();
                            db::Transaction tx(restored);
                            store::keep_higher_counters(live, restored);
                            store::begin_new_history(restored);
                            tx.commit();
                          });
  } catch (const std::exception& e) {
    const auto* db_error = dynamic_cast<const db::DbError*>(&e);
    std::string error = db_error && db_error->is_busy() ? kStillBusy : e.what();
    record_failed_restore(db_path, backup_text, backup_size, error);
    reopen_after_failed_restore(ctx);
    throw CommandError(error);
  }

  // The restore is recorded in the database it replaced, now the pre-restore copy.
  try {
    db::check_database_files(pre_restore);
    db::Connection conn(pre_restore, plain_options());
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

void register_backup_commands(app::Registry& registry) {
  registry.add_pooled_long("run_database_backup", run_database_backup);
  registry.add_async("list_database_backups", list_database_backups);
  registry.add_pooled("restore_database_backup", restore_database_backup);
  registry.add_main("get_desktop_path", get_desktop_path);
}

}  // namespace kalvix::commands
