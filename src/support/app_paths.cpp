/*
 * Picks the folder from the environment alone, without touching the disk; an empty or relative
 * XDG_DATA_HOME falls through to HOME, and an empty HOME gives nullopt.
 */
#include "support/app_paths.h"

#include <cstdlib>

namespace kalvix::support {

std::optional<std::filesystem::path> default_app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / "com.brivost.kalvix-lite";
}

}  // namespace kalvix::support
