// The point of sale's parked bill: one draft for the installation, owned by the window that
// saved it last.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// save_pos_session_draft, get_pos_session_draft, clear_pos_session_draft.
void register_pos_draft_commands(app::Registry& registry);

}  // namespace kalvix::commands
