// The desktop program: one GTK window with the web view that shows the embedded UI.
#pragma once

#include "app/config.h"
#include "app/registry.h"

namespace kalvix::platform {

// Builds the GTK host and the application, runs the setup hook, opens the window "main" and
// runs the event loop until the application exits. Returns the process exit status.
int run_desktop(const app::Registry& registry, app::AppConfig config, bool dev_server);

// True when a display is available for a window.
bool desktop_available();

}  // namespace kalvix::platform
