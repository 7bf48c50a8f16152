#include "db/vacuum_into.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

namespace kalvix::db {

namespace {

// The names by which SQLite asks for the files handed over here. A name of this form that is
// not (or no longer) handed over opens nothing: it never becomes a file of that name.
constexpr std::string_view kPrefix = "kalvix-open-file-";

// The names by which SQLite asks for the files of the folders held open here:
// "kalvix-held-folder-<device>-<inode>/<file>", and the folder itself without "/<file>".
constexpr std::string_view kFolderPrefix = "kalvix-held-folder-";

struct Folder {
  int fd = -1;
  int holders = 0;
};

struct Layer {
  sqlite3_vfs vfs{};
  sqlite3_vfs* base = nullptr;
  std::mutex mu;
  std::map<std::string, int, std::less<>> files;  // name -> descriptor
  // One name for each folder (by device and inode), so that every connection to a file there
  // names its companions alike (SQLite shares them between the connections of one process, and
  // removes them by the name the first one gave).
  std::map<std::string, Folder, std::less<>> folders;
  std::atomic<unsigned long> next{0};
};

Layer& layer() {
  static Layer l;
  return l;
}

sqlite3_vfs* base() { return layer().base; }

// One of the names handed over, or a companion SQLite derives from it.
struct Own {
  enum class Kind { File, Journal, Other } kind;
  int fd = -1;
};

std::optional<Own> own_name(const char* name) {
  if (!name) return std::nullopt;
  std::string_view n(name);
  if (!n.starts_with(kPrefix)) return std::nullopt;
  Own::Kind kind = Own::Kind::File;
  for (std::string_view suffix : {"-journal", "-wal", "-shm"}) {
    if (n.ends_with(suffix)) {
      n.remove_suffix(suffix.size());
      kind = suffix == "-journal" ? Own::Kind::Journal : Own::Kind::Other;
      break;
    }
  }
  Layer& l = layer();
  std::lock_guard lock(l.mu);
  auto it = l.files.find(n);
  if (it == l.files.end()) return Own{Own::Kind::Other, -1};
  return Own{kind, it->second};
}

// A file of a held folder asked for by SQLite: the folder's descriptor and the file's name in it
// (empty for the folder itself).
struct InFolder {
  int fd;
  std::string file;
};

std::optional<InFolder> in_held_folder(const char* path) {
  if (!path) return std::nullopt;
  std::string_view p(path);
  if (!p.starts_with(kFolderPrefix)) return std::nullopt;
  const std::size_t slash = p.find('/');
  const std::string_view folder = p.substr(0, slash);
  std::string file(slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1));
  Layer& l = layer();
  std::lock_guard lock(l.mu);
  auto it = l.folders.find(folder);
  // A name of a folder no longer held, or a file deeper down, opens nothing.
  if (it == l.folders.end() || file.find('/') != std::string::npos) return InFolder{-1, {}};
  return InFolder{it->second.fd, std::move(file)};
}

// --- the file handed over ------------------------------------------------------------------

struct OpenFile {
  sqlite3_file base;
  int fd;
};

int fd_of(sqlite3_file* f) { return reinterpret_cast<OpenFile*>(f)->fd; }

int file_close(sqlite3_file* f) {
  ::close(fd_of(f));
  return SQLITE_OK;
}

int file_read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  auto* out = static_cast<char*>(buf);
  int done = 0;
  while (done < amount) {
    ssize_t got = ::pread(fd_of(f), out + done, static_cast<std::size_t>(amount - done),
                          static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return SQLITE_IOERR_READ;
    }
    if (got == 0) break;
    done += static_cast<int>(got);
  }
  if (done < amount) {
    // SQLite reads past the end of a file that is still growing and wants zeros there.
    std::memset(out + done, 0, static_cast<std::size_t>(amount - done));
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}

int file_write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  const auto* in = static_cast<const char*>(buf);
  int done = 0;
  while (done < amount) {
    ssize_t put = ::pwrite(fd_of(f), in + done, static_cast<std::size_t>(amount - done),
                           static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno == ENOSPC || errno == EDQUOT ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    }
    done += static_cast<int>(put);
  }
  return SQLITE_OK;
}

int file_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return ::ftruncate(fd_of(f), static_cast<off_t>(size)) == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

int file_sync(sqlite3_file* f, int flags) {
  int rc = (flags & SQLITE_SYNC_DATAONLY) ? ::fdatasync(fd_of(f)) : ::fsync(fd_of(f));
  return rc == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

int file_size(sqlite3_file* f, sqlite3_int64* size) {
  struct stat st {};
  if (::fstat(fd_of(f), &st) != 0) return SQLITE_IOERR_FSTAT;
  *size = st.st_size;
  return SQLITE_OK;
}

// The file is the program's alone until it has its name: nothing to lock against.
int file_lock(sqlite3_file*, int) { return SQLITE_OK; }
int file_check_reserved(sqlite3_file*, int* out) {
  *out = 0;
  return SQLITE_OK;
}
int file_control(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int file_sector_size(sqlite3_file*) { return 4096; }
int file_device_characteristics(sqlite3_file*) { return SQLITE_IOCAP_POWERSAFE_OVERWRITE; }

const sqlite3_io_methods kOpenFileMethods = {
    1,
    file_close,
    file_read,
    file_write,
    file_truncate,
    file_sync,
    file_size,
    file_lock,
    file_lock,
    file_check_reserved,
    file_control,
    file_sector_size,
    file_device_characteristics,
};

// --- the layer: SQLite's own file access, but for the names handed over ------------------

int vfs_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  std::optional<Own> own = own_name(name);
  if (!own) return base()->xOpen(base(), name, file, flags, out_flags);
  file->pMethods = nullptr;
  switch (own->kind) {
    case Own::Kind::File: {
      int fd = ::fcntl(own->fd, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) return SQLITE_CANTOPEN;
      reinterpret_cast<OpenFile*>(file)->fd = fd;
      file->pMethods = &kOpenFileMethods;
      if (out_flags) *out_flags = flags;
      return SQLITE_OK;
    }
    case Own::Kind::Journal:
      // Made, and unlinked at once, in the system's temporary folder, as SQLite's own
      // temporary files are.
      return base()->xOpen(base(), nullptr, file,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE |
                               SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_TEMP_JOURNAL,
                           out_flags);
    case Own::Kind::Other:
      break;
  }
  return SQLITE_CANTOPEN;
}

int vfs_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (own_name(name)) return SQLITE_OK;
  return base()->xDelete(base(), name, sync_dir);
}

int vfs_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  if (std::optional<Own> own = own_name(name)) {
    *out = own->kind == Own::Kind::File ? 1 : 0;
    return SQLITE_OK;
  }
  return base()->xAccess(base(), name, flags, out);
}

int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  if (own_name(name) || in_held_folder(name)) {
    std::size_t len = std::strlen(name);
    if (len + 1 > static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, len + 1);
    return SQLITE_OK;
  }
  return base()->xFullPathname(base(), name, size, out);
}

void* vfs_dl_open(sqlite3_vfs*, const char* name) { return base()->xDlOpen(base(), name); }
void vfs_dl_error(sqlite3_vfs*, int size, char* out) { base()->xDlError(base(), size, out); }
void (*vfs_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return base()->xDlSym(base(), handle, symbol);
}
void vfs_dl_close(sqlite3_vfs*, void* handle) { base()->xDlClose(base(), handle); }
int vfs_randomness(sqlite3_vfs*, int size, char* out) {
  return base()->xRandomness(base(), size, out);
}
int vfs_sleep(sqlite3_vfs*, int micros) { return base()->xSleep(base(), micros); }
int vfs_current_time(sqlite3_vfs*, double* out) { return base()->xCurrentTime(base(), out); }
int vfs_get_last_error(sqlite3_vfs*, int size, char* out) {
  return base()->xGetLastError ? base()->xGetLastError(base(), size, out) : 0;
}
int vfs_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  return base()->xCurrentTimeInt64(base(), out);
}
int vfs_set_system_call(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
  return base()->xSetSystemCall(base(), name, call);
}
sqlite3_syscall_ptr vfs_get_system_call(sqlite3_vfs*, const char* name) {
  return base()->xGetSystemCall(base(), name);
}
const char* vfs_next_system_call(sqlite3_vfs*, const char* name) {
  return base()->xNextSystemCall(base(), name);
}

// --- SQLite's own opens of the files it finds by name -------------------------------------

std::atomic<sqlite3_syscall_ptr> base_open{nullptr};

// A file that is not one of a held folder's, or nothing there: errno set.
int refuse(int err) {
  errno = err;
  return -1;
}

// Every file SQLite opens by a name (the database, its companions, a folder to flush) is opened
// without waiting: opening a pipe for reading waits for a writer, for ever, and a journal's name
// is opened for reading when SQLite looks for a hot journal. A pipe or a socket is never a file of
// SQLite's and is refused at once; anything else goes on as SQLite opened it. A file of a held
// folder is opened in that folder, never through a link, and made its owner's alone.
int open_without_waiting(const char* path, int flags, int mode) {
  int fd;
  if (std::optional<InFolder> at = in_held_folder(path)) {
    if (at->fd < 0) return refuse(ENOENT);
    fd = at->file.empty() ? ::openat(at->fd, ".", flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                          : ::openat(at->fd, at->file.c_str(),
                                     flags | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0600);
  } else {
    using OpenFn = int (*)(const char*, int, int);
    auto open = reinterpret_cast<OpenFn>(base_open.load());
    fd = open(path, flags | O_NONBLOCK | O_NOCTTY, mode);
  }
  if (fd < 0) return fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  if (!(flags & O_NONBLOCK)) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  return fd;
}

// SQLite's looks at a name (is there a hot journal, what mode has the database) find the file of
// the held folder, without following a link.
int stat_in_held_folder(const char* path, struct stat* st) {
  if (std::optional<InFolder> at = in_held_folder(path)) {
    if (at->fd < 0) return refuse(ENOENT);
    return ::fstatat(at->fd, at->file.empty() ? "." : at->file.c_str(), st, AT_SYMLINK_NOFOLLOW);
  }
  return ::stat(path, st);
}

int lstat_in_held_folder(const char* path, struct stat* st) {
  if (std::optional<InFolder> at = in_held_folder(path)) {
    if (at->fd < 0) return refuse(ENOENT);
    return ::fstatat(at->fd, at->file.empty() ? "." : at->file.c_str(), st, AT_SYMLINK_NOFOLLOW);
  }
  return ::lstat(path, st);
}

int access_in_held_folder(const char* path, int mode) {
  if (std::optional<InFolder> at = in_held_folder(path)) {
    if (at->fd < 0) return refuse(ENOENT);
    const char* name = at->file.empty() ? "." : at->file.c_str();
    if (mode == F_OK) {
      struct stat st {};
      return ::fstatat(at->fd, name, &st, AT_SYMLINK_NOFOLLOW);
    }
    return ::faccessat(at->fd, name, mode, 0);
  }
  return ::access(path, mode);
}

int unlink_in_held_folder(const char* path) {
  if (std::optional<InFolder> at = in_held_folder(path)) {
    if (at->fd < 0 || at->file.empty()) return refuse(ENOENT);
    return ::unlinkat(at->fd, at->file.c_str(), 0);
  }
  return ::unlink(path);
}

// SQLite gives a file it makes the mode of the database it belongs to (a journal, the shared
// memory): never more than its owner's read and write.
int fchmod_owner_only(int fd, mode_t mode) { return ::fchmod(fd, mode & 0600); }

// Called once, before the first connection opens (SQLite's system calls may not be changed while
// one does).
void open_files_without_waiting(sqlite3_vfs* vfs) {
  if (vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall) return;
  sqlite3_syscall_ptr current = vfs->xGetSystemCall(vfs, "open");
  if (!current) return;
  base_open.store(current);
  vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(open_without_waiting));
  vfs->xSetSystemCall(vfs, "stat", reinterpret_cast<sqlite3_syscall_ptr>(stat_in_held_folder));
  vfs->xSetSystemCall(vfs, "lstat", reinterpret_cast<sqlite3_syscall_ptr>(lstat_in_held_folder));
  vfs->xSetSystemCall(vfs, "access", reinterpret_cast<sqlite3_syscall_ptr>(access_in_held_folder));
  vfs->xSetSystemCall(vfs, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(unlink_in_held_folder));
  vfs->xSetSystemCall(vfs, "fchmod", reinterpret_cast<sqlite3_syscall_ptr>(fchmod_owner_only));
}

}  // namespace

const char* connection_vfs_name() {
  static const char* const name = []() -> const char* {
    sqlite3_vfs* found = sqlite3_vfs_find(nullptr);
    if (!found) return nullptr;
    open_files_without_waiting(found);
    Layer& l = layer();
    l.base = found;
    sqlite3_vfs& v = l.vfs;
    v.iVersion = std::min(found->iVersion, 3);
    v.szOsFile = std::max(found->szOsFile, static_cast<int>(sizeof(OpenFile)));
    v.mxPathname = found->mxPathname;
    v.zName = "kalvix";
    v.xOpen = vfs_open;
    v.xDelete = vfs_delete;
    v.xAccess = vfs_access;
    v.xFullPathname = vfs_full_pathname;
    v.xDlOpen = vfs_dl_open;
    v.xDlError = vfs_dl_error;
    v.xDlSym = vfs_dl_sym;
    v.xDlClose = vfs_dl_close;
    v.xRandomness = vfs_randomness;
    v.xSleep = vfs_sleep;
    v.xCurrentTime = vfs_current_time;
    v.xGetLastError = vfs_get_last_error;
    if (v.iVersion >= 2) v.xCurrentTimeInt64 = vfs_current_time_int64;
    if (v.iVersion >= 3) {
      v.xSetSystemCall = vfs_set_system_call;
      v.xGetSystemCall = vfs_get_system_call;
      v.xNextSystemCall = vfs_next_system_call;
    }
    if (sqlite3_vfs_register(&v, 0) != SQLITE_OK) return nullptr;
    return v.zName;
  }();
  return name;
}

HeldFileName::HeldFileName(int fd) {
  Layer& l = layer();
  name_ = std::string(kPrefix) + std::to_string(++l.next);
  std::lock_guard lock(l.mu);
  l.files.emplace(name_, fd);
}

HeldFileName::~HeldFileName() {
  Layer& l = layer();
  std::lock_guard lock(l.mu);
  l.files.erase(name_);
}

HeldFolderName::HeldFolderName(int dir_fd) {
  struct stat st {};
  if (::fstat(dir_fd, &st) != 0) throw DbError(std::strerror(errno));
  folder_ =
      std::string(kFolderPrefix) + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
  Layer& l = layer();
  std::lock_guard lock(l.mu);
  Folder& f = l.folders[folder_];
  if (f.holders == 0) {
    f.fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (f.fd < 0) {
      const int err = errno;
      l.folders.erase(folder_);
      throw DbError(std::strerror(err));
    }
  }
  ++f.holders;
}

HeldFolderName::~HeldFolderName() {
  Layer& l = layer();
  std::lock_guard lock(l.mu);
  auto it = l.folders.find(folder_);
  if (it == l.folders.end() || --it->second.holders > 0) return;
  ::close(it->second.fd);
  l.folders.erase(it);
}

std::string HeldFolderName::name_of(const std::string& file) const { return folder_ + "/" + file; }

void vacuum_into_file(Connection& conn, int fd) {
  // Through SQLite's own file access the name below would be a new file in the working folder.
  sqlite3_vfs* used = nullptr;
  if (!connection_vfs_name() ||
      sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_VFS_POINTER, &used) != SQLITE_OK ||
      used != &layer().vfs) {
    throw DbError("The copy of the database cannot be written into the file held open.");
  }
  HeldFileName handed(fd);
  conn.execute("VACUUM INTO ?1", {handed.name()});
}

}  // namespace kalvix::db
