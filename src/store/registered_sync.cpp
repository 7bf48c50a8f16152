#include "store/registered_sync.h"

#include <fmt/format.h>

namespace kalvix::store {

std::vector<records::SyncPatient> list_patients_changed(db::Connection& conn,
                                                        const std::string& since,
                                                        const std::string& through) {
  // The literal record type and the COALESCE expression match the partial change-time index,
  // named because the planner would otherwise take the record-type index and sort every
  // registered patient of the clinic's history to answer a window of a few minutes.
  auto rows = conn.fetch_all(
      "SELECT id, mrn, name, legal_name, phone, abha_id, age, sex, address, created_at, "
      "updated_at FROM patients INDEXED BY idx_patients_sync_change "
      "WHERE record_type = 'registered' "
      "AND COALESCE(updated_at, created_at) > ?1 AND COALESCE(updated_at, created_at) <= ?2 "
      "ORDER BY COALESCE(updated_at, created_at), id",
      {since, through});
  std::vector<records::SyncPatient> out;
  out.reserve(rows.size());
  for (const db::Row& r : rows) {
    records::SyncPatient p;
    p.id = r[0].as_text();
    p.mrn = r[1].opt_text();
    p.name = r[2].as_text();
    p.legal_name = r[3].as_text();
    p.phone = r[4].as_text();
    p.abha_id = r[5].opt_text();
    p.age = r[6].opt_int();
    p.sex = r[7].opt_text();
    p.address = r[8].opt_text();
    p.created_at = r[9].as_text();
    p.updated_at = r[10].opt_text();
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<records::SyncDoctor> list_doctors_changed(db::Connection& conn,
                                                      const std::string& since,
                                                      const std::string& through) {
  auto rows = conn.fetch_all(
      "SELECT id, name, registration_number, phone, degree, speciality_id, designation_id, "
      "medical_council_id, created_at, updated_at FROM doctors "
      "WHERE COALESCE(updated_at, created_at) > ?1 AND COALESCE(updated_at, created_at) <= ?2 "
      "ORDER BY COALESCE(updated_at, created_at), id",
      {since, through});
  std::vector<records::SyncDoctor> out;
  out.reserve(rows.size());
  for (const db::Row& r : rows) {
    records::SyncDoctor d;
    d.id = r[0].as_text();
    d.name = r[1].as_text();
    d.registration_number = r[2].as_text();
    d.phone = r[3].opt_text();
    d.degree = r[4].opt_text();
    d.speciality_id = r[5].opt_text();
    d.designation_id = r[6].opt_text();
    d.medical_council_id = r[7].opt_text();
    d.created_at = r[8].as_text();
    d.updated_at = r[9].opt_text();
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<records::SyncLookup> list_lookup_entries(db::Connection& conn, DoctorLookup list) {
  std::vector<records::SyncLookup> out;
  for (const db::Row& r :
       conn.fetch_all(fmt::format("SELECT id, name FROM {} ORDER BY name", lookup_table(list)))) {
    out.push_back({r[0].as_text(), r[1].as_text()});
  }
  return out;
}

void suppress_audit_capture(db::Connection& conn) {
  conn.execute("INSERT INTO sync_write_suppression (id) VALUES (1) ON CONFLICT(id) DO NOTHING");
}

void release_audit_capture(db::Connection& conn) {
  conn.execute("DELETE FROM sync_write_suppression");
}

namespace {

// A pulled row's change stamp: its edit time, else its creation time.
const std::string& change_stamp(const std::optional<std::string>& updated_at,
                                const std::string& created_at) {
  return updated_at ? *updated_at : created_at;
}

// Whether the row held with the id (if any) is to be written with the pulled copy stamped
// `stamp`: none held, or one stamped earlier, or any copy where the answer `replaces` and no later
// answer of its history has begun (`replace_any` is then set, for the upsert's own condition).
// Nothing while the answer is no longer current. One read by the key, many times cheaper than the
// upsert it spares (whose statement carries the table's triggers).
bool to_write(db::Connection& conn, const char* table, const std::string& id,
              const std::string& stamp, const AppliedAnswer& answer, bool& replace_any) {
  replace_any = false;
  if (!answer_current(conn, answer)) return false;
  auto held = conn.fetch_optional(
      fmt::format("SELECT COALESCE(updated_at, created_at) FROM {} WHERE id = ?1", table), {id});
  if (!held) return true;
  const std::string held_stamp = (*held)[0].opt_text().value_or("");
  if (held_stamp < stamp) return true;
  if (answer.replaces && held_stamp != stamp && !later_answer_begun(conn, answer)) {
    replace_any = true;
    return true;
  }
  return false;
}

}  // namespace

void begin_answer(db::Connection& conn, const AppliedAnswer& answer, bool through_kept) {
  const std::optional<std::string> through =
      through_kept ? std::optional<std::string>(answer.through) : std::nullopt;
  conn.execute(
      "UPDATE lan_sync_cursors SET answer_through = CASE WHEN answer_history IS ?3 "
      "AND (?2 IS NULL OR answer_through >= ?2) AND NOT COALESCE(answer_through >= ?4, 0) "
      "THEN answer_through ELSE ?2 END, answer_history = ?3 WHERE entity_name = ?1",
      {answer.entity, through, answer.history, answer.stale_from});
}

bool answer_current(db::Connection& conn, const AppliedAnswer& answer) {
  return conn
      .fetch_optional(
          "SELECT 1 FROM lan_sync_cursors WHERE entity_name = ?1 AND answer_history IS ?2",
          {answer.entity, answer.history})
      .has_value();
}

bool later_answer_begun(db::Connection& conn, const AppliedAnswer& answer) {
  return conn
      .fetch_optional(
          "SELECT 1 FROM lan_sync_cursors WHERE entity_name = ?1 AND answer_history IS ?3 "
          "AND answer_through > ?2",
          {answer.entity, answer.through, answer.history})
      .has_value();
}

void upsert_synced_patient(db::Connection& conn, const records::SyncPatient& p,
                           const AppliedAnswer& answer) {
  bool replace_any = false;
  if (!to_write(conn, "patients", p.id, change_stamp(p.updated_at, p.created_at), answer,
                replace_any)) {
    return;
  }
  // The upsert's own condition says the same as to_write, for the row its read passes.
  conn.execute(
      "INSERT INTO patients (id, mrn, name, legal_name, phone, abha_id, age, sex, address, "
      "created_at, updated_at, record_type) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'registered') "
      "ON CONFLICT(id) DO UPDATE SET mrn = excluded.mrn, name = excluded.name, "
      "legal_name = excluded.legal_name, phone = excluded.phone, abha_id = excluded.abha_id, "
      "age = excluded.age, sex = excluded.sex, address = excluded.address, "
      "updated_at = excluded.updated_at WHERE patients.record_type = 'registered' "
      "AND (?12 OR COALESCE(excluded.updated_at, excluded.created_at) > "
      "COALESCE(patients.updated_at, patients.created_at))",
      {p.id, p.mrn, p.name, p.legal_name, p.phone, p.abha_id, p.age, p.sex, p.address, p.created_at,
       p.updated_at, replace_any ? 1 : 0});
}

void upsert_synced_doctor(db::Connection& conn, const records::SyncDoctor& d,
                          const AppliedAnswer& answer) {
  bool replace_any = false;
  if (!to_write(conn, "doctors", d.id, change_stamp(d.updated_at, d.created_at), answer,
                replace_any)) {
    return;
  }
  conn.execute(
      "INSERT INTO doctors (id, name, registration_number, phone, degree, speciality_id, "
      "designation_id, medical_council_id, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
      "ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
      "registration_number = excluded.registration_number, phone = excluded.phone, "
      "degree = excluded.degree, speciality_id = excluded.speciality_id, "
      "designation_id = excluded.designation_id, "
      "medical_council_id = excluded.medical_council_id, updated_at = excluded.updated_at "
      "WHERE ?11 OR COALESCE(excluded.updated_at, excluded.created_at) > "
      "COALESCE(doctors.updated_at, doctors.created_at)",
      {d.id, d.name, d.registration_number, d.phone, d.degree, d.speciality_id, d.designation_id,
       d.medical_council_id, d.created_at, d.updated_at, replace_any ? 1 : 0});
}

namespace {

// The column of `doctors` that names an entry of the list: one of three fixed names.
const char* doctor_column(DoctorLookup list) {
  switch (list) {
    case DoctorLookup::kSpeciality:
      return "speciality_id";
    case DoctorLookup::kDesignation:
      return "designation_id";
    case DoctorLookup::kMedicalCouncil:
      return "medical_council_id";
  }
  return "speciality_id";
}

}  // namespace

void upsert_synced_lookup(db::Connection& conn, DoctorLookup list, const records::SyncLookup& l,
                          const AppliedAnswer& answer) {
  const char* table = lookup_table(list);
  const std::string upsert = fmt::format(
      "INSERT INTO {} (id, name) VALUES (?1, ?2) ON CONFLICT(id) DO UPDATE SET name = "
      "excluded.name",
      table);
  auto held = conn.fetch_optional(
      fmt::format("SELECT id FROM {} WHERE name = ?1 AND id <> ?2", table), {l.name, l.id});
  if (!held) {
    conn.execute(upsert, {l.id, l.name});
    return;
  }
  // An answer older than one begun since would put back an entry the later one replaced.
  if (!answer_current(conn, answer) || later_answer_begun(conn, answer)) return;
  // This computer holds the name under another id. A client writes these lists only from pulls
  // and the host never renames an entry, so that entry is one the host no longer has (a reset or
  // a restore there), or one made here before this computer became a client: either way the
  // host's entry of that name takes its place and the doctors that name it follow. All of it or
  // nothing, so that a refusal leaves the entry and its doctors as they were.
  const std::string old_id = (*held)[0].as_text();
  conn.exec_script("SAVEPOINT synced_lookup");
  try {
    // The name is freed first (an entry's id is no other entry's name), for the host's entry.
    conn.execute(fmt::format("UPDATE {} SET name = id WHERE id = ?1", table), {old_id});
    conn.execute(upsert, {l.id, l.name});
    conn.execute(fmt::format("UPDATE doctors SET {0} = ?1 WHERE {0} = ?2", doctor_column(list)),
                 {l.id, old_id});
    conn.execute(fmt::format("DELETE FROM {} WHERE id = ?1", table), {old_id});
    conn.exec_script("RELEASE synced_lookup");
  } catch (const db::DbError&) {
    try {
      conn.exec_script("ROLLBACK TO synced_lookup");
      conn.exec_script("RELEASE synced_lookup");
    } catch (const db::DbError&) {
      // SQLite rolled back the whole transaction itself; the caller finds it so.
    }
    throw;
  }
}

std::vector<SyncClash> list_sync_clashes(db::Connection& conn) {
  std::vector<SyncClash> out;
  for (const db::Row& r : conn.fetch_all(
           "SELECT entity_name, record_id, label, reason, payload_json FROM lan_sync_clashes "
           "ORDER BY detected_at, entity_name, record_id")) {
    out.push_back({r[0].as_text(), r[1].as_text(), r[2].as_text(), r[3].as_text(), r[4].as_text()});
  }
  return out;
}

void record_sync_clash(db::Connection& conn, const SyncClash& clash, const std::string& now) {
  conn.execute(
      "INSERT INTO lan_sync_clashes (entity_name, record_id, label, reason, payload_json, "
      "detected_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT(entity_name, record_id) DO UPDATE SET label = excluded.label, "
      "reason = excluded.reason, payload_json = excluded.payload_json",
      {clash.entity, clash.record_id, clash.label, clash.reason, clash.payload_json, now});
}

void clear_sync_clash(db::Connection& conn, const std::string& entity,
                      const std::string& record_id) {
  conn.execute("DELETE FROM lan_sync_clashes WHERE entity_name = ?1 AND record_id = ?2",
               {entity, record_id});
}

}  // namespace kalvix::store
