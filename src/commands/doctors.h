// The doctor directory, its speciality, designation and medical-council lookup lists, and the
// pharmacy's remembered free-typed doctor names.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// save_doctor, list_doctors, search_doctors_for_billing, list_specialities,
// save_speciality_lookup, list_designations, save_designation_lookup, list_medical_councils,
// save_medical_council_lookup, list_local_doctor_names, save_local_doctor_name
void register_doctor_commands(app::Registry& registry);

}  // namespace kalvix::commands
