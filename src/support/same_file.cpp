#include "support/same_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

namespace kalvix::support {

namespace fs = std::filesystem;

namespace {

std::optional<FileId> id_of(int rc, const struct stat& st) {
  if (rc != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

}  // namespace

std::optional<FileId> file_id(const fs::path& p) {
  struct stat st {};
  return id_of(::stat(p.c_str(), &st), st);
}

std::optional<FileId> file_id_at(int dir_fd, const char* name, bool follow) {
  struct stat st {};
  return id_of(::fstatat(dir_fd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW), st);
}

std::optional<FileId> file_id_of(int fd) {
  struct stat st {};
  return id_of(::fstat(fd, &st), st);
}

fs::path resolved_path(const fs::path& p) {
  std::error_code ec;
  fs::path current = fs::absolute(p, ec);
  if (ec) current = p;
  // As many links as the system itself follows before it gives up (ELOOP).
  for (int hops = 0; hops < 40; ++hops) {
    fs::path resolved = fs::weakly_canonical(current, ec);
    if (ec) return current.lexically_normal();
    // An existing file is resolved whole; a last part that is a link to nothing yet is not,
    // though a write through it would create the file it names.
    fs::file_status own = fs::symlink_status(resolved, ec);
    if (ec || !fs::is_symlink(own)) return resolved;
    fs::path target = fs::read_symlink(resolved, ec);
    if (ec) return resolved;
    current = target.is_absolute() ? target : resolved.parent_path() / target;
  }
  return current.lexically_normal();
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return resolved_path(a) == resolved_path(b);
}

}  // namespace kalvix::support
