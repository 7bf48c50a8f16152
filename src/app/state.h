// Shared application state: registered once per kind, never replaced.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "db/pool.h"

namespace kalvix::app {

struct DatabaseStatus {
  bool connected = false;
  bool database_url_configured = false;
  std::string url_hint;
  std::optional<std::string> error;
};

// A lock around one DatabaseStatus; never held across a wait.
class DatabaseStartupState {
 public:
  explicit DatabaseStartupState(DatabaseStatus s) : status_(std::move(s)) {}
  DatabaseStatus get() const {
    std::lock_guard lock(mu_);
    return status_;
  }
  void set(DatabaseStatus s) {
    std::lock_guard lock(mu_);
    status_ = std::move(s);
  }

 private:
  mutable std::mutex mu_;
  DatabaseStatus status_;
};

// Set-once slots: a second registration of the same kind leaves the first value in place.
class SharedState {
 public:
  // Returns false when a pool was already registered (the given one is then unused).
  bool register_pool(db::PoolPtr pool);
  db::PoolPtr pool() const;
  bool register_database_state(DatabaseStatus status);
  DatabaseStartupState* database_state() const;

 private:
  mutable std::mutex mu_;
  db::PoolPtr pool_;
  std::unique_ptr<DatabaseStartupState> db_state_;
};

}  // namespace kalvix::app
