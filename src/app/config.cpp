/*
 * Fills the application's settings from literals and build macros and keeps one copy for the
 * process, stored under a once flag that start-up and the accessor share, so whichever stores
 * first wins and later calls leave that copy alone.
 */
#include "app/config.h"

#include <pthread.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "support/log.h"

namespace kalvix::app {

AppConfig build_config() {
  AppConfig c;
  c.product_name = "kalvix-lite";
  c.version = KALVIX_VERSION;
  c.identifier = "com.brivost.kalvix-lite";
  c.description = "Kalvix Lite — local-first clinic management";
  c.window = {"main", "kalvix-lite", 1280, 820, "index.html"};
  c.updater_endpoint = KALVIX_UPDATE_ENDPOINT;
  c.updater_pubkey = KALVIX_UPDATE_PUBKEY;
  return c;
}

namespace {

std::optional<AppConfig> g_config;
std::once_flag g_once;

// Exceptions are caught here because one leaving a thread's start routine would end the process; a
// null return tells the joining caller that building failed.
void* build_on_thread(void* out) {
  try {
    *static_cast<AppConfig*>(out) = build_config();
    return out;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

AppConfig build_config_on_large_stack() {
  // The configuration is built on a short-lived thread with a large stack, as the desktop
  // start-up always has; the caller joins it before going on.
  AppConfig result;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_on_thread, &result) != 0) {
    support::log_line("unable to create thread with 8MiB stack");
    std::abort();
  }
  pthread_attr_destroy(&attr);
  void* ret = nullptr;
  // The thread writes into `result` on this stack frame, so the join must come before it is read
  // or goes out of scope.
  pthread_join(thread, &ret);
  if (!ret) {
    support::log_line("the generated application configuration failed during creation");
    std::exit(101);
  }
  std::call_once(g_once, [&] { g_config = result; });
  return result;
}

const AppConfig& config() {
  std::call_once(g_once, [] { g_config = build_config(); });
  return *g_config;
}

}  // namespace kalvix::app
