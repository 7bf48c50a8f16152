// The installation's background sync: one task at a time, chosen by the configured role. The
// reception host serves its routes and its report feed on its Tailscale address; a pharmacy or
// lab client serves its report feed and pulls from the host at its poll interval; a reports
// installation pulls its report sources at the poll interval; an unconfigured installation runs
// nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "db/pool.h"

namespace kalvix::sync {

class SyncServer;

class BackgroundSync {
 public:
  BackgroundSync();
  ~BackgroundSync();  // stops the running task
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

  // Stops the task that runs (the host's port is free again when this returns) and starts the
  // one the stored configuration asks for. Waits at most `wait_for_start` for the new task to
  // be serving or pulling, or to have failed, so that a caller that reports the state reports
  // the new task's.
  void start(db::PoolPtr pool, std::chrono::milliseconds wait_for_start = {});
  // Stops the running task, if any, and waits for it to end.
  void stop();

  // What the running task is doing, for tests and logs: "idle", "host", "client", "reports" or
  // "ended".
  std::string state() const;

 private:
  struct Task;
  void stop_locked();
  std::mutex control_mu_;  // one start or stop at a time
  mutable std::mutex mu_;
  std::shared_ptr<Task> task_;
};

// The host branch on its own: binds the Tailscale address and serves until `server` is shut
// down. Returns the message to record when it could not start or stopped with an error.
std::string start_host(db::PoolPtr pool, const std::shared_ptr<SyncServer>& server,
                       const std::function<void()>& on_listening = {});

// The wait of the pull loop for a configured interval: at least 30 seconds.
std::chrono::seconds pull_wait(std::int64_t poll_interval_seconds);

}  // namespace kalvix::sync
