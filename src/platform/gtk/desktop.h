// The desktop window: one GTK window with the web view that shows the embedded UI. Built as a
// module of its own (kalvix-desktop.so) that the program opens only when it shows a window, so
// that the serving, the help text and the tests never load GTK and WebKit.
#pragma once

#include "app/config.h"
#include "app/registry.h"

namespace kalvix::platform {

// Builds the GTK host and the application, runs the setup hook, opens the window "main" and
// runs the event loop until the application exits. Returns the process exit status.
int run_gtk_desktop(const app::Registry& registry, app::AppConfig config, bool dev_server);

// True when GTK can open the display.
bool gtk_display_available();

}  // namespace kalvix::platform
