// Start-up to the first answered command (fresh and existing database), and the cost of the
// registry and JSON around a command compared with the bare SQLite statement it runs.
// Run on demand: build/kalvix-bench
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>

#include "app/app.h"
#include "db/database.h"
#include "platform/headless_host.h"

using namespace kalvix;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Runs one command and waits for its answer. The posted lambda captures this frame's locals by
// reference, and the wait on the future keeps them alive until the callback has set the promise.
app::Answer call(platform::HeadlessHost& host, app::App& a, const app::Registry& r,
                 const std::string& name, const std::string& args) {
  std::promise<app::Answer> done;
  auto fut = done.get_future();
  host.post_to_main([&] { r.dispatch(a, name, args, [&](app::Answer x) { done.set_value(x); }); });
  return fut.get();
}

double start_and_first_command(const std::filesystem::path& dir) {
  // The clock starts before the host and registry are built, so their cost counts; it stops before
  // the pool closes.
  auto t = Clock::now();
  platform::HeadlessHost host(dir / "appdata");
  app::Registry registry;
  app::register_all_commands(registry);
  app::App a(host, registry, app::build_config());
  a.setup();
  auto ans = call(host, a, registry, "get_enabled_modules", "{}");
  double took = ms_since(t);
  if (!ans.ok) std::fprintf(stderr, "command failed: %s\n", ans.body.c_str());
  a.state().pool()->close();
  return took;
}

}  // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() /
             ("kalvix-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  // Set before any App exists, because setup() resolves the database path from it.
  setenv("KALVIX_DB_PATH", (dir / "kalvix-lite.db").c_str(), 1);

  // The order matters: both calls use the same folder, so the first creates the database file and
  // the second opens it.
  std::printf("start-up to first answer, fresh database:    %8.1f ms\n",
              start_and_first_command(dir));
  std::printf("start-up to first answer, existing database: %8.1f ms\n",
              start_and_first_command(dir));

  platform::HeadlessHost host(dir / "appdata");
  app::Registry registry;
  app::register_all_commands(registry);
  app::App a(host, registry, app::build_config());
  a.setup();
  auto pool = a.state().pool();
  // Enables two modules, the row count the bare loop checks for.
  call(host, a, registry, "setup_installation_modules", R"({"modules":["reception","lab"]})");

  const int n = 2000;
  auto t = Clock::now();
  for (int i = 0; i < n; ++i) {
    // Acquired anew each round, so the bare figure includes the pool's cost too.
    auto conn = pool->acquire();
    auto rows = conn->fetch_all("SELECT module FROM installation_modules ORDER BY enabled_at, rowid");
    if (rows.size() != 2) return 1;
  }
  // Total milliseconds to microseconds per round: 50 ms over 2000 rounds is 50 * 1000 / 2000 = 25
  // us.
  double bare = ms_since(t) * 1000 / n;
  t = Clock::now();
  for (int i = 0; i < n; ++i) {
    if (!call(host, a, registry, "get_enabled_modules", "{}").ok) return 1;
  }
  double cmd = ms_since(t) * 1000 / n;
  std::printf("bare statement (pooled connection):          %8.1f us\n", bare);
  std::printf("get_enabled_modules through the registry:    %8.1f us\n", cmd);
  // With 25 us bare and 50 us through the registry this prints 2.00.
  std::printf("ratio registry/bare:                         %8.2f\n", cmd / bare);
  // Closed before the folder holding its database file is removed.
  pool->close();
  std::filesystem::remove_all(dir);
  return 0;
}
