// The headless bridge: the same UI and commands over HTTP on 127.0.0.1, behind a per-start
// token, for machines without a display and for browser tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/registry.h"

namespace kalvix::platform {

// Serves until the application exits; prints "http://127.0.0.1:N/?token=T" as the first line on
// standard output. argv is kept so that a relaunch can re-execute the program.
int run_serve(const app::Registry& registry, app::AppConfig config, int port,
              std::vector<std::string> argv);

}  // namespace kalvix::platform
