// Out-patient visits: registration, close, cancel, a visit for an OP bill made without one, and
// the lists.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// register_op_visit, close_op_visit, cancel_op_visit, create_op_visit_from_invoice,
// list_op_visits, get_op_visit
void register_op_commands(app::Registry& registry);

}  // namespace kalvix::commands
