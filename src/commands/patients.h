// Patients: registration and edits, the list and search, the CSV import and the exact-MRN
// lookup.
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// save_patient, get_patient, list_patients, import_patients_csv, lookup_patient_by_mrn
void register_patient_commands(app::Registry& registry);

}  // namespace kalvix::commands
