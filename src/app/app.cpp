#include "app/app.h"

#include <asio/post.hpp>

#include <future>
#include <iostream>

#include "db/open.h"

namespace kalvix::app {

asio::thread_pool& runtime() {
  static asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

App::App(platform::Host& host, const Registry& registry, AppConfig config)
    : host_(host), registry_(registry), config_(std::move(config)) {}

std::optional<std::filesystem::path> App::app_data_dir() {
  auto dir = host_.app_data_dir();
  if (!dir) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return std::nullopt;
  return dir;
}

DatabaseStatus database_status_from_error(App& app, std::optional<std::string> error);

void App::setup() {
  // The main thread waits here for the database: no command runs before the schema is current.
  std::promise<db::PoolPtr> done;
  auto fut = done.get_future();
  asio::post(runtime(), [this, &done] {
    try {
      done.set_value(db::create_pool_for_startup(*this));
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  try {
    db::PoolPtr pool = fut.get();
    start_background_sync(*this, pool);
    state_.register_database_state(database_status_from_error(*this, std::nullopt));
    state_.register_pool(std::move(pool));
  } catch (const std::exception& e) {
    std::cerr << "Failed to open database: " << e.what() << std::endl;
    state_.register_database_state(database_status_from_error(*this, std::string(e.what())));
  } catch (...) {
    // The hook never fails: whatever went wrong, the status screen must have a status to show.
    std::cerr << "Failed to open database: unknown error" << std::endl;
    state_.register_database_state(database_status_from_error(*this, std::string("unknown error")));
  }
}

}  // namespace kalvix::app
