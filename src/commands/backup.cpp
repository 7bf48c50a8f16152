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
  if (!destination) rules.next_name = [now](int n) { return default_backup_file_name(now, n); };
  // Refused before anything is begun: nothing is recorded.
  std::optional<app::ChosenFile> file;
  try {
    if (destination) {
      file.emplace(ctx.app().database_path(), target, std::move(rules));
    } else {
      // The backups folder is looked up in the database's folder as checked: a folder swapped in
      // on the way to it never takes the copy.
      const db::DatabaseFilesPtr files = db::check_installation_files(ctx.app().database_path());
      file.emplace(ctx.app().database_path(), db::backups_folder(*files, true),
                   target.filename().string(), std::move(rules));
    }
  } catch (const support::FileError& e) {
    throw CommandError(e.what());
  } catch (const db::DbError& e) {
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
  Json out = Json::array();
  // Read in the backups folder as found from the database's folder, checked as a start checks it.
  std::optional<support::HeldFolder> dir;
  try {
    const db::DatabaseFilesPtr files = db::check_installation_files(ctx.app().database_path());
    // No backups folder yet: nothing to list.
    struct stat st {};
    const std::string name = support::backups_dir_of(files->given_name()).filename().string();
    if (::fstatat(files->given_folder(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
      return out;
    }
    dir.emplace(db::backups_folder(*files, false));
  } catch (const db::DbError& e) {
    throw CommandError(e.what());
  }
  const fs::path shown = backups_dir(ctx.app());

  struct Entry {
    std::string file_name, path, created_at;
    std::uint64_t size;
  };
  std::vector<Entry> entries;
  std::vector<std::string> names;
  try {
    names = support::names_in_folder(dir->fd());
  } catch (const support::FileError& e) {
    throw CommandError(e.what());
  }
  for (const std::string& name : names) {
    if (fs::path(name).extension() != ".db") continue;
    struct statx sx {};
    if (::statx(dir->fd(), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                &sx) != 0) {
      if (errno == ENOENT) continue;  // removed since it was listed
      throw CommandError(support::os_error_text(errno));
    }
    if (!S_ISREG(sx.stx_mode)) continue;
    entries.push_back(
        {support::lossy_utf8(name), path_text(shown / name), file_created_at(sx), sx.stx_size});
  }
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
    db::Connection conn(db::check_database_files(db_path), plain_options());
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

// The live database as a restore finds it.
struct LiveDatabase {
  std::vector<std::string> tables;
  std::uint64_t page_size = 4096;
  // Its pages, those still in its log included.
  std::uint64_t size = 0;
  // The file as it stands.
  std::uint64_t file_size = 0;
};

LiveDatabase live_database(db::Pool& pool, const db::DatabaseFiles& files) {
  LiveDatabase live;
  auto conn = pool.acquire();
  live.tables = db::table_names(*conn);
  live.page_size = static_cast<std::uint64_t>(conn->scalar("PRAGMA page_size").as_int());
  live.size =
      live.page_size * static_cast<std::uint64_t>(conn->scalar("PRAGMA page_count").as_int());
  struct stat st {};
  if (::fstatat(files.folder(), files.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    live.file_size = static_cast<std::uint64_t>(st.st_size);
  }
  return live;
}

// Everything a restore of a database of `copied` bytes writes on the disk that holds the records:
// the checked copy of it, the copy of the database as it is kept before the restore, the restored
// pages in the database's log (each behind a frame header of 24 bytes, the log's own 32 first),
// and what the database file grows by once they are moved into it.
std::uint64_t room_a_restore_needs(std::uint64_t copied, const LiveDatabase& live) {
  const std::uint64_t pages = (copied + live.page_size - 1) / live.page_size;
  const std::uint64_t log = 32 + pages * (live.page_size + 24);
  const std::uint64_t growth = copied > live.file_size ? copied - live.file_size : 0;
  return copied + live.size + log + growth;
}

// Refuses, before anything is written beside the database, a chosen file that cannot be a whole
// database, and one whose restore would fill the disk that holds the records (saves beside it
// would then be refused). All is read through the descriptor the file was opened by.
void refuse_before_writing(const support::FileToRead& chosen, bool is_database_itself,
                           const db::DatabaseFiles& files, const LiveDatabase& live) {
  const char* const not_one = "Backup file failed validation: file is not a database";
  // Where the header vouches for its page count, the file is that many pages: a database's first
  // page before anything else (gigabytes of zeros) is not one. The live database's own file may
  // lag behind its log, and is copied from the database itself.
  const std::optional<std::uint64_t> vouched = db::size_in_header(chosen.fd());
  if (!is_database_itself && vouched && *vouched != chosen.size()) throw CommandError(not_one);
  const std::uint64_t copied = is_database_itself ? live.size : chosen.size();
  std::uint64_t room = 0;
  try {
    room = support::room_left_in(files.folder());
  } catch (const support::FileError& e) {
    throw CommandError(e.what());
  }
  const std::uint64_t needed = room_a_restore_needs(copied, live);
  if (needed > room) {
    throw CommandError(
        "The backup file is " + support::size_text(copied) + "; restoring it writes " +
        support::size_text(needed) +
        " beside the database (a checked copy of the backup, a copy of the database as it is "
        "now, and the restored pages on their way into it), more than the room left there (" +
        support::size_text(room) + "). Free some room on that disk, then try again.");
  }
  // A file whose header cannot say how large it is is read whole before a byte of it is copied.
  if (!is_database_itself && !vouched) {
    if (auto why = db::why_not_whole(chosen.fd())) {
      throw CommandError("Backup file failed validation: " + *why);
    }
  }
}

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

  // A file that is not a database at all is refused before anything else is looked at.
  if (auto why = db::why_not_a_database(chosen->fd())) {
    throw CommandError("Backup file failed validation: " + *why);
  }
  // The database's folders and files are still this user's alone; everything the restore opens
  // beside the database is opened in the folders so checked, held from here on.
  db::DatabaseFilesPtr files;
  try {
    files = db::check_installation_files(db_path);
  } catch (const db::DbError& e) {
    throw CommandError(e.what());
  }
  const std::optional<support::FileId> chosen_id = support::file_id_of(chosen->fd());
  const bool is_database_itself =
      chosen_id && chosen_id == support::file_id_at(files->folder(), files->name().c_str(), false);

  LiveDatabase live;
  try {
    live = live_database(ctx.pool(), *files);
  } catch (const db::DbError& e) {
    throw CommandError(e.what());
  }
  refuse_before_writing(*chosen, is_database_itself, *files, live);

  // The chosen file is copied aside first: it may be the pre-restore copy (undoing a restore) or
  // the database itself, and both are overwritten below. The copy is a temporary file beside
  // the database, which the next start removes if this process is interrupted; it is checked,
  // and restored from, through the descriptor it was written by, never by its name.
  std::optional<support::AtomicFileWriter> staged;
  try {
    staged.emplace(db::hold_given_folder(*files), files->given_name());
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
  if (auto why = db::why_not_restorable(staged->fd(), live.tables)) {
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
    db::restore_into_live(files, staged_copy.name(), std::chrono::seconds(30),
                          [&](db::Connection& live_reader, db::Connection& restored) {
                            support::AtomicFileWriter pre(db::hold_given_folder(*files),
                                                          pre_restore.filename().string());
                            db::vacuum_into_file(live_reader, pre.fd());
                            pre.commit();
                            db::Transaction tx(restored);
                            store::keep_higher_counters(live_reader, restored);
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
    db::Connection conn(db::check_database_files(pre_restore), plain_options());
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
