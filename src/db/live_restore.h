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
#include <memory>

#include "db/database.h"

namespace kalvix::db {

// Replaces the contents of the database checked and held as `live` (db/private_files.h: its
// connections open it in its held folder, its lock beside it there) with those of the database
// at `source` (a private copy, whose page size may be changed to the live file's) in one write
// transaction.
//
// The write lock is taken first, waiting up to `wait` for other writers; then `before_replacing`
// runs with a connection that reads the live file as it stands and one on the copy about to be
// written in, and no other program can commit until the replacement is done. So a copy it makes
// (the pre-restore copy) holds every write made before the restore, and what it carries from the
// live file into the copy (values that must never go back) is the last the live file held. When
// it throws, nothing is replaced and the exception goes on.
//
// Throws DbError: SQLite's text, or a busy error when the lock was not had in time. A failure,
// or the end of the process, half-way leaves the live file as it was.
//
// While it runs, every program's write refused for the lock it holds says so
// (kRestoreRunningText) instead of "database is locked"; another restore of the same file at the
// same time is refused with that text too.
void restore_into_live(
    const std::shared_ptr<const DatabaseFiles>& live, const std::filesystem::path& source,
    std::chrono::milliseconds wait,
    const std::function<void(Connection& live_reader, Connection& replacement)>& before_replacing);
// The same for a caller that changes nothing in the copy.
void restore_into_live(const std::shared_ptr<const DatabaseFiles>& live,
                       const std::filesystem::path& source, std::chrono::milliseconds wait,
                       const std::function<void(Connection& live_reader)>& before_replacing);

inline constexpr const char* kRestoreRunningText =
    "A backup is being restored into the database. Try again once the restore has finished.";

// Whether a restore into the database at `live` is running now, in this program or another. It
// holds a lock on a companion file ("<database>.restoring") for as long as it runs; the lock
// goes with the process, so a restore that was killed leaves no false claim behind.
bool restore_running(const std::filesystem::path& live);
// The same for a database checked and held (its marker looked up in its held folder).
bool restore_running(const DatabaseFiles& live);

// That companion file: "<database>.restoring".
std::filesystem::path restore_marker_path(const std::filesystem::path& live);

// What a restore into the live file always changes and an ordinary write never does: SQLite's
// schema cookie, which the backup interface moves on so that every connection reads the schema
// again. Work that commits in several transactions (an import in batches) reads it in each to
// notice a restore made between them; a schema change by a migration counts as well.
std::int64_t restore_generation(Connection& conn);

}  // namespace kalvix::db
