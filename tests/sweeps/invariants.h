// The invariants that money and stock must keep, checked against any database file of the
// program: bills that add up, payments within what is owed, batch stock that equals what came in
// and went out, document numbers that never repeat, an audit trail with no gap, and a file that
// SQLite itself finds whole. Used by the crash, hostile-input and concurrency sweeps after every
// round, by the backend tests that plant faults, and as the tool `kalvix-check`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "db/database.h"

namespace kalvix::sweeps {

struct Violation {
  std::string rule;    // e.g. "invoice.net", "batch.balance"
  std::string detail;  // which row and what was found
};

struct CheckOptions {
  // At most this many violations of one rule are listed (the rest are counted).
  std::size_t max_per_rule = 20;
  // The audit-trail chain of every batch (each stock change's before image is the previous
  // one's after image, and the last one is the batch's stock now). Needs a file whose whole
  // history was written through the program's own triggers.
  bool batch_audit_chain = true;
};

struct CheckReport {
  std::vector<Violation> violations;
  std::size_t suppressed = 0;  // violations beyond max_per_rule, not listed
  bool clean() const { return violations.empty() && suppressed == 0; }
  std::string text() const;  // one line per violation
};

// Checks a database that is open on `conn` (read inside one read transaction).
CheckReport check_invariants(db::Connection& conn, const CheckOptions& options = {});
// Opens the file read-only and checks it.
CheckReport check_database_file(const std::filesystem::path& path,
                                const CheckOptions& options = {});

}  // namespace kalvix::sweeps
