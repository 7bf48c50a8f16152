// Whether a file can take the place of the installation's database: the checks a restore makes
// on its private copy of the chosen file before anything is replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace kalvix::db {

// Whether the file open as `fd` begins as an SQLite database does (its header: the 16 bytes of
// "SQLite format 3" and a page size SQLite writes), read through that descriptor before anything
// is copied: a restore refuses any other file having written nothing. Answers why not (a clause
// such as "the file is empty"), or nullopt.
std::optional<std::string> why_not_a_database(int fd);

// The size the header of the database open as `fd` gives it (its page count times its page
// size) where the header vouches for that count: every SQLite since 2010 keeps it and marks it
// so (its version-valid-for number equals its change counter); nullopt where it does not, or
// the file is no database at all.
std::optional<std::uint64_t> size_in_header(int fd);

// Whether the database open as `fd`, read only and through that descriptor (nothing written), is
// whole: SQLite's quick check of every page. Answers why not (a clause), or nullopt.
std::optional<std::string> why_not_whole(int fd);

// The tables of a database (without SQLite's own), by name.
std::vector<std::string> table_names(Connection& conn);

// Checks a copy of a chosen file against this program, one check at a time so the answer says
// which failed, and then brings the copy's schema up to date exactly as the next start would: a
// file this program could not open afterwards (another program's database, one made by a newer
// version, a damaged one) never replaces a working installation. The copy is the program's own
// file held open as `copy_fd`, read and changed through that descriptor only (never by a name,
// which another program could make lead elsewhere). `expected_tables` are the tables of the
// current database. Answers why the copy cannot be restored (a clause such as "the file is
// empty"), or nullopt when it can; the copy may have been changed either way.
std::optional<std::string> why_not_restorable(int copy_fd,
                                              const std::vector<std::string>& expected_tables);

}  // namespace kalvix::db
