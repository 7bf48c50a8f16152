#include "store/ip_admissions.h"

#include <fmt/format.h>

namespace kalvix::store {
namespace {

constexpr const char* kColumns =
    "id, admission_number, patient_id, admitted_at, ward, bed_number, admitting_doctor, reason, "
    "status, discharged_at";

records::IpAdmission from_row(const db::Row& r) {
  records::IpAdmission a;
  a.id = r[0].as_text();
  a.admission_number = r[1].as_text();
  a.patient_id = r[2].as_text();
  a.admitted_at = r[3].as_text();
  a.ward = r[4].opt_text();
  a.bed_number = r[5].opt_text();
  a.admitting_doctor = r[6].opt_text();
  a.reason = r[7].opt_text();
  a.status = r[8].as_text();
  a.discharged_at = r[9].opt_text();
  return a;
}

}  // namespace

records::IpAdmission get_admission(db::Connection& conn, const std::string& id) {
  return from_row(
      conn.fetch_one(fmt::format("SELECT {} FROM ip_admissions WHERE id = ?1", kColumns), {id}));
}

std::vector<records::IpAdmission> list_admissions(db::Connection& conn,
                                                  const std::optional<std::string>& patient_id,
                                                  const std::optional<std::string>& status,
                                                  std::int64_t limit) {
  // One statement per filter combination, so each reads through the index made for it.
  std::string where;
  db::Params params{limit};
  if (patient_id && status) {
    // One patient has few stays: read them by patient, not through every stay in that status.
    where = "WHERE patient_id = ?2 AND +status = ?3 ";
    params.emplace_back(*patient_id);
    params.emplace_back(*status);
  } else if (patient_id) {
    where = "WHERE patient_id = ?2 ";
    params.emplace_back(*patient_id);
  } else if (status) {
    where = "WHERE status = ?2 ";
    params.emplace_back(*status);
  }
  std::vector<records::IpAdmission> out;
  for (const auto& r : conn.fetch_all(
           fmt::format("SELECT {} FROM ip_admissions {}ORDER BY admitted_at DESC LIMIT ?1",
                       kColumns, where),
           params)) {
    out.push_back(from_row(r));
  }
  return out;
}

void insert_admission(db::Connection& conn, const NewAdmission& a) {
  conn.execute(
      "INSERT INTO ip_admissions (id, admission_number, patient_id, ward, bed_number, "
      "admitting_doctor, reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      {a.id, a.admission_number, a.patient_id, a.ward, a.bed_number, a.admitting_doctor, a.reason});
}

std::optional<std::string> admission_status(db::Connection& conn, const std::string& id) {
  auto row = conn.fetch_optional("SELECT status FROM ip_admissions WHERE id = ?1", {id});
  if (!row) return std::nullopt;
  return (*row)[0].as_text();
}

bool discharge_admission(db::Connection& conn, const std::string& id, const std::string& at) {
  return conn.execute(
             "UPDATE ip_admissions SET status = 'discharged', discharged_at = ?2 "
             "WHERE id = ?1 AND status = 'admitted'",
             {id, at}) == 1;
}

}  // namespace kalvix::store
