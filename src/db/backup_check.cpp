/*
 * Answers, for a file held open by descriptor, whether it is an SQLite database, how large its
 * header says it is, whether it is intact and whether this program could run on it. The header
 * checks read raw bytes; the deeper ones open a Connection by the name HeldFileName gives. Of
 * these, why_not_restorable alone writes: it clears the log mark, then goes through pages, ledger,
 * migrations and tables in that order, stopping at the first failure. Refusal and DbError end up
 * as the returned text.
 */
#include "db/backup_check.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "db/migrate.h"
#include "db/vacuum_into.h"
#include "support/files.h"
#include "support/unicode.h"

namespace kalvix::db {

namespace {

// Refusals found while the copy is open end the check at once.
struct Refusal {
  std::string why;
};

// With wal off, Connection leaves the journal mode alone, so a copy that mark_without_log took out
// of log mode is not switched back on opening.
Connection::Options plain_options() {
  Connection::Options opts;
  opts.create = false;
  opts.wal = false;
  opts.foreign_keys = false;
  return opts;
}

void check_ledger_of(Connection& conn) {
  bool has_ledger = conn.fetch_optional(
                            "SELECT 1 FROM sqlite_master WHERE type = 'table' "
                            "AND name = 'schema_migrations'")
                        .has_value();
  std::optional<LedgerProblem> problem;
  // An empty ledger counts as none, and so does any DbError from the count or from check_ledger.
  try {
    if (!has_ledger || conn.scalar("SELECT count(*) FROM schema_migrations").as_int() == 0) {
      has_ledger = false;
    } else {
      problem = check_ledger(conn, embedded_migrations());
    }
  } catch (const DbError&) {
    has_ledger = false;  // a table of that name that is not this program's ledger
  }
  if (!has_ledger) throw Refusal{"it is not a Kalvix Lite database (it has no migration ledger)"};
  if (!problem) return;
  switch (problem->kind) {
    case LedgerProblem::Kind::kUnknownVersion:
      throw Refusal{fmt::format(
          "it was made by a newer version of Kalvix Lite (migration {} is unknown to this "
          "version)",
          problem->version)};
    case LedgerProblem::Kind::kModified:
      throw Refusal{
          fmt::format("its migration {} does not match this version's (the checksum differs)",
                      problem->version)};
    case LedgerProblem::Kind::kPartiallyApplied:
      throw Refusal{fmt::format("its migration {} is recorded as failed", problem->version)};
  }
}

// A copy of a file in write-ahead-log mode is marked as one (bytes 18 and 19 of its header):
// SQLite would look for its log beside it, by name, and the copy is reached by its descriptor
// alone. Its log was never copied with it, so the copy is marked as an ordinary file, as SQLite
// itself marks a file whose log is empty when it leaves that mode.
void mark_without_log(int fd) {
  unsigned char header[20] = {};
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return;
  // The 16 bytes compared are the 15 characters and the zero byte that ends them.
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return;
  if (header[18] != 2 && header[19] != 2) return;
  const unsigned char legacy[2] = {1, 1};
  (void)!::pwrite(fd, legacy, sizeof legacy, 18);
}

}  // namespace

std::optional<std::string> why_not_a_database(int fd) {
  unsigned char header[100] = {};
  ssize_t got;
  do {
    got = ::pread(fd, header, sizeof header, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return support::os_error_text(errno);
  if (got == 0) return "the file is empty";
  // SQLite's own words for such a file.
  const char* const not_one = "file is not a database";
  if (got < static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header, "SQLite format 3", 16) != 0) {
    return not_one;
  }
  // A power of two from 512 to 32768, or 1 for 65536.
  const unsigned page = (header[16] << 8) | header[17];
  // Bytes 0x10 0x00 give 4096, and 4096 & 4095 is 0, so it passes; 3000 & 2999 is 2992, so it is
  // refused.
  if (page != 1 && (page < 512 || page > 32768 || (page & (page - 1)) != 0)) return not_one;
  return std::nullopt;
}

namespace {

std::uint32_t big_endian(const unsigned char* at) {
  return (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
         (static_cast<std::uint32_t>(at[2]) << 8) | static_cast<std::uint32_t>(at[3]);
}

}  // namespace

std::optional<std::uint64_t> size_in_header(int fd) {
  if (why_not_a_database(fd)) return std::nullopt;
  unsigned char header[100] = {};
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
    return std::nullopt;
  }
  const unsigned page_field = (header[16] << 8) | header[17];
  const std::uint64_t page = page_field == 1 ? 65536 : page_field;
  const std::uint32_t changes = big_endian(header + 24);
  const std::uint32_t pages = big_endian(header + 28);
  const std::uint32_t valid_for = big_endian(header + 92);
  // A writer that does not maintain the page count still raises the change counter, so unequal
  // numbers mean the count may be stale.
  if (pages == 0 || valid_for != changes) return std::nullopt;
  // The product is taken in 64 bits, since 65536 times a 32-bit count can pass 4 GiB.
  return page * pages;
}

std::optional<std::string> why_not_whole(int fd) {
  try {
    // Declared before the connection so that it is destroyed after it: SQLite may use the name
    // until it closes.
    HeldFileName file(fd);
    Connection::Options opts = plain_options();
    opts.read_only = true;
    Connection conn(file.name(), opts);
    std::string check;
    try {
      check = conn.scalar("PRAGMA quick_check").as_text();
    } catch (const DbError& e) {
      check = e.what();
    }
    if (check != "ok") return "the integrity check failed: " + support::clip_for_message(check);
  } catch (const DbError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

std::vector<std::string> table_names(Connection& conn) {
  std::vector<std::string> out;
  // The order by name is needed by why_not_restorable, which searches this list with
  // binary_search.
  for (const auto& row : conn.fetch_all("SELECT name FROM sqlite_master WHERE type = 'table' "
                                        "AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    out.push_back(row[0].as_text());
  }
  return out;
}

std::optional<std::string> why_not_restorable(int copy_fd,
                                              const std::vector<std::string>& expected_tables) {
  struct stat st {};
  // SQLite opens an empty file as a valid database without tables, so the quick check would not
  // catch it.
  if (::fstat(copy_fd, &st) != 0 || st.st_size == 0) return "the file is empty";
  mark_without_log(copy_fd);
  try {
    HeldFileName copy(copy_fd);
    Connection conn(copy.name(), plain_options());
    std::string check;
    try {
      check = conn.scalar("PRAGMA quick_check").as_text();
    } catch (const DbError& e) {
      check = e.what();
    }
    if (check != "ok") {
      return "the integrity check failed: " + support::clip_for_message(check);
    }
    // The ledger comes before the migrations, which could otherwise build this program's tables
    // inside another program's database.
    check_ledger_of(conn);
    run_migrations(conn, embedded_migrations());

    // Listed after the migrations, so a table that an older copy gains from them is not reported
    // as missing.
    std::vector<std::string> present = table_names(conn);
    std::string missing;
    for (const std::string& t : expected_tables) {
      if (std::binary_search(present.begin(), present.end(), t)) continue;
      missing += (missing.empty() ? "" : ", ") + t;
    }
    if (!missing.empty()) {
      return "it lacks tables this program needs: " + support::clip_for_message(missing);
    }
  } catch (const Refusal& r) {
    return r.why;
  } catch (const DbError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace kalvix::db
