// The history of backups and restores (`backup_runs`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/pool.h"

namespace kalvix::store {

struct BackupRun {
  std::string kind;  // "backup" or "restore"
  std::string file_path;
  std::optional<std::int64_t> size_bytes;
  std::string status;  // "success" or "failed"
  std::optional<std::string> error;
};

// Inserts one row. The history is informational: a failing insert is swallowed, so the backup
// or restore it describes goes on.
void record_backup_run(db::Connection& conn, const BackupRun& run);
void record_backup_run(db::Pool& pool, const BackupRun& run);

}  // namespace kalvix::store
