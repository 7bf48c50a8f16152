#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

std::string os_error_text(int err) { return std::error_code(err, std::system_category()).message(); }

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
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t got = ::read(in.get(), buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError(os_error_text(errno));
    }
    if (got == 0) break;
    write_all(out.get(), buf.data(), static_cast<std::size_t>(got));
  }
  if (::fsync(out.get()) != 0 || out.close() != 0) throw FileError(os_error_text(errno));
}

AtomicFileWriter::AtomicFileWriter(fs::path target, mode_t mode) : target_(std::move(target)) {
  // A random suffix: two writers of the same target never share a temporary file.
  tmp_ = fs::path(target_.string() + ".part-" + random_hex(8));
  fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd_ < 0) throw FileError(os_error_text(errno));
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) {
    std::error_code ec;
    fs::remove(tmp_, ec);
  }
}

void AtomicFileWriter::write(std::string_view data) {
  if (fd_ < 0) throw FileError(os_error_text(EBADF));
  write_all(fd_, data.data(), data.size());
}

void AtomicFileWriter::commit() {
  if (fd_ < 0) throw FileError(os_error_text(EBADF));
  int err = 0;
  if (::fsync(fd_) != 0) err = errno;
  if (::close(fd_) != 0 && !err) err = errno;
  fd_ = -1;
  if (!err && ::rename(tmp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err) throw FileError(os_error_text(err));
  committed_ = true;
  sync_dir(target_.has_parent_path() ? target_.parent_path() : fs::path("."));
}

void write_file_atomically(const fs::path& target, std::string_view content, mode_t mode) {
  AtomicFileWriter w(target, mode);
  w.write(content);
  w.commit();
}

}  // namespace kalvix::support
