// The application handle that every command receives: host services, shared state, the
// compiled-in configuration and the shared async run time.
#pragma once

#include <asio/thread_pool.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/audit_search_builder.h"
#include "app/config.h"
#include "app/registry.h"
#include "app/state.h"
#include "platform/host.h"

namespace kalvix::sync {
class BackgroundSync;
}

namespace kalvix::app {

// The process-wide multi-threaded run time, created on first use, and its number of threads.
asio::thread_pool& runtime();
std::size_t runtime_thread_count();

class App {
 public:
  App(platform::Host& host, const Registry& registry, AppConfig config);
  ~App();

  platform::Host& host() { return host_; }
  const Registry& registry() const { return registry_; }
  SharedState& state() { return state_; }
  const AppConfig& config() const { return config_; }

  // The per-user application data directory, created owner-only (0700) when missing, whichever
  // host runs; nullopt when unknown or when it cannot be created.
  std::optional<std::filesystem::path> app_data_dir();
  // The installation's database file (KALVIX_DB_PATH, else in the data directory).
  std::filesystem::path database_path();
  // The status the database screen shows: connected unless an error is given.
  DatabaseStatus database_status(std::optional<std::string> error);

  // The setup hook: opens the database on the run time and waits for it, then registers the
  // shared state (and starts background sync on success). Never fails.
  void setup();

  // The installation's one background sync task (host server or client pull loop).
  sync::BackgroundSync& background_sync() { return *background_sync_; }

 private:
  platform::Host& host_;
  const Registry& registry_;
  SharedState state_;
  AppConfig config_;
  // Last, so that they are stopped first: their work uses the pool held in the state.
  std::unique_ptr<sync::BackgroundSync> background_sync_;
  AuditSearchBuilder audit_search_builder_{state_};
};

// Starts the installation's background sync task, replacing one that runs; returns at once.
void start_background_sync(App& app, db::PoolPtr pool);

}  // namespace kalvix::app
