#include "support/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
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

const char* const kNotHeldText =
    "Another program put a file of its own in the place of the one being saved.";

// The process's umask, read rather than set and set back (umask() would change it for the
// other threads meanwhile); the usual 022 where the system does not say.
mode_t process_umask() {
  Fd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (status.get() >= 0) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(status.get(), buf, sizeof buf)) > 0;) {
      text.append(buf, static_cast<std::size_t>(n));
    }
    auto at = text.find("\nUmask:");
    if (at != std::string::npos) {
      return static_cast<mode_t>(std::strtoul(text.c_str() + at + 7, nullptr, 8));
    }
  }
  return 022;
}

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
      if (::mkdirat(current, name.c_str(), mode) == 0) {
        // The new folder is part of its parent once the parent is flushed (best effort: a
        // parent that may not be read cannot be).
        Fd parent(::openat(current, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() >= 0) ::fsync(parent.get());
      } else if (errno != EEXIST) {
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

AtomicFileWriter::AtomicFileWriter(fs::path target, mode_t mode)
    : target_(std::move(target)), mode_(mode) {
  dir_ = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  hold_folder_and_open_temp(open_folder_at(AT_FDCWD, dir_.c_str()));
}

AtomicFileWriter::AtomicFileWriter(const HeldFolder& folder, const std::string& name, mode_t mode)
    : dir_(folder.path()), target_(folder.path() / name), mode_(mode) {
  hold_folder_and_open_temp(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0));
}

// Takes the folder's descriptor (or the failure to open it) and makes the temporary file in it.
void AtomicFileWriter::hold_folder_and_open_temp(int folder_fd) {
  dir_fd_ = folder_fd;
  if (dir_fd_ < 0) throw FileError(os_error_text(errno));
  try {
    open_temp();
  } catch (...) {
    ::close(dir_fd_);
    throw;
  }
}

void AtomicFileWriter::open_temp() {
  // A random suffix: two writers of the same target never share a temporary file. Made anew
  // and never through a link, so that no file of anyone else's is written; readable by its
  // owner alone until it is whole.
  tmp_name_ =
      target_.filename().string() + std::string(kPartMarker) + random_hex(kPartHexDigits / 2);
  tmp_ = target_.has_parent_path() ? target_.parent_path() / tmp_name_ : fs::path(tmp_name_);
  fd_ = ::openat(dir_fd_, tmp_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                 0600);
  if (fd_ < 0) throw FileError(os_error_text(errno));
  // Marks the file as in use for remove_abandoned_partial_files; file systems without flock
  // simply leave it unmarked.
  ::flock(fd_, LOCK_EX | LOCK_NB);
}

AtomicFileWriter::~AtomicFileWriter() {
  // Only the file written: whatever another program put at the name stays its own.
  if (!committed_ && fd_ >= 0 && names_held_file(tmp_name_.c_str())) {
    ::unlinkat(dir_fd_, tmp_name_.c_str(), 0);
  }
  if (fd_ >= 0) ::close(fd_);
  ::close(dir_fd_);
}

bool AtomicFileWriter::names_held_file(const char* name) const {
  struct stat at {
  }, held{};
  return ::fstatat(dir_fd_, name, &at, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd_, &held) == 0 &&
         S_ISREG(at.st_mode) && at.st_dev == held.st_dev && at.st_ino == held.st_ino;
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

void AtomicFileWriter::copy_from_fd(int source_fd) {
  if (fd_ < 0) throw FileError(os_error_text(EBADF));
  copy_all(source_fd, fd_);
}

// Flushes the file, runs the caller's checks and checks that the temporary name still leads to
// the file written, all just before the rename.
void AtomicFileWriter::ready_to_rename(const std::function<void()>& just_before) {
  if (fd_ < 0) throw FileError(os_error_text(EBADF));
  if (::fsync(fd_) != 0) throw FileError(os_error_text(errno));
  if (just_before) just_before();
  if (!names_held_file(tmp_name_.c_str())) throw FileNotHeld(kNotHeldText);
}

// After the rename: what now stands at the name is the file written, or the save is refused
// (something was renamed over the temporary name after it was checked).
void AtomicFileWriter::after_rename(const std::string& name) {
  if (!names_held_file(name.c_str())) throw FileNotHeld(kNotHeldText);
  committed_ = true;
  // The file is its owner's alone for as long as it bears the temporary name; it takes its mode
  // once it has its own. Should that fail, it stays its owner's alone, which loses nothing.
  const mode_t mode = mode_ & ~process_umask() & 07777;
  if (mode != 0600) (void)::fchmod(fd_, mode);
  // Closed only after the rename: the lock covers the file until it has its final name.
  int err = ::close(fd_) != 0 ? errno : 0;
  fd_ = -1;
  ::fsync(dir_fd_);
  if (err) throw FileError(os_error_text(err));
}

void AtomicFileWriter::commit(const std::function<void()>& just_before) {
  ready_to_rename(just_before);
  const std::string name = target_.filename().string();
  if (::renameat(dir_fd_, tmp_name_.c_str(), dir_fd_, name.c_str()) != 0) {
    throw FileError(os_error_text(errno));
  }
  after_rename(name);
}

bool AtomicFileWriter::commit_if_absent(const fs::path& name,
                                        const std::function<void()>& just_before) {
  ready_to_rename(just_before);
  const std::string leaf = name.filename().string();
  int err = rename_no_replace_at(dir_fd_, tmp_name_.c_str(), leaf.c_str());
  if (err == EEXIST) return false;
  if (err) throw FileError(os_error_text(err));
  target_ = target_.has_parent_path() ? target_.parent_path() / leaf : fs::path(leaf);
  after_rename(leaf);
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
