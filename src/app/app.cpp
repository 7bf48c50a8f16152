#include "app/app.h"

#include <thread>

#include "db/open.h"
#include "support/backup_files.h"
#include "support/files.h"
#include "support/log.h"
#include "support/memory.h"
#include "sync/background.h"

namespace kalvix::app {

std::size_t runtime_thread_count() { return std::max(4u, std::thread::hardware_concurrency()); }

asio::thread_pool& runtime() {
  static asio::thread_pool pool(runtime_thread_count());
  return pool;
}

App::App(platform::Host& host, const Registry& registry, AppConfig config)
    : host_(host),
      registry_(registry),
      config_(std::move(config)),
      background_sync_(std::make_unique<sync::BackgroundSync>()) {}

App::~App() = default;

std::optional<std::filesystem::path> App::app_data_dir() {
  auto dir = host_.app_data_dir();
  if (!dir) return std::nullopt;
  try {
    support::create_private_dirs(*dir);
  } catch (const support::FileError&) {
    return std::nullopt;
  }
  return dir;
}

std::filesystem::path App::database_path() {
  return db::resolve_database_path(host_.app_data_dir());
}

DatabaseStatus App::database_status(std::optional<std::string> error) {
  DatabaseStatus s;
  s.connected = !error.has_value();
  s.database_url_configured = db::database_path_from_env();
  s.url_hint = database_path().string();
  s.error = std::move(error);
  return s;
}

void App::setup() {
  support::keep_freed_memory_for_answers();
  // The shared run time's threads start beside the database's opening rather than before it:
  // neither needs the other. The main thread opens the database itself and then waits for
  // those threads: no command runs before the schema is current.
  std::thread starting_runtime([] { runtime(); });
  try {
    // The open checks first that the database's folder and files are this user's alone; only
    // then is anything beside them opened or removed.
    db::DatabaseFilesPtr files;
    db::PoolPtr pool = db::create_pool_at_path(database_path(), &files);
    support::remove_interrupted_backup_files(files->given_folder(), database_path());
    state_.register_database_state(database_status(std::nullopt));
    state_.register_pool(pool);
    // Sync starts last: its tasks may run commands that need the pool registered.
    start_background_sync(*this, std::move(pool));
  } catch (const std::exception& e) {
    support::log("Failed to open database: {}", e.what());
    state_.register_database_state(database_status(std::string(e.what())));
  } catch (...) {
    // The hook never fails: whatever went wrong, the status screen must have a status to show.
    support::log_line("Failed to open database: unknown error");
    state_.register_database_state(database_status(std::string("unknown error")));
  }
  starting_runtime.join();
  // Started whether or not the file opened: a file chosen or fixed later is indexed too.
  audit_search_builder_.start();
}

}  // namespace kalvix::app
