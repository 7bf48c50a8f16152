// In-patient admissions (`ip_admissions`).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/ip_admission.h"

namespace kalvix::store {

inline constexpr std::int64_t kAdmissionListLimit = 250;

// Fails with the no-rows text when no admission has that id.
records::IpAdmission get_admission(db::Connection& conn, const std::string& id);
// Each admission of a list in turn; the record is reused from row to row.
using AdmissionVisitor = std::function<void(const records::IpAdmission&)>;
// The newest admissions, optionally of one patient and/or in one status, at most `limit`.
void for_each_admission(db::Connection& conn, const std::optional<std::string>& patient_id,
                        const std::optional<std::string>& status, const AdmissionVisitor& fn,
                        std::int64_t limit = kAdmissionListLimit);

struct NewAdmission {
  std::string id;
  std::string admission_number;
  std::string patient_id;
  std::optional<std::string> ward;
  std::optional<std::string> bed_number;
  std::optional<std::string> admitting_doctor;
  std::optional<std::string> reason;
};
// admitted_at, status ('admitted') and created_at take the table's defaults.
void insert_admission(db::Connection& conn, const NewAdmission& admission);

std::optional<std::string> admission_status(db::Connection& conn, const std::string& id);
// Moves an admitted stay to discharged at `at`; returns whether it did.
bool discharge_admission(db::Connection& conn, const std::string& id, const std::string& at);

}  // namespace kalvix::store
