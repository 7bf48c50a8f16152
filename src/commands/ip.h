// In-patient admissions: admit and the lists.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// admit_patient, list_admissions, get_admission
void register_ip_commands(app::Registry& registry);

}  // namespace kalvix::commands
