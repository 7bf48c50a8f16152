// Files that must be whole or absent: durable writes (temporary name, flush, rename, flush of
// the folder), durable copies, and private folders. Failures throw FileError with the operating
// system's own text.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix::support {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name of a file being written no longer leads to that file: something else (a link, another
// file) was renamed over it by another program, in a folder others can write.
class FileNotHeld : public FileError {
 public:
  using FileError::FileError;
};

// A descriptor closed when this goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over, no longer closed here.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now so that a failing close is reported.
  int close();

 private:
  int fd_;
};

// The operating system's text for an errno value ("No space left on device").
std::string os_error_text(int err);

// Creates the folder and its missing parents owner-only (0700): they hold patient records.
// Folders that exist already keep their mode.
void create_private_dirs(const std::filesystem::path& dir);

// The room left for this user's files on the disk that holds the folder `dir` (the blocks free
// to those who are not the system's administrator). Throws FileError with the system's text.
std::uint64_t room_left_in(const std::filesystem::path& dir);
// The same for the folder held open as `dir_fd`.
std::uint64_t room_left_in(int dir_fd);
// A size as a sentence gives it: "512 bytes", "1.5 KB", "96.0 MB", "2.0 GB" (of 1024).
std::string size_text(std::uint64_t bytes);

// Makes a rename or a new entry in the folder durable; best effort (some file systems refuse).
void sync_dir(const std::filesystem::path& dir);

// Nothing is at the name (or a folder on the way is missing); the system's text.
class NoFileThere : public FileError {
 public:
  using FileError::FileError;
};

// The name leads to something that is not a plain file: a folder, a pipe, a socket or a device
// (or, where no link is to be followed, a link). Its text says which, in the user's words.
class NotAFile : public FileError {
 public:
  using FileError::FileError;
};

// A file read by a name that a person chose, or found in a folder that others may write: opened
// once, without waiting (a pipe or a device at the name never holds the program up: the open
// does not wait for a writer, and nothing but a plain file is read), checked on that descriptor
// to be a plain file, and read from that descriptor only, never by its name again, and never
// more than the size it had when it was checked (a file that grows meanwhile is read as it
// was). A link at a chosen name is followed, so that a person's link to their own file works;
// what it leads to is what is checked.
class FileToRead {
 public:
  // Throws NoFileThere, NotAFile, or FileError with the system's text (no permission...).
  explicit FileToRead(const std::filesystem::path& path);
  // `name` in the folder held open as `dir_fd`; a link at the name is refused, never followed.
  FileToRead(int dir_fd, const std::string& name);
  ~FileToRead();
  FileToRead(const FileToRead&) = delete;
  FileToRead& operator=(const FileToRead&) = delete;

  int fd() const { return fd_; }
  // The file as it was checked.
  const struct stat& status() const { return status_; }
  std::uint64_t size() const { return static_cast<std::uint64_t>(status_.st_size); }

  // The file's bytes from its start, at most size(). Throws FileError.
  std::string read_all() const;
  // Appends the file's bytes from its start, at most size(), to `out_fd`. Throws FileError.
  void copy_to(int out_fd) const;

 private:
  void open_at(int dir_fd, const char* name, bool follow, const std::string& shown);

  int fd_ = -1;
  struct stat status_ {};
};

// What a file's mode says it is, for a sentence: "a folder", "a pipe", "a socket", "a device",
// "a link", or "not a plain file".
std::string kind_of_file(mode_t mode);

// A file or folder that holds, or would hold, the records but is not this user's alone: another
// user owns it or can write to it, or a file of the program's is expected and something else is
// at the name. The program neither reads nor writes there; its text names the file or folder
// and says how to set it right.
class NotPrivate : public FileError {
 public:
  using FileError::FileError;
};

// An entry of a file's access list (the POSIX ACL kept in its "system.posix_acl_access"
// attribute), which lets users and groups beyond the mode's three in.
struct AccessEntry {
  enum class Kind { Owner, User, OwningGroup, Group, Mask, Others };
  Kind kind = Kind::Others;
  std::uint32_t id = 0;      // the user's or group's number, for User and Group
  unsigned permissions = 0;  // 4 read, 2 write, 1 execute (or enter, for a folder)
};

// What a file or folder is, as its user's-alone rules judge it: its status (looked at without
// following a link) and its access list (empty when it has none).
struct FileAccess {
  struct stat st {};
  std::vector<AccessEntry> access_list;
};

// The status and access list of what `fd` holds; a descriptor opened O_PATH will do. A file
// system without access lists gives none. Throws FileError with the system's text.
FileAccess access_of(int fd);

// Throws NotPrivate unless `file` is a plain file of this process's user that no other user can
// write, and that no entry of its access list lets another user read. No other user can write:
// no write bit for everyone, and a group's only where every member of the group is this user (or
// the administrator), as in the private group Debian and Ubuntu give each user; an entry of the
// access list for another user, or for a group with other members, that lets them write (or
// read) is named in the sentence with the command that removes it. A read bit of the mode is
// not refused here: see looser_than_owner_only. `shown` names it in the sentence (a full path).
void require_private_file(const FileAccess& file, const std::string& shown);
// The same on a status alone (a file without an access list).
void require_private_file(const struct stat& st, const std::string& shown);
// Throws NotPrivate unless the link `link` (looked at without following it) belongs to this
// process's user or the administrator: another user's link could lead to a file of theirs.
void require_own_link(const struct stat& link, const std::string& shown);
// Whether the mode lets anyone but the owner in at all (a file the user made 0644): such a file
// of the user's own is made 0600 by the caller.
bool looser_than_owner_only(const struct stat& st);

// Where a folder is on the way to the records.
enum class FolderPlace {
  // The folder the database (or a file of the program's) is kept in: no other user may make a
  // name there, so the sticky bit does not make it private.
  Database,
  // A folder above it: another user who can rename its folders could put a folder of their own in
  // the place of the one that holds the records, unless its sticky bit keeps them to their own.
  OnTheWay,
};

// Throws NotPrivate unless `folder` is a folder of this process's user (or of the system's
// administrator, who can reach every file anyway) that no other user can write, by its mode or by
// an entry of its access list, as above; a folder on the way may let others write where its
// sticky bit is set. `owner_keeps_the_records`: its owner, a person, owns the database's folder
// too, so that starting the program as them is what opens the records where the folder is
// private to them (the sentence says so).
void require_private_folder(const FileAccess& folder, const std::string& shown,
                            FolderPlace place = FolderPlace::Database,
                            bool owner_keeps_the_records = false);

// Whether `uid` is a person's account (not the administrator, nor a system account such as
// nobody): one the program could be started as to open the records kept in their folders.
bool is_persons_account(uid_t uid);

// A folder held open by its descriptor: whatever a link on the way to it is changed to later,
// names made, checked and renamed through it stay in this folder. With `make`, missing folders
// are made one at a time (with `mode`), each in the folder held before it and flushed into it,
// and `before_make` is asked first (it throws to refuse the name). Throws FileError with the
// system's text.
class HeldFolder {
 public:
  using BeforeMake = std::function<void(int parent_fd, const std::string& name)>;
  explicit HeldFolder(const std::filesystem::path& dir, bool make = false, mode_t mode = 0777,
                      const BeforeMake& before_make = {});
  // The folder `name` inside the folder held as `parent_fd` (never through a link at the name),
  // made with `mode` when missing and `make`; `dir` is its path as sentences show it.
  HeldFolder(int parent_fd, const std::string& name, const std::filesystem::path& dir, bool make,
             mode_t mode);
  ~HeldFolder();
  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  HeldFolder& operator=(HeldFolder&&) = delete;

  int fd() const { return fd_; }
  // The folder's path as it was given ("." for none).
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// A file written under a temporary name beside its target ("<target>.part-<16 hex digits>")
// and renamed into place by commit() once it is whole and flushed; destroyed without commit()
// it leaves nothing behind. Readers of the target see the old file or the new one, never part
// of one. The temporary file stays locked (flock) while its writer lives, so that a clean-up of
// abandoned ones (remove_abandoned_partial_files) never takes one that is still being written.
// The target's folder is held open from the start: the temporary file is made, and renamed into
// place, in that folder, even when a link in the path is changed in the meantime. The temporary
// file is made anew (never an existing file, never through a link) and readable by its owner
// alone until it has its final name, which gives it its mode; everything is written into it through
// the descriptor held (fd(): SQLite's copies through db::vacuum_into_file), never by its name. Its
// name is checked to be that file immediately before the rename, and the target's name just
// after it; anything else there is refused with FileNotHeld.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target, mode_t mode = 0600);
  // In a folder already held: the writer keeps its own descriptor of it.
  AtomicFileWriter(const HeldFolder& folder, const std::string& name, mode_t mode = 0600);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void write(std::string_view data);
  // Appends the contents of a file opened to be read (at most the size it was checked with).
  void copy_from(const FileToRead& source);
  // Flushes and renames over the target (replacing any file there). `just_before` runs after
  // the flush and immediately before the rename; it throws to stop it.
  void commit(const std::function<void()>& just_before = {});
  // Flushes and renames to `name` (in the target's folder) only when nothing of that name
  // exists; false when something does, and the writer stays uncommitted so that another name
  // can be tried.
  bool commit_if_absent(const std::filesystem::path& name,
                        const std::function<void()>& just_before = {});
  const std::filesystem::path& temp_path() const { return tmp_; }
  const std::filesystem::path& target() const { return target_; }
  // The temporary file, open for reading and writing until the commit.
  int fd() const { return fd_; }

 private:
  void hold_folder_and_open_temp(int folder_fd);
  void open_temp();
  // Whether `name` in the folder is the file held (the name itself, no link followed).
  bool names_held_file(const char* name) const;
  void ready_to_rename(const std::function<void()>& just_before);
  void after_rename(const std::string& name);

  std::filesystem::path dir_;
  int dir_fd_ = -1;
  std::filesystem::path target_;
  std::filesystem::path tmp_;
  std::string tmp_name_;
  mode_t mode_ = 0600;
  int fd_ = -1;
  bool committed_ = false;
  // Bytes written through write(), and how many of them have been sent to the disk early.
  std::size_t written_ = 0;
  std::size_t started_ = 0;
};

// The names in the folder held open as `dir_fd` ("." and ".." among them). Throws FileError with
// the system's text.
std::vector<std::string> names_in_folder(int dir_fd);

// What a clean-up of temporary files did in one folder.
struct PartialFilesCleared {
  int removed = 0;
  // Names of the pattern left alone because they are not the program's: anything but a plain
  // file of this process's user (a pipe, a link, a folder, another user's file).
  int not_own = 0;
};

// Removes temporary files of AtomicFileWriter left in `dir` by a run that was interrupted,
// with the companions SQLite may have made beside them (-wal, -shm, -journal): those whose
// name begins with `name_prefix` (any name when empty). The folder may be one that others can
// write, so only plain files of this process's own user are removed, looked at without
// following a link and never opened in a way that could wait (a pipe at the name is left, not
// opened for reading); each name left for that reason is logged. Files still locked by a live
// writer are kept. Best effort; it never waits on a file.
PartialFilesCleared remove_abandoned_partial_files(const std::filesystem::path& dir,
                                                   std::string_view name_prefix = {});
// The same in the folder held open as `dir_fd` (`dir` names it in the log).
PartialFilesCleared remove_abandoned_partial_files(int dir_fd, const std::filesystem::path& dir,
                                                   std::string_view name_prefix = {});
// Whether temporary files of AtomicFileWriter whose name begins with `name_prefix`, and that
// are the program's own (plain files of this user), are in `dir`.
bool own_partial_files_remain(const std::filesystem::path& dir, std::string_view name_prefix);

void write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           mode_t mode = 0600);

}  // namespace kalvix::support
