// A file written to a place the user chose: a backup, a CSV export, a download or a print of the
// window. One sequence for all of them, checked against one list of the program's own files
// (app::own_files), so that none of them ever takes the place of the database or its files, and
// written into a file held open, so that no other program can take the file or its contents on
// the way, in a folder that others can write.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/database_files.h"
#include "support/backup_files.h"
#include "support/files.h"

namespace kalvix::app {

// The refusal of a place that is one of the program's own files (the sentence of
// app::own_files), told apart from the system's failures.
class OwnFileRefusal : public support::FileError {
 public:
  using support::FileError::FileError;
};

struct ChosenFileRules {
  // What becomes of a file already at the chosen name.
  enum class Existing {
    Keep,       // kept, and the save refused with `taken`
    FillEmpty,  // an empty file, which holds nothing, is replaced; any other kept as above
    Replace,    // replaced whole: the user said so
  };
  Existing existing = Existing::Keep;
  std::string taken;   // the sentence when the name is taken and kept
  std::string folder;  // the sentence when the name is a folder
  // The sentence when the file that would be put in place is not the one written (another
  // program renamed something over it) or a toolkit wrote nothing.
  std::string not_written;
  // Missing folders on the way are made, with this mode.
  bool make_folders = false;
  mode_t folder_mode = 0777;
  // The file's mode once in place (less the umask); it is its owner's alone until then.
  mode_t file_mode = 0600;
  // Listed beside the database while it is written (support::PendingBackupTarget, in the
  // database's folder as a start checks it: a refused folder refuses the save with its
  // sentence), so that the next start removes the temporary file of a run that was killed.
  bool listed = true;
  // The n-th name to try (n from 2) in the same folder when the chosen one is taken; without
  // it a taken name refuses the save.
  std::function<std::string(int n)> next_name;
};

// A folder of this user's own in the system's temporary folder, made owner-only under a name
// nobody else can take (the temporary folder is sticky), and held open; it goes with all it holds
// when this goes. Throws support::FileError when it cannot be made.
class OwnTempFolder {
 public:
  // `prefix` begins the folder's name: kalvix-lite-save, kalvix-lite-open.
  explicit OwnTempFolder(const std::string& prefix);
  ~OwnTempFolder();
  OwnTempFolder(const OwnTempFolder&) = delete;
  OwnTempFolder& operator=(const OwnTempFolder&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

class ChosenFile {
 public:
  // Refuses the program's own files by the path, then holds the target's folder open (making
  // the missing ones when the rules say so, never at one of the own names) and refuses a folder
  // or a name in it that is one of them. Nothing else is written. Throws OwnFileRefusal, or
  // support::FileError with the system's text.
  ChosenFile(std::filesystem::path db_path, std::filesystem::path target, ChosenFileRules rules);
  // The file `name` in a folder already held (the database's backups folder), refused as above.
  ChosenFile(std::filesystem::path db_path, support::HeldFolder folder, std::string name,
             ChosenFileRules rules);
  ~ChosenFile();
  ChosenFile(const ChosenFile&) = delete;
  ChosenFile& operator=(const ChosenFile&) = delete;

  // Refuses a name that is a folder or is taken (as the rules say), lists the place and makes
  // the temporary file in the held folder, to be written through the writer's descriptor
  // (db::vacuum_into_file for a copy of the database). Throws support::FileError.
  support::AtomicFileWriter& begin();
  support::AtomicFileWriter& writer() { return *writer_; }
  // Checks the folder and the name once more immediately before the whole file is renamed into
  // place in the held folder, and that the temporary name is still the file written; after the
  // rename, that the name now leads to it. Throws support::FileError (the rules' `taken` when
  // the name was taken in the meantime, `not_written` when the file there is not the one
  // written).
  void commit();

  // For a toolkit that writes the file itself, by a path (a download, a print to a file): the
  // path it writes, in a folder made for it that only this user can write (in the system's
  // temporary folder), never in the chosen folder, where another program could put a link at
  // the name. Made after begin(), on first use.
  const std::filesystem::path& toolkit_path();
  // Copies what the toolkit wrote there into the file held, then commits it as above. A file
  // that is missing, empty or not a plain file is refused with the rules' `not_written`.
  void commit_written_elsewhere();

  // The chosen path; after commit, the one the file got.
  const std::filesystem::path& target() const { return target_; }

 private:
  void refuse_own_folder() const;
  void refuse_own_name(int dir_fd, const std::string& name, bool as_folder) const;
  void check_before_rename(const std::string& name) const;

  std::filesystem::path db_path_;
  std::filesystem::path target_;
  std::string name_;
  ChosenFileRules rules_;
  std::vector<OwnFile> own_;
  bool fill_empty_ = false;
  std::optional<support::HeldFolder> folder_;
  std::optional<support::PendingBackupTarget> pending_;
  std::optional<support::AtomicFileWriter> writer_;
  // The toolkit's folder and the path it writes.
  std::optional<OwnTempFolder> toolkit_dir_;
  std::filesystem::path toolkit_path_;
};

// The rules for a file the user named in a save or print dialog of the window, which asks
// before it answers with a name that is taken.
ChosenFileRules dialog_file_rules(const std::filesystem::path& target);

// Files a person chose in the window's file picker for the page to read (a spreadsheet to
// import, a signature image). The page's engine would read each by its name, later, and look at
// it before: another user could put a pipe or a link to a device at the name meanwhile, and the
// read would wait or never end. So each is opened here once, as a plain file
// (support::FileToRead), and copied, up to the size it had, into a folder of the program's own
// that only this user can reach (in the system's temporary folder), under its own name; the page
// is handed the copies. The folder goes with this object. A copy may take a while (a file on a
// slow disk): take() is made for a thread other than the window's, and may run beside clear().
class FilesForThePage {
 public:
  FilesForThePage() = default;
  ~FilesForThePage();
  FilesForThePage(const FilesForThePage&) = delete;
  FilesForThePage& operator=(const FilesForThePage&) = delete;

  // The copies of the chosen files, in their order. When one of them cannot be taken (anything
  // but a plain file: support::NotAFile, with its sentence; a file larger than
  // kLargestFileForThePage, refused with a sentence before anything is copied; or the system's
  // failure as support::FileError), nothing is handed over and no copy of this call is left.
  std::vector<std::filesystem::path> take(const std::vector<std::filesystem::path>& chosen);

  // Removes the copies and their folder (also done when this goes); a take() still copying
  // keeps the folder until it ends.
  void clear();

  // The folder the copies are in (empty before the first).
  std::filesystem::path folder() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<OwnTempFolder> folder_;
  int taken_ = 0;
};

// The largest file a file field of the page takes: what the page reads it for is sent on in a
// command, and no command is larger than the bridge takes.
inline constexpr std::uint64_t kLargestFileForThePage = kLargestCommandBody;

}  // namespace kalvix::app
