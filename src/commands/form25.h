// The Form 25C register of OP professional fees received, with its CSV text.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// get_form25c_report, list_form25c_doctors.
void register_form25_commands(app::Registry& registry);

}  // namespace kalvix::commands
