/*
 * Guards both set-once slots with one mutex, so of two racing registrations one gets true and the
 * other false.
 */
#include "app/state.h"

namespace kalvix::app {

bool SharedState::register_pool(db::PoolPtr pool) {
  std::lock_guard lock(mu_);
  if (pool_) return false;
  pool_ = std::move(pool);
  return true;
}

db::PoolPtr SharedState::pool() const {
  std::lock_guard lock(mu_);
  return pool_;
}

bool SharedState::register_database_state(DatabaseStatus status) {
  std::lock_guard lock(mu_);
  if (db_state_) return false;
  db_state_ = std::make_unique<DatabaseStartupState>(std::move(status));
  return true;
}

// The raw pointer stays usable after the lock is released because a filled slot is never replaced.
DatabaseStartupState* SharedState::database_state() const {
  std::lock_guard lock(mu_);
  return db_state_.get();
}

}  // namespace kalvix::app
