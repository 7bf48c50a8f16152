// Whether two paths name one file, however each is written.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace kalvix::support {

// A file as the system knows it, whatever names lead to it.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

// The file `p` leads to (links followed); nullopt when there is none.
std::optional<FileId> file_id(const std::filesystem::path& p);
// The file named `name` in the folder held by `dir_fd`, the link itself when `follow` is false.
std::optional<FileId> file_id_at(int dir_fd, const char* name, bool follow);
// The file an open descriptor holds.
std::optional<FileId> file_id_of(int fd);

// The file a path reaches: made absolute, with every symbolic link followed (the folders' and
// the last part's, a link to a file not made yet included) and "." and ".." taken where the
// links lead. A part that does not exist is kept by its name.
std::filesystem::path resolved_path(const std::filesystem::path& p);

// Whether writing to `a` would write `b`: when both exist, whether they are one file (device
// and inode, so a hard link or another way to the same folder counts too); otherwise whether
// both resolve to the same name.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kalvix::support
