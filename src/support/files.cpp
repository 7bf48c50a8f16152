#include "support/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/random.h"

namespace kalvix::support {

namespace fs = std::filesystem;

namespace {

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

void write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw FileError(os_error_text(errno));
    }
    done += static_cast<std::size_t>(w);
  }
}

// Copies everything that is left to read from `in` to `out`.
void copy_all(int in, int out) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t got = ::read(in, buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError(os_error_text(errno));
    }
    if (got == 0) break;
    write_all(out, buf.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

std::string os_error_text(int err) {
  return std::error_code(err, std::system_category()).message();
}

void create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return;
  fs::path current;
  for (const auto& part : dir) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      throw FileError(os_error_text(errno));
    }
  }
  // A path component that exists but is a file, or a dangling link, is not a folder.
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw FileError(os_error_text(ENOTDIR));
}

void sync_file(const fs::path& p) {
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) throw FileError(os_error_text(errno));
}

void sync_dir(const fs::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

void copy_file_synced(const fs::path& from, const fs::path& to, mode_t mode) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw FileError(os_error_text(errno));
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (out.get() < 0) throw FileError(os_error_text(errno));
  copy_all(in.get(), out.get());
  if (::fsync(out.get()) != 0 || out.close() != 0) throw FileError(os_error_text(errno));
}

namespace {

constexpr std::string_view kPartMarker = ".part-";
constexpr std::size_t kPartHexDigits = 16;

// Renames without replacing, both names in the folder `dir`: renameat2 where the file system
// has it, else a hard link (which fails when the name is taken) and removal of the old name; file
// systems without either (FAT on a USB stick) get a look before the rename. Answers errno, 0 on
// success.
int rename_no_replace_at(int dir, const char* from, const char* to) {
  if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::linkat(dir, from, dir, to, 0) == 0) {
    ::unlinkat(dir, from, 0);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  struct stat st {};
  if (::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(dir, from, dir, to) == 0 ? 0 : errno;
}

// A descriptor of a folder to hold: readable where it may be (so that it can be flushed), else
// one that only names it (a folder the user may write to but not list).
int open_folder_at(int at, const char* name) {
  int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

// "<prefix>...<.part-><16 hex>" and what SQLite may add to it: the temporary file's own path,
// or nullopt for any other name.
std::optional<std::string> partial_file_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  auto at = name.rfind(kPartMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = name.substr(at + kPartMarker.size());
  if (rest.size() < kPartHexDigits) return std::nullopt;
  for (std::size_t i = 0; i < kPartHexDigits; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(rest[i]))) return std::nullopt;
  }
  std::string_view suffix = rest.substr(kPartHexDigits);
  if (!suffix.empty() && suffix != "-wal" && suffix != "-shm" && suffix != "-journal") {
    return std::nullopt;
  }
  return std::string(name.substr(0, name.size() - suffix.size()));
}

}  // namespace

HeldFolder::HeldFolder(const fs::path& dir, bool make, mode_t mode, const BeforeMake& before_make)
    : path_(dir.empty() ? fs::path(".") : dir) {
  if (!make) {
    fd_ = open_folder_at(AT_FDCWD, path_.c_str());
    if (fd_ < 0) throw FileError(os_error_text(errno));
    return;
  }
  // One folder at a time, each looked up in the one held before it, as the system would walk
  // the path itself; a missing one is made there and then held.
  Fd at(::open(path_.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) throw FileError(os_error_text(errno));
  int current = at.get();
  std::optional<Fd> held;
  for (const fs::path& part : path_.relative_path()) {
    const std::string name = part.string();
    if (name.empty()) continue;
    int next = ::openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      if (before_make) before_make(current, name);
      if (::mkdirat(current, name.c_str(), mode) != 0 && errno != EEXIST) {
        throw FileError(os_error_text(errno));
      }
      next = ::openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (next < 0) throw FileError(os_error_text(errno));
    held.emplace(next);
    current = next;
  }
  fd_ = open_folder_at(current, ".");
  if (fd_ < 0) throw FileError(os_error_text(errno));
}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path path_in_held_folder(int dir_fd, const fs::path& dir, const std::string& name) {
  fs::path through = fs::path("/proc/self/fd") / std::to_string(dir_fd);
  struct stat a {
  }, b{};
  // The same folder by both ways, or /proc is not there to be trusted.
  if (::stat(through.c_str(), &a) == 0 && ::fstat(dir_fd, &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    return through / name;
  }
  return dir / name;
}

AtomicFileWriter::AtomicFileWriter(fs::path target, mode_t mode) : target_(std::move(target)) {
  dir_ = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  hold_folder_and_open_temp(open_folder_at(AT_FDCWD, dir_.c_str()), mode);
}

AtomicFileWriter::AtomicFileWriter(const HeldFolder& folder, const std::string& name, mode_t mode)
    : dir_(folder.path()), target_(folder.path() / name) {
  hold_folder_and_open_temp(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0), mode);
}

// Takes the folder's descriptor (or the failure to open it) and makes the temporary file in it.
void AtomicFileWriter::hold_folder_and_open_temp(int folder_fd, mode_t mode) {
  dir_fd_ = folder_fd;
  if (dir_fd_ < 0) throw FileError(os_error_text(errno));
  try {
    open_temp(mode);
  } catch (...) {
    ::close(dir_fd_);
    throw;
  }
}

void AtomicFileWriter::open_temp(mode_t mode) {
  // A random suffix: two writers of the same target never share a temporary file.
  tmp_name_ =
      target_.filename().string() + std::string(kPartMarker) + random_hex(kPartHexDigits / 2);
  tmp_ = target_.has_parent_path() ? target_.parent_path() / tmp_name_ : fs::path(tmp_name_);
  fd_ = ::openat(dir_fd_, tmp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                 mode);
  if (fd_ < 0) throw FileError(os_error_text(errno));
  // Marks the file as in use for remove_abandoned_partial_files; file systems without flock
  // simply leave it unmarked.
  ::flock(fd_, LOCK_EX | LOCK_NB);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (!committed_) ::unlinkat(dir_fd_, tmp_name_.c_str(), 0);
  if (fd_ >= 0) ::close(fd_);
  ::close(dir_fd_);
}

fs::path AtomicFileWriter::held_temp_path() const {
  return path_in_held_folder(dir_fd_, dir_, tmp_name_);
}

void AtomicFileWriter::write(std::string_view data) {
  if (fd_ < 0) throw FileError(os_error_text(EBADF));
  write_all(fd_, data.data(), data.size());
  written_ += data.size();
#if defined(__linux__)
  // A file of more than a megabyte (an export) is sent to the disk a megabyte at a time as it is
  // written, without waiting, so that the flush on commit has little left to do. Only a hint:
  // the flush still makes the file durable.
  constexpr std::size_t kWriteBehind = 1 << 20;
  if (written_ - started_ >= kWriteBehind) {
    ::sync_file_range(fd_, static_cast<off64_t>(started_),
                      static_cast<off64_t>(written_ - started_), SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
#endif
}

void AtomicFileWriter::copy_from(const fs::path& source) {
  if (fd_ < 0) throw FileError(os_error_text(EBADF));
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw FileError(os_error_text(errno));
  copy_all(in.get(), fd_);
}

void AtomicFileWriter::take_file_at_temp_name() {
  if (fd_ < 0) throw FileError(os_error_text(EBADF));
  int fd = ::openat(dir_fd_, tmp_name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw FileError(os_error_text(errno));
  struct stat st {};
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (err) {
    ::close(fd);
    throw FileError(os_error_text(err));
  }
  ::close(fd_);
  fd_ = fd;
}

void AtomicFileWriter::sync_before_rename() {
  if (fd_ < 0) throw FileError(os_error_text(EBADF));
  if (::fsync(fd_) != 0) throw FileError(os_error_text(errno));
}

void AtomicFileWriter::after_rename() {
  committed_ = true;
  // Closed only after the rename: the lock covers the file until it has its final name.
  int err = ::close(fd_) != 0 ? errno : 0;
  fd_ = -1;
  ::fsync(dir_fd_);
  if (err) throw FileError(os_error_text(err));
}

void AtomicFileWriter::commit(const std::function<void()>& just_before) {
  sync_before_rename();
  if (just_before) just_before();
  const std::string name = target_.filename().string();
  if (::renameat(dir_fd_, tmp_name_.c_str(), dir_fd_, name.c_str()) != 0) {
    throw FileError(os_error_text(errno));
  }
  after_rename();
}

bool AtomicFileWriter::commit_if_absent(const fs::path& name,
                                        const std::function<void()>& just_before) {
  sync_before_rename();
  if (just_before) just_before();
  const std::string leaf = name.filename().string();
  int err = rename_no_replace_at(dir_fd_, tmp_name_.c_str(), leaf.c_str());
  if (err == EEXIST) return false;
  if (err) throw FileError(os_error_text(err));
  target_ = target_.has_parent_path() ? target_.parent_path() / leaf : fs::path(leaf);
  after_rename();
  return true;
}

int remove_abandoned_partial_files(const fs::path& dir, std::string_view name_prefix) {
  int removed = 0;
  std::error_code ec;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
  if (ec) return 0;
  std::vector<fs::path> candidates;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (partial_file_of(it->path().filename().string(), name_prefix)) {
      candidates.push_back(it->path());
    }
  }
  for (const fs::path& p : candidates) {
    auto main_name = partial_file_of(p.filename().string(), name_prefix);
    fs::path main_file = p.parent_path() / *main_name;
    // A writer that is still alive holds the lock on its file: leave it and its companions.
    Fd probe(::open(main_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (probe.get() >= 0 && ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      continue;
    }
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(p.c_str()) == 0) ++removed;
  }
  return removed;
}

bool partial_files_remain(const fs::path& dir, std::string_view name_prefix) {
  std::error_code ec;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (partial_file_of(it->path().filename().string(), name_prefix)) return true;
  }
  return false;
}

void write_file_atomically(const fs::path& target, std::string_view content, mode_t mode) {
  AtomicFileWriter w(target, mode);
  w.write(content);
  w.commit();
}

}  // namespace kalvix::support
