// Builds without the GTK window: the program can only serve its UI over the local bridge.
#ifndef KALVIX_HAVE_GTK
#include <iostream>

#include "platform/gtk/desktop.h"

namespace kalvix::platform {

bool desktop_available() { return false; }

int run_desktop(const app::Registry&, app::AppConfig, bool) {
  std::cerr << "this build has no desktop window; start it with --serve" << std::endl;
  return 1;
}

}  // namespace kalvix::platform
#endif
