// Restoring a database into the live file of an installation through SQLite's backup interface,
// under SQLite's own locks, instead of putting another file in its place: every program that
// has the file open (a second window, `--serve`, the configuration tool, their background
// tasks) reads the restored contents at its next transaction, and a write it makes after the
// restore goes into them. A file swapped in by a rename would leave those programs writing into
// the replaced one, where their writes are lost.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "db/database.h"

namespace kalvix::db {

// Replaces the contents of the database at `live` with those of the database at `source` (a
// private copy, whose page size may be changed to the live file's) in one write transaction.
//
// The write lock is taken first, waiting up to `wait` for other writers; then `before_replacing`
// runs with a connection that reads the live file as it stands, and no other program can commit
// until the replacement is done, so a copy it makes (the pre-restore copy) holds every write
// made before the restore. When it throws, nothing is replaced and the exception goes on.
//
// Throws DbError: SQLite's text, or a busy error when the lock was not had in time. A failure,
// or the end of the process, half-way leaves the live file as it was.
void restore_into_live(const std::filesystem::path& live, const std::filesystem::path& source,
                       std::chrono::milliseconds wait,
                       const std::function<void(Connection& live_reader)>& before_replacing);

}  // namespace kalvix::db
