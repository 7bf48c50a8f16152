// The schema migrations compiled into the program and the runner that applies them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace kalvix::db {

struct Migration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;
  std::string_view checksum_hex;  // SHA-384 of the SQL text, computed at build time
};

// Ascending by version.
const std::vector<Migration>& embedded_migrations();

// Why a database's ledger does not fit this program's list: a row recorded as failed, a version
// the list does not hold (a newer program migrated the file), or a migration whose text changed.
struct LedgerProblem {
  enum class Kind { kPartiallyApplied, kUnknownVersion, kModified };
  Kind kind;
  std::int64_t version;
};

// The runner's text for a problem ("migration {} was previously applied but has been modified").
std::string ledger_problem_text(const LedgerProblem& problem);

// Checks an existing ledger against the list, in the runner's order, without changing anything.
// Throws DbError when the ledger cannot be read.
std::optional<LedgerProblem> check_ledger(Connection& conn,
                                          const std::vector<Migration>& migrations);

// The schema of a new database, made at build time by applying every embedded migration to an
// empty one (src/bin/schema_image.cpp): a script that begins with one line
// "-- migration VERSION CHECKSUM" per migration it holds.
std::string_view new_database_image();

// Applies every migration that the ledger lacks, each in its own transaction, after checking
// the ledger against the list. Throws DbError with the runner's texts. Another program may run
// the same list on the same file at the same time: each migration is applied under the write
// lock after checking that the other has not applied it meanwhile.
//
// A database that holds nothing yet, given an `image` made from this very list, receives the
// image in one transaction instead, with one ledger row per migration (each recording the time
// of that one step); should the image fail, the migrations are applied one by one as above.
//
// It then drops the tables that migrations retired, when they hold next to nothing (see below).
void run_migrations(Connection& conn, const std::vector<Migration>& migrations,
                    std::string_view image = {});

// Retired tables. A migration that replaces a table which may be large renames it
// `retired_<name>` rather than dropping it: a drop reads every page of the table, which on a
// file of many years holds the first start after the upgrade for a minute. The runner drops the
// retired tables that hold next to nothing (those of a new file); the program empties the others
// in slices beside its work, each slice a short write, and drops them once empty.
void drop_small_retired_tables(Connection& conn);

// Deletes up to `rows` rows of a retired table (in the caller's transaction) and drops the table
// once it is empty. True while rows are left; false once the table is gone (or was never there).
// The deleted rows' pages are freed without being overwritten first: a retired table holds what
// the file keeps elsewhere, and overwriting would write the whole table once more.
bool shrink_retired_table(Connection& conn, const std::string& table, std::int64_t rows);

}  // namespace kalvix::db
