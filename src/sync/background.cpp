#include "sync/background.h"

#include <atomic>
#include <condition_variable>
#include <thread>

#include "records/lan_sync.h"
#include "support/log.h"
#include "sync/client_pull.h"
#include "sync/config.h"
#include "sync/errors.h"
#include "sync/host_routes.h"
#include "sync/http_server.h"
#include "sync/report_feed.h"
#include "sync/report_pull.h"
#include "sync/tailscale.h"

namespace kalvix::sync {
namespace {

// How long a client's report feed waits before it tries again to start.
constexpr std::chrono::seconds kFeedRetry{60};

}  // namespace

struct BackgroundSync::Task {
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::condition_variable cv;
  std::shared_ptr<SyncServer> server;       // the host's, while it runs
  std::shared_ptr<SyncServer> feed_server;  // a client's report feed, while it runs
  std::string state = "starting";
  bool started = false;  // serving, pulling, or ended
  std::thread thread;
  std::thread feed_thread;  // a client's report feed

  void mark(const std::string& s) {
    std::lock_guard lock(mu);
    state = s;
    started = true;
    cv.notify_all();
  }

  void request_stop() {
    std::lock_guard lock(mu);
    stopping = true;
    if (server) server->shutdown();
    if (feed_server) feed_server->shutdown();
    cv.notify_all();
  }

  void run(const db::PoolPtr& pool, const records::LanSyncConfig& config) {
    if (config.machine_role == "host") {
      run_host(pool);
    } else if (config.module_name.value_or("") == "reports") {
      run_reports(pool);
    } else {
      feed_thread = std::thread([this, pool] { run_client_feed(pool); });
      run_client(pool);
      feed_thread.join();
    }
  }

  // Waits up to `wait`; false when the task is being stopped.
  bool wait_unless_stopping(std::chrono::seconds wait) {
    std::unique_lock lock(mu);
    return !cv.wait_for(lock, wait, [this] { return stopping.load(); });
  }

  // A pharmacy or lab computer's report feed, served on its Tailscale address beside the pull
  // loop; when it cannot start (Tailscale down, the port taken) it tries again a minute later.
  void run_client_feed(const db::PoolPtr& pool) {
    while (!stopping) {
      auto srv = std::make_shared<SyncServer>();
      {
        std::lock_guard lock(mu);
        if (stopping) break;
        feed_server = srv;
      }
      std::string outcome = start_client_feed(pool, srv);
      {
        std::lock_guard lock(mu);
        feed_server.reset();
      }
      if (stopping) break;
      if (!outcome.empty()) {
        support::log("Report feed unavailable, retrying in 60s: {}", outcome);
      }
      if (!wait_unless_stopping(kFeedRetry)) break;
    }
  }

  // A reports installation pulls its report sources at the poll interval.
  void run_reports(const db::PoolPtr& pool) {
    mark("reports");
    while (!stopping) {
      try {
        sync_enabled_sources(*pool, &stopping);
      } catch (const PullCancelled&) {
        break;
      } catch (const std::exception& e) {
        if (stopping) break;
        support::log("Report sync failed: {}", e.what());
      }
      if (!wait_unless_stopping(report_poll_wait(*pool))) break;
    }
  }

  void run_host(const db::PoolPtr& pool) {
    auto srv = std::make_shared<SyncServer>();
    {
      std::lock_guard lock(mu);
      if (stopping) {
        state = "ended";
        started = true;
        cv.notify_all();
        return;
      }
      server = srv;
    }
    std::string message = start_host(pool, srv, [this] { mark("host"); });
    if (!message.empty() && !stopping) {
      set_sync_result(*pool, message);
      support::log_line(message);
    }
    mark("ended");
  }

  void run_client(const db::PoolPtr& pool) {
    mark("client");
    while (!stopping) {
      try {
        sync_and_record(*pool, &stopping);
      } catch (const PullCancelled&) {
        break;
      } catch (const std::exception&) {
        if (stopping) break;  // the outcome is recorded already
      }
      std::chrono::seconds wait{kDefaultPollSeconds};
      try {
        wait = pull_wait(load_config(*pool).poll_interval_seconds);
      } catch (const std::exception&) {
        wait = std::chrono::seconds(kDefaultPollSeconds);
      }
      if (!wait_unless_stopping(wait)) break;
    }
  }
};

std::chrono::seconds pull_wait(std::int64_t poll_interval_seconds) {
  return std::chrono::seconds(std::max(poll_interval_seconds, kShortestPollSeconds));
}

std::string start_host(db::PoolPtr pool, const std::shared_ptr<SyncServer>& server,
                       const std::function<void()>& on_listening) {
  return serve_on_tailnet(
      *server, "LAN sync",
      [&] {
        add_host_routes(*server, pool);
        // The host's report feed shares its server.
        add_feed_routes(*server, pool, local_machine_name());
      },
      on_listening);
}

BackgroundSync::BackgroundSync() = default;

BackgroundSync::~BackgroundSync() { stop(); }

void BackgroundSync::start(db::PoolPtr pool, std::chrono::milliseconds wait_for_start) {
  std::lock_guard control(control_mu_);
  stop_locked();
  // The role is read once, here: an unconfigured installation (or one whose configuration
  // cannot be read) starts nothing; a reports installation only polls its report sources.
  records::LanSyncConfig config;
  try {
    config = load_config(*pool);
  } catch (const std::exception&) {
    return;
  }
  bool host = config.machine_role == "host";
  bool client = config.machine_role == "client";
  if (!host && !client) return;

  auto task = std::make_shared<Task>();
  task->thread = std::thread([task, pool, config] { task->run(pool, config); });
  {
    std::lock_guard lock(mu_);
    task_ = task;
  }
  if (wait_for_start.count() > 0) {
    std::unique_lock lock(task->mu);
    task->cv.wait_for(lock, wait_for_start, [&] { return task->started; });
  }
}

void BackgroundSync::stop() {
  std::lock_guard control(control_mu_);
  stop_locked();
}

void BackgroundSync::stop_locked() {
  std::shared_ptr<Task> task;
  {
    std::lock_guard lock(mu_);
    task = std::move(task_);
  }
  if (!task) return;
  task->request_stop();
  if (task->thread.joinable()) task->thread.join();
}

std::string BackgroundSync::state() const {
  std::shared_ptr<Task> task;
  {
    std::lock_guard lock(mu_);
    task = task_;
  }
  if (!task) return "idle";
  std::lock_guard lock(task->mu);
  return task->state;
}

}  // namespace kalvix::sync
