#include "db/private_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/live_restore.h"
#include "support/backup_files.h"
#include "support/files.h"
#include "support/unicode.h"

namespace kalvix::db {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};
// As many links as the system itself follows on one path.
constexpr int kMostLinks = 40;

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : "."; }

// The full path, as the sentence shows it.
std::string shown(const fs::path& p) {
  std::error_code ec;
  fs::path full = fs::absolute(p, ec);
  std::string text = (ec ? p : full).lexically_normal().string();
  // "/clinic/." is shown as the folder it is, "/clinic".
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return support::lossy_utf8(text);
}

// A folder of the database, held open while the names in it are looked at, and checked.
class CheckedFolder {
 public:
  explicit CheckedFolder(const fs::path& dir) : path_(dir) {
    // Only looked at, never listed: a folder the user may enter but not read is held by name.
    fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw DbError(support::os_error_text(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      const int err = errno;
      ::close(fd_);
      throw DbError(support::os_error_text(err));
    }
    try {
      support::require_private_folder(st, shown(dir));
    } catch (const support::NotPrivate& e) {
      ::close(fd_);
      throw DbError(e.what());
    }
  }
  ~CheckedFolder() { ::close(fd_); }
  CheckedFolder(const CheckedFolder&) = delete;
  CheckedFolder& operator=(const CheckedFolder&) = delete;

  // What is at `name`, looked at without following a link; false when nothing is.
  bool look(const std::string& name, struct stat& st) const {
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT) return false;
    throw DbError(support::os_error_text(errno));
  }

  // The file at `name`, when there is one, is this user's alone.
  void check_file(const std::string& name) const {
    struct stat st {};
    if (!look(name, st)) return;
    try {
      support::require_private_file(st, shown(path_ / name));
    } catch (const support::NotPrivate& e) {
      throw DbError(e.what());
    }
  }

  // Where the link at `name` leads, relative to this folder when it is not a full path.
  fs::path link_target(const std::string& name) const {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlinkat(fd_, name.c_str(), buf.data(), buf.size());
    if (n < 0) throw DbError(support::os_error_text(errno));
    if (static_cast<std::size_t>(n) >= buf.size()) {
      throw DbError(support::os_error_text(ENAMETOOLONG));
    }
    fs::path target(std::string(buf.data(), static_cast<std::size_t>(n)));
    return target.is_absolute() ? target : path_ / target;
  }

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int fd_ = -1;
};

void check_companions(const CheckedFolder& folder, const std::string& name) {
  for (const char* suffix : kCompanions) folder.check_file(name + suffix);
}

void check(const fs::path& path, std::initializer_list<fs::path> own_files) {
  const std::string name = path.filename().string();
  CheckedFolder given(folder_of(path));
  check_companions(given, name);
  // The program's own files are named beside the path as given.
  for (const fs::path& own : own_files) given.check_file(own.filename().string());

  // A link at the database's name is the person's own way to their file (the folder is theirs):
  // SQLite follows it, and keeps the companions beside the file it leads to.
  struct stat st {};
  if (!given.look(name, st)) return;
  if (!S_ISLNK(st.st_mode)) {
    given.check_file(name);
    return;
  }
  fs::path at = given.link_target(name);
  for (int links = 1;; ++links) {
    CheckedFolder folder(folder_of(at));
    const std::string leaf = at.filename().string();
    if (!folder.look(leaf, st)) {
      // SQLite makes the file there.
      check_companions(folder, leaf);
      return;
    }
    if (!S_ISLNK(st.st_mode)) {
      folder.check_file(leaf);
      check_companions(folder, leaf);
      return;
    }
    if (links >= kMostLinks) throw DbError(support::os_error_text(ELOOP));
    at = folder.link_target(leaf);
  }
}

}  // namespace

void check_database_files(const fs::path& path) { check(path, {}); }

void check_installation_files(const fs::path& path) {
  check(path, {support::pending_backups_list_of(path), restore_marker_path(path)});
}

}  // namespace kalvix::db
