// Commands of the window itself.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// print_current_window (main thread)
void register_ui_commands(app::Registry& registry);

}  // namespace kalvix::commands
