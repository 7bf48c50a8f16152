// The desktop window, as the program sees it: opened from its module only when a window is
// shown (see src/platform/gtk/desktop.h).
#pragma once

#include "app/config.h"
#include "app/registry.h"

namespace kalvix::platform {

// True when there is a display and the window's module can use it. Loads GTK only when the
// environment names a display.
bool desktop_available();

// Opens the window and runs it until the application exits; the process exit status.
int run_desktop(const app::Registry& registry, app::AppConfig config, bool dev_server);

}  // namespace kalvix::platform
