// The installation's own database files, which no file the user saves may take the place of.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kalvix::app {

// The database file and the companions SQLite keeps beside it while it is open (-wal, -shm,
// -journal): beside the path as given and, when that leads through a link, beside the file it
// leads to, where SQLite itself keeps them.
std::vector<std::filesystem::path> database_and_companions(const std::filesystem::path& db_path);

// One of the program's own names, and the sentence that refuses it as the place of a file the
// user saves.
struct OwnFile {
  std::filesystem::path path;
  std::string refusal;
  // The backups folder: files may be saved inside it, never in its place.
  bool folder = false;
};

// Every own name of the database at `db_path`: the database and its companions, the copy kept
// before a restore, the list of backups being written (".pending-backups"), the lock of a
// running restore (".restoring") and the backups folder, each whether it exists yet or not,
// and each beside the path as given and beside the file a link there leads to.
std::vector<OwnFile> own_files(const std::filesystem::path& db_path);

// The sentence that refuses `chosen` as the place to save a file the user asked for (a
// backup, an export, a download), when it is one of own_files, or lies in a folder that
// would have to take the place of one (the backups folder aside), each compared as the same
// file (links, "..", hard links); nullopt when it is none of them.
std::optional<std::string> database_file_refusal(const std::filesystem::path& db_path,
                                                 const std::filesystem::path& chosen);

}  // namespace kalvix::app
