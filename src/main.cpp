// The program entry: the desktop window where there is a display, else (or with --serve) the
// local bridge.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/registry.h"
#include "platform/desktop.h"
#include "platform/serve.h"
#include "platform/serve_port.h"
#include "support/log.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  bool serve = false;
  bool dev = false;
  int port = kalvix::platform::kDefaultServePort;
  // Starts at 1, since args[0] is the program's own name. An argument that matches no branch is
  // passed over in silence, and so is a "--port" that comes last, with no value after it.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--serve") {
      serve = true;
    } else if (args[i] == "--port" && i + 1 < args.size()) {
      // The increment takes the value along with its option: in "--port 9000 --serve", the loop
      // goes on at "--serve". Text that is not a number gives 0.
      port = std::atoi(args[++i].c_str());
#ifndef NDEBUG
    } else if (args[i] == "--dev") {
      dev = true;
#endif
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::cout << "Usage: kalvix-lite [--serve [--port N]]\n"
                << "  --serve     serve the interface on 127.0.0.1 instead of opening a window\n"
                << "  --port N    the port to serve on (default "
                << kalvix::platform::kDefaultServePort << "; 0 picks a free one)\n";
      return 0;
    }
  }

  // Built only after the arguments are read, so "--help" returns before any of this work.
  kalvix::app::AppConfig config = kalvix::app::build_config_on_large_stack();
  kalvix::app::Registry registry;
  kalvix::app::register_all_commands(registry);

  // With --serve the display is not even looked for.
  if (!serve && !kalvix::platform::desktop_available()) {
    kalvix::support::log_line(
        "No display available; serving the interface on this computer instead.");
    serve = true;
  }
  // Exactly one of the two calls runs, so config is moved from once; port counts only here, dev
  // only for the window.
  if (serve) return kalvix::platform::run_serve(registry, std::move(config), port, args);
  return kalvix::platform::run_desktop(registry, std::move(config), dev);
}
