#include "db/private_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/live_restore.h"
#include "support/backup_files.h"
#include "support/log.h"
#include "support/unicode.h"

namespace kalvix::db {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};
// As many links as the system itself follows on one path.
constexpr int kMostLinks = 40;
// Names that change while they are looked at are looked at again, this many times at most.
constexpr int kMostLooks = 1000;

[[noreturn]] void fail_with_errno(int err) { throw DbError(support::os_error_text(err)); }

using support::Fd;

std::string shown(const fs::path& p) {
  std::string text = p.lexically_normal().string();
  // "/clinic/." is shown as the folder it is, "/clinic".
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return support::lossy_utf8(text);
}

// The rules of support::require_private_* on what `fd` holds, their sentence as a DbError.
void judge_folder(int fd, const fs::path& path, support::FolderPlace place,
                  bool owner_keeps_the_records) {
  try {
    support::require_private_folder(support::access_of(fd), shown(path), place,
                                    owner_keeps_the_records);
  } catch (const support::FileError& e) {
    throw DbError(e.what());
  }
}

// A folder reached on the way, held.
struct Held {
  std::shared_ptr<Fd> fd;
  fs::path path;
  bool judged_on_the_way = false;
};

// The way from the root to a folder, walked one name at a time, each folder looked up in the one
// held before it and judged before anything is looked up in it; links are followed by reading
// them, never by the system, so every folder they lead through is judged too.
class Way {
 public:
  // `records_owner`: who owns the database's folder as its path shows it now, for the sentence
  // that tells an administrator to start the program as them.
  Way(uid_t records_owner, bool make) : records_owner_(records_owner), make_(make) {
    Fd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) fail_with_errno(errno);
    chain_.push_back({std::make_shared<Fd>(root.release()), "/"});
  }

  int fd() const { return chain_.back().fd->get(); }
  const fs::path& path() const { return chain_.back().path; }

  // Walks from the folder reached through the folders `names` (".." goes back a folder).
  void through(std::deque<std::string> names) {
    int looks = 0;
    while (!names.empty()) {
      if (++looks > kMostLooks) fail_with_errno(ELOOP);
      const std::string name = std::move(names.front());
      names.pop_front();
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        if (chain_.size() > 1) chain_.pop_back();
        continue;
      }
      judge_on_the_way(chain_.back());
      struct stat st {};
      if (::fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || !make_) fail_with_errno(errno);
        // Made in a folder judged a moment ago, owner-only, as every folder the open makes.
        if (::mkdirat(fd(), name.c_str(), 0700) != 0 && errno != EEXIST) fail_with_errno(errno);
        names.push_front(name);
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        names = follow(name, st, std::move(names));
        continue;
      }
      if (!S_ISDIR(st.st_mode)) fail_with_errno(ENOTDIR);
      int next = ::openat(fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        // Changed since it was looked at (a link now): looked at again.
        if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) {
          names.push_front(name);
          continue;
        }
        fail_with_errno(errno);
      }
      chain_.push_back({std::make_shared<Fd>(next), chain_.back().path / name});
    }
  }

  // The folder reached is the database's own (or one a link at its name lies in).
  void judge_as_database_folder() const {
    const Held& here = chain_.back();
    judge_folder(here.fd->get(), here.path, support::FolderPlace::Database, true);
  }

  // The names a link at `name` in the folder reached leads through, before `rest`; an absolute
  // one starts again from the root.
  std::deque<std::string> follow(const std::string& name, const struct stat& link,
                                 std::deque<std::string> rest) {
    if (++links_ > kMostLinks) fail_with_errno(ELOOP);
    // A link of another user could lead anywhere (the system itself follows none such in a
    // folder others can write).
    try {
      support::require_own_link(link, shown(path() / name));
    } catch (const support::FileError& e) {
      throw DbError(e.what());
    }
    const fs::path target = read_link(name);
    std::deque<std::string> names;
    for (const fs::path& part : target.relative_path()) names.push_back(part.string());
    if (target.is_absolute()) chain_.resize(1);
    names.insert(names.end(), std::make_move_iterator(rest.begin()),
                 std::make_move_iterator(rest.end()));
    return names;
  }

  fs::path read_link(const std::string& name) const {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlinkat(fd(), name.c_str(), buf.data(), buf.size());
    if (n < 0) fail_with_errno(errno);
    if (static_cast<std::size_t>(n) >= buf.size()) fail_with_errno(ENAMETOOLONG);
    return fs::path(std::string(buf.data(), static_cast<std::size_t>(n)));
  }

 private:
  void judge_on_the_way(Held& folder) const {
    if (folder.judged_on_the_way) return;
    struct stat st {};
    const bool theirs = ::fstat(folder.fd->get(), &st) == 0 && st.st_uid == records_owner_;
    judge_folder(folder.fd->get(), folder.path, support::FolderPlace::OnTheWay, theirs);
    folder.judged_on_the_way = true;
  }

  std::vector<Held> chain_;
  uid_t records_owner_;
  bool make_;
  int links_ = 0;
};

std::deque<std::string> names_of(const fs::path& folder) {
  std::deque<std::string> names;
  for (const fs::path& part : folder.relative_path()) names.push_back(part.string());
  return names;
}

// The file at `name` in the folder held as `dir_fd`, when there is one, is this user's alone;
// one of theirs that others may read by its mode is made theirs alone.
void check_file(int dir_fd, const fs::path& folder_path, const std::string& name) {
  const fs::path path = folder_path / name;
  for (int looks = 0; looks < kMostLooks; ++looks) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return;
      fail_with_errno(errno);
    }
    try {
      if (!S_ISREG(st.st_mode)) support::require_private_file(st, shown(path));
      // Judged on what is held, which is what its mode is then changed on.
      Fd held(::openat(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (held.get() < 0) {
        if (errno == ENOENT) continue;
        fail_with_errno(errno);
      }
      const support::FileAccess file = support::access_of(held.get());
      if (!S_ISREG(file.st.st_mode)) continue;  // changed since it was looked at
      support::require_private_file(file, shown(path));
      if (support::looser_than_owner_only(file.st)) {
        const mode_t mode = file.st.st_mode & 0600;
        const std::string through = "/proc/self/fd/" + std::to_string(held.get());
        if (::chmod(through.c_str(), mode) != 0) fail_with_errno(errno);
        support::log(
            "{} could be read by other users (its mode was {:o}); it is now its owner's "
            "alone ({:o}).",
            shown(path), file.st.st_mode & 07777, mode);
      }
      return;
    } catch (const support::FileError& e) {
      throw DbError(e.what());
    }
  }
  fail_with_errno(ELOOP);
}

void check_companions(int dir_fd, const fs::path& folder_path, const std::string& name) {
  for (const char* suffix : kCompanions) check_file(dir_fd, folder_path, name + suffix);
}

// Who owns the folder the path's database is in, as the path shows it now; nobody (-1) when it
// cannot be seen.
uid_t owner_of_folder(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return static_cast<uid_t>(-1);
  return st.st_uid;
}

DatabaseFilesPtr check(const fs::path& given, std::initializer_list<fs::path> own_files,
                       bool make) {
  std::error_code ec;
  const fs::path path = fs::absolute(given, ec);
  if (ec) throw DbError(ec.message());
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") fail_with_errno(EISDIR);

  Way way(owner_of_folder(path.parent_path()), make);
  way.through(names_of(path.parent_path()));
  way.judge_as_database_folder();
  Fd given_folder(::fcntl(way.fd(), F_DUPFD_CLOEXEC, 0));
  if (given_folder.get() < 0) fail_with_errno(errno);
  // Named as given (a link on the way to it shown as the person knows it).
  const fs::path given_folder_path = path.parent_path().lexically_normal();
  check_companions(given_folder.get(), given_folder_path, name);
  // The program's own files are named beside the path as given.
  for (const fs::path& own : own_files) {
    check_file(given_folder.get(), given_folder_path, own.filename().string());
  }

  // A link at the database's name is the person's own way to their file (the folder is theirs):
  // followed as SQLite would, the companions kept beside the file it leads to.
  std::string leaf = name;
  for (int looks = 0;; ++looks) {
    if (looks > kMostLooks) fail_with_errno(ELOOP);
    struct stat st {};
    if (::fstatat(way.fd(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) fail_with_errno(errno);
      break;  // SQLite makes the file there
    }
    if (!S_ISLNK(st.st_mode)) {
      check_file(way.fd(), way.path(), leaf);
      break;
    }
    std::deque<std::string> names = way.follow(leaf, st, {});
    if (names.empty()) fail_with_errno(EISDIR);
    leaf = names.back();
    names.pop_back();
    if (leaf.empty() || leaf == "." || leaf == "..") fail_with_errno(EISDIR);
    way.through(std::move(names));
    way.judge_as_database_folder();
  }
  check_companions(way.fd(), way.path(), leaf);

  Fd folder(::fcntl(way.fd(), F_DUPFD_CLOEXEC, 0));
  if (folder.get() < 0) fail_with_errno(errno);
  const int given_fd = given_folder.release();
  const int folder_fd = folder.release();
  try {
    return std::make_shared<const DatabaseFiles>(given, given_fd, given_folder_path, name,
                                                 folder_fd, way.path(), leaf);
  } catch (...) {
    ::close(given_fd);
    ::close(folder_fd);
    throw;
  }
}

}  // namespace

DatabaseFiles::DatabaseFiles(fs::path path, int given_folder, fs::path given_folder_path,
                             std::string given_name, int folder, fs::path folder_path,
                             std::string name)
    : path_(std::move(path)),
      given_folder_(given_folder),
      given_folder_path_(std::move(given_folder_path)),
      given_name_(std::move(given_name)),
      folder_(folder),
      folder_path_(std::move(folder_path)),
      name_(std::move(name)),
      sqlite_folder_(folder) {}

DatabaseFiles::~DatabaseFiles() {
  ::close(given_folder_);
  ::close(folder_);
}

DatabaseFilesPtr check_database_files(const fs::path& path) { return check(path, {}, false); }

DatabaseFilesPtr check_installation_files(const fs::path& path, bool make_folders) {
  return check(path, {support::pending_backups_list_of(path), restore_marker_path(path)},
               make_folders);
}

support::HeldFolder backups_folder(const DatabaseFiles& files, bool make) {
  const fs::path dir = support::backups_dir_of(files.path());
  const fs::path shown_dir = files.given_folder_path() / dir.filename();
  try {
    support::HeldFolder held(files.given_folder(), dir.filename().string(), shown_dir, make, 0700);
    judge_folder(held.fd(), shown_dir, support::FolderPlace::Database, true);
    return held;
  } catch (const support::FileError& e) {
    throw DbError(e.what());
  }
}

support::HeldFolder hold_given_folder(const DatabaseFiles& files) {
  try {
    return support::HeldFolder(files.given_folder(), ".", files.given_folder_path(), false, 0);
  } catch (const support::FileError& e) {
    throw DbError(e.what());
  }
}

}  // namespace kalvix::db
