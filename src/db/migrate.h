// The schema migrations compiled into the program and the runner that applies them.
#pragma once

#include <cstdint>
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

// Applies every migration that the ledger lacks, each in its own transaction, after checking
// the ledger against the list. Throws DbError with the runner's texts.
void run_migrations(Connection& conn, const std::vector<Migration>& migrations);

}  // namespace kalvix::db
