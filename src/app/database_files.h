// The installation's own database files, which no file the user saves may take the place of.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kalvix::app {

// The database file and the companions SQLite keeps beside it while it is open (-wal, -shm,
// -journal).
std::vector<std::filesystem::path> database_and_companions(const std::filesystem::path& db_path);

// The sentence that refuses `chosen` as the place to save a file the user asked for (a
// backup, an export, a download), when it is the database, one of its companions, or the copy
// kept before a restore, each compared as the same file (links, "..", hard links); nullopt
// when it is none of them.
std::optional<std::string> database_file_refusal(const std::filesystem::path& db_path,
                                                 const std::filesystem::path& chosen);

}  // namespace kalvix::app
