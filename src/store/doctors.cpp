/*
 * Reads and writes the doctor directory, its lookup lists and the pharmacy's typed doctor names.
 * Full doctor records are read through one joined SELECT and one row reader, while the counter's
 * search runs a smaller query of its own. Edits go through a stamp check, so that a doctor changed
 * since it was loaded is not overwritten. The lookup functions share their SQL and get the table
 * name from lookup_table.
 */
#include "store/doctors.h"

#include <fmt/format.h>

namespace kalvix::store {
namespace {

// LEFT JOIN keeps a doctor whose speciality, designation or council is unset; those names then
// come back NULL. The text ends in a space because callers append WHERE or ORDER BY directly,
// using the aliases d and c.
constexpr const char* kSelectDoctor =
    "SELECT d.id, d.name, d.registration_number, d.phone, d.degree, s.id, s.name, g.id, g.name, "
    "c.id, c.name, COALESCE(d.updated_at, d.created_at) FROM doctors d "
    "LEFT JOIN doctor_specialities s ON s.id = d.speciality_id "
    "LEFT JOIN doctor_designations g ON g.id = d.designation_id "
    "LEFT JOIN medical_councils c ON c.id = d.medical_council_id ";

// Reads by position in kSelectDoctor, where ids and names of the lookup entries alternate. The
// last column falls back to created_at, so a doctor without an updated_at still carries a stamp.
records::DoctorRecord from_row(const db::Row& r) {
  records::DoctorRecord d;
  d.id = r[0].as_text();
  d.name = r[1].as_text();
  d.registration_number = r[2].as_text();
  d.phone = r[3].opt_text();
  d.degree = r[4].opt_text();
  d.speciality_id = r[5].opt_text();
  d.speciality_name = r[6].opt_text();
  d.designation_id = r[7].opt_text();
  d.designation_name = r[8].opt_text();
  d.medical_council_id = r[9].opt_text();
  d.medical_council_name = r[10].opt_text();
  d.updated_at = r[11].as_text();
  return d;
}

}  // namespace

const char* lookup_table(DoctorLookup list) {
  switch (list) {
    case DoctorLookup::kSpeciality:
      return "doctor_specialities";
    case DoctorLookup::kDesignation:
      return "doctor_designations";
    case DoctorLookup::kMedicalCouncil:
      return "medical_councils";
  }
  // Reached only by a value outside the enumerators; the result is still a real table name.
  return "doctor_specialities";
}

records::DoctorRecord get_doctor(db::Connection& conn, const std::string& id) {
  return from_row(conn.fetch_one(std::string(kSelectDoctor) + "WHERE d.id = ?1", {id}));
}

// The caller supplies the wildcards: "%rao%" finds "Dr Rao", while plain "rao" matches only a
// value that is exactly that, in any ASCII case. The council name can be searched because the
// SELECT joins it as c.
std::vector<records::DoctorRecord> list_doctors(db::Connection& conn,
                                                const std::optional<std::string>& pattern) {
  std::vector<db::Row> rows;
  if (pattern) {
    rows = conn.fetch_all(std::string(kSelectDoctor) +
                              "WHERE d.name LIKE ?1 OR d.registration_number LIKE ?1 "
                              "OR COALESCE(d.phone, '') LIKE ?1 OR COALESCE(c.name, '') LIKE ?1 "
                              "ORDER BY d.name COLLATE NOCASE",
                          {*pattern});
  } else {
    rows = conn.fetch_all(std::string(kSelectDoctor) + "ORDER BY d.name COLLATE NOCASE");
  }
  std::vector<records::DoctorRecord> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(from_row(r));
  return out;
}

// Unlike list_doctors, this does not search the council name, and it stops at `limit` after
// sorting, so the hits kept are the first by name.
std::vector<DoctorSearchHit> search_doctors(db::Connection& conn, const std::string& pattern,
                                            std::int64_t limit) {
  std::vector<DoctorSearchHit> out;
  for (const auto& r : conn.fetch_all(
           "SELECT d.id, d.name, d.registration_number, d.phone, d.degree, s.name FROM doctors d "
           "LEFT JOIN doctor_specialities s ON s.id = d.speciality_id "
           "WHERE d.name LIKE ?1 OR d.registration_number LIKE ?1 OR COALESCE(d.phone, '') LIKE ?1 "
           "ORDER BY d.name COLLATE NOCASE LIMIT ?2",
           {pattern, limit})) {
    out.push_back({r[0].as_text(), r[1].as_text(), r[2].as_text(), r[3].opt_text(), r[4].opt_text(),
                   r[5].opt_text()});
  }
  return out;
}

void insert_doctor(db::Connection& conn, const std::string& id, const DoctorFields& f) {
  conn.execute(
      "INSERT INTO doctors (id, name, registration_number, phone, degree, speciality_id, "
      "designation_id, medical_council_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {id, f.name, f.registration_number, f.phone, f.degree, f.speciality_id, f.designation_id,
       f.medical_council_id});
}

// The fragments refer to parameters by number: `now` is ?9 and `loaded_stamp` is ?10, so adding a
// field means renumbering both. No row changes when the id is unknown or the stamp check fails;
// edit_result turns that count into the caller's answer.
EditResult update_doctor(db::Connection& conn, const std::string& id, const DoctorFields& f,
                         const std::string& now, const std::optional<std::string>& loaded_stamp) {
  const std::int64_t changed = conn.execute(
      fmt::format("UPDATE doctors SET name = ?2, registration_number = ?3, phone = ?4, "
                  "degree = ?5, speciality_id = ?6, designation_id = ?7, medical_council_id = ?8, "
                  "updated_at = {} WHERE id = ?1 AND {}",
                  next_change_stamp_sql(9), unchanged_since_sql(10)),
      {id, f.name, f.registration_number, f.phone, f.degree, f.speciality_id, f.designation_id,
       f.medical_council_id, now, loaded_stamp});
  return edit_result(conn, Stamped::kDoctors, id, changed);
}

// A table name cannot be a bound parameter, so it is formatted into the SQL.
std::vector<records::DoctorLookupItem> list_lookup(db::Connection& conn, DoctorLookup list) {
  std::vector<records::DoctorLookupItem> out;
  for (const auto& r : conn.fetch_all(fmt::format(
           "SELECT id, name FROM {} ORDER BY name COLLATE NOCASE", lookup_table(list)))) {
    out.push_back({r[0].as_text(), r[1].as_text()});
  }
  return out;
}

// Only letter case is ignored: "cardiology" finds "Cardiology", but a name with a leading space
// does not. Any trimming must happen before the call.
std::optional<records::DoctorLookupItem> find_lookup_by_name(db::Connection& conn,
                                                             DoctorLookup list,
                                                             const std::string& name) {
  auto row = conn.fetch_optional(
      fmt::format("SELECT id, name FROM {} WHERE lower(name) = lower(?1) LIMIT 1",
                  lookup_table(list)),
      {name});
  if (!row) return std::nullopt;
  return records::DoctorLookupItem{(*row)[0].as_text(), (*row)[1].as_text()};
}

// Does not look for an existing entry of that name; find_lookup_by_name is the way to check first.
void insert_lookup(db::Connection& conn, DoctorLookup list, const std::string& id,
                   const std::string& name) {
  conn.execute(fmt::format("INSERT INTO {} (id, name) VALUES (?1, ?2)", lookup_table(list)),
               {id, name});
}

std::vector<std::string> list_local_doctor_names(db::Connection& conn, std::int64_t limit) {
  std::vector<std::string> out;
  for (const auto& r : conn.fetch_all(
           "SELECT name FROM pharmacy_local_doctor_names ORDER BY last_used_at DESC LIMIT ?1",
           {limit})) {
    out.push_back(r[0].as_text());
  }
  return out;
}

// The given time replaces the kept one even if it is earlier. list_local_doctor_names sorts on it,
// so all callers need to pass times in one sortable form.
void touch_local_doctor_name(db::Connection& conn, const std::string& name, const std::string& at) {
  // The key compares without regard to A-Z case, so another spelling lands on the same row.
  conn.execute(
      "INSERT INTO pharmacy_local_doctor_names (name, last_used_at) VALUES (?1, ?2) "
      "ON CONFLICT(name) DO UPDATE SET last_used_at = excluded.last_used_at",
      {name, at});
}

}  // namespace kalvix::store
