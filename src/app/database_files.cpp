#include "app/database_files.h"

#include "support/backup_files.h"
#include "support/same_file.h"

namespace kalvix::app {

namespace fs = std::filesystem;

std::vector<fs::path> database_and_companions(const fs::path& db_path) {
  std::vector<fs::path> files{db_path};
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    files.push_back(fs::path(db_path.string() + suffix));
  }
  return files;
}

std::optional<std::string> database_file_refusal(const fs::path& db_path, const fs::path& chosen) {
  const std::vector<fs::path> files = database_and_companions(db_path);
  if (support::same_file(chosen, files.front())) {
    return "That file is Kalvix Lite's own database, which holds every record. Choose another "
           "name or folder.";
  }
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (support::same_file(chosen, files[i])) {
      return "That file is part of Kalvix Lite's own database. Choose another name or folder.";
    }
  }
  // Taken by the next restore even while no such copy exists.
  if (support::same_file(chosen, support::pre_restore_path_of(db_path))) {
    return "That name is kept for the copy of the database made before a restore. Choose "
           "another name or folder.";
  }
  return std::nullopt;
}

}  // namespace kalvix::app
