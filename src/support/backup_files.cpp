#include "support/backup_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/log.h"
#include "support/unicode.h"

namespace kalvix::support {

namespace fs = std::filesystem;

namespace {

// As long as a write of the program waits for the database's lock.
constexpr std::chrono::seconds kLongestListLockWait{5};

std::string full_path_text(const fs::path& p) {
  std::error_code ec;
  fs::path full = fs::absolute(p, ec);
  return lossy_utf8((ec ? p : full).lexically_normal().string());
}

// The list of pending targets, locked (flock) against the other programs on the same database
// while this object lives. Each entry ends in a NUL character, which no path contains.
class LockedList {
 public:
  // The list `path` in the database's folder, held open as `dir_fd`. Without `create`, a missing
  // list is an empty one.
  LockedList(int dir_fd, const fs::path& path, bool create)
      : dir_fd_(dir_fd), path_(path), name_(path.filename().string()) {
    for (;;) {
      // Never waits on the open, never through a link, and only a plain file is the list.
      fd_ = ::openat(
          dir_fd_, name_.c_str(),
          O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0), 0600);
      if (fd_ < 0) {
        const int err = errno;
        if (!create && err == ENOENT) return;
        // A link or a socket at the name: said as what it is.
        struct stat at {};
        if ((err == ELOOP || err == ENXIO) &&
            ::fstatat(dir_fd_, name_.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0) {
          require_private_file(at, full_path_text(path));
        }
        throw FileError(os_error_text(err));
      }
      try {
        require_private_file(access_of(fd_), full_path_text(path));
      } catch (const FileError&) {
        close();
        throw;
      }
      lock_within_seconds();
      // Another program may have removed the emptied list while this one waited for the lock:
      // only the file that still has the name counts.
      struct stat held {
      }, named{};
      if (::fstat(fd_, &held) == 0 &&
          ::fstatat(dir_fd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        return;
      }
      close();
    }
  }
  ~LockedList() { close(); }

  // The programs on the database hold the list only to read and write it again, a moment each:
  // a lock held for longer belongs to a program that is stuck, or that keeps it on purpose, and
  // is said in a sentence instead of waited for.
  void lock_within_seconds() {
    const auto until = std::chrono::steady_clock::now() + kLongestListLockWait;
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      const int err = errno;
      if (err != EWOULDBLOCK && err != EINTR) {
        close();
        throw FileError(os_error_text(err));
      }
      if (err == EWOULDBLOCK && std::chrono::steady_clock::now() >= until) {
        close();
        throw FileError(full_path_text(path_) +
                        " is held locked by another program. Close the other programs that use "
                        "this database (a Kalvix Lite window, kalvix-lite --serve), then try "
                        "again.");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  LockedList(const LockedList&) = delete;
  LockedList& operator=(const LockedList&) = delete;

  std::vector<std::string> read() const {
    std::vector<std::string> entries;
    if (fd_ < 0) return entries;
    std::string data;
    char buf[4096];
    for (off_t at = 0;;) {
      ssize_t n = ::pread(fd_, buf, sizeof buf, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    std::size_t start = 0;
    for (std::size_t end; (end = data.find('\0', start)) != std::string::npos; start = end + 1) {
      // A torn last entry (no NUL after it) or anything that is not an absolute path is skipped.
      std::string entry = data.substr(start, end - start);
      if (!entry.empty() && entry.front() == '/') entries.push_back(std::move(entry));
    }
    return entries;
  }

  // Writes the entries back, flushed; an empty list removes the file.
  void write(const std::vector<std::string>& entries) {
    if (fd_ < 0) {
      if (entries.empty()) return;
      throw FileError(os_error_text(EBADF));
    }
    if (entries.empty()) {
      ::unlinkat(dir_fd_, name_.c_str(), 0);
      return;
    }
    std::string data;
    for (const std::string& e : entries) data += e + '\0';
    if (::ftruncate(fd_, 0) != 0) throw FileError(os_error_text(errno));
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw FileError(os_error_text(errno));
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd_) != 0) throw FileError(os_error_text(errno));
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int dir_fd_;
  fs::path path_;
  std::string name_;
  int fd_ = -1;
};

// The temporary names AtomicFileWriter gives a target: "<file name>.part-<hex>".
std::string partial_prefix_of(const fs::path& target) {
  return target.filename().string() + ".part-";
}

}  // namespace

fs::path backups_dir_of(const fs::path& db_path) {
  if (!db_path.has_parent_path()) return fs::path("backups");
  return db_path.parent_path() / "backups";
}

fs::path pending_backups_list_of(const fs::path& db_path) {
  return fs::path(db_path.string() + ".pending-backups");
}

fs::path pre_restore_path_of(const fs::path& db_path) {
  fs::path p = db_path;
  p.replace_extension("pre-restore.db");
  return p;
}

PendingBackupTarget::PendingBackupTarget(int db_folder_fd, const fs::path& db_path,
                                         const fs::path& target)
    : folder_fd_(::fcntl(db_folder_fd, F_DUPFD_CLOEXEC, 0)),
      list_(pending_backups_list_of(db_path)) {
  if (folder_fd_ < 0) throw FileError(os_error_text(errno));
  std::error_code ec;
  fs::path absolute = fs::absolute(target, ec);
  entry_ = (ec ? target : absolute).lexically_normal().string();
  try {
    LockedList list(folder_fd_, list_, true);
    std::vector<std::string> entries = list.read();
    entries.push_back(entry_);
    list.write(entries);
  } catch (...) {
    ::close(folder_fd_);
    throw;
  }
  // The list's new name is part of the folder once the folder is flushed.
  int folder = ::openat(folder_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

PendingBackupTarget::~PendingBackupTarget() {
  try {
    LockedList list(folder_fd_, list_, false);
    std::vector<std::string> entries = list.read();
    auto it = std::find(entries.begin(), entries.end(), entry_);
    if (it != entries.end()) entries.erase(it);
    list.write(entries);
  } catch (const FileError&) {
    // Left listed: the next start finds nothing of it to remove and forgets it then.
  }
  ::close(folder_fd_);
}

void remove_interrupted_backup_files(int db_folder_fd, const fs::path& db_path) {
  fs::path db_dir = db_path.has_parent_path() ? db_path.parent_path() : fs::path(".");
  // Restore copies and pre-restore snapshots are written beside the database, backups in their
  // folder; only this program's temporary names are touched.
  remove_abandoned_partial_files(db_folder_fd, db_dir, db_path.filename().string());
  remove_abandoned_partial_files(db_folder_fd, db_dir,
                                 pre_restore_path_of(db_path).filename().string());
  const fs::path backups = backups_dir_of(db_path);
  int backups_fd = ::openat(db_folder_fd, backups.filename().c_str(),
                            O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (backups_fd >= 0) {
    remove_abandoned_partial_files(backups_fd, backups);
    ::close(backups_fd);
  }
  try {
    LockedList list(db_folder_fd, pending_backups_list_of(db_path), false);
    std::vector<std::string> kept;
    for (const std::string& entry : list.read()) {
      fs::path target(entry);
      std::string prefix = partial_prefix_of(target);
      const PartialFilesCleared cleared =
          remove_abandoned_partial_files(target.parent_path(), prefix);
      // A backup that another program is still writing there stays listed. Once nothing of the
      // program's own is left at its temporary names, it is forgotten, whatever else another
      // user put there: that is never removed, and must not keep the save listed for ever.
      if (own_partial_files_remain(target.parent_path(), prefix)) {
        kept.push_back(entry);
      } else if (cleared.removed > 0 || cleared.not_own > 0) {
        log("The interrupted save to {} is cleared: {} of its temporary files removed, {} "
            "left that are not Kalvix Lite's.",
            lossy_utf8(entry), cleared.removed, cleared.not_own);
      }
    }
    list.write(kept);
  } catch (const FileError& e) {
    // Left for the next start; the records are not in the list, so the start goes on.
    log("The interrupted saves listed beside the database were not cleared: {}", e.what());
  }
}

}  // namespace kalvix::support
