/*
 * Loads the window's shared module on first need and forwards calls to it through two function
 * pointers. Both entry points share one load result that lasts as long as the process, so a failed
 * load is not tried again. The availability check looks at the environment before it loads
 * anything, while running the window goes straight to the module.
 */
#include "platform/desktop.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/log.h"

namespace kalvix::platform {

namespace {

using AvailableFn = bool (*)();
using RunFn = int (*)(const app::Registry*, app::AppConfig*, bool);

struct Module {
  AvailableFn available = nullptr;
  RunFn run = nullptr;
  std::string error;
};

// The module is installed beside the program file; it resolves the program's own symbols, so
// the window and the program share one registry, one run time and one database pool.
const Module& module() {
  static const Module m = [] {
    Module out;
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The directory part, even "./", makes dlopen open this very path instead of searching the
    // library directories.
    std::filesystem::path file =
        (ec ? std::filesystem::path(".") : exe.parent_path()) / "kalvix-desktop.so";
    // RTLD_NOW makes an unresolved function fail here, with a text to report, not later inside a
    // running window.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      out.error = why ? why : "cannot load " + file.string();
      return out;
    }
    out.available =
        reinterpret_cast<AvailableFn>(dlsym(handle, "kalvix_desktop_display_available"));
    out.run = reinterpret_cast<RunFn>(dlsym(handle, "kalvix_desktop_run"));
    if (!out.available || !out.run) out.error = file.string() + " is not the desktop window module";
    return out;
  }();
  return m;
}

bool display_named() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(var);
    // A variable set to an empty string counts as unset.
    if (v && *v) return true;
  }
  return false;
}

}  // namespace

bool desktop_available() {
  if (!display_named()) return false;
  const Module& m = module();
  if (!m.available) {
    support::log("The desktop window cannot be loaded: {}", m.error);
    return false;
  }
  return m.available();
}

int run_desktop(const app::Registry& registry, app::AppConfig config, bool dev_server) {
  const Module& m = module();
  if (!m.run) {
    support::log("The desktop window is not available ({}); start the program with --serve",
                 m.error);
    return 1;
  }
  // The pointer refers to this call's own copy of the configuration, which ends when run returns.
  return m.run(&registry, &config, dev_server);
}

}  // namespace kalvix::platform
