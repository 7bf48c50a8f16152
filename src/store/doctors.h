// The doctor directory (`doctors`), its three lookup lists and the pharmacy's remembered
// free-typed doctor names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/doctor.h"
#include "store/change_stamps.h"

namespace kalvix::store {

// The doctor with the names of its lookup entries. Fails with the no-rows text for an unknown id.
records::DoctorRecord get_doctor(db::Connection& conn, const std::string& id);
// Doctors whose name, registration number, phone or medical council contains `pattern` (a LIKE
// pattern; none lists all), ordered by name regardless of letter case.
std::vector<records::DoctorRecord> list_doctors(db::Connection& conn,
                                                const std::optional<std::string>& pattern);

// The short doctor search of the billing counter: name, registration number or phone.
struct DoctorSearchHit {
  std::string id;
  std::string name;
  std::string registration_number;
  std::optional<std::string> phone;
  std::optional<std::string> degree;
  std::optional<std::string> speciality_name;
};
std::vector<DoctorSearchHit> search_doctors(db::Connection& conn, const std::string& pattern,
                                            std::int64_t limit);

struct DoctorFields {
  std::string name;
  std::string registration_number;
  std::optional<std::string> phone;
  std::optional<std::string> degree;
  std::optional<std::string> speciality_id;
  std::optional<std::string> designation_id;
  std::optional<std::string> medical_council_id;
};
void insert_doctor(db::Connection& conn, const std::string& id, const DoctorFields& fields);
// Rewrites every field but id and created_at and moves the change stamp on from `now`. With
// `loaded_stamp` it writes only while the doctor still carries that stamp.
EditResult update_doctor(db::Connection& conn, const std::string& id, const DoctorFields& fields,
                         const std::string& now, const std::optional<std::string>& loaded_stamp);

// The three lookup lists share one shape; the table is chosen here, never from input.
enum class DoctorLookup { kSpeciality, kDesignation, kMedicalCouncil };
// The table that holds a list: one of three fixed names.
const char* lookup_table(DoctorLookup list);

std::vector<records::DoctorLookupItem> list_lookup(db::Connection& conn, DoctorLookup list);
// The entry whose name equals `name` ignoring the case of A to Z, if any.
std::optional<records::DoctorLookupItem> find_lookup_by_name(db::Connection& conn,
                                                             DoctorLookup list,
                                                             const std::string& name);
void insert_lookup(db::Connection& conn, DoctorLookup list, const std::string& id,
                   const std::string& name);

// Most recently used first, at most `limit`.
std::vector<std::string> list_local_doctor_names(db::Connection& conn, std::int64_t limit);
// Remembers the name as used at `at`; a name already kept (A to Z in any case) keeps its first
// spelling and only takes the new time.
void touch_local_doctor_name(db::Connection& conn, const std::string& name, const std::string& at);

}  // namespace kalvix::store
