// Patients: registration and edits, the list and search, the CSV import and the exact-MRN
// lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/registry.h"
#include "db/database.h"
#include "records/patient.h"
#include "store/patients.h"

namespace kalvix::commands {

// A patient as typed on the patient form (or named by a name and phone alone).
struct TypedPatient {
  std::string name;
  std::optional<std::string> legal_name;
  std::string phone;
  std::optional<std::string> abha_id;
  std::optional<std::int64_t> age;
  std::optional<std::string> sex;
  std::optional<std::string> address;
};

// The fields a registration or edit stores, held to the patient form's rules (a name, a phone
// whose digits are its own, each text within its kind's limits, a person's age); refuses with
// the rule's sentence.
store::PatientFields checked_patient_fields(const TypedPatient& typed);

// A new patient with the next MRN, on the caller's connection inside its write transaction; the
// caller has checked that registered data may be written here.
records::PatientRecord register_new_patient(db::Connection& conn, const store::PatientFields& f);

// save_patient, get_patient, list_patients, import_patients_csv, lookup_patient_by_mrn
void register_patient_commands(app::Registry& registry);

}  // namespace kalvix::commands
