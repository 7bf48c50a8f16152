#include "support/same_file.h"

#include <sys/stat.h>

#include <system_error>

namespace kalvix::support {

namespace fs = std::filesystem;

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
