// A pull's apply in short batches, each its own transaction (db::WriteBatches: a batch ends at
// this many rows or once it has held the write lock for a moment), so that the computer's own
// saves (the counter's sales, a reports desk's work) go on while thousands of pulled rows are
// written. A failure ends the apply; the batches before it stay committed, and the cursor, which
// the caller moves only in the last batch or after it, has the next pull apply the answer again.
// So does a pull whose task is being stopped, between two batches.
#pragma once

#include <atomic>

#include "db/pool.h"
#include "store/registered_sync.h"
#include "sync/one_pull.h"

namespace kalvix::sync {

// Rows already held with their change stamp are passed over at little cost, so the batches of a
// pull that brings them again are large.
inline constexpr int kPullBatchRows = 500;

class BatchedApply {
 public:
  // Whether each batch is written under the audit suppression: rows copied from the reception
  // host are not audited again here. The mirror tables have no audit triggers.
  enum class Audit { kSuppressed, kNone };

  BatchedApply(db::Pool& pool, db::Connection& conn, const std::atomic<bool>* cancel, Audit audit)
      : conn_(conn), cancel_(cancel), audit_(audit), batches_(pool, conn, kPullBatchRows) {}

  // One step of the apply (a row's upsert, a clash kept or let go, the cursor) in the open
  // batch, opening one when none is.
  template <class Step>
  void step(Step&& fn) {
    if (!batches_.open()) {
      check_cancel(cancel_);
      batches_.begin();
      if (audit_ == Audit::kSuppressed) store::suppress_audit_capture(conn_);
    }
    fn();
    if (batches_.row_written()) end_batch();
  }

  void finish() {
    if (batches_.open()) end_batch();
  }

 private:
  void end_batch() {
    if (audit_ == Audit::kSuppressed) store::release_audit_capture(conn_);
    batches_.commit();
  }

  db::Connection& conn_;
  const std::atomic<bool>* cancel_;
  Audit audit_;
  db::WriteBatches batches_;
};

}  // namespace kalvix::sync
