// Whether two paths name one file, however each is written.
#pragma once

#include <filesystem>

namespace kalvix::support {

// The file a path reaches: made absolute, with every symbolic link followed (the folders' and
// the last part's, a link to a file not made yet included) and "." and ".." taken where the
// links lead. A part that does not exist is kept by its name.
std::filesystem::path resolved_path(const std::filesystem::path& p);

// Whether writing to `a` would write `b`: when both exist, whether they are one file (device
// and inode, so a hard link or another way to the same folder counts too); otherwise whether
// both resolve to the same name.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kalvix::support
