#include "support/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/log.h"
#include "support/random.h"
#include "support/unicode.h"

namespace kalvix::support {

namespace fs = std::filesystem;

namespace {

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

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::close() {
  int rc = ::close(fd_);
  fd_ = -1;
  return rc;
}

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

std::uint64_t room_left_in(const fs::path& dir) {
  struct statvfs st {};
  if (::statvfs(dir.empty() ? "." : dir.c_str(), &st) != 0) throw FileError(os_error_text(errno));
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

std::uint64_t room_left_in(int dir_fd) {
  struct statvfs st {};
  if (::fstatvfs(dir_fd, &st) != 0) throw FileError(os_error_text(errno));
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // 1023.96 MB would be written 1024.0 MB: a unit up.
  while (value >= 1023.95 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

void sync_dir(const fs::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

std::string kind_of_file(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR:
      return "a folder";
    case S_IFIFO:
      return "a pipe";
    case S_IFSOCK:
      return "a socket";
    case S_IFCHR:
    case S_IFBLK:
      return "a device";
    case S_IFLNK:
      return "a link";
    default:
      return "not a plain file";
  }
}

namespace {

// A path as a person would type it in a terminal: as it stands when it holds nothing the shell
// reads, else in single quotes.
std::string shell_word(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path) {
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string_view("/._-+,:@").find(c) == std::string_view::npos) {
      plain = false;
    }
  }
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A user's name, or their number when the system knows no name for it.
std::string user_name(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name) {
    return lossy_utf8(found->pw_name);
  }
  return std::to_string(uid);
}

// "another user (nobody)", or by number when the system knows no name for it.
std::string other_user(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name) {
    return "another user (" + lossy_utf8(found->pw_name) + ")";
  }
  return "another user (number " + std::to_string(uid) + ")";
}

// A group's name, or its number when the system knows no name for it.
std::string group_name(gid_t gid) {
  struct group gr {};
  struct group* found = nullptr;
  std::vector<char> buf(1 << 16);
  if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found && found->gr_name) {
    return lossy_utf8(found->gr_name);
  }
  return std::to_string(gid);
}

// Whether every member of the group `gid` is this user or the administrator: a user's private
// group (Debian and Ubuntu give each user one and a umask that lets it write), whose write bit
// lets no other user in, as Debian's ssh judges a group-writable home. Members by their primary
// group (the user list, read whole once) and by the group's own list; a group nobody is in is
// not taken as the user's. Judged once for each group and kept: the user list is read under a
// lock of this function's own, as nothing else in the program reads it whole.
bool group_is_users_alone(gid_t gid) {
  static std::mutex mu;
  static std::map<gid_t, bool> judged;
  std::lock_guard lock(mu);
  if (auto it = judged.find(gid); it != judged.end()) return it->second;
  const uid_t me = ::geteuid();
  auto own_name = [&](const char* name) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    return ::getpwnam_r(name, &pw, buf.data(), buf.size(), &found) == 0 && found &&
           (found->pw_uid == me || found->pw_uid == 0);
  };
  bool alone = false;
  struct group gr {};
  struct group* found = nullptr;
  std::vector<char> buf(1 << 16);
  if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) {
    int members = 0;
    alone = true;
    for (char** m = found->gr_mem; m && *m; ++m, ++members) {
      if (!own_name(*m)) alone = false;
    }
    ::setpwent();
    while (struct passwd* pw = ::getpwent()) {
      if (pw->pw_gid != gid) continue;
      ++members;
      if (pw->pw_uid != me && pw->pw_uid != 0) alone = false;
    }
    ::endpwent();
    alone = alone && members > 0;
  }
  judged.emplace(gid, alone);
  return alone;
}

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode & 07777));
  return text;
}

constexpr unsigned kRead = 4;
constexpr unsigned kWrite = 2;

std::string permissions_text(unsigned p) {
  return std::string(p & kRead ? "r" : "-") + (p & kWrite ? "w" : "-") + (p & 1 ? "x" : "-");
}

// Someone besides this user whom a file's mode or access list lets in.
struct Someone {
  // An entry of the access list for a user or group of its own: named, with how to remove it.
  bool by_entry = false;
  std::string who;          // "another user (bob)", "the group staff"
  std::string entry;        // "user:bob:rw-"
  std::string remove_spec;  // "u:bob", for setfacl -x
};

// Who besides this user (and the administrator, who can reach every file anyway) the mode or the
// access list lets do `what` (kRead or kWrite): the entries of other users and groups first, as
// the sentence names them; a group whose members are this user alone lets nobody else in.
std::optional<Someone> someone_else_may(const FileAccess& f, unsigned what) {
  const uid_t me = ::geteuid();
  unsigned mask = 07;
  for (const AccessEntry& e : f.access_list) {
    if (e.kind == AccessEntry::Kind::Mask) mask = e.permissions;
  }
  for (const AccessEntry& e : f.access_list) {
    const unsigned granted = e.permissions & mask;
    if (!(granted & what)) continue;
    if (e.kind == AccessEntry::Kind::User && e.id != me && e.id != 0) {
      const std::string name = user_name(e.id);
      return Someone{true, other_user(e.id), "user:" + name + ":" + permissions_text(e.permissions),
                     "u:" + name};
    }
    if (e.kind == AccessEntry::Kind::Group && !group_is_users_alone(e.id)) {
      const std::string name = group_name(e.id);
      return Someone{true, "the group " + name,
                     "group:" + name + ":" + permissions_text(e.permissions), "g:" + name};
    }
  }
  // The mode's group bits are the list's mask when it has one: the owning group's own entry is
  // then what they allow of it.
  unsigned group = (f.st.st_mode >> 3) & 07;
  for (const AccessEntry& e : f.access_list) {
    if (e.kind == AccessEntry::Kind::OwningGroup) group = e.permissions & mask;
  }
  if ((f.st.st_mode & 07 & what) || ((group & what) && !group_is_users_alone(f.st.st_gid))) {
    return Someone{false, "other users", "", ""};
  }
  return std::nullopt;
}

// "can be written by another user (bob) through an entry of its access list (user:bob:rwx)"
std::string let_in_by_entry(const Someone& s, const char* verb) {
  return std::string("can be ") + verb + " by " + s.who + " through an entry of its access list (" +
         s.entry + ")";
}

std::string remove_entry(const Someone& s, const std::string& shown) {
  return "Remove that entry (setfacl -x " + s.remove_spec + " " + shell_word(shown) + ")";
}

}  // namespace

FileAccess access_of(int fd) {
  FileAccess f;
  if (::fstat(fd, &f.st) != 0) throw FileError(os_error_text(errno));
  // A descriptor that only names the file (O_PATH) has no attributes of its own to read; its
  // entry in /proc leads to the file itself.
  std::vector<unsigned char> list(1024);
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  ssize_t got = -1;
  for (int tries = 0; tries < 4; ++tries) {
    got = ::getxattr(proc.c_str(), "system.posix_acl_access", list.data(), list.size());
    if (got < 0 && errno == ENOENT) {
      got = ::fgetxattr(fd, "system.posix_acl_access", list.data(), list.size());
    }
    if (got >= 0 || errno != ERANGE) break;
    list.resize(list.size() * 4);
  }
  if (got < 0) {
    // No list, or a file system (or a descriptor) without them: the mode says it all.
    if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EBADF) return f;
    throw FileError(os_error_text(errno));
  }
  // Version 2: a four-byte header, then entries of a two-byte tag, two-byte permissions and a
  // four-byte number, little-endian.
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(list[at] | (list[at + 1] << 8)); };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(list[at]) | (static_cast<std::uint32_t>(list[at + 1]) << 8) |
           (static_cast<std::uint32_t>(list[at + 2]) << 16) |
           (static_cast<std::uint32_t>(list[at + 3]) << 24);
  };
  const auto size = static_cast<std::size_t>(got);
  if (size < 4 || u32(0) != 2 || (size - 4) % 8 != 0) {
    throw FileError("The access list of a file on the way to the records cannot be read.");
  }
  for (std::size_t at = 4; at + 8 <= size; at += 8) {
    AccessEntry e;
    switch (u16(at)) {
      case 0x01:
        e.kind = AccessEntry::Kind::Owner;
        break;
      case 0x02:
        e.kind = AccessEntry::Kind::User;
        break;
      case 0x04:
        e.kind = AccessEntry::Kind::OwningGroup;
        break;
      case 0x08:
        e.kind = AccessEntry::Kind::Group;
        break;
      case 0x10:
        e.kind = AccessEntry::Kind::Mask;
        break;
      default:
        e.kind = AccessEntry::Kind::Others;
    }
    e.permissions = u16(at + 2) & 07;
    e.id = u32(at + 4);
    f.access_list.push_back(e);
  }
  return f;
}

void require_own_link(const struct stat& link, const std::string& shown) {
  if (link.st_uid == ::geteuid() || link.st_uid == 0) return;
  throw NotPrivate("The link " + shown + " belongs to " + other_user(link.st_uid) +
                   ", who could make it lead to files of their own. Kalvix Lite has not followed "
                   "it: keep the database in a folder of your own, then try again.");
}

bool looser_than_owner_only(const struct stat& st) { return (st.st_mode & 077) != 0; }

bool is_persons_account(uid_t uid) {
  // Debian's and Ubuntu's range of the accounts of people (UID_MIN to UID_MAX of login.defs);
  // below are the system's own, and nobody is 65534. One the system knows by name.
  if (uid < 1000 || uid > 60000) return false;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  return ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found;
}

void require_private_file(const FileAccess& file, const std::string& shown) {
  const struct stat& st = file.st;
  if (!S_ISREG(st.st_mode)) {
    std::string kind = kind_of_file(st.st_mode);
    throw NotPrivate(
        shown + " is " +
        (kind == "not a plain file" ? "something other than a file" : kind + ", not a file") +
        ". Kalvix Lite keeps a file of its own at that name, so it has not opened "
        "this one and leaves it as it is: move it out of the folder, then try "
        "again.");
  }
  if (st.st_uid != ::geteuid()) {
    throw NotPrivate(shown + " belongs to " + other_user(st.st_uid) +
                     ", who could read or change what Kalvix Lite writes into it. Kalvix Lite "
                     "has not opened it and leaves it as it is: move it out of the folder (an "
                     "administrator can check what it holds), then try again.");
  }
  if (auto s = someone_else_may(file, kWrite)) {
    if (s->by_entry) {
      throw NotPrivate(shown + " " + let_in_by_entry(*s, "written") +
                       ", who could change what Kalvix Lite reads back from it. " +
                       remove_entry(*s, shown) + ", then try again.");
    }
    throw NotPrivate(shown + " can be written by other users (its mode is " +
                     mode_text(st.st_mode) + "). Make it yours alone (chmod go-w " +
                     shell_word(shown) + "), then try again.");
  }
  // A read bit of the mode the program takes away itself (the file is the user's); an entry
  // for someone else is theirs to remove, as the user may have meant it.
  if (auto s = someone_else_may(file, kRead); s && s->by_entry) {
    throw NotPrivate(shown + " " + let_in_by_entry(*s, "read") +
                     ", who could read the records Kalvix Lite writes into it. " +
                     remove_entry(*s, shown) + ", then try again.");
  }
}

void require_private_file(const struct stat& st, const std::string& shown) {
  FileAccess file;
  file.st = st;
  require_private_file(file, shown);
}

void require_private_folder(const FileAccess& folder, const std::string& shown, FolderPlace place,
                            bool owner_keeps_the_records) {
  const struct stat& st = folder.st;
  const bool on_the_way = place == FolderPlace::OnTheWay;
  const std::string subject =
      "The folder " + shown + (on_the_way ? ", on the way to the database's folder," : "");
  if (!S_ISDIR(st.st_mode)) throw NotPrivate(shown + " is not a folder.");
  const uid_t me = ::geteuid();
  if (st.st_uid != me && st.st_uid != 0) {
    // The person whose private folder it is keeps their records there: the program is to run as
    // them. (A folder they let others write is no cure for anyone.)
    const bool private_to_them = !(st.st_mode & (S_IWGRP | S_IWOTH)) && folder.access_list.empty();
    if (owner_keeps_the_records && private_to_them && is_persons_account(st.st_uid)) {
      const std::string them = user_name(st.st_uid);
      if (me == 0) {
        throw NotPrivate(subject + " belongs to " + other_user(st.st_uid) +
                         ", and Kalvix Lite is running as the administrator (root). Start Kalvix "
                         "Lite as " +
                         them + " (not with sudo), then try again.");
      }
      throw NotPrivate(subject + " belongs to " + other_user(st.st_uid) +
                       ", who could read or change the records kept in it. Start Kalvix Lite as " +
                       them +
                       " to open the records kept there, or keep the database in a folder "
                       "of your own, then try again.");
    }
    if (on_the_way) {
      throw NotPrivate(subject + " belongs to " + other_user(st.st_uid) +
                       ", who could put a folder of their own in the place of the one that holds "
                       "the records. Keep the database in a folder of your own outside theirs, "
                       "then try again.");
    }
    throw NotPrivate(subject + " belongs to " + other_user(st.st_uid) +
                     ", who could read or change the records kept in it. Keep the database in "
                     "a folder of your own, then try again.");
  }
  // In a folder on the way, the sticky bit keeps everyone to renaming their own folders.
  if (on_the_way && (st.st_mode & S_ISVTX)) return;
  auto s = someone_else_may(folder, kWrite);
  if (!s) return;
  const std::string what_they_could =
      on_the_way ? "who could put a folder of their own in the place of the one that holds the "
                   "records. "
                 : "who could put files of their own beside the records and read or change "
                   "them. ";
  // The administrator's shared folders (/tmp) are not the user's to change.
  const bool own = st.st_uid == me;
  const std::string elsewhere = on_the_way ? "eep the database in a folder of your own outside it"
                                           : "eep the database in a folder of your own";
  if (s->by_entry) {
    throw NotPrivate(subject + " " + let_in_by_entry(*s, "written") + ", " + what_they_could +
                     (own ? remove_entry(*s, shown) + ", or k" : "K") + elsewhere +
                     ", then try again.");
  }
  const std::string fix =
      (own ? "Make it yours alone (chmod go-w " + shell_word(shown) + "), or k" : "K") + elsewhere;
  throw NotPrivate(subject + " can be written by other users (its mode is " +
                   mode_text(st.st_mode) + "), " + what_they_could + fix + ", then try again.");
}

namespace {

// "<name> is a pipe, not a file. Choose the file itself."
std::string not_a_file_text(const std::string& shown, mode_t mode) {
  std::string kind = kind_of_file(mode);
  if (kind == "not a plain file") return shown + " is not a plain file. Choose the file itself.";
  return shown + " is " + kind + ", not a file. Choose the file itself.";
}

// The name as a sentence shows it: the last part of the path (the whole path when it ends in a
// folder's "/").
std::string shown_name(const fs::path& p) {
  std::string name = p.filename().string();
  return lossy_utf8(name.empty() ? p.string() : name);
}

}  // namespace

FileToRead::FileToRead(const fs::path& path) {
  open_at(AT_FDCWD, path.c_str(), true, shown_name(path));
}

FileToRead::FileToRead(int dir_fd, const std::string& name) {
  open_at(dir_fd, name.c_str(), false, lossy_utf8(name));
}

FileToRead::~FileToRead() {
  if (fd_ >= 0) ::close(fd_);
}

void FileToRead::open_at(int dir_fd, const char* name, bool follow, const std::string& shown) {
  // Without waiting: opening a pipe for reading would otherwise wait for a writer, for ever.
  // No controlling terminal is taken from a terminal at the name.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  int fd = ::openat(dir_fd, name, flags);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) throw NoFileThere(os_error_text(err));
    // A socket (or a device without its driver) cannot be opened, nor a link where none is
    // followed: no plain file gives these. Said as what the name holds, looked at without
    // opening it (should it have changed meanwhile, only that it is not a plain file).
    if (err == ENXIO || err == EOPNOTSUPP || (!follow && err == ELOOP)) {
      struct stat st {};
      const bool seen = ::fstatat(dir_fd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
      throw NotAFile(not_a_file_text(shown, seen && !S_ISREG(st.st_mode) ? st.st_mode : 0));
    }
    throw FileError(os_error_text(err));
  }
  if (::fstat(fd, &status_) != 0) {
    const int err = errno;
    ::close(fd);
    throw FileError(os_error_text(err));
  }
  if (!S_ISREG(status_.st_mode)) {
    ::close(fd);
    throw NotAFile(not_a_file_text(shown, status_.st_mode));
  }
  // A plain file: from here on it is read as any file is, waiting for the disk.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    throw FileError(os_error_text(err));
  }
  fd_ = fd;
}

namespace {

// Hands the file's bytes from its start, at most `size` of them, to `take` a piece at a time.
template <class Take>
void read_up_to(int fd, std::uint64_t size, Take&& take) {
  std::vector<char> buf(std::max<std::size_t>(1, std::min<std::uint64_t>(size, 1 << 16)));
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buf.size()));
    ssize_t got = ::pread(fd, buf.data(), want, static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError(os_error_text(errno));
    }
    if (got == 0) break;  // made shorter meanwhile: read as it now is
    take(buf.data(), static_cast<std::size_t>(got));
    done += static_cast<std::uint64_t>(got);
  }
}

}  // namespace

std::string FileToRead::read_all() const {
  std::string out;
  out.reserve(static_cast<std::size_t>(size()));
  read_up_to(fd_, size(), [&](const char* data, std::size_t n) { out.append(data, n); });
  return out;
}

void FileToRead::copy_to(int out_fd) const {
  read_up_to(fd_, size(), [&](const char* data, std::size_t n) { write_all(out_fd, data, n); });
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

HeldFolder::HeldFolder(int parent_fd, const std::string& name, const fs::path& dir, bool make,
                       mode_t mode)
    : path_(dir) {
  const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int named = ::openat(parent_fd, name.c_str(), flags);
  if (named < 0 && errno == ENOENT && make) {
    if (::mkdirat(parent_fd, name.c_str(), mode) == 0) {
      Fd parent(::openat(parent_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (parent.get() >= 0) ::fsync(parent.get());
    } else if (errno != EEXIST) {
      throw FileError(os_error_text(errno));
    }
    named = ::openat(parent_fd, name.c_str(), flags);
  }
  // A link at the name is not the folder: never followed.
  if (named < 0) throw FileError(os_error_text(errno == ELOOP ? ENOTDIR : errno));
  Fd held(named);
  fd_ = open_folder_at(held.get(), ".");
  if (fd_ < 0) throw FileError(os_error_text(errno));
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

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

void AtomicFileWriter::copy_from(const FileToRead& source) {
  if (fd_ < 0) throw FileError(os_error_text(EBADF));
  source.copy_to(fd_);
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

namespace {

// The folder of a clean-up, held open: every name below is looked at and removed in it. A
// folder that cannot be opened holds nothing to clean.
int open_folder_to_clean(const fs::path& dir) {
  return ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

// The names in the held folder.
std::vector<std::string> names_in(int dir_fd) {
  std::vector<std::string> names;
  int listing = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return names;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return names;
  }
  while (const struct dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

// Whether `st` is a plain file of this process's user: the only kind of file a clean-up in a
// folder others may write takes to be the program's own.
bool own_plain_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// `name` in the folder, opened without waiting and without following a link, when it is a plain
// file of this user; -1 otherwise (nothing there, or anything else, which is never opened).
int open_own_file_at(int dir_fd, const char* name) {
  struct stat at {};
  if (::fstatat(dir_fd, name, &at, AT_SYMLINK_NOFOLLOW) != 0 || !own_plain_file(at)) return -1;
  int fd = ::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat held {};
  // Swapped between the look and the open: not the file looked at.
  if (::fstat(fd, &held) != 0 || !own_plain_file(held) || held.st_dev != at.st_dev ||
      held.st_ino != at.st_ino) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

PartialFilesCleared remove_abandoned_partial_files(const fs::path& dir,
                                                   std::string_view name_prefix) {
  Fd folder(open_folder_to_clean(dir));
  if (folder.get() < 0) return {};
  return remove_abandoned_partial_files(folder.get(), dir, name_prefix);
}

PartialFilesCleared remove_abandoned_partial_files(int dir_fd, const fs::path& dir,
                                                   std::string_view name_prefix) {
  PartialFilesCleared cleared;
  // Listed through a descriptor of its own, readable.
  Fd folder(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (folder.get() < 0) return cleared;
  for (const std::string& name : names_in(folder.get())) {
    auto main_name = partial_file_of(name, name_prefix);
    if (!main_name) continue;
    // A writer that is still alive holds the lock on its file: leave it and its companions.
    {
      Fd probe(open_own_file_at(folder.get(), main_name->c_str()));
      if (probe.get() >= 0 && ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0 &&
          errno == EWOULDBLOCK) {
        continue;
      }
    }
    Fd file(open_own_file_at(folder.get(), name.c_str()));
    if (file.get() < 0) {
      struct stat st {};
      if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      ++cleared.not_own;
      log("Left {} at start: a name of an interrupted save holds {}, which is not Kalvix Lite's "
          "to remove.",
          lossy_utf8((dir / name).string()),
          S_ISREG(st.st_mode) ? std::string("another user's file") : kind_of_file(st.st_mode));
      continue;
    }
    // Removed only while the name still leads to the file looked at.
    struct stat held {
    }, at{};
    if (::fstat(file.get(), &held) == 0 &&
        ::fstatat(folder.get(), name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == at.st_dev && held.st_ino == at.st_ino &&
        ::unlinkat(folder.get(), name.c_str(), 0) == 0) {
      ++cleared.removed;
    }
  }
  return cleared;
}

std::vector<std::string> names_in_folder(int dir_fd) {
  int listing = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (listing < 0) throw FileError(os_error_text(errno));
  DIR* d = ::fdopendir(listing);
  if (!d) {
    const int err = errno;
    ::close(listing);
    throw FileError(os_error_text(err));
  }
  std::vector<std::string> names;
  errno = 0;
  while (const struct dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  const int err = errno;
  ::closedir(d);
  if (err) throw FileError(os_error_text(err));
  return names;
}

bool own_partial_files_remain(const fs::path& dir, std::string_view name_prefix) {
  Fd folder(open_folder_to_clean(dir));
  if (folder.get() < 0) return false;
  for (const std::string& name : names_in(folder.get())) {
    if (!partial_file_of(name, name_prefix)) continue;
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        own_plain_file(st)) {
      return true;
    }
  }
  return false;
}

void write_file_atomically(const fs::path& target, std::string_view content, mode_t mode) {
  AtomicFileWriter w(target, mode);
  w.write(content);
  w.commit();
}

}  // namespace kalvix::support
