/*
 * Adds one history row per call under a new id; the pool form borrows a connection and passes the
 * work to the connection form.
 */
#include "store/backup_runs.h"

#include "support/ids.h"

namespace kalvix::store {

void record_backup_run(db::Connection& conn, const BackupRun& run) {
  try {
    conn.execute(
        "INSERT INTO backup_runs (id, kind, file_path, size_bytes, status, error) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {support::new_id(), run.kind, run.file_path, run.size_bytes, run.status, run.error});
  } catch (const std::exception&) {
  }
}

void record_backup_run(db::Pool& pool, const BackupRun& run) {
  // Covers a failing acquire, since the inner call handles the insert's own exceptions.
  try {
    auto conn = pool.acquire();
    record_backup_run(conn.get(), run);
  } catch (const std::exception&) {
  }
}

}  // namespace kalvix::store
