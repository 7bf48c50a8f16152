// A file written to a place the user chose: a backup, a CSV export, a download or a print of the
// window. One sequence for all of them, checked against one list of the program's own files
// (app::own_files), so that none of them ever takes the place of the database or its files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/database_files.h"
#include "support/backup_files.h"
#include "support/files.h"

namespace kalvix::commands {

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
  // Missing folders on the way are made, with this mode.
  bool make_folders = false;
  mode_t folder_mode = 0777;
  mode_t file_mode = 0600;
  // Listed beside the database while it is written (support::PendingBackupTarget), so that the
  // next start removes the temporary file of a run that was killed.
  bool listed = true;
  // The n-th name to try (n from 2) in the same folder when the chosen one is taken; without
  // it a taken name refuses the save.
  std::function<std::string(int n)> next_name;
};

class ChosenFile {
 public:
  // Refuses the program's own files by the path, then holds the target's folder open (making
  // the missing ones when the rules say so, never at one of the own names) and refuses a folder
  // or a name in it that is one of them. Nothing else is written. Throws OwnFileRefusal, or
  // support::FileError with the system's text.
  ChosenFile(std::filesystem::path db_path, std::filesystem::path target, ChosenFileRules rules);
  ~ChosenFile();
  ChosenFile(const ChosenFile&) = delete;
  ChosenFile& operator=(const ChosenFile&) = delete;

  // Refuses a name that is a folder or is taken (as the rules say), lists the place and makes
  // the temporary file in the held folder, to be written through the writer (or, by a writer
  // that takes only a path, through writer().held_temp_path()). Throws support::FileError.
  support::AtomicFileWriter& begin();
  support::AtomicFileWriter& writer() { return *writer_; }
  // Checks the folder and the name once more immediately before the whole file is renamed into
  // place in the held folder. Throws support::FileError (the rules' `taken` when the name was
  // taken in the meantime).
  void commit();
  // The same for a file that a toolkit wrote itself at writer().temp_path().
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
  std::vector<app::OwnFile> own_;
  bool fill_empty_ = false;
  bool committed_ = false;
  std::optional<support::HeldFolder> folder_;
  std::optional<support::PendingBackupTarget> pending_;
  std::optional<support::AtomicFileWriter> writer_;
};

// The rules for a file the user named in a save or print dialog of the window, which asks
// before it answers with a name that is taken.
ChosenFileRules dialog_file_rules(const std::filesystem::path& target);

}  // namespace kalvix::commands
