#include "store/ip_admissions.h"

#include <fmt/format.h>

namespace kalvix::store {
namespace {

// Every read of an admission takes its patient's name with it, looked up by the patient's key
// (a LEFT JOIN, so the admissions stay the outer loop and a list keeps walking its own index).
constexpr const char* kColumns =
    "a.id, a.admission_number, a.patient_id, a.admitted_at, a.ward, a.bed_number, "
    "a.admitting_doctor, a.reason, a.status, a.discharged_at, pt.name";
constexpr const char* kFrom = "ip_admissions a LEFT JOIN patients pt ON pt.id = a.patient_id";

void read_row(const db::RowView& r, records::IpAdmission& a) {
  r.text_into(0, a.id);
  r.text_into(1, a.admission_number);
  r.text_into(2, a.patient_id);
  r.text_into(3, a.admitted_at);
  r.opt_text_into(4, a.ward);
  r.opt_text_into(5, a.bed_number);
  r.opt_text_into(6, a.admitting_doctor);
  r.opt_text_into(7, a.reason);
  r.text_into(8, a.status);
  r.opt_text_into(9, a.discharged_at);
  r.opt_text_into(10, a.patient_name);
}

}  // namespace

records::IpAdmission get_admission(db::Connection& conn, const std::string& id) {
  records::IpAdmission a;
  if (!conn.read_first(fmt::format("SELECT {} FROM {} WHERE a.id = ?1", kColumns, kFrom), {id},
                       [&](const db::RowView& r) { read_row(r, a); })) {
    throw db::DbError(db::kNoRowsText);
  }
  return a;
}

void for_each_admission(db::Connection& conn, const std::optional<std::string>& patient_id,
                        const std::optional<std::string>& status, const AdmissionVisitor& fn,
                        std::int64_t limit) {
  // One statement per filter combination, so each reads through the index made for it.
  std::string where;
  db::Params params{limit};
  if (patient_id && status) {
    // One patient has few stays: read them by patient, not through every stay in that status.
    where = "WHERE a.patient_id = ?2 AND +a.status = ?3 ";
    params.emplace_back(*patient_id);
    params.emplace_back(*status);
  } else if (patient_id) {
    where = "WHERE a.patient_id = ?2 ";
    params.emplace_back(*patient_id);
  } else if (status) {
    where = "WHERE a.status = ?2 ";
    params.emplace_back(*status);
  }
  records::IpAdmission a;
  conn.for_each(fmt::format("SELECT {} FROM {} {}ORDER BY a.admitted_at DESC LIMIT ?1", kColumns,
                            kFrom, where),
                params, [&](const db::RowView& r) {
                  read_row(r, a);
                  fn(a);
                });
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
