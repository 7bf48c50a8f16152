#include "db/live_restore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "db/private_files.h"

namespace kalvix::db {

namespace {

// Ends the backup on every path out; sqlite3_backup_finish rolls back what was not finished.
class Backup {
 public:
  Backup(Connection& dest, Connection& source)
      : dest_(dest), b_(sqlite3_backup_init(dest.handle(), "main", source.handle(), "main")) {
    if (!b_) throw dest.error();
  }
  ~Backup() {
    if (b_) sqlite3_backup_finish(b_);
  }
  Backup(const Backup&) = delete;
  Backup& operator=(const Backup&) = delete;

  // sqlite3_backup_step; a failure throws the destination's error.
  int step(int pages) {
    int rc = sqlite3_backup_step(b_, pages);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) fail(rc);
    return rc;
  }
  void finish() {
    int rc = sqlite3_backup_finish(b_);
    b_ = nullptr;
    if (rc != SQLITE_OK) fail(rc);
  }

 private:
  [[noreturn]] void fail(int rc) {
    // The step's own code: the destination's last error may be another statement's.
    std::string text = sqlite3_errmsg(dest_.handle());
    if (sqlite3_errcode(dest_.handle()) != (rc & 0xff)) text = sqlite3_errstr(rc);
    throw DbError(text, rc);
  }

  Connection& dest_;
  sqlite3_backup* b_;
};

// The companion file's lock, held for the whole restore. flock belongs to the open file, not
// the process, so a check from another thread of this program sees it too.
class RunningMarker {
 public:
  explicit RunningMarker(const DatabaseFiles& live)
      : folder_(live.given_folder()), name_(restore_marker_path(live.given_name()).string()) {
    // In the database's held folder, never through a link, and never waiting on what another
    // program put at the name.
    fd_ = ::openat(folder_, name_.c_str(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    // Without the companion (a read-only folder) the restore still runs; writers are then told
    // the database's own text.
    if (fd_ < 0) return;
    int rc;
    do {
      rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(fd_);
      fd_ = -1;
      if (errno == EWOULDBLOCK) throw DbError(kRestoreRunningText, SQLITE_BUSY);
    }
  }
  ~RunningMarker() {
    if (fd_ < 0) return;
    ::unlinkat(folder_, name_.c_str(), 0);
    ::close(fd_);
  }
  RunningMarker(const RunningMarker&) = delete;
  RunningMarker& operator=(const RunningMarker&) = delete;

 private:
  int folder_;
  std::string name_;
  int fd_ = -1;
};

// Whether the marker open as `fd` is locked by a running restore.
bool marker_locked(int fd) {
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  bool running = rc != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return running;
}

constexpr int kMarkerReadFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

}  // namespace

std::filesystem::path restore_marker_path(const std::filesystem::path& live) {
  return std::filesystem::path(live.string() + ".restoring");
}

bool restore_running(const std::filesystem::path& live) {
  return marker_locked(::open(restore_marker_path(live).c_str(), kMarkerReadFlags));
}

bool restore_running(const DatabaseFiles& live) {
  return marker_locked(::openat(live.given_folder(), restore_marker_path(live.given_name()).c_str(),
                                kMarkerReadFlags));
}

std::int64_t restore_generation(Connection& conn) {
  return conn.scalar("PRAGMA schema_version").as_int();
}

void restore_into_live(
    const std::shared_ptr<const DatabaseFiles>& live, const std::filesystem::path& source,
    std::chrono::milliseconds wait,
    const std::function<void(Connection& live_reader, Connection& replacement)>& before_replacing) {
  RunningMarker marker(*live);
  Connection::Options live_opts;
  live_opts.create = false;
  live_opts.foreign_keys = false;
  live_opts.busy_timeout = wait;
  Connection dest(live, live_opts);
  Connection reader(live, live_opts);

  Connection::Options source_opts;
  source_opts.create = false;
  source_opts.wal = false;
  source_opts.foreign_keys = false;
  Connection src(source, source_opts);
  // A file in write-ahead-log mode takes pages of its own size only.
  std::int64_t page_size = dest.scalar("PRAGMA page_size").as_int();
  if (src.scalar("PRAGMA page_size").as_int() != page_size) {
    src.exec_script("PRAGMA journal_mode = DELETE");
    src.exec_script("PRAGMA page_size = " + std::to_string(page_size));
    src.exec_script("VACUUM");
  }

  Backup backup(dest, src);
  // No page yet: this takes the live file's write lock (waiting for other writers as the busy
  // timeout allows) and keeps it until the end. Readers are not held up (write-ahead log).
  backup.step(0);
  // No page has been copied yet, and the source is changed through the backup's own connection:
  // whatever is written into it now goes in with the rest.
  before_replacing(reader, src);
  if (backup.step(-1) != SQLITE_DONE) throw DbError("The restore did not copy the whole backup.");
  backup.finish();
  // The restored pages went through the log; moving them into the file is left to SQLite when
  // another program is reading.
  try {
    dest.exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const DbError&) {
  }
}

void restore_into_live(const std::shared_ptr<const DatabaseFiles>& live,
                       const std::filesystem::path& source, std::chrono::milliseconds wait,
                       const std::function<void(Connection& live_reader)>& before_replacing) {
  restore_into_live(live, source, wait,
                    [&](Connection& live_reader, Connection&) { before_replacing(live_reader); });
}

}  // namespace kalvix::db
