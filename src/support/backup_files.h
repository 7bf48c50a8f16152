// Where the files of backups and restores of a database live, and the clean-up at start of what
// an interrupted backup or restore left behind: copies are written under temporary names
// (AtomicFileWriter) beside the database, in its backups folder, or at a place the user chose;
// the chosen places are remembered while a backup is written there.
#pragma once

#include <filesystem>

namespace kalvix::support {

// <folder of the database>/backups ("backups" when the path has no folder part).
std::filesystem::path backups_dir_of(const std::filesystem::path& db_path);

// The copy a restore keeps of the database it replaces: the database path with its extension
// replaced by "pre-restore.db".
std::filesystem::path pre_restore_path_of(const std::filesystem::path& db_path);

// The list of backups being written to places the user chose (PendingBackupTarget):
// "<database>.pending-backups".
std::filesystem::path pending_backups_list_of(const std::filesystem::path& db_path);

// A backup (or an export) being written to a place the user chose. From construction (before
// the copy starts) until destruction, the target is listed in a small file beside the database
// ("<database file name>.pending-backups"), so that the next start can remove the temporary
// file of a process that was killed half-way. The list is opened in the database's folder held
// open as `db_folder_fd` (checked to be the user's alone), which this keeps its own descriptor
// of. Throws FileError when the list cannot be written.
class PendingBackupTarget {
 public:
  PendingBackupTarget(int db_folder_fd, const std::filesystem::path& db_path,
                      const std::filesystem::path& target);
  ~PendingBackupTarget();
  PendingBackupTarget(const PendingBackupTarget&) = delete;
  PendingBackupTarget& operator=(const PendingBackupTarget&) = delete;

 private:
  int folder_fd_;
  std::filesystem::path list_;
  std::string entry_;
};

// Removes the temporary files of backups and restores that were interrupted: beside the
// database, in its backups folder and at the chosen targets still listed. A temporary file that
// a live writer (of this or another process) still holds is kept. The database's folder is the
// one held open as `db_folder_fd` (checked to be the user's alone), and its backups folder is
// looked up in it. Best effort; run at start.
void remove_interrupted_backup_files(int db_folder_fd, const std::filesystem::path& db_path);

}  // namespace kalvix::support
